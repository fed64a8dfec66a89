/*
 * Collects the ad configuration from scene fields, operator settings and remote switches, and
 * copies it into the AdMob and MAX managers. OnCreate fixes the order: settings overwrite scene
 * values, the single instance is chosen, then both managers receive their share. The key table and
 * Reflect together tie a settings key to a field, and SettingsField uses that tie both to validate
 * and to apply. From the first frame on, routines drive the loading bar, the next scene, the
 * backdrops and the network check that starts the remote fetch. On resume, the flags kept here and
 * in the managers decide whether an app-open ad is shown.
 */
#include "ads/AdsConfigManager.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Settings.h"
#include "platform/engine/Tween.h"
#include "remoteconfig/RemoteConfigManager.h"

using engine::Console;
using P = AD_Placeholders;

// Empty until the first manager's OnCreate, and empty again once that manager is destroyed or the
// statics are reset. Later managers find it set and remove themselves.
engine::Ref<AdsConfigManager> AdsConfigManager::Instance;

namespace {

// A name's position is the enum value it stands for, so the order must follow AdsType. These are
// the names of the reflected field; the settings use the shorter words in kModeNames, which must
// keep the same order.
constexpr std::array<const char*, 2> kAdsTypeNames = {"TestAds", "LiveAds"};

// ---- BannerPositions to each network's position codes ----

using AdmobPos = services::admob::AdPosition;
using MaxPos = services::max::AdViewPosition;

// The AdMob standard banner: Center leaves the manager's own position.
std::optional<AdmobPos> AdmobBannerPosition(BannerPositions p) {
  switch (p) {
    case BannerPositions::TopCenter:
      return AdmobPos::Top;
    case BannerPositions::TopLeft:
      return AdmobPos::TopLeft;
    case BannerPositions::TopRight:
      return AdmobPos::TopRight;
    case BannerPositions::Center:
      return std::nullopt;
    case BannerPositions::BottomCenter:
      return AdmobPos::Bottom;
    case BannerPositions::BottomLeft:
      return AdmobPos::BottomLeft;
    case BannerPositions::BottomRight:
      return AdmobPos::BottomRight;
  }
  // Reached only by a value that matches no enumerator. The caller then treats it like Center and
  // assigns nothing.
  return std::nullopt;
}

// The adaptive banner has a real centre position, so Center is answered here before the shared
// mapping could turn it into "no change". The other positions are the same as for the standard
// banner.
std::optional<AdmobPos> AdmobAdaptivePosition(BannerPositions p) {
  if (p == BannerPositions::Center) return AdmobPos::Center;
  return AdmobBannerPosition(p);
}

// The MAX banner: Center leaves the manager's own position.
std::optional<MaxPos> MaxBannerPosition(BannerPositions p) {
  switch (p) {
    case BannerPositions::TopCenter:
      return MaxPos::TopCenter;
    case BannerPositions::TopLeft:
      return MaxPos::TopLeft;
    case BannerPositions::TopRight:
      return MaxPos::TopRight;
    case BannerPositions::Center:
      return std::nullopt;
    case BannerPositions::BottomCenter:
      return MaxPos::BottomCenter;
    case BannerPositions::BottomLeft:
      return MaxPos::BottomLeft;
    case BannerPositions::BottomRight:
      return MaxPos::BottomRight;
  }
  return std::nullopt;
}

// Same scheme as AdmobAdaptivePosition: Center is caught first because MaxBannerPosition would
// return nothing for it, and the manager would then keep its old position.
std::optional<MaxPos> MaxMRecPosition(BannerPositions p) {
  if (p == BannerPositions::Center) return MaxPos::Centered;
  return MaxBannerPosition(p);
}

// ---- Operator settings ----

// How a settings text is read beyond the field's own type.
enum class Rule { Plain, SceneName, Mode };

// One row of the link between settings text and component. The field text must equal the name that
// Reflect passes to the visitor; otherwise no field answers, `valid` stays false and the key is
// rejected with an empty expectation.
struct SettingsKey {
  const char* key;    // in data/settings.json, flattened
  const char* field;  // the reflected field it sets; the field's type decides the value's type
  Rule rule = Rule::Plain;
};

// Every "ads.*" key and the field it sets (docs/settings.md lists them for the operator).
constexpr SettingsKey kSettingsKeys[] = {
    {"ads.mode", "adType", Rule::Mode},
    {"ads.maxSdkKey", "MaxSDKId"},
    {"ads.admob.appId", "AdmobAppId"},
    {"ads.admob.testAppId", "AdmobTestAppId"},
    {"ads.admob.appOpenId1", "admobAppOpenId1"},
    {"ads.admob.appOpenId2", "admobAppOpenId2"},
    {"ads.admob.bannerId", "admobBannerId"},
    {"ads.admob.adaptiveId", "admobAdaptiveId"},
    {"ads.admob.interstitialId", "admobInterstitialId"},
    {"ads.admob.rewardedInterstitialId", "admobRewardedInterstitialId"},
    {"ads.max.appOpenId", "maxAppOpenId"},
    {"ads.max.bannerId", "maxBannerId"},
    {"ads.max.mrecId", "maxAdaptiveId"},
    {"ads.max.interstitialId", "maxInterstitialId"},
    {"ads.max.rewardedVideoId", "maxRewardedVideoId"},
    {"ads.use.appOpen", "useAppOpenAd"},
    {"ads.use.admobAppOpen", "useAdmobAppOpen"},
    {"ads.use.appOpenOnResume", "showAppOpenOnResume"},
    {"ads.use.banner", "useBannerAd"},
    {"ads.use.adaptive", "useAdaptiveAd"},
    {"ads.use.interstitial", "useInterstitialAd"},
    {"ads.use.rewardedInterstitial", "useRewardedInterstitialAd"},
    {"ads.use.rewardedVideo", "useRewardedVideoAd"},
    {"ads.use.noInternetPanel", "useNoInternetPanel"},
    {"ads.checkNetworkOnStart", "checkNetworkOnStart"},
    {"ads.consent.required", "consentRequired"},
    {"ads.consent.privacyUrl", "privacyPolicyUrl"},
    {"ads.position.banner", "bannerPosition"},
    {"ads.position.adaptive", "adaptivePosition"},
    {"ads.loading.loadNextScene", "isLoadNextScene"},
    {"ads.loading.sceneName", "SceneName", Rule::SceneName},
    {"ads.loading.waitTime", "waitTime"},
    {"ads.objects.loadingScreen", "loadingScreen"},
    {"ads.objects.loadingFillBar", "loadingFillBar"},
    {"ads.objects.appOpenForegroundLoadingScreen", "appOpenForegroundLoadingScreen"},
    {"ads.objects.bannerBg", "bannerBg"},
    {"ads.objects.noInternetPanel", "noInternetPanel"},
    {"ads.objects.timerPanel", "timerPanel"},
    {"ads.objects.rewardedGrantedPanel", "rewardedGrantedPanel"},
    {"ads.objects.timerTxt", "timerTxt"},
    {"ads.objects.skipRewardedInterBtn", "skipRewardedInterBtn"},
    {"ads.objects.claimRewardBtn", "claimRewardBtn"},
    {"ads.objects.admobAdsManager", "admobAdsManager"},
    {"ads.objects.maxMediationManager", "maxMediationManager"},
};

// Tests only the last segment of a flattened key, and tests it whole. For "ads.max.$comment" the
// last dot is at index 7, so the comparison starts at 8 and matches; "ads.max.$comment2" does not
// match. A key without a dot is compared from its start.
bool IsComment(const std::string& key) {
  auto dot = key.rfind('.');
  return key.compare(dot == std::string::npos ? 0 : dot + 1, std::string::npos, "$comment") == 0;
}

// The comparison is exact and case-sensitive, so "Live" does not find "live". An unknown or empty
// name gives no index, which callers use as the validity test.
std::optional<int> IndexOf(std::span<const char* const> names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return static_cast<int>(i);
  return std::nullopt;
}

constexpr std::array<const char*, 2> kModeNames = {"test", "live"};  // AdsType order

// The object at an absolute path "/Root/Child" among the loaded scenes, inactive ones included.
engine::SceneObject* FindByPath(engine::Engine& engine, const std::string& path) {
  // The length test rejects both an empty path and a bare "/", which would name no root.
  if (path.size() < 2 || path[0] != '/') return nullptr;
  auto slash = path.find('/', 1);
  // For "/Ads/Panel/Close" the second slash is at index 4, so the root name is the 3 characters
  // "Ads" and the rest is "Panel/Close". With no second slash the whole remainder is the root name
  // and the rest is empty.
  std::string rootName = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
  for (engine::SceneObject* root : engine.RootObjects()) {
    if (root->Name() != rootName) continue;
    if (rest.empty()) return root;
    // Several roots can share a name, for instance across loaded scenes. A root that lacks the
    // child does not end the search; the next root of that name is tried.
    if (engine::SceneObject* found = root->FindChild(rest)) return found;
  }
  return nullptr;
}

// Visits the manager's reflected fields and acts on the one named by `entry`: checks the
// settings value against the field's type (an empty text means "not entered" and is accepted
// except for the mode) and, given an engine, sets the field. An object path that finds no
// object, or no component of the field's type, leaves the field as it was; `probe` is a
// manager of the same shape whose field takes the trial assignment first.
class SettingsField final : public engine::FieldVisitor {
 public:
  // The engine pointer selects the mode. Null means check only: `valid` and `expected` are filled
  // in but no field is written and no object is looked up. A probe is needed only when component
  // fields are to be set.
  SettingsField(const engine::Settings& s, const SettingsKey& entry, engine::Engine* engine,
                AdsConfigManager* probe)
      : s_(s), entry_(entry), engine_(engine), probe_(probe) {}

  bool valid = false;
  std::string expected;        // what the value should be, for the error
  std::string failure;         // set when a valid path names no fitting object
  engine::ComponentSlot slot;  // the last component field visited

  void Value(const char* name, bool& v) override {
    if (!Mine(name, "expected true or false")) return;
    auto b = s_.GetBool(entry_.key);
    valid = b.has_value();
    if (valid && engine_) v = *b;
  }
  void Value(const char* name, float& v) override {
    if (!Mine(name, "expected a number of seconds, 0 or more")) return;
    auto n = s_.GetNumber(entry_.key);
    // A missing value, a NaN, an infinity or a negative number fails here, so waits and delays set
    // from the settings are finite and not below zero. Zero is allowed.
    valid = n && std::isfinite(*n) && *n >= 0;
    if (valid && engine_) v = static_cast<float>(*n);
  }
  void Value(const char* name, std::string& v) override {
    const bool scene = entry_.rule == Rule::SceneName;
    if (!Mine(name,
              scene ? "expected a scene name such as \"MainMenu\" (no path)" : "expected a text"))
      return;
    auto t = s_.GetString(entry_.key);
    // The empty text is accepted before the scene name test, since it means that nothing was
    // entered. The next line then leaves the scene value in place instead of clearing it.
    valid = t && (!scene || t->empty() || engine::SceneManager::IsSceneName(*t));
    if (valid && engine_ && !t->empty()) v = *t;
  }
  void EnumValue(const char* name, int& v, std::span<const char* const> names) override {
    // The mode has its own vocabulary, so it is read before the reflected enum names come into
    // play. "live" is at index 1 of kModeNames and is stored as 1, the position of "LiveAds" in
    // kAdsTypeNames. An empty text matches neither word and is therefore invalid.
    if (entry_.rule == Rule::Mode) {
      if (!Mine(name, "expected \"test\" or \"live\"")) return;
      auto t = s_.GetString(entry_.key);
      valid = t && IndexOf(kModeNames, *t);
      if (valid && engine_) v = *IndexOf(kModeNames, *t);
      return;
    }
    std::string list = "expected one of ";
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + std::string(names[i]);
    // The list is a local, but Mine copies it into `expected`, so the message outlives this call.
    if (!Mine(name, list.c_str())) return;
    auto t = s_.GetString(entry_.key);
    valid = t && (t->empty() || IndexOf(names, *t));
    // The index is looked up again without a test because `valid` together with a non-empty text
    // already proves that the name exists.
    if (valid && engine_ && !t->empty()) v = *IndexOf(names, *t);
  }
  void Value(const char* name, engine::Ref<engine::SceneObject>& v) override {
    if (!Path(name)) return;
    if (engine::SceneObject* o = Find()) v = o->Handle();
  }
  void Component(const char* name, const engine::ComponentSlot& s) override {
    // The slot is recorded before the path test because Path returns false in a visitor without an
    // engine. The trial visitor below is exactly that kind, and its whole purpose is to pick up
    // this slot.
    if (std::strcmp(name, entry_.field) == 0) slot = s;
    if (!Path(name)) return;
    engine::SceneObject* o = Find();
    if (!o || !probe_) return;
    // The field's type is hidden behind its slot, so fitness is found by trying. A second visitor
    // fetches the matching slot of the probe, and each component of the object is offered to that
    // slot until one is accepted. The real field is assigned only then, so a failed search leaves
    // it as it was. When several components fit, the first in the object's order wins. The trial
    // has neither engine nor probe, so it cannot start another trial.
    SettingsField trial(s_, entry_, nullptr, nullptr);
    AdsConfigManager::Reflect(*probe_, trial);
    for (const auto& c : o->Components())
      if (trial.slot.assign && trial.slot.assign(c.get())) {
        s.assign(c.get());
        return;
      }
    failure = "no fitting component on the object";
  }
  // The ads configuration has no fields of these types.
  void Value(const char*, int&) override {}
  void Value(const char*, engine::Vec2&) override {}
  void Value(const char*, engine::Vec3&) override {}
  void Value(const char*, engine::Color&) override {}
  void Value(const char*, engine::Event&) override {}
  void List(const char*, engine::ListAccess&) override {}
  void Record(const char*, const std::function<void(engine::FieldVisitor&)>&) override {}

 private:
  // Reflect visits every field for each settings entry, so this filter makes all but the named one
  // a no-op. It also stores the expectation, which makes the error text available whether or not
  // the value turns out valid.
  bool Mine(const char* name, const char* whatExpected) {
    if (std::strcmp(name, entry_.field) != 0) return false;
    expected = whatExpected;
    return true;
  }
  // A path field: checked, and true when the field is to be set from its object.
  bool Path(const char* name) {
    if (!Mine(name, "expected an object path such as \"/Ads/Panel\"")) return false;
    auto t = s_.GetString(entry_.key);
    valid = t && (t->empty() || (*t)[0] == '/');
    // A check without an engine ends here: the path's form has been judged, but whether an object
    // exists there is found out only when the settings are applied.
    return valid && engine_ && !t->empty();
  }
  // Call only after Path has returned true. That result proves that engine_ is set and that the
  // text exists, and both are dereferenced here without another test.
  engine::SceneObject* Find() {
    engine::SceneObject* o = FindByPath(*engine_, *s_.GetString(entry_.key));
    if (!o) failure = "no object";
    return o;
  }

  // Settings and entry are held by reference, the engine and probe by pointer, so a visitor must
  // not outlive the call that creates it.
  const engine::Settings& s_;
  const SettingsKey& entry_;
  engine::Engine* engine_;
  AdsConfigManager* probe_;
};

}  // namespace

// Goes through the keys that are present, not through the table, so a misspelt key is reported
// rather than ignored. It stops at the first fault and describes it in `error`; on success `error`
// is not touched.
bool ValidateAdsSettings(const engine::Settings& settings, std::string& error) {
  AdsConfigManager shape;  // only visited, never changed
  for (const std::string& key : settings.Keys("ads.")) {
    if (IsComment(key)) continue;
    const SettingsKey* entry = nullptr;
    for (const auto& candidate : kSettingsKeys)
      if (key == candidate.key) entry = &candidate;
    if (!entry) {
      error = key + ": unknown field (the ads fields are listed in docs/settings.md)";
      return false;
    }
    // With no engine and no probe the visit through `shape` only judges the value.
    SettingsField check(settings, *entry, nullptr, nullptr);
    AdsConfigManager::Reflect(shape, check);
    if (!check.valid) {
      error = key + ": " + check.expected;
      return false;
    }
  }
  // A rule across two keys, which the per-field check cannot express. An absent mode counts as
  // "test", so settings without ads keys pass. This looks at the settings text alone, while
  // ReportLiveIdsMissing looks at the fields after scene and settings values are merged.
  if (settings.String("ads.mode", "test") == "live" &&
      settings.String("ads.maxSdkKey", "").empty()) {
    error = "ads.maxSdkKey: live mode needs the MAX SDK key of the account";
    return false;
  }
  return true;
}

// True for a key that has ads keys beneath it. The added dot makes the match end at a segment:
// "ads.max" becomes "ads.max." and matches, "ads.ma" does not, and neither does a complete key
// such as "ads.max.bannerId", because nothing lies below it.
bool IsAdsSettingsSection(const std::string& key) {
  const std::string prefix = key + ".";
  for (const SettingsKey& entry : kSettingsKeys)
    if (std::string_view(entry.key).substr(0, prefix.size()) == prefix) return true;
  return false;
}

// Walks the table and skips keys the settings do not have. A bad value or an unresolved path is
// logged and costs only its own entry; the remaining entries are still applied.
void AdsConfigManager::ApplySettings(const engine::Settings& settings) {
  AdsConfigManager probe;  // takes each component reference on trial
  for (const SettingsKey& entry : kSettingsKeys) {
    if (!settings.Has(entry.key)) continue;
    SettingsField apply(settings, entry, &GetEngine(), &probe);
    Reflect(*this, apply);
    if (!apply.valid)
      Console::LogError(std::string("AdsConfigManager: settings ") + entry.key + ": " +
                        apply.expected + "; the scene value stays");
    else if (!apply.failure.empty())
      Console::LogError(std::string("AdsConfigManager: settings ") + entry.key + ": " +
                        apply.failure + " at \"" + *settings.GetString(entry.key) +
                        "\"; the scene value stays");
  }
}

void AdsConfigManager::ReportLiveIdsMissing() const {
  if (adType != AdsType::LiveAds) return;
  // The id is a reference to the member, so the table copies no strings and is valid only during
  // this call.
  struct Need {
    bool used;
    const std::string& id;
    const char* key;
  };
  // The SDK key is needed in live mode whatever formats are used; each other id counts only when
  // its format is switched on. With useBannerAd on and both banner ids empty, two errors are
  // logged. Nothing is switched off, and the loop reports all gaps in one start.
  const Need needs[] = {
      {true, MaxSDKId, "ads.maxSdkKey"},
      {useAppOpenAd, maxAppOpenId, "ads.max.appOpenId"},
      {useAppOpenAd, admobAppOpenId1, "ads.admob.appOpenId1"},
      {useBannerAd, maxBannerId, "ads.max.bannerId"},
      {useBannerAd, admobBannerId, "ads.admob.bannerId"},
      {useAdaptiveAd, maxAdaptiveId, "ads.max.mrecId"},
      {useAdaptiveAd, admobAdaptiveId, "ads.admob.adaptiveId"},
      {useInterstitialAd, maxInterstitialId, "ads.max.interstitialId"},
      {useInterstitialAd, admobInterstitialId, "ads.admob.interstitialId"},
      {useRewardedInterstitialAd, admobRewardedInterstitialId, "ads.admob.rewardedInterstitialId"},
      {useRewardedVideoAd, maxRewardedVideoId, "ads.max.rewardedVideoId"},
  };
  for (const Need& n : needs) {
    if (!n.used) continue;
    // The start-up scene carries test-mode values; live ads need the account's own.
    if (n.id.empty())
      Console::LogError(std::string("AdsConfigManager: live ads, but ") + n.key +
                        " is empty: set it in data/settings.json");
    else if (services::admob::IsTestUnitId(n.id) || services::max::IsTestUnitId(n.id))
      Console::LogError(std::string("AdsConfigManager: live ads, but ") + n.key +
                        " is a test unit id: set the live one in data/settings.json");
  }
}

// ---- Registration and hand-over ----

void AdsConfigManager::ResetStatics() { Instance.Reset(); }

// The settings must come first, because the two setup methods copy field values into the managers
// and a later change here would not reach them. The report runs last and only for the registered
// instance, so a duplicate does not repeat its errors.
void AdsConfigManager::OnCreate() {
  ApplySettings(GetEngine().GetSettings());
  SetupInstance();
  SetupAdmobAdsManagerReference();
  SetupMaxMediationManagerReference();
  if (Instance.Get() == this) ReportLiveIdsMissing();
}

void AdsConfigManager::SetupInstance() {
  if (Instance && Instance.Get() != this) {
    // A duplicate: only this component goes; its settings still reach its own object's managers.
    GetEngine().Destroy(this);
    return;
  }
  Instance = HandleAs<AdsConfigManager>();
  // The whole object is kept, so managers that sit on it survive a scene change together with this
  // component, and so do the references to them.
  GetEngine().KeepAcrossSceneLoads(&Object());
}

void AdsConfigManager::OnDestroy() {
  // A duplicate is destroyed while the first manager is still registered. Without this test its
  // removal would clear the survivor's Instance.
  if (Instance.Get() != this) return;
  Instance.Reset();
}

// A reference from the scene or the settings takes precedence; only an empty one is filled from
// the same object. The remote switches are read at the end even when no manager was found, since
// they set fields of this component.
void AdsConfigManager::SetupAdmobAdsManagerReference() {
  if (!admobAdsManager)
    if (auto* found = GetComponent<AdmobAdsManager>())
      admobAdsManager = found->HandleAs<AdmobAdsManager>();
  if (AdmobAdsManager* admob = admobAdsManager.Get()) {
    admob->AdsType = adType;
    // The use flags only switch formats on. When one is false, neither the id nor the flag is
    // written, and the manager keeps whatever its own fields hold. The same holds for the formats
    // below and for the MAX hand-over.
    if (useAppOpenAd) {
      admob->admobAppOpenId1 = admobAppOpenId1;
      admob->admobAppOpenId2 = admobAppOpenId2;
      admob->useAppOpenAd = true;
    }
    if (useBannerAd) {
      admob->admobBannerId = admobBannerId;
      admob->useBannerAd = true;
      if (auto pos = AdmobBannerPosition(bannerPosition)) admob->bannerPosition = *pos;
    }
    if (useAdaptiveAd) {
      admob->admobAdaptiveId = admobAdaptiveId;
      admob->useAdaptiveAd = true;
      if (auto pos = AdmobAdaptivePosition(adaptivePosition)) admob->adaptiveBannerPosition = *pos;
    }
    if (useRewardedInterstitialAd) {
      admob->admobRewardedInterstitialId = admobRewardedInterstitialId;
      admob->useRewardedInterstitialAd = true;
    }
    if (useInterstitialAd) admob->admobInterstitialId_Two_Gb = admobInterstitialId;
  } else {
    Console::LogError("AdsConfigManager: no AdmobAdsManager on \"" + Object().Name() +
                      "\"; the AdMob settings are not handed over");
  }
  ReadAppOpenSwitches();
}

// Mirrors the AdMob hand-over, but returns at once when there is no manager because nothing else
// follows. The mode and the SDK key are copied unconditionally; the rest depends on the use flags.
void AdsConfigManager::SetupMaxMediationManagerReference() {
  if (!maxMediationManager)
    if (auto* found = GetComponent<MaxMediationManager>())
      maxMediationManager = found->HandleAs<MaxMediationManager>();
  MaxMediationManager* max = maxMediationManager.Get();
  if (!max) {
    Console::LogError("AdsConfigManager: no MaxMediationManager on \"" + Object().Name() +
                      "\"; the MAX settings are not handed over");
    return;
  }
  max->adType = adType;
  max->maxSdkKey = MaxSDKId;
  if (useAppOpenAd) {
    max->appOpenId = maxAppOpenId;
    max->useAppOpenAd = true;
  }
  if (useBannerAd) {
    max->useBannerAd = true;
    max->maxBannerId = maxBannerId;
    if (auto pos = MaxBannerPosition(bannerPosition)) max->bannerPos = *pos;
  }
  if (useAdaptiveAd) {
    // The MAX counterpart of the adaptive banner is the MREC, so the adaptive id, flag and
    // position all feed the MREC fields.
    max->mrecAdUnitId = maxAdaptiveId;
    max->useAdaptiveAd = true;
    if (auto pos = MaxMRecPosition(adaptivePosition)) max->mRecPos = *pos;
  }
  if (useInterstitialAd) {
    max->maxInterstitialId = maxInterstitialId;
    max->useInterstitialAd = true;
  }
  if (useRewardedVideoAd) {
    max->rewardedVideoId = maxRewardedVideoId;
    max->useRewardedVideoAd = true;
  }
}

void AdsConfigManager::ReadAppOpenSwitches() {
  if (!RemoteConfigManager::Instance) {
    // The scene must create the switch table first; without it the scene values stay.
    Console::LogError(
        "AdsConfigManager: no RemoteConfigManager exists yet; useAdmobAppOpen and "
        "showAppOpenOnResume keep their scene values");
    return;
  }
  // A switch without a row yields no value, and the field then keeps what scene or settings gave
  // it. SetupAdsPlacementBGs reads both switches again later, which picks up values that have
  // changed by then.
  if (auto v = RemoteConfigManager::Switch(P::useAdmobAppOpen)) useAdmobAppOpen = *v;
  if (auto v = RemoteConfigManager::Switch(P::canShowAppOpenOnResume)) showAppOpenOnResume = *v;
}

// ---- First frame: loading bar, next scene, backdrops ----

void AdsConfigManager::OnFirstFrame() {
  StartRoutine(FirstFrame());
  // The network check is also what starts the remote config fetch, so turning off
  // checkNetworkOnStart leaves that fetch to a later call of CheckNetworkConnection.
  if (checkNetworkOnStart) CheckNetworkConnection();
}

engine::Routine AdsConfigManager::FirstFrame() {
  if (loadingScreen) {
    // The bar is emptied before the screen is shown, so an old fill level does not appear.
    if (loadingFillBar) loadingFillBar->SetFill(0);
    loadingScreen->SetActive(true);
  }
  co_await wait_0_6;
  // Started as a routine of its own and not awaited, so the wait below runs alongside the loading
  // time. With a short waitTime the next scene can be loaded before the backdrops are handed over.
  if (isLoadNextScene && !SceneName.empty()) StartRoutine(LoadScene(SceneName, waitTime));
  co_await engine::WaitRealSeconds{3};
  SetupAdsPlacementBGs();
}

// The name is taken by value so that the routine owns its copy while suspended. The fill and the
// wait share the same Time, so the bar reaches its end about when the scene load begins.
engine::Routine AdsConfigManager::LoadScene(std::string sceneName, float Time) {
  if (loadingFillBar) {
    loadingFillBar->SetFill(0);
    GetEngine().Tweens().FillTo(loadingFillBar, 1, Time, engine::Ease::Linear);
  }
  co_await engine::WaitSeconds{Time};
  GetEngine().Scenes().LoadScene(sceneName);
}

void AdsConfigManager::SetupAdsPlacementBGs() {
  auto rc = RemoteConfigManager::Instance;
  // A missing switch counts as off. Each return in this method also skips all the steps below it,
  // so their order is part of the behaviour.
  if (!rc || !RemoteConfigManager::Switch(P::canShowBanner).value_or(false) || !bannerBg) return;
  auto admobBanner = RemoteConfigManager::Switch(P::useAdomobBanner);
  if (!admobBanner) return;
  // The single backdrop goes to the network that the switch selects; the other manager is left
  // unchanged.
  if (*admobBanner) {
    if (admobAdsManager) admobAdsManager->simpleBanner = bannerBg;
  } else if (maxMediationManager) {
    maxMediationManager->simpleBannerBG = bannerBg;
  }
  if (auto v = RemoteConfigManager::Switch(P::useAdmobAppOpen)) useAdmobAppOpen = *v;
  if (auto v = RemoteConfigManager::Switch(P::canShowAppOpenOnResume)) showAppOpenOnResume = *v;
  // Both sides must agree: the remote switch and the local use flag. Either one being off leaves
  // the manager's reward panels alone.
  if (!RemoteConfigManager::Switch(P::canShowRewardedInterstitial).value_or(false) ||
      !useRewardedInterstitialAd)
    return;
  AdmobAdsManager* admob = admobAdsManager.Get();
  if (!admob) return;
  // Only references that are set are copied, so an empty field here does not erase one that the
  // manager already has.
  if (timerPanel) admob->timerPanel = timerPanel;
  if (rewardedGrantedPanel) admob->rewardedGrantedPanel = rewardedGrantedPanel;
  if (timerTxt) admob->timerTxt = timerTxt;
  if (skipRewardedInterBtn) admob->skipRewardedInterBtn = skipRewardedInterBtn;
  if (claimRewardBtn) admob->claimRewardBtn = claimRewardBtn;
}

// ---- Reachability and the no-internet panel ----

void AdsConfigManager::CheckNetworkConnection() {
  // Without the switch (no table or no row) the panel is never shown.
  if (!RemoteConfigManager::Switch(P::useNoInternetPanel).value_or(false) || !useNoInternetPanel)
    checkNetworkOnly = true;
  // Started whether or not the panel may be shown, because the routine also begins the remote
  // fetch once the network is there.
  StartRoutine(CheckInternet());
}

engine::Routine AdsConfigManager::CheckInternet() {
  co_await wait_0_2;
  engine::Network& network = GetEngine().GetNetwork();
  // The panel is raised at most once per routine, before polling starts. The loop then repeats its
  // test after each wait_2 until the network is reachable, hides the panel, triggers the fetch and
  // ends.
  if (!network.IsReachable() && !checkNetworkOnly) EnableDisableNoInternetPopup(true);
  while (true) {
    if (network.IsReachable()) {
      EnableDisableNoInternetPopup(false);
      InitializedRemoteConfig();
      co_await wait_0_6;
      co_return;
    }
    co_await wait_2;
  }
}

void AdsConfigManager::EnableDisableNoInternetPopup(bool status) {
  if (noInternetPanel) noInternetPanel->SetActive(status);
}

void AdsConfigManager::InitializedRemoteConfig() {
  auto rc = RemoteConfigManager::Instance;
  // Once the manager is initialized, further network checks do not start another fetch.
  if (rc && !rc->isInitialized) rc->StartFetchRoutine();
}

// ---- App-open on resume and the post-ad hold ----

void AdsConfigManager::OnAppPause(bool paused) {
  // Only the return to the foreground matters. The tests below run from general readiness to
  // momentary state, and the first that fails ends the attempt without showing anything.
  if (paused) return;
  Console::Log("APP RESUMED");
  AdmobAdsManager* admob = admobAdsManager.Get();
  MaxMediationManager* max = maxMediationManager.Get();
  // One initialized network is enough to pass this gate, but the ad itself is shown through AdMob,
  // so a missing AdMob manager still ends the attempt further down.
  bool admobReady = admob && admob->isAdmobInitialized;
  bool maxReady = max && max->isMaxSdkInitialized;
  if (!admobReady && !maxReady) return;
  if (!RemoteConfigManager::Instance ||
      !RemoteConfigManager::Switch(P::canShowAppOpenOnResume).value_or(false))
    return;
  if (!admob || !admob->appOpenFlagAdmob) return;
  // A one-time pass: it suppresses one app-open ad and clears itself. It is used up only after the
  // gates above have passed, so a resume that is refused earlier leaves it set for the next one.
  if (skipAppOpenOnce) {
    Console::Log("Skip AppOpen (recent ad)");
    skipAppOpenOnce = false;
    return;
  }
  // A full-screen ad that is still showing must not get an app-open ad on top of it, whichever
  // network it came from.
  if (admob->rewardedInterstitialViewState == AdsViewState::IsShowing) return;
  if (max && (max->InterstitialViewState == AdViewState::IsShowing ||
              max->RewardedViewState == AdViewState::IsShowing))
    return;
  if (appOpenForegroundLoadingScreen) {
    appOpenForegroundLoadingScreen->SetActive(true);
    // The timer limits the cover to about 4 real seconds even if no ad opens.
    // DisableAppOpenLoading can take it away sooner.
    StartRoutine(HideForegroundCoverAfter(4));
  }
  Console::Log("Showing AppOpen Ad");
  admob->ShowAppOpen(AdmobAdsManager::AppOpenType::Start);
}

engine::Routine AdsConfigManager::HideForegroundCoverAfter(double realSeconds) {
  co_await engine::WaitRealSeconds{realSeconds};
  // The reference is tested again because the object may have disappeared during the wait.
  if (appOpenForegroundLoadingScreen) appOpenForegroundLoadingScreen->SetActive(false);
}

void AdsConfigManager::AppOpenFlag(bool con, float time) {
  appOpenFlagCon = con;
  // Only the latest request may fire, since the value is shared through appOpenFlagCon. Take
  // (false, 5) at second 0 and (true, 10) at second 2: without the cancel, the old timer would
  // apply true at second 5 instead of second 12.
  CancelInvoke("SetFlag");
  Invoke("SetFlag", time, [this] { SetFlag(); });
}

void AdsConfigManager::SetFlag() {
  // The target network is chosen when the timer fires, not when AppOpenFlag was called. OnAppPause
  // reads the AdMob flag to decide whether a resume may show an ad.
  if (useAdmobAppOpen) {
    if (admobAdsManager) admobAdsManager->appOpenFlagAdmob = appOpenFlagCon;
  } else if (maxMediationManager) {
    maxMediationManager->appOpenFlagMax = appOpenFlagCon;
  }
}

void AdsConfigManager::DisableAppOpenLoading() {
  if (appOpenForegroundLoadingScreen) appOpenForegroundLoadingScreen->SetActive(false);
}

void AdsConfigManager::OnAppQuit() {
  Console::Log("QUITTTTTTT");
  // Written on each quit with the same value, so the key is absent until a run has ended through
  // this hook.
  GetEngine().GetPrefs().SetInt("Firstsession", 1);
}

// ---- Scene fields and handlers ----

void AdsConfigManager::Reflect(AdsConfigManager& self, engine::FieldVisitor& v) {
  // The names are a contract: SettingsField compares them with the field column of kSettingsKeys,
  // so a rename must be made in both places. Their order does not matter to the settings, as each
  // pass acts on one name. Enum fields also pass their name table, whose positions give the stored
  // values.
  v.Value("adType", self.adType, kAdsTypeNames);
  v.Value("AdmobTestAppId", self.AdmobTestAppId);
  v.Value("MaxSDKId", self.MaxSDKId);
  v.Value("AdmobAppId", self.AdmobAppId);
  v.Value("useAppOpenAd", self.useAppOpenAd);
  v.Value("showAppOpenOnResume", self.showAppOpenOnResume);
  v.Value("maxAppOpenId", self.maxAppOpenId);
  v.Value("admobAppOpenId1", self.admobAppOpenId1);
  v.Value("admobAppOpenId2", self.admobAppOpenId2);
  v.Value("appOpenForegroundLoadingScreen", self.appOpenForegroundLoadingScreen);
  v.Value("useAdmobAppOpen", self.useAdmobAppOpen);
  v.Value("useBannerAd", self.useBannerAd);
  v.Value("bannerPosition", self.bannerPosition, kBannerPositionsNames);
  v.Value("maxBannerId", self.maxBannerId);
  v.Value("admobBannerId", self.admobBannerId);
  v.Value("bannerBg", self.bannerBg);
  v.Value("useAdaptiveAd", self.useAdaptiveAd);
  v.Value("adaptivePosition", self.adaptivePosition, kBannerPositionsNames);
  v.Value("maxAdaptiveId", self.maxAdaptiveId);
  v.Value("admobAdaptiveId", self.admobAdaptiveId);
  v.Value("useInterstitialAd", self.useInterstitialAd);
  v.Value("maxInterstitialId", self.maxInterstitialId);
  v.Value("admobInterstitialId", self.admobInterstitialId);
  v.Value("useRewardedInterstitialAd", self.useRewardedInterstitialAd);
  v.Value("admobRewardedInterstitialId", self.admobRewardedInterstitialId);
  v.Value("timerPanel", self.timerPanel);
  v.Value("rewardedGrantedPanel", self.rewardedGrantedPanel);
  v.Value("timerTxt", self.timerTxt);
  v.Value("skipRewardedInterBtn", self.skipRewardedInterBtn);
  v.Value("claimRewardBtn", self.claimRewardBtn);
  v.Value("useRewardedVideoAd", self.useRewardedVideoAd);
  v.Value("maxRewardedVideoId", self.maxRewardedVideoId);
  v.Value("useNoInternetPanel", self.useNoInternetPanel);
  v.Value("noInternetPanel", self.noInternetPanel);
  v.Value("checkNetworkOnStart", self.checkNetworkOnStart);
  v.Value("consentRequired", self.consentRequired);
  v.Value("privacyPolicyUrl", self.privacyPolicyUrl);
  v.Value("isLoadNextScene", self.isLoadNextScene);
  v.Value("SceneName", self.SceneName);
  v.Value("waitTime", self.waitTime);
  v.Value("loadingScreen", self.loadingScreen);
  v.Value("loadingFillBar", self.loadingFillBar);
  v.Value("admobAdsManager", self.admobAdsManager);
  v.Value("maxMediationManager", self.maxMediationManager);
}

void AdsConfigManager::Methods(engine::MethodTable<AdsConfigManager>& m) {
  // The text is the registered name, separate from the C++ one, so renaming a method need not
  // change the name it is bound by.
  m.Add("CheckNetworkConnection", &AdsConfigManager::CheckNetworkConnection);
  m.Add("DisableAppOpenLoading", &AdsConfigManager::DisableAppOpenLoading);
}
