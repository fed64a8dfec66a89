/*
 * Plays the ads SDK without a network: outcomes_ decides fills, delays and prices, stage_ holds
 * what is on screen, and queue_ carries each result back to the game. A load draws an outcome,
 * waits out its latency and then notifies the view or hands over a new ad. Banners go on and off
 * the stage as their flags change, while a full-screen ad occupies the single shown_ slot until a
 * Stage call ends it. Queued work holds weak references plus an alive token, which it must test
 * before touching the SDK.
 */
#include "platform/services/admob/SimulatedAdmob.h"

#include <cmath>

#include "platform/engine/Log.h"

namespace services::admob {

namespace {
// Live unit ids never reach the diagnostic log in full.
std::string Masked(const std::string& unitId) { return MaskUnitId(unitId, IsTestUnitId(unitId)); }

AdError MakeError(int code, std::string message) {
  AdError e;
  e.code = code;
  e.message = std::move(message);
  return e;
}
// Revenue of one impression in millionths: an ecpm of 2.5 is 0.0025 units, so 2500 micros.
// Rounding to the nearest integer keeps a product such as 2499.9999 from losing a micro.
int64_t MicrosFromEcpm(double ecpm) {  // one impression = ecpm / 1000 currency units
  return static_cast<int64_t>(std::llround(ecpm * 1000.0));
}
double UsdFromMicros(int64_t micros) { return static_cast<double>(micros) / 1e6; }
}  // namespace

// ---- Banner view ----

struct SimulatedAdmob::BannerCore : BannerView, std::enable_shared_from_this<BannerCore> {
  // Observers see the 300x250 "adaptive" banner as the MRec-sized slot, the rest as Banner.
  AdFormat ActivityFormat() const {
    return size == AdSize::Banner() ? AdFormat::Banner : AdFormat::MRec;
  }
  SimulatedAdmob* sdk = nullptr;
  // The view can outlive the SDK, so sdk may be dereferenced only after this token is found
  // unexpired.
  AliveWeak sdkAlive;
  std::string unitId;
  AdSize size;
  AdPosition position = AdPosition::Top;
  bool destroyed = false;
  bool loading = false;
  bool loaded = false;
  bool hidden = false;
  // Handle of this banner on the stage; 0 means it is not there. Only BannerVisibility sets or
  // clears it.
  uint64_t stageId = 0;
  uint64_t loadSerial = 0;  // outcome of an older load is dropped

  // The methods ask this after the destroyed check, so a destroyed view gives the same answer
  // whether or not the SDK still exists.
  bool SdkGone(const char* op) const {
    if (!sdkAlive.expired()) return false;
    engine::Console::Diagnostic(
        "admob", std::string("BannerView.") + op + " after the SDK was shut down (" + unitId + ")");
    return true;
  }
  Status Refuse(const char* op) {
    std::string text =
        std::string("BannerView.") + op + " on a destroyed banner view (" + unitId + ")";
    engine::Console::Diagnostic("admob", text);
    return Status::Error(text);
  }
  Status LoadAd(const AdRequest&) override {
    if (destroyed) return Refuse("LoadAd");
    if (SdkGone("LoadAd")) return Status::Error("SDK shut down");
    // BannerLoad needs an owning pointer to derive the weak one its queued work keeps. This
    // requires the view to be owned by a shared_ptr, as CreateBannerView arranges.
    return sdk->BannerLoad(shared_from_this());
  }
  Status Show() override {
    if (destroyed) return Refuse("Show");
    if (SdkGone("Show")) return Status::Error("SDK shut down");
    // Show only lifts an earlier Hide. Before the first fill the banner stays off screen, and it
    // appears when the load completes.
    hidden = false;
    sdk->BannerVisibility(*this);
    return Status::Ok();
  }
  Status Hide() override {
    if (destroyed) return Refuse("Hide");
    if (SdkGone("Hide")) return Status::Error("SDK shut down");
    hidden = true;
    sdk->BannerVisibility(*this);
    return Status::Ok();
  }
  Status Destroy() override {
    if (destroyed) return Refuse("Destroy");
    // The flag must be set before BannerVisibility runs: IsVisible then turns false, which is what
    // takes the banner off the stage. With the SDK gone its destructor has already removed it, so
    // Destroy still succeeds.
    destroyed = true;
    loading = false;
    if (!sdkAlive.expired()) sdk->BannerVisibility(*this);
    return Status::Ok();
  }
  bool IsDestroyed() const override { return destroyed; }
  bool IsVisible() const override { return !destroyed && loaded && !hidden; }
  const std::string& UnitId() const override { return unitId; }
  AdSize Size() const override { return size; }
  AdPosition Position() const override { return position; }
};

// ---- Full-screen ads ----

struct SimulatedAdmob::FullScreenCore {
  SimulatedAdmob* sdk = nullptr;
  AliveWeak sdkAlive;
  // Weak because the public ad owns this core; a strong link back would form a cycle and neither
  // would be freed. Once the game drops its ad, no more notifications reach it.
  std::weak_ptr<FullScreenAd> ad;  // the public object (notifications are emitted on it)
  AdFormat format = AdFormat::Interstitial;
  std::string unitId;
  double ecpm = 0;
  // Start of the ad's lifetime, compared with the queue's current time when it is shown.
  // AgeLoadedAds moves it back.
  double loadedAt = 0;           // main-thread queue time of the fill
  bool nonPersonalized = false;  // served under a rejected consent
  bool destroyed = false;
  bool used = false;  // shown once (or failed to show)
};

namespace {

// Gives each public ad type the same body over a shared core. The derived classes differ only in
// the signature of Show and in whether a reward callback goes with it.
template <class Base>
class SimAd : public Base {
 public:
  explicit SimAd(std::shared_ptr<SimulatedAdmob::FullScreenCore> core) : core_(std::move(core)) {}
  Status Destroy() override {
    if (core_->destroyed) return Refuse("Destroy");
    // Only marks the core. An ad already on the stage stays there until its close, but PostToAd
    // drops its remaining notifications.
    core_->destroyed = true;
    return Status::Ok();
  }
  bool IsDestroyed() const override { return core_->destroyed; }
  const std::string& UnitId() const override { return core_->unitId; }

 protected:
  Status DoShow(std::function<void(const Reward&)> onReward) {
    if (core_->destroyed) return Refuse("Show");
    if (core_->sdkAlive.expired()) {
      engine::Console::Diagnostic(
          "admob", "Show after the SDK was shut down (" + Masked(core_->unitId) + ")");
      return Status::Error("SDK shut down");
    }
    return core_->sdk->ShowFullScreen(core_, std::move(onReward));
  }
  Status Refuse(const char* op) {
    std::string text = std::string(AdFormatName(core_->format)) + "." + op +
                       " on a destroyed ad (" + core_->unitId + ")";
    engine::Console::Diagnostic("admob", text);
    return Status::Error(text);
  }
  std::shared_ptr<SimulatedAdmob::FullScreenCore> core_;
};

class SimInterstitial final : public SimAd<InterstitialAd> {
 public:
  using SimAd::SimAd;
  // The empty callback marks the ad as not rewarded in ShowFullScreen.
  Status Show() override { return DoShow(nullptr); }
};
class SimAppOpen final : public SimAd<AppOpenAd> {
 public:
  using SimAd::SimAd;
  Status Show() override { return DoShow(nullptr); }
};
class SimRewardedInterstitial final : public SimAd<RewardedInterstitialAd> {
 public:
  using SimAd::SimAd;
  Status Show(std::function<void(const Reward&)> onReward) override {
    // A non-empty callback is what makes the ad count as rewarded, so a missing one is replaced by
    // a function that does nothing. Otherwise the stage would present it as an ad without a
    // reward.
    return DoShow(onReward ? std::move(onReward) : [](const Reward&) {});
  }
};

}  // namespace

// ---- SDK ----

SimulatedAdmob::SimulatedAdmob(engine::MainThreadQueue& queue, AdStage& stage,
                               const ServiceSettings& settings)
    : queue_(queue),
      stage_(stage),
      outcomes_(settings.admob, settings.scripted, settings.testMode,
                settings.seed ^ 0xad0b0000a11ce5ULL) {}

// Views may live on in the game's hands, so their stage entries are removed here; afterwards their
// own calls find the token expired and can no longer reach the stage.
SimulatedAdmob::~SimulatedAdmob() {
  for (auto& weak : banners_) {
    if (auto b = weak.lock(); b && b->stageId) stage_.RemoveBanner(b->stageId);
  }
  stage_.ForgetOwner(this);
}

void SimulatedAdmob::RecordLoad(LoadRecord record) {
  // Bounded: a session of many hours keeps only the most recent requests.
  if (loads_.size() >= kMaxLoadRecords)
    loads_.erase(loads_.begin(), loads_.begin() + kMaxLoadRecords / 2);
  // Dropping half of the records at once, rather than one per load, means the costly shift of the
  // vector happens rarely.
  loads_.push_back(std::move(record));
}

void SimulatedAdmob::Diag(const std::string& text) const {
  engine::Console::Diagnostic("admob", text);
}

void SimulatedAdmob::SetUserConsent(bool granted) { consent_.Set(granted); }

// Builds the refusal and logs its details; the decision itself is made by the caller through
// outcomes_.Throttled.
AdError SimulatedAdmob::Throttle(AdFormat format, const std::string& unitId) {
  Diag(outcomes_.ThrottleNote(format, unitId, Masked(unitId), queue_.Now()));
  return MakeError(kErrorTooManyRequests,
                   "Too many recently failed requests for ad unit ID: " + Masked(unitId) +
                       ". You must wait a few seconds before making another ad request.");
}

// Makes loaded ads look older without waiting. An ad filled at 100 and aged by 3600 gets loadedAt
// -3500, so at time 110 it counts as 3610 seconds old.
void SimulatedAdmob::AgeLoadedAds(double seconds) {
  for (auto& weak : loaded_)
    if (auto core = weak.lock()) core->loadedAt -= seconds;
}

void SimulatedAdmob::Initialize(std::function<void(const InitializationStatus&)> completion) {
  AliveWeak alive = alive_;
  if (initialized_) {
    // Even when already initialised, the answer goes through the queue, so the completion does not
    // run inside the caller's own call.
    queue_.Post([alive, completion] {
      if (!alive.expired() && completion) completion(InitializationStatus{{"simulated"}});
    });
    return;
  }
  // Calls made while initialisation is under way join this list and share one timer. An empty
  // completion is accepted here and skipped when the list is run.
  initWaiting_.push_back(std::move(completion));
  if (initializing_) return;
  initializing_ = true;
  queue_.PostAfterRealSeconds(outcomes_.InitLatency(), [this, alive] {
    if (alive.expired()) return;
    // Set before the completions run, so that a load started inside one of them is accepted.
    initialized_ = true;
    initializing_ = false;
    auto waiting = std::move(initWaiting_);
    initWaiting_.clear();
    for (auto& fn : waiting)
      if (fn) fn(InitializationStatus{{"simulated"}});
  });
}

std::shared_ptr<BannerView> SimulatedAdmob::CreateBannerView(const std::string& unitId, AdSize size,
                                                             AdPosition position) {
  auto b = std::make_shared<BannerCore>();
  b->sdk = this;
  b->sdkAlive = alive_;
  b->unitId = unitId;
  b->size = size;
  b->position = position;
  // The game owns the views and this list only observes them; entries of views already freed are
  // cleared out on each creation.
  std::erase_if(banners_, [](const std::weak_ptr<BannerCore>& w) { return w.expired(); });
  banners_.push_back(b);
  return b;
}

Status SimulatedAdmob::BannerLoad(const std::shared_ptr<BannerCore>& banner) {
  // A second load is turned away before anything is recorded, so the one under way keeps its
  // serial and its result.
  if (banner->loading) {
    Diag("BannerView.LoadAd while a load is under way (" + Masked(banner->unitId) + ")");
    return Status::Error("a load is already under way");
  }
  RecordLoad({AdFormat::Banner, banner->unitId, banner->size});
  Tap(AdActivity::Kind::LoadRequested, banner->ActivityFormat(), banner->unitId);
  std::optional<AdError> refusal;
  if (!initialized_)
    refusal = MakeError(kErrorNotInitialized, "The SDK is not initialised.");
  else if (banner->unitId.empty())
    refusal = MakeError(kErrorInvalidRequest, "Invalid request: empty ad unit id.");
  else if (outcomes_.Throttled(AdFormat::Banner, banner->unitId, queue_.Now()))
    refusal = Throttle(AdFormat::Banner, banner->unitId);
  // Set for refused loads too, until the queued failure is delivered. A further LoadAd before then
  // gets the "already under way" error.
  banner->loading = true;
  // A new serial also disarms the refresh timer of an earlier fill. If load 1 armed a timer and
  // the game then starts load 2, the timer finds serial 2 instead of 1 and does nothing.
  uint64_t serial = ++banner->loadSerial;
  std::weak_ptr<BannerCore> weak = banner;
  AliveWeak alive = alive_;
  LoadOutcome o;
  // A refused load draws no outcome, and it is not reported to LoadFinished either.
  if (!refusal) o = outcomes_.NextLoad(AdFormat::Banner, IsTestUnitId(banner->unitId));
  auto deliver = [this, alive, weak, serial, o, refusal] {
    auto b = weak.lock();
    // The token comes first in importance: everything below uses the SDK. A view freed, destroyed
    // or loaded again in the meantime hears nothing of this result.
    if (alive.expired() || !b || b->destroyed || b->loadSerial != serial) return;
    // Cleared before any handler runs, so that a handler may call LoadAd straight away.
    b->loading = false;
    if (!refusal) outcomes_.LoadFinished(AdFormat::Banner, b->unitId, queue_.Now(), o.fill);
    if (refusal || !o.fill) {
      AdError e = refusal ? *refusal : MakeError(kErrorNoFill, o.error);
      // A failed reload also takes down the banner that was showing from the previous fill.
      b->loaded = false;
      BannerVisibility(*b);
      Tap(AdActivity::Kind::LoadFailed, b->ActivityFormat(), b->unitId, e.ToString());
      b->OnBannerAdLoadFailed.Emit(e);
      return;
    }
    b->loaded = true;
    consent_.Served(AdFormat::Banner, Masked(b->unitId));
    Tap(AdActivity::Kind::Filled, b->ActivityFormat(), b->unitId);
    BannerVisibility(*b);
    b->OnBannerAdLoaded.Emit();
    // Tested after the loaded handlers, so a banner they hid or destroyed earns nothing. In
    // scripted mode payments are not automatic and come from EmitBannerPaid.
    if (!outcomes_.Scripted() && b->IsVisible()) {
      AdValue v;
      v.valueMicros = MicrosFromEcpm(o.ecpm);
      queue_.Post([this, alive, weak, v] {
        auto bb = weak.lock();
        if (alive.expired() || !bb || bb->destroyed) return;
        Tap(AdActivity::Kind::Revenue, bb->ActivityFormat(), bb->unitId, {},
            UsdFromMicros(v.valueMicros));
        bb->OnAdPaid.Emit(v);
      });
    }
    // Only a fill arms the next refresh; after a failure the game has to load again itself. Each
    // refresh is an ordinary LoadAd, which arms the following one when it fills.
    double refresh = outcomes_.Refresh(AdFormat::Banner);
    if (refresh > 0) {
      queue_.PostAfterRealSeconds(refresh, [alive, weak, serial] {
        auto bb = weak.lock();
        if (!alive.expired() && bb && !bb->destroyed && bb->loadSerial == serial && !bb->loading)
          bb->LoadAd(AdRequest{});
      });
    }
  };
  if (refusal) {
    // The caller learns of the refusal twice: at once through the Status, and later through the
    // failure signal.
    queue_.Post(deliver);
    return Status::Error(refusal->message);
  }
  queue_.PostAfterRealSeconds(o.latencySeconds, deliver);
  return Status::Ok();
}

// Brings the stage in line with the view's flags and acts only on a change, so it may be called
// after any update. A refill of a visible banner keeps its stage entry and reports no second
// Shown.
void SimulatedAdmob::BannerVisibility(BannerCore& b) {
  bool visible = b.IsVisible();
  if (visible && !b.stageId) {
    StageBanner s;
    s.network = "admob";
    s.unitId = b.unitId;
    s.position = AdPositionName(b.position);
    s.width = b.size.width;
    s.height = b.size.height;
    s.nonPersonalized = consent_.NonPersonalized();
    b.stageId = stage_.AddBanner(s);
    Tap(AdActivity::Kind::Shown, b.ActivityFormat(), b.unitId);
  } else if (!visible && b.stageId) {
    stage_.RemoveBanner(b.stageId);
    b.stageId = 0;
    Tap(AdActivity::Kind::Closed, b.ActivityFormat(), b.unitId);
  }
}

// Pays every visible view with this unit id, so two such views give two events. A negative value
// asks for a price from outcomes_, while zero is sent as a real value of zero.
Status SimulatedAdmob::EmitBannerPaid(const std::string& unitId, int64_t valueMicros) {
  bool any = false;
  AliveWeak alive = alive_;
  for (auto& weak : banners_) {
    auto b = weak.lock();
    if (!b || b->unitId != unitId || !b->IsVisible()) continue;
    AdValue v;
    v.valueMicros =
        valueMicros >= 0 ? valueMicros : MicrosFromEcpm(outcomes_.Ecpm(AdFormat::Banner));
    std::weak_ptr<BannerCore> w = b;
    queue_.Post([this, alive, w, v] {
      auto bb = w.lock();
      if (alive.expired() || !bb || bb->destroyed) return;
      Tap(AdActivity::Kind::Revenue, bb->ActivityFormat(), bb->unitId, {},
          UsdFromMicros(v.valueMicros));
      bb->OnAdPaid.Emit(v);
    });
    any = true;
  }
  if (!any) return Status::Error("no visible banner for " + unitId);
  return Status::Ok();
}

Status SimulatedAdmob::ClickBanner(const std::string& unitId) {
  AliveWeak alive = alive_;
  for (auto& weak : banners_) {
    auto b = weak.lock();
    if (!b || b->unitId != unitId || !b->IsVisible()) continue;
    std::weak_ptr<BannerCore> w = b;
    queue_.Post([alive, w] {
      auto bb = w.lock();
      if (alive.expired() || !bb || bb->destroyed) return;
      bb->OnAdFullScreenContentOpened.Emit();
      bb->OnAdFullScreenContentClosed.Emit();
    });
    // One click goes to one view: the first visible match in order of creation.
    return Status::Ok();
  }
  return Status::Error("no visible banner for " + unitId);
}

template <class Ad, class Sim>
void SimulatedAdmob::LoadFullScreen(AdFormat format, const std::string& unitId,
                                    LoadCallback<Ad> completion) {
  RecordLoad({format, unitId, {}});
  Tap(AdActivity::Kind::LoadRequested, format, unitId);
  AliveWeak alive = alive_;
  std::optional<AdError> refusal;
  if (!initialized_)
    refusal = MakeError(kErrorNotInitialized, "The SDK is not initialised.");
  else if (unitId.empty())
    refusal = MakeError(kErrorInvalidRequest, "Invalid request: empty ad unit id.");
  if (!refusal && outcomes_.Throttled(format, unitId, queue_.Now()))
    refusal = Throttle(format, unitId);
  if (refusal) {
    Diag(std::string(AdFormatName(format)) + " load refused: " + refusal->message);
    // The failure is copied into the queued work because refusal is a local that ends with this
    // call.
    queue_.Post([this, alive, completion, format, unitId, e = *refusal] {
      if (alive.expired()) return;
      Tap(AdActivity::Kind::LoadFailed, format, unitId, e.ToString());
      if (completion) completion(nullptr, e);
    });
    return;
  }
  LoadOutcome o = outcomes_.NextLoad(format, IsTestUnitId(unitId));
  queue_.PostAfterRealSeconds(o.latencySeconds, [this, alive, completion, o, format, unitId] {
    if (alive.expired()) return;
    // Reported before the completion runs, so a retry made inside it is judged with this result
    // already counted.
    outcomes_.LoadFinished(format, unitId, queue_.Now(), o.fill);
    if (!completion) return;
    if (!o.fill) {
      AdError e = MakeError(kErrorNoFill, o.error);
      Tap(AdActivity::Kind::LoadFailed, format, unitId, e.ToString());
      completion(nullptr, e);
      return;
    }
    Tap(AdActivity::Kind::Filled, format, unitId);
    auto core = std::make_shared<FullScreenCore>();
    core->sdk = this;
    core->sdkAlive = alive_;
    core->format = format;
    core->unitId = unitId;
    core->ecpm = o.ecpm;
    core->loadedAt = queue_.Now();
    // Fixed at the fill: a consent answer given later does not alter an ad already loaded. A
    // banner instead reads the consent when it goes on the stage.
    core->nonPersonalized = consent_.NonPersonalized();
    std::erase_if(loaded_, [](const std::weak_ptr<FullScreenCore>& w) { return w.expired(); });
    loaded_.push_back(core);
    consent_.Served(format, Masked(unitId));
    // This is the only strong reference to the ad, and the ad holds the core. If the completion
    // does not keep it, both are freed when this function ends.
    auto ad = std::make_shared<Sim>(core);
    core->ad = ad;
    completion(ad, std::nullopt);
  });
}

void SimulatedAdmob::LoadInterstitialAd(const std::string& unitId, const AdRequest&,
                                        LoadCallback<InterstitialAd> completion) {
  LoadFullScreen<InterstitialAd, SimInterstitial>(AdFormat::Interstitial, unitId, completion);
}
void SimulatedAdmob::LoadRewardedInterstitialAd(const std::string& unitId, const AdRequest&,
                                                LoadCallback<RewardedInterstitialAd> completion) {
  LoadFullScreen<RewardedInterstitialAd, SimRewardedInterstitial>(AdFormat::RewardedInterstitial,
                                                                  unitId, completion);
}
void SimulatedAdmob::LoadAppOpenAd(const std::string& unitId, const AdRequest&,
                                   LoadCallback<AppOpenAd> completion) {
  LoadFullScreen<AppOpenAd, SimAppOpen>(AdFormat::AppOpen, unitId, completion);
}

namespace {
// Posts fn(ad) unless the ad or the SDK has gone or the ad was destroyed.
template <class Fn>
void PostToAd(engine::MainThreadQueue& queue, AliveWeak alive,
              const std::shared_ptr<SimulatedAdmob::FullScreenCore>& core, Fn fn) {
  // Holding the core weakly keeps a queued notification from prolonging the ad's life. The token
  // is tested before fn because fn may use the SDK, as the one in PostPaid does.
  std::weak_ptr<SimulatedAdmob::FullScreenCore> weak = core;
  queue.Post([alive, weak, fn] {
    auto c = weak.lock();
    if (alive.expired() || !c || c->destroyed) return;
    if (auto ad = c->ad.lock()) fn(*ad);
  });
}
}  // namespace

Status SimulatedAdmob::ShowFullScreen(const std::shared_ptr<FullScreenCore>& ad,
                                      std::function<void(const Reward&)> onReward) {
  const char* name = AdFormatName(ad->format);
  if (ad->used) {
    Diag(std::string(name) + ".Show on an ad that was already shown (" + Masked(ad->unitId) + ")");
    AdError e = MakeError(kErrorAdAlreadyUsed, "The ad has already been shown.");
    Tap(AdActivity::Kind::ShowFailed, ad->format, ad->unitId, e.ToString());
    PostToAd(queue_, alive_, ad, [e](FullScreenAd& a) { a.OnAdFullScreenContentFailed.Emit(e); });
    return Status::Error(e.message);
  }
  // Checked before the ad is marked used, so an ad refused here can be shown later, once the stage
  // is free.
  if (stage_.FullScreen()) {
    Diag(std::string(name) + ".Show while another full-screen ad is showing (" +
         Masked(ad->unitId) + ")");
    AdError e = MakeError(kErrorAnotherAdShowing, "Another full-screen ad is showing.");
    Tap(AdActivity::Kind::ShowFailed, ad->format, ad->unitId, e.ToString());
    PostToAd(queue_, alive_, ad, [e](FullScreenAd& a) { a.OnAdFullScreenContentFailed.Emit(e); });
    return Status::Error(e.message);
  }
  // From here on the ad is spent, even if it proves expired or fails to display. Those two cases
  // return Ok because the request was accepted; the failure arrives through the signal.
  ad->used = true;
  if (outcomes_.Expired(ad->format, ad->loadedAt, queue_.Now())) {
    Diag(std::string(name) + ".Show on an expired ad (" + Masked(ad->unitId) + "), loaded " +
         std::to_string(static_cast<int64_t>(queue_.Now() - ad->loadedAt)) + " s ago");
    AdError e = MakeError(kErrorAdExpired, "The ad has expired.");
    PostToAd(queue_, alive_, ad, [e](FullScreenAd& a) { a.OnAdFullScreenContentFailed.Emit(e); });
    return Status::Ok();
  }
  ShowOutcome o = outcomes_.NextShow(ad->format, IsTestUnitId(ad->unitId));
  if (!o.shown) {
    AdError e = MakeError(kErrorDisplayFailed, o.error);
    Tap(AdActivity::Kind::ShowFailed, ad->format, ad->unitId, e.ToString());
    PostToAd(queue_, alive_, ad, [e](FullScreenAd& a) { a.OnAdFullScreenContentFailed.Emit(e); });
    return Status::Ok();
  }
  StageFullScreen s;
  s.network = "admob";
  s.format = ad->format;
  s.unitId = ad->unitId;
  // Must be read before onReward is moved into shownReward_ below, which leaves it in an
  // unspecified state.
  s.rewarded = static_cast<bool>(onReward);
  s.durationSeconds = outcomes_.Duration(ad->format);
  s.nonPersonalized = ad->nonPersonalized;
  uint64_t id = 0;
  stage_.ShowFullScreen(s, this, id);
  Tap(AdActivity::Kind::Shown, ad->format, ad->unitId);
  // A strong reference, so the core survives while on screen even if the game lets go of its ad.
  shown_ = ad;
  shownStageId_ = id;
  shownReward_ = std::move(onReward);
  PostToAd(queue_, alive_, ad, [](FullScreenAd& a) { a.OnAdFullScreenContentOpened.Emit(); });
  if (!outcomes_.Scripted()) PostPaid(ad, ad->ecpm);
  if (s.durationSeconds > 0 && !stage_.ClosedByPlayer()) {
    AliveWeak alive = alive_;
    bool rewarded = s.rewarded;
    queue_.PostAfterRealSeconds(s.durationSeconds, [this, alive, id, rewarded] {
      // The ad may have been closed early and another shown since; comparing ids keeps this timer
      // from closing the newcomer.
      if (alive.expired() || shownStageId_ != id) return;
      // The reward has to come before the close, because StageClose clears the callback.
      if (rewarded) StageGrantReward(id);
      StageClose(id);
    });
  }
  return Status::Ok();
}

// Format and unit id are copied out so that the queued function does not hold the core, which
// PostToAd keeps only weakly.
void SimulatedAdmob::PostPaid(const std::shared_ptr<FullScreenCore>& ad, double ecpm) {
  AdValue v;
  v.valueMicros = MicrosFromEcpm(ecpm);
  AdFormat format = ad->format;
  std::string unitId = ad->unitId;
  PostToAd(queue_, alive_, ad, [this, v, format, unitId](FullScreenAd& a) {
    Tap(AdActivity::Kind::Revenue, format, unitId, {}, UsdFromMicros(v.valueMicros));
    a.OnAdPaid.Emit(v);
  });
}

void SimulatedAdmob::StageClose(uint64_t id) {
  // A stale id is ignored, so closing twice is harmless. The test of shown_ covers id 0, which
  // equals shownStageId_ when nothing is showing.
  if (id != shownStageId_ || !shown_) return;
  // Keeps the core alive past the reset of shown_, since the report and the notification below
  // still need it.
  auto ad = shown_;
  stage_.RemoveFullScreen(id);
  shown_.reset();
  shownStageId_ = 0;
  shownReward_ = nullptr;
  Tap(AdActivity::Kind::Closed, ad->format, ad->unitId);
  PostToAd(queue_, alive_, ad, [](FullScreenAd& a) { a.OnAdFullScreenContentClosed.Emit(); });
}

void SimulatedAdmob::StageGrantReward(uint64_t id) {
  if (id != shownStageId_ || !shown_ || !shownReward_) return;
  const auto& full = stage_.FullScreen();
  // At most one reward per showing: if the player earned it before the timer ran out, the timer's
  // own grant stops here.
  if (full && full->rewardGranted) return;
  stage_.MarkRewardGranted(id);
  // Copied because StageClose may clear shownReward_ before the queued call runs. The game
  // receives the default Reward, 1 of "coins".
  auto reward = shownReward_;
  PostToAd(queue_, alive_, shown_, [reward](FullScreenAd&) { reward(Reward{}); });
}

// Frees the slot as StageClose does, but ends with a failure instead of a close. The ad stays
// used, so it cannot be shown again.
void SimulatedAdmob::StageFailToDisplay(uint64_t id, const std::string& error) {
  if (id != shownStageId_ || !shown_) return;
  auto ad = shown_;
  stage_.RemoveFullScreen(id);
  shown_.reset();
  shownStageId_ = 0;
  shownReward_ = nullptr;
  AdError e = MakeError(kErrorDisplayFailed, error);
  Tap(AdActivity::Kind::ShowFailed, ad->format, ad->unitId, e.ToString());
  PostToAd(queue_, alive_, ad, [e](FullScreenAd& a) { a.OnAdFullScreenContentFailed.Emit(e); });
}

void SimulatedAdmob::StageEmitPaid(uint64_t id, double ecpm) {
  if (id != shownStageId_ || !shown_) return;
  // A negative ecpm means the price drawn at the fill: -1 for an ad filled at 12.0 pays 12000
  // micros.
  PostPaid(shown_, ecpm >= 0 ? ecpm : shown_->ecpm);
}

}  // namespace services::admob
