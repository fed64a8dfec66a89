/*
 * Plays the part of an ad network inside the process: outcomes_ decides how loads and shows end,
 * the queue delivers the results later, and stage_ draws what is on screen. State lives in units_,
 * keyed by format and unit id, while the shown* fields describe the one full-screen ad on the
 * stage. Calls return a Status at once; notifications to the game follow through posted callbacks.
 * These hold a weak alive token, and load callbacks look their unit up again, as either may be
 * gone by then. Initialisation must finish before views are created or full-screen ads loaded.
 */
#include "platform/services/max/SimulatedMax.h"

#include <cmath>

#include "platform/engine/Log.h"

namespace services::max {

namespace {
// Live unit ids never reach the diagnostic log in full.
std::string Masked(const std::string& unitId) { return MaskUnitId(unitId, IsTestUnitId(unitId)); }

// Gives the text that MakeInfo stores in AdInfo::adFormat. The switch has no default, so a
// compiler can warn about a missing enumerator; the return after it covers a value outside the
// enum.
const char* FormatLabel(AdFormat f) {
  switch (f) {
    case AdFormat::Banner:
      return "BANNER";
    case AdFormat::MRec:
      return "MREC";
    case AdFormat::Interstitial:
      return "INTER";
    case AdFormat::Rewarded:
      return "REWARDED";
    case AdFormat::AppOpen:
      return "APPOPEN";
    case AdFormat::RewardedInterstitial:
      return "REWARDED_INTER";
  }
  return "BANNER";
}
ErrorInfo MakeError(int code, std::string message) {
  ErrorInfo e;
  e.code = code;
  e.message = std::move(message);
  return e;
}
}  // namespace

SimulatedMax::SimulatedMax(engine::MainThreadQueue& queue, AdStage& stage,
                           const ServiceSettings& settings)
    : queue_(queue),
      stage_(stage),
      outcomes_(settings.max, settings.scripted, settings.testMode,
                settings.seed ^ 0x3a70000bee5ULL) {}

// Does nothing until Activity() has been called once, so earlier events are not replayed to a late
// observer.
void SimulatedMax::Tap(AdActivity::Kind kind, AdFormat f, const std::string& id, std::string error,
                       double revenueUsd) {
  if (!activityWired_) return;
  activity_.Emit(AdActivity{"max", f, kind, id, std::move(error), revenueUsd});
}

// Fills, failures and revenue have public notifications, so handlers connected here forward them.
// A load request has none, and a view's Shown and Closed follow from stage changes, so the methods
// concerned call Tap themselves.
AdActivitySignal& SimulatedMax::Activity() {
  // A second pass would connect the handlers again and report each event twice.
  if (activityWired_) return activity_;
  activityWired_ = true;
  using K = AdActivity::Kind;
  // The handlers copy kind and f, so they stay valid after this method returns. The amount is
  // passed on for Revenue alone; Filled and Shown carry 0, so summing over events does not count a
  // fill's value twice.
  auto info = [this](K kind, AdFormat f) {
    return [this, kind, f](const std::string& id, const AdInfo& i) {
      Tap(kind, f, id, {}, kind == K::Revenue ? i.revenue : 0);
    };
  };
  auto failed = [this](K kind, AdFormat f) {
    return [this, kind, f](const std::string& id, const ErrorInfo& e) {
      Tap(kind, f, id, e.ToString());
    };
  };
  for (AdFormat f : {AdFormat::Banner, AdFormat::MRec}) {
    AdViewEvents& ev = ViewEvents(f);
    ev.OnAdLoadedEvent.Connect(info(K::Filled, f));
    ev.OnAdLoadFailedEvent.Connect(failed(K::LoadFailed, f));
    ev.OnAdRevenuePaidEvent.Connect(info(K::Revenue, f));
  }
  for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::AppOpen}) {
    FullScreenEvents& ev = FullEvents(f);
    ev.OnAdLoadedEvent.Connect(info(K::Filled, f));
    ev.OnAdLoadFailedEvent.Connect(failed(K::LoadFailed, f));
    ev.OnAdDisplayedEvent.Connect(info(K::Shown, f));
    ev.OnAdHiddenEvent.Connect(info(K::Closed, f));
    ev.OnAdRevenuePaidEvent.Connect(info(K::Revenue, f));
    ev.OnAdDisplayFailedEvent.Connect(
        [this, f](const std::string& id, const ErrorInfo& e, const AdInfo&) {
          Tap(K::ShowFailed, f, id, e.ToString());
        });
  }
  return activity_;
}

// Takes the views off the stage and makes it drop the owner pointer it got in ShowFull. Pending
// queue callbacks need no removal: alive_ dies with the object and they check it first.
SimulatedMax::~SimulatedMax() {
  for (auto& [key, u] : units_)
    if (u.stageId) stage_.RemoveBanner(u.stageId);
  stage_.ForgetOwner(this);
}

void SimulatedMax::Diag(const std::string& text) const { engine::Console::Diagnostic("max", text); }

// Null for an unknown pair. The result points into units_; a std::map keeps its nodes in place, so
// it survives other insertions but not the erase in DestroyView.
SimulatedMax::Unit* SimulatedMax::Find(AdFormat f, const std::string& id) {
  auto it = units_.find({static_cast<int>(f), id});
  return it == units_.end() ? nullptr : &it->second;
}
const SimulatedMax::Unit* SimulatedMax::Find(AdFormat f, const std::string& id) const {
  auto it = units_.find({static_cast<int>(f), id});
  return it == units_.end() ? nullptr : &it->second;
}

// Rewarded and AppOpen have their own event sets; the remaining formats share interstitial.
FullScreenEvents& SimulatedMax::FullEvents(AdFormat f) {
  if (f == AdFormat::Rewarded) return rewarded;
  if (f == AdFormat::AppOpen) return appOpen;
  return interstitial;
}

Status SimulatedMax::NotReadyYet(const char* op, const std::string& id) {
  std::string text = std::string(op) + " before the SDK is initialised (" + id + ")";
  Diag(text);
  return Status::Error(text);
}

void SimulatedMax::SetHasUserConsent(bool granted) { consent_.Set(granted); }

// Also false when no ad is loaded, so a full-screen ad stops counting as soon as ShowFull uses it
// up.
bool SimulatedMax::ServedNonPersonalized(AdFormat f, const std::string& id) const {
  const Unit* u = Find(f, id);
  return u && u->loaded && u->nonPersonalized;
}

// Callers come here instead of to NextLoad, so a throttled request draws no load outcome. They
// post the returned error themselves.
ErrorInfo SimulatedMax::Throttle(AdFormat f, const std::string& id) {
  Diag(outcomes_.ThrottleNote(f, id, Masked(id), queue_.Now()));
  return MakeError(kErrorLoadThrottled,
                   "Ad load throttled: too many failed requests for this ad unit.");
}

// Moves the fill time back and leaves the clock alone. With the queue at 100 s and a fill at 90 s,
// ageing by 3600 gives loadedAt -3510, and ShowFull then sees an age of 3610 s.
void SimulatedMax::AgeLoadedAds(double seconds) {
  for (auto& [key, u] : units_)
    if (u.loaded) u.loadedAt -= seconds;
}

Status SimulatedMax::InitializeSdk() {
  if (sdkKey_.empty()) {
    Diag("InitializeSdk without an SDK key");
    return Status::Error("missing SDK key");
  }
  // Counted before the check below: a repeated call during initialisation raises the count and
  // returns Ok, but starts no second timer, so one notification answers them all.
  ++initializeCalls_;
  if (initializing_) return Status::Ok();
  initializing_ = true;
  AliveWeak alive = alive_;
  queue_.PostAfterRealSeconds(outcomes_.InitLatency(), [this, alive] {
    if (alive.expired()) return;
    // The flags change before the event goes out, so a handler can create views or load ads
    // straight away.
    initialized_ = true;
    initializing_ = false;
    SdkConfiguration config;
    config.isTestModeEnabled = outcomes_.Scripted();
    OnSdkInitializedEvent.Emit(config);
  });
  return Status::Ok();
}

std::string SimulatedMax::Describe() const {
  std::string out = std::string("mediation debugger: sdk ") +
                    (initialized_    ? "initialised"
                     : initializing_ ? "initialising"
                                     : "not initialised") +
                    ", key " + (sdkKey_.empty() ? "missing" : "set") + ", " +
                    std::to_string(units_.size()) + " unit(s)";
  // The map orders units by format number, then by id.
  for (const auto& [key, u] : units_) {
    out += "\n  " + std::string(AdFormatName(u.format)) + " " + Masked(u.id) + ": " +
           (u.loading  ? "loading"
            : u.loaded ? "loaded"
                       : "idle");
    if (u.format == AdFormat::Banner || u.format == AdFormat::MRec)
      out +=
          std::string(u.visible ? ", shown" : ", hidden") + " at " + AdViewPositionName(u.position);
    if (u.loaded) out += ", network " + u.info.networkName;
  }
  return out;
}

// Logs the text line by line. With 3 characters and the break at index 1, the pieces are [0,1) and
// [2,3); start then becomes 4 and the loop ends.
void SimulatedMax::ShowMediationDebugger() {
  std::string text = Describe();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Diag(text.substr(start, end - start));
    start = end + 1;
  }
}

AdInfo SimulatedMax::MakeInfo(AdFormat f, const std::string& id, const LoadOutcome& o) const {
  AdInfo info;
  info.adUnitIdentifier = id;
  info.adFormat = FormatLabel(f);
  info.networkName = o.networkName.empty() ? "AppLovin" : o.networkName;
  info.networkPlacement = id;
  // An eCPM is the price of a thousand impressions, so 12.0 becomes 0.012 for this one.
  info.revenue = o.ecpm / 1000.0;
  return info;
}

// ---- Banner and MREC ----

Status SimulatedMax::CreateView(AdFormat f, const std::string& id, AdViewPosition position) {
  const char* op = f == AdFormat::MRec ? "CreateMRec" : "CreateBanner";
  if (!initialized_) return NotReadyYet(op, id);
  if (id.empty()) {
    Diag(std::string(op) + " with an empty ad unit id");
    return Status::Error("empty ad unit id");
  }
  Unit& u = units_[{static_cast<int>(f), id}];
  if (u.created) Diag(std::string(op) + " again for " + Masked(id) + ": the view is replaced");
  // The drawing has to go first: the reset below forgets stageId, and nothing could remove it
  // afterwards.
  if (u.stageId) {
    stage_.RemoveBanner(u.stageId);
    Tap(AdActivity::Kind::Closed, f, id);
  }
  // A recreated view starts over hidden and without an ad, so it needs a new show call.
  u = Unit{};
  u.format = f;
  u.id = id;
  u.position = position;
  u.created = true;
  // A banner starts loading on its own; an MREC waits for LoadMRec.
  if (f == AdFormat::Banner) return StartViewLoad(u);
  return Status::Ok();
}

// Returns Ok once the request is accepted, even if the load later fails; the result arrives
// through ViewEvents. Error means a load was already running, and that one goes on undisturbed.
Status SimulatedMax::StartViewLoad(Unit& u) {
  if (u.loading) {
    Diag(std::string(AdFormatName(u.format)) + " load while a load is under way (" + Masked(u.id) +
         ")");
    return Status::Error("a load is already under way");
  }
  u.loading = true;
  Tap(AdActivity::Kind::LoadRequested, u.format, u.id);
  // The number lets callbacks of an earlier load notice that they are outdated. If fill 1 has
  // planned a refresh and LoadMRec starts load 2 meanwhile, the refresh finds 2 instead of 1 and
  // does nothing.
  uint64_t serial = ++u.serial;
  AliveWeak alive = alive_;
  AdFormat f = u.format;
  std::string id = u.id;
  if (outcomes_.Throttled(f, id, queue_.Now())) {
    ErrorInfo e = Throttle(f, id);
    // The refusal is known already but still posted, so the caller gets no event from inside its
    // own call. Clearing loaded takes an ad from an earlier fill off the stage.
    queue_.Post([this, alive, f, id, serial, e] {
      Unit* u = alive.expired() ? nullptr : Find(f, id);
      if (!u || !u->created || u->serial != serial) return;
      u->loading = false;
      u->loaded = false;
      SyncStage(*u);
      ViewEvents(f).OnAdLoadFailedEvent.Emit(id, e);
    });
    return Status::Ok();
  }
  LoadOutcome o = outcomes_.NextLoad(u.format, IsTestUnitId(u.id));
  queue_.PostAfterRealSeconds(o.latencySeconds, [this, alive, f, id, serial, o] {
    if (alive.expired()) return;
    Unit* u = Find(f, id);
    if (!u || !u->created || u->serial != serial) return;
    u->loading = false;
    // outcomes_ gets the result before any handler runs, so a load requested from a handler comes
    // after it.
    outcomes_.LoadFinished(f, id, queue_.Now(), o.fill);
    AdViewEvents& ev = ViewEvents(f);
    if (!o.fill) {
      u->loaded = false;
      SyncStage(*u);
      ev.OnAdLoadFailedEvent.Emit(id, MakeError(kErrorNoFill, o.error));
      return;
    }
    u->loaded = true;
    u->loadedAt = queue_.Now();
    // The consent in force at the fill is kept with the ad; a later change does not alter what is
    // reported for it.
    u->nonPersonalized = consent_.NonPersonalized();
    u->info = MakeInfo(f, id, o);
    consent_.Served(f, Masked(id));
    SyncStage(*u);
    // Copied because a handler may destroy the view and so erase the unit; u is not touched after
    // the event.
    AdInfo info = u->info;
    ev.OnAdLoadedEvent.Emit(id, info);
    // In scripted mode scripts send the revenue themselves through EmitViewRevenue.
    if (!outcomes_.Scripted()) {  // one impression per fill, reported after the load
      queue_.Post([this, alive, f, id, serial, info] {
        Unit* uu = alive.expired() ? nullptr : Find(f, id);
        if (uu && uu->serial == serial && uu->loaded)
          ViewEvents(f).OnAdRevenuePaidEvent.Emit(id, info);
      });
    }
    // Planned after a fill only, so a failed or throttled load ends the chain. Each refresh is a
    // normal StartViewLoad, whose fill plans the next one.
    double refresh = outcomes_.Refresh(f);
    if (refresh > 0) {
      queue_.PostAfterRealSeconds(refresh, [this, alive, f, id, serial] {
        Unit* uu = alive.expired() ? nullptr : Find(f, id);
        if (uu && uu->created && uu->serial == serial && !uu->loading) StartViewLoad(*uu);
      });
    }
  });
  return Status::Ok();
}

// Brings the stage in line with the flags, so it has to run after a change to loaded or visible. A
// stageId of 0 means not drawn. A show call before the fill draws once the fill arrives; a refresh
// fill on a drawn view matches neither branch, so its stage banner stays and no second Shown is
// reported.
void SimulatedMax::SyncStage(Unit& u) {
  bool draw = u.created && u.loaded && u.visible;
  if (draw && !u.stageId) {
    StageBanner b;
    b.network = "max";
    b.unitId = u.id;
    b.position = AdViewPositionName(u.position);
    b.nonPersonalized = u.nonPersonalized;
    // A banner keeps the default size of StageBanner.
    if (u.format == AdFormat::MRec) {
      b.width = 300;
      b.height = 250;
    }
    u.stageId = stage_.AddBanner(b);
    Tap(AdActivity::Kind::Shown, u.format, u.id);
  } else if (!draw && u.stageId) {
    stage_.RemoveBanner(u.stageId);
    u.stageId = 0;
    Tap(AdActivity::Kind::Closed, u.format, u.id);
  }
}

Status SimulatedMax::SetViewVisible(AdFormat f, const std::string& id, bool visible,
                                    const char* op) {
  Unit* u = Find(f, id);
  if (!u || !u->created) {
    std::string text = std::string(op) + " for a view that was not created (" + id + ")";
    Diag(text);
    return Status::Error(text);
  }
  // Hiding leaves the ad loaded, so a later show draws it without a new load.
  u->visible = visible;
  SyncStage(*u);
  return Status::Ok();
}

Status SimulatedMax::DestroyView(AdFormat f, const std::string& id, const char* op) {
  Unit* u = Find(f, id);
  if (!u || !u->created) {
    std::string text = std::string(op) + " for a view that was not created (" + id + ")";
    Diag(text);
    return Status::Error(text);
  }
  if (u->stageId) {
    stage_.RemoveBanner(u->stageId);
    Tap(AdActivity::Kind::Closed, f, id);
  }
  // Erased last, as stageId is needed above. A pending load that then finds no entry ends without
  // a notification.
  units_.erase({static_cast<int>(f), id});
  return Status::Ok();
}

Status SimulatedMax::CreateBanner(const std::string& id, AdViewPosition p) {
  return CreateView(AdFormat::Banner, id, p);
}
Status SimulatedMax::ShowBanner(const std::string& id) {
  return SetViewVisible(AdFormat::Banner, id, true, "ShowBanner");
}
Status SimulatedMax::HideBanner(const std::string& id) {
  return SetViewVisible(AdFormat::Banner, id, false, "HideBanner");
}
Status SimulatedMax::DestroyBanner(const std::string& id) {
  return DestroyView(AdFormat::Banner, id, "DestroyBanner");
}
Status SimulatedMax::CreateMRec(const std::string& id, AdViewPosition p) {
  return CreateView(AdFormat::MRec, id, p);
}
Status SimulatedMax::ShowMRec(const std::string& id) {
  return SetViewVisible(AdFormat::MRec, id, true, "ShowMRec");
}
Status SimulatedMax::HideMRec(const std::string& id) {
  return SetViewVisible(AdFormat::MRec, id, false, "HideMRec");
}
Status SimulatedMax::DestroyMRec(const std::string& id) {
  return DestroyView(AdFormat::MRec, id, "DestroyMRec");
}

Status SimulatedMax::LoadMRec(const std::string& id) {
  Unit* u = Find(AdFormat::MRec, id);
  if (!u || !u->created) {
    std::string text = "LoadMRec for an MREC that was not created (" + id + ")";
    Diag(text);
    return Status::Error(text);
  }
  return StartViewLoad(*u);
}

Status SimulatedMax::EmitViewRevenue(AdFormat f, const std::string& id, double revenue) {
  Unit* u = Find(f, id);
  if (!u || !u->loaded) return Status::Error("no loaded view for " + id);
  AdInfo info = u->info;
  // The override goes into the copy, so the unit keeps its own value for later calls. 0 counts as
  // a given amount; a negative one selects the stored revenue.
  if (revenue >= 0) info.revenue = revenue;
  AliveWeak alive = alive_;
  queue_.Post([this, alive, f, id, info] {
    if (!alive.expired()) ViewEvents(f).OnAdRevenuePaidEvent.Emit(id, info);
  });
  return Status::Ok();
}

Status SimulatedMax::ClickView(AdFormat f, const std::string& id) {
  Unit* u = Find(f, id);
  // A click needs a view that is visible as well as loaded, whereas EmitViewRevenue accepts a
  // hidden one.
  if (!u || !u->loaded || !u->visible) return Status::Error("no visible view for " + id);
  AdInfo info = u->info;
  AliveWeak alive = alive_;
  queue_.Post([this, alive, f, id, info] {
    if (!alive.expired()) ViewEvents(f).OnAdClickedEvent.Emit(id, info);
  });
  return Status::Ok();
}

// ---- Full-screen units ----

Status SimulatedMax::LoadFull(AdFormat f, const std::string& id) {
  std::string op = std::string("load ") + AdFormatName(f);
  if (!initialized_) return NotReadyYet(op.c_str(), id);
  if (id.empty()) {
    Diag(op + " with an empty ad unit id");
    return Status::Error("empty ad unit id");
  }
  // The entry is made by the first load request and then stays, since DestroyView is called for
  // views only; loaded tells whether an ad is ready.
  Unit& u = units_[{static_cast<int>(f), id}];
  u.format = f;
  u.id = id;
  AliveWeak alive = alive_;
  if (u.loading) {
    Diag(op + " while a load is under way (" + Masked(id) + ")");
    return Status::Error("a load is already under way");
  }
  Tap(AdActivity::Kind::LoadRequested, f, id);
  if (u.loaded) {  // already ready: it reports loaded again
    // The copy describes the ad that is ready now, even if it is shown before the callback runs.
    AdInfo info = u.info;
    queue_.Post([this, alive, f, id, info] {
      if (!alive.expired()) FullEvents(f).OnAdLoadedEvent.Emit(id, info);
    });
    return Status::Ok();
  }
  if (outcomes_.Throttled(f, id, queue_.Now())) {
    // The unit needs no change here: loading is not set yet and there is no loaded ad to drop.
    ErrorInfo e = Throttle(f, id);
    queue_.Post([this, alive, f, id, e] {
      if (!alive.expired()) FullEvents(f).OnAdLoadFailedEvent.Emit(id, e);
    });
    return Status::Ok();
  }
  u.loading = true;
  uint64_t serial = ++u.serial;
  LoadOutcome o = outcomes_.NextLoad(f, IsTestUnitId(id));
  queue_.PostAfterRealSeconds(o.latencySeconds, [this, alive, f, id, serial, o] {
    if (alive.expired()) return;
    Unit* u = Find(f, id);
    if (!u || u->serial != serial) return;
    u->loading = false;
    outcomes_.LoadFinished(f, id, queue_.Now(), o.fill);
    if (!o.fill) {
      FullEvents(f).OnAdLoadFailedEvent.Emit(id, MakeError(kErrorNoFill, o.error));
      return;
    }
    // Stored before the event goes out, so a handler can show the ad at once.
    u->loaded = true;
    u->loadedAt = queue_.Now();
    u->nonPersonalized = consent_.NonPersonalized();
    u->info = MakeInfo(f, id, o);
    consent_.Served(f, Masked(id));
    AdInfo info = u->info;
    FullEvents(f).OnAdLoadedEvent.Emit(id, info);
  });
  return Status::Ok();
}

bool SimulatedMax::Ready(AdFormat f, const std::string& id) const {
  const Unit* u = Find(f, id);
  return u && u->loaded;
}

// Works through the reasons not to show, then hands the ad to the stage. An ad that is not ready
// gives an Error and no event; an expired ad or a failed show outcome gives Ok and a
// display-failed event; a stage already in use gives both.
Status SimulatedMax::ShowFull(AdFormat f, const std::string& id) {
  Unit* u = Find(f, id);
  AliveWeak alive = alive_;
  if (!u || !u->loaded) {
    std::string text = std::string("show ") + AdFormatName(f) + " that is not ready (" + id + ")";
    Diag(text);
    return Status::Error(text);
  }
  AdInfo info = u->info;
  // Tested before loaded is cleared, so the waiting ad stays ready for a later try.
  if (stage_.FullScreen()) {
    Diag(std::string("show ") + AdFormatName(f) + " while another full-screen ad is showing");
    ErrorInfo e = MakeError(kErrorFullscreenAdAlreadyShowing, "Another full-screen ad is showing.");
    queue_.Post([this, alive, f, id, e, info] {
      if (!alive.expired()) FullEvents(f).OnAdDisplayFailedEvent.Emit(id, e, info);
    });
    return Status::Error(e.message);
  }
  // Cleared ahead of the expiry and outcome checks, so a failed attempt uses up the ad too and a
  // new load is needed.
  u->loaded = false;  // an ad shows once
  if (outcomes_.Expired(f, u->loadedAt, queue_.Now())) {
    Diag(std::string("show ") + AdFormatName(f) + " of an expired ad (" + Masked(id) +
         "), loaded " + std::to_string(static_cast<int64_t>(queue_.Now() - u->loadedAt)) +
         " s ago");
    ErrorInfo e = MakeError(kErrorAdExpired, "The ad has expired.");
    queue_.Post([this, alive, f, id, e, info] {
      if (!alive.expired()) FullEvents(f).OnAdDisplayFailedEvent.Emit(id, e, info);
    });
    return Status::Ok();
  }
  ShowOutcome o = outcomes_.NextShow(f, IsTestUnitId(id));
  if (!o.shown) {
    ErrorInfo e = MakeError(kErrorDisplayFailed, o.error);
    queue_.Post([this, alive, f, id, e, info] {
      if (!alive.expired()) FullEvents(f).OnAdDisplayFailedEvent.Emit(id, e, info);
    });
    return Status::Ok();
  }
  StageFullScreen s;
  s.network = "max";
  s.format = f;
  s.unitId = id;
  s.rewarded = f == AdFormat::Rewarded;
  s.durationSeconds = outcomes_.Duration(f);
  s.nonPersonalized = u->nonPersonalized;
  uint64_t stageId = 0;
  stage_.ShowFullScreen(s, this, stageId);
  // The id ties later stage calls to this show. The details are copied because the unit may be
  // loaded again while its ad is on screen.
  shownStageId_ = stageId;
  shownFormat_ = f;
  shownUnit_ = id;
  shownInfo_ = info;
  shownRewardGranted_ = false;
  bool scripted = outcomes_.Scripted();
  queue_.Post([this, alive, f, id, info, scripted] {
    if (alive.expired()) return;
    FullEvents(f).OnAdDisplayedEvent.Emit(id, info);
    if (!scripted) FullEvents(f).OnAdRevenuePaidEvent.Emit(id, info);
  });
  // Without a player who closes the ad, a timer ends it after its duration.
  if (s.durationSeconds > 0 && !stage_.ClosedByPlayer()) {
    bool reward = s.rewarded;
    queue_.PostAfterRealSeconds(s.durationSeconds, [this, alive, stageId, reward] {
      // After an earlier close shownStageId_ is 0 or belongs to a newer ad, which this timer must
      // leave alone.
      if (alive.expired() || shownStageId_ != stageId) return;
      // The reward has to come before the close, which resets shownStageId_ and would make
      // StageGrantReward refuse the id.
      if (reward) StageGrantReward(stageId);
      StageClose(stageId);
    });
  }
  return Status::Ok();
}

// Common end of a show, by close or by failure. Resetting shownStageId_ makes a repeated close for
// the same ad do nothing. The callback takes copies, as another show may overwrite the shown*
// fields before it runs.
void SimulatedMax::FinishShown(bool failed, const std::string& error) {
  stage_.RemoveFullScreen(shownStageId_);
  shownStageId_ = 0;
  AliveWeak alive = alive_;
  AdFormat f = shownFormat_;
  std::string id = shownUnit_;
  AdInfo info = shownInfo_;
  queue_.Post([this, alive, f, id, info, failed, error] {
    if (alive.expired()) return;
    if (failed)
      FullEvents(f).OnAdDisplayFailedEvent.Emit(id, MakeError(kErrorDisplayFailed, error), info);
    else
      FullEvents(f).OnAdHiddenEvent.Emit(id, info);
  });
}

// With nothing on the stage shownStageId_ is 0, so without the extra test an id of 0 would match.
void SimulatedMax::StageClose(uint64_t id) {
  if (id == shownStageId_ && id) FinishShown(false, {});
}

void SimulatedMax::StageFailToDisplay(uint64_t id, const std::string& error) {
  if (id == shownStageId_ && id) FinishShown(true, error);
}

// Grants at most one reward per show; the flag is reset by the next ShowFull.
void SimulatedMax::StageGrantReward(uint64_t id) {
  if (id != shownStageId_ || !id || shownFormat_ != AdFormat::Rewarded || shownRewardGranted_)
    return;
  shownRewardGranted_ = true;
  stage_.MarkRewardGranted(id);
  AliveWeak alive = alive_;
  std::string unit = shownUnit_;
  AdInfo info = shownInfo_;
  queue_.Post([this, alive, unit, info] {
    if (!alive.expired()) rewarded.OnAdReceivedRewardEvent.Emit(unit, Reward{}, info);
  });
}

// Takes an eCPM, while EmitViewRevenue takes the amount itself: 5 becomes 0.005. A negative value
// keeps the revenue of the fill.
void SimulatedMax::StageEmitPaid(uint64_t id, double ecpm) {
  if (id != shownStageId_ || !id) return;
  AdInfo info = shownInfo_;
  if (ecpm >= 0) info.revenue = ecpm / 1000.0;
  AliveWeak alive = alive_;
  AdFormat f = shownFormat_;
  std::string unit = shownUnit_;
  queue_.Post([this, alive, f, unit, info] {
    if (!alive.expired()) FullEvents(f).OnAdRevenuePaidEvent.Emit(unit, info);
  });
}

}  // namespace services::max
