// The ads configuration object: the hand-over to both network managers (formats, ids, the
// position mapping), the operator settings over the scene values, the first-frame routine, the
// reachability check with the no-internet panel, the resume rule, the post-ad hold and quit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Settings.h"
#include "platform/services/AdStage.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/CommandTable.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/support/TestWorld.h"

namespace {

using P = AD_Placeholders;
using AdmobPos = services::admob::AdPosition;
using MaxPos = services::max::AdViewPosition;
// Frame step in seconds that the timed tests run at, so waits land on whole frames: 0.2 s is four
// of them. Checks around a deadline leave slack for this, as a wait may end a frame later than its
// nominal time. Tests build a start-up scene as JSON, load it so the creation hooks run, then
// advance frames by hand and compare manager fields, console lines and scene objects. Loading
// alone shows the hand-over to the networks; the start-up routine needs a first frame.
constexpr double kDt = 0.05;

// Returns a value for the whole enum, which Scene relies on: it reads the map with at(), which
// throws on a missing key. A switch added to the name table therefore starts as on unless it is
// turned off here. With useAdomobBanner off, the banner backdrop goes to MAX by default.
std::map<P, bool> DefaultSwitches() {
  std::map<P, bool> s;
  // The cast takes the index as the enum value, so the enum must run from 0 without gaps, in the
  // order of the name table.
  for (size_t i = 0; i < kAD_PlaceholdersNames.size(); ++i) s[static_cast<P>(i)] = true;
  s[P::useAdomobBanner] = false;
  s[P::HideAllAds] = false;
  s[P::hideAllAdsInNewVersion] = false;
  s[P::useNoInternetPanel] = false;
  return s;
}

// Input of Scene. The text members are raw JSON pasted in unchecked, so a missing comma or quote
// surfaces only as a load error.
struct SceneOptions {
  std::map<P, bool> switches = DefaultSwitches();
  // False leaves the switch table out of the scene altogether, which is not the same as a table
  // with its switches off.
  bool remoteConfig = true;
  // Comma-separated fields with no comma at either end. Scene adds the one that follows the
  // component type, and adds none when this is empty.
  std::string configFields;  // AdsConfigManager fields
  // The complete body of the component, unlike configFields. Replacing it must repeat the "type"
  // entry, as Scene adds just the braces.
  std::string admobFields = R"("type": "AdmobAdsManager")";
  std::string maxFields = R"("type": "MaxMediationManager")";
  // One or more complete JSON objects, placed after "Ads" and therefore created from a later
  // position in the scene.
  std::string extraObjects;
};

// Builds the start-up scene text. Object order matters: AdsConfigManager reads the switches when
// it is created, so the table has to come before "Ads".
std::string Scene(const SceneOptions& o) {
  std::string rows;
  for (size_t i = 0; i < kAD_PlaceholdersNames.size(); ++i) {
    auto p = static_cast<P>(i);
    std::string row = R"({"placeholderName": ")" + std::string(kAD_PlaceholdersNames[i]) + "\", ";
    // These two rows carry a number instead of a flag, so they need an explicit variableType and
    // their entry in the switches map has no effect.
    if (p == P::interstitialCapTime || p == P::ads_disable_version)
      row += R"("variableType": "FloatType", "floatValue": 0})";
    else
      row += std::string(R"("boolValue": )") + (o.switches.at(p) ? "true" : "false") + "}";
    // The comma goes in front of each row but the first: i = 0 adds none, i = 1 adds ",", so the
    // array never ends in a trailing comma.
    rows += (i ? "," : "") + row;
  }
  std::string s = R"({"name": "Startup", "objects": [)";
  // The fragment ends in a comma because "Ads" always follows. Skipping the fragment whole keeps
  // the array valid.
  if (o.remoteConfig)
    s +=
        R"({"name": "RC", "components": [{"type": "RemoteConfigManager", "remoteConfigVariables": [)" +
        rows + "]}]},";
  // The children start inactive, so one found active was switched on during the test. The bar
  // starts at 0.5, which makes a reset to 0 visible.
  s += R"({"name": "Ads", "components": [{"type": "AdsConfigManager")" +
       (o.configFields.empty() ? "" : ", " + o.configFields) + "}, {" + o.admobFields + "}, {" +
       o.maxFields + R"(}],
     "children": [
       {"name": "BannerBg", "active": false},
       {"name": "NoInternet", "active": false},
       {"name": "Cover", "active": false},
       {"name": "TimerPanel", "active": false},
       {"name": "Loading", "active": false,
        "children": [{"name": "Bar", "components": [{"type": "Image", "filled": true, "fillAmount": 0.5}]}]}]})";
  // Goes in after the closing brace of "Ads", so the extra objects are its siblings, not its
  // children.
  if (!o.extraObjects.empty()) s += "," + o.extraObjects;
  return s + "]}";
}

// Runs both ad managers against simulated SDKs that share one stage, so an ad put up by one
// network is on the same screen as the other's. Member order is part of the design: the simulators
// are built from the world's queue, the stage and the settings, so those must be declared first.
// Destruction runs in reverse and removes the simulators before what they refer to.
class AdsConfigManagerTest : public ::testing::Test {
 protected:
  testsupport::TestWorld world;
  services::AdStage stage;
  services::ServiceSettings serviceSettings = Scripted();
  services::admob::SimulatedAdmob admob{world.engine().Queue(), stage, serviceSettings};
  services::max::SimulatedMax max{world.engine().Queue(), stage, serviceSettings};

  // Static because it supplies a member initialiser, which runs while the fixture is still being
  // constructed.
  static services::ServiceSettings Scripted() {
    services::ServiceSettings s;
    s.scripted = true;
    return s;
  }

  // Clears process-wide state left by earlier tests before a scene creates new managers. Each
  // simulator is registered under its interface and its concrete type, so a lookup by either
  // reaches the same object. This must precede Load, whose creation hooks already run the
  // managers.
  void SetUp() override {
    world.ResetStatics();
    auto& loc = world.engine().Services();
    loc.Set<services::AdStage>(&stage);
    loc.Set<services::admob::AdmobSdk>(&admob);
    loc.Set<services::admob::SimulatedAdmob>(&admob);
    loc.Set<services::max::MaxSdk>(&max);
    loc.Set<services::max::SimulatedMax>(&max);
  }
  // The locator was given addresses of fixture members, so it is emptied here, before those
  // members are destroyed.
  void TearDown() override {
    world.engine().Services().Clear();
    world.ResetStatics();
  }

  // Runs the creation hooks but no frame, so a test can look at the hand-over before the
  // first-frame routine starts. The fatal assertion leaves only this helper: after a failed load
  // the calling test carries on.
  void Load(const SceneOptions& o = {}) {
    std::string error;
    ASSERT_TRUE(world.Load(Scene(o), &error)) << error;
  }
  // Reads the registered instance, which is null once that component is gone. Admob and Max
  // instead go through the object named "Ads", so they keep naming the managers beside the first
  // configuration even when a duplicate exists.
  AdsConfigManager* Config() { return AdsConfigManager::Instance.Get(); }
  AdmobAdsManager* Admob() { return world.FindAny("Ads")->GetComponent<AdmobAdsManager>(); }
  MaxMediationManager* Max() { return world.FindAny("Ads")->GetComponent<MaxMediationManager>(); }
  // Reports the object's own flag, not whether its parents are active. The name must exist in the
  // scene, as the lookup result is dereferenced unchecked.
  bool Active(const char* name) { return world.FindAny(name)->ActiveSelf(); }
  void Network(engine::NetworkReachability r) { world.engine().GetNetwork().SetOverride(r); }
  void Offline() { Network(engine::NetworkReachability::NotReachable); }
  void Online() { Network(engine::NetworkReachability::ReachableViaLocalAreaNetwork); }
  // Edits the live row, which changes the answer to later reads. Fields already copied from the
  // switches keep their value until something reads the table again.
  void SetSwitch(P p, bool on) {
    for (auto& row : RemoteConfigManager::Instance->remoteConfigVariables)
      if (row.placeholderName == p) row.boolValue = on;
  }
  // Runs frames until the line appears; the real time it took, or -1.
  double SecondsUntilLogged(const std::string& line, double limit) {
    // The log is tested after a frame has run, so the result is at least one step and is accurate
    // to one step. A line logged before the call would match after the first frame, so callers
    // clear the log or check that the line is absent.
    const double start = world.engine().RealTime();
    while (world.engine().RealTime() - start < limit) {
      world.Frames(1, kDt);
      if (world.Logged(line)) return world.engine().RealTime() - start;
    }
    // A negative value cannot be taken for a duration, so a timing check on it fails instead of
    // passing by accident.
    return -1;
  }
  // Sends a full round trip to the background and back. The log is cleared first so that Lines()
  // can be compared as a whole with the expected output of this one resume.
  void Resume() {
    world.ClearLog();
    world.engine().BroadcastAppPause(true);
    world.engine().BroadcastAppPause(false);
  }
};

// ---- Hand-over at creation ----

struct PositionCase {
  // Serves twice: as the position name written into the scene and as the suffix of the generated
  // test name.
  const char* name;
  std::optional<AdmobPos> admobBanner;  // nullopt: the manager keeps its own
  AdmobPos admobAdaptive;
  // As for admobBanner, nullopt means the value set on the MAX manager itself has to survive.
  std::optional<MaxPos> maxBanner;
  MaxPos maxMRec;
};

// The fixture already derives from the test base class, so only the parameter interface is mixed
// in. TestWithParam would add a second test base.
class PositionMapping : public AdsConfigManagerTest,
                        public ::testing::WithParamInterface<PositionCase> {};

// Gives the standard and the adaptive banner the same position name, then checks four targets.
// "BottomCenter" must become Bottom for AdMob but BottomCenter for MAX, while "Center" moves just
// the adaptive positions.
TEST_P(PositionMapping, MapsToEachNetworksCodes) {
  const PositionCase& c = GetParam();
  SceneOptions o;
  o.configFields =
      std::string(R"("useBannerAd": true, "useAdaptiveAd": true, "bannerPosition": ")") + c.name +
      R"(", "adaptivePosition": ")" + c.name + "\"";
  // Own positions that no mapping of the standard banner produces, so "kept" is visible.
  o.admobFields = R"("type": "AdmobAdsManager", "bannerPosition": 6)";
  // 4 is CenterLeft in MAX's numbering, which none of the seven names maps to. If "Center" were
  // passed on to the standard banner, this would turn into 3.
  o.maxFields = R"("type": "MaxMediationManager", "bannerPos": 4)";
  Load(o);
  // For "Center" the expectation falls back to the 6 written in the scene. For the other names the
  // mapped code must have replaced it.
  EXPECT_EQ(Admob()->bannerPosition, c.admobBanner.value_or(AdmobPos::Center));
  EXPECT_EQ(Admob()->adaptiveBannerPosition, c.admobAdaptive);
  EXPECT_EQ(Max()->bannerPos, c.maxBanner.value_or(MaxPos::CenterLeft));
  EXPECT_EQ(Max()->mRecPos, c.maxMRec);
}

// The Center row is the exception: the standard banner has no mapping on either network, while the
// adaptive and MREC positions become the centre.
INSTANTIATE_TEST_SUITE_P(
    AllPositions, PositionMapping,
    ::testing::Values(PositionCase{"TopCenter", AdmobPos::Top, AdmobPos::Top, MaxPos::TopCenter,
                                   MaxPos::TopCenter},
                      PositionCase{"TopLeft", AdmobPos::TopLeft, AdmobPos::TopLeft, MaxPos::TopLeft,
                                   MaxPos::TopLeft},
                      PositionCase{"TopRight", AdmobPos::TopRight, AdmobPos::TopRight,
                                   MaxPos::TopRight, MaxPos::TopRight},
                      PositionCase{"Center", std::nullopt, AdmobPos::Center, std::nullopt,
                                   MaxPos::Centered},
                      PositionCase{"BottomCenter", AdmobPos::Bottom, AdmobPos::Bottom,
                                   MaxPos::BottomCenter, MaxPos::BottomCenter},
                      PositionCase{"BottomLeft", AdmobPos::BottomLeft, AdmobPos::BottomLeft,
                                   MaxPos::BottomLeft, MaxPos::BottomLeft},
                      PositionCase{"BottomRight", AdmobPos::BottomRight, AdmobPos::BottomRight,
                                   MaxPos::BottomRight, MaxPos::BottomRight}),
    [](const auto& info) { return std::string(info.param.name); });

// Scenes may give a manager's position as a bare number, as the mapping test above does.
// Renumbering either enum would then move banners without a compile error.
TEST_F(AdsConfigManagerTest, PositionCodesAreTheNetworksNumbers) {
  // BottomLeft is AdMob's 4 and MAX's 6; Center is AdMob's 6 and MAX's 3.
  EXPECT_EQ(static_cast<int>(AdmobPos::BottomLeft), 4);
  EXPECT_EQ(static_cast<int>(MaxPos::BottomLeft), 6);
  EXPECT_EQ(static_cast<int>(AdmobPos::Center), 6);
  EXPECT_EQ(static_cast<int>(MaxPos::Centered), 3);
}

// Live-mode ids with a distinct text for each field, so an id delivered to the wrong field or
// network is noticed. No use flags are included and there is no trailing comma: tests append their
// flags starting with a comma.
constexpr const char* kAllIds =
    R"("adType": "LiveAds", "MaxSDKId": "key-1", "maxAppOpenId": "m-open", "admobAppOpenId1": "a-open1",
       "admobAppOpenId2": "a-open2", "maxBannerId": "m-banner", "admobBannerId": "a-banner",
       "maxAdaptiveId": "m-mrec", "admobAdaptiveId": "a-adaptive", "maxInterstitialId": "m-inter",
       "admobInterstitialId": "a-inter", "admobRewardedInterstitialId": "a-rinter",
       "maxRewardedVideoId": "m-rewarded")";

// Some targets have names unlike their source. MAX's adaptive id arrives in mrecAdUnitId, and
// AdMob's interstitial id in admobInterstitialId_Two_Gb.
TEST_F(AdsConfigManagerTest, UsedFormatsHandTheirIdsAndFlagsToBothManagers) {
  SceneOptions o;
  o.configFields = std::string(kAllIds) +
                   R"(, "useAppOpenAd": true, "useBannerAd": true, "useAdaptiveAd": true,
                     "useInterstitialAd": true, "useRewardedInterstitialAd": true, "useRewardedVideoAd": true)";
  Load(o);
  AdmobAdsManager* a = Admob();
  EXPECT_EQ(a->AdsType, AdsType::LiveAds);
  EXPECT_EQ(a->admobAppOpenId1, "a-open1");
  EXPECT_EQ(a->admobAppOpenId2, "a-open2");
  EXPECT_EQ(a->admobBannerId, "a-banner");
  EXPECT_EQ(a->admobAdaptiveId, "a-adaptive");
  EXPECT_EQ(a->admobRewardedInterstitialId, "a-rinter");
  EXPECT_EQ(a->admobInterstitialId_Two_Gb, "a-inter");
  EXPECT_TRUE(a->useAppOpenAd && a->useBannerAd && a->useAdaptiveAd &&
              a->useRewardedInterstitialAd);
  MaxMediationManager* m = Max();
  EXPECT_EQ(m->adType, AdsType::LiveAds);
  EXPECT_EQ(m->maxSdkKey, "key-1");
  EXPECT_EQ(m->appOpenId, "m-open");
  EXPECT_EQ(m->maxBannerId, "m-banner");
  EXPECT_EQ(m->mrecAdUnitId, "m-mrec");
  EXPECT_EQ(m->maxInterstitialId, "m-inter");
  EXPECT_EQ(m->rewardedVideoId, "m-rewarded");
  EXPECT_TRUE(m->useAppOpenAd && m->useBannerAd && m->useAdaptiveAd && m->useInterstitialAd &&
              m->useRewardedVideoAd);
}

// Uses the same ids with no use flag, so anything that arrives was passed on without its format
// being in use.
TEST_F(AdsConfigManagerTest, UnusedFormatsHandNothingOverButTheModeAndKey) {
  SceneOptions o;
  o.configFields = kAllIds;
  Load(o);
  AdmobAdsManager* a = Admob();
  EXPECT_EQ(a->AdsType, AdsType::LiveAds);
  // The AdMob ids distinguish absent from empty, so the check is for presence: handing over an
  // empty text would fail it too.
  EXPECT_FALSE(a->admobAppOpenId1 || a->admobAppOpenId2 || a->admobBannerId || a->admobAdaptiveId ||
               a->admobRewardedInterstitialId || a->admobInterstitialId_Two_Gb);
  EXPECT_FALSE(a->useAppOpenAd || a->useBannerAd || a->useAdaptiveAd ||
               a->useRewardedInterstitialAd);
  MaxMediationManager* m = Max();
  EXPECT_EQ(m->maxSdkKey, "key-1");
  // The MAX ids are plain texts. Their concatenation is empty only if each one is, and a failure
  // prints whichever id leaked through.
  EXPECT_EQ(
      m->appOpenId + m->maxBannerId + m->mrecAdUnitId + m->maxInterstitialId + m->rewardedVideoId,
      "");
  EXPECT_FALSE(m->useAppOpenAd || m->useBannerAd || m->useAdaptiveAd || m->useInterstitialAd ||
               m->useRewardedVideoAd);
}

// Guards against one unused format stopping the hand-over of the rest: the banner ids must arrive
// although the interstitial is off.
TEST_F(AdsConfigManagerTest, InterstitialOffHandsNoInterstitialIdWhileTheOthersGo) {
  SceneOptions o;
  o.configFields = std::string(kAllIds) + R"(, "useBannerAd": true, "useInterstitialAd": false)";
  Load(o);
  EXPECT_FALSE(Admob()->admobInterstitialId_Two_Gb.has_value());
  EXPECT_EQ(Max()->maxInterstitialId, "");
  EXPECT_FALSE(Max()->useInterstitialAd);
  EXPECT_EQ(Admob()->admobBannerId, "a-banner");
  EXPECT_EQ(Max()->maxBannerId, "m-banner");
}

// The scene gives both fields the opposite of their switch, so the expected values can only have
// come from the switch table.
TEST_F(AdsConfigManagerTest, AppOpenFieldsComeFromTheSwitchesAtCreation) {
  SceneOptions o;
  o.switches[P::useAdmobAppOpen] = false;
  o.switches[P::canShowAppOpenOnResume] = true;
  o.configFields = R"("useAdmobAppOpen": true, "showAppOpenOnResume": false)";
  Load(o);
  EXPECT_FALSE(Config()->useAdmobAppOpen);
  EXPECT_TRUE(Config()->showAppOpenOnResume);
}

// A missing table costs only the two switch-driven fields. The rest of the hand-over must still
// run, which the key "k" reaching MAX shows.
TEST_F(AdsConfigManagerTest, WithoutTheSwitchTableTheSceneValuesStayAndTheFaultIsReported) {
  SceneOptions o;
  o.remoteConfig = false;
  o.configFields = R"("useAdmobAppOpen": true, "showAppOpenOnResume": true, "MaxSDKId": "k")";
  Load(o);
  EXPECT_TRUE(Config()->useAdmobAppOpen);
  EXPECT_TRUE(Config()->showAppOpenOnResume);
  EXPECT_EQ(Max()->maxSdkKey, "k");
  EXPECT_TRUE(
      world.Logged("AdsConfigManager: no RemoteConfigManager exists yet; useAdmobAppOpen and "
                   "showAppOpenOnResume keep their scene values"));
}

// A second configuration object does not take over the registration, but its creation hook still
// configures the managers on its own object. The different keys "first" and "second" show which
// configuration wrote to which manager.
TEST_F(AdsConfigManagerTest, RegistersKeepsItsObjectAndADuplicateOnlyConfiguresItsOwnManagers) {
  SceneOptions o;
  o.configFields = R"("MaxSDKId": "first")";
  o.extraObjects =
      R"({"name": "Ads2", "components": [{"type": "AdsConfigManager", "MaxSDKId": "second"},
      {"type": "MaxMediationManager"}]})";
  Load(o);
  AdsConfigManager* first = Config();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(&first->Object(), world.FindAny("Ads"));
  EXPECT_TRUE(first->Object().IsPersistent());
  // Before the end of the frame removes the duplicates (the second MAX manager is one too), the
  // duplicate has configured the manager beside it.
  engine::SceneObject* second = world.FindAny("Ads2");
  ASSERT_NE(second, nullptr);
  MaxMediationManager* secondMax = nullptr;
  // Walks the component list directly to reach this object's own manager. The pointer may be used
  // only until the next frame, which removes the duplicate.
  for (const auto& c : second->Components())
    if (auto* m = dynamic_cast<MaxMediationManager*>(c.get())) secondMax = m;
  ASSERT_NE(secondMax, nullptr);
  EXPECT_EQ(secondMax->maxSdkKey, "second");
  world.Frames(1, kDt);
  ASSERT_EQ(world.FindAny("Ads2"), second) << "the duplicate's object stays";
  // Only the component is removed. The object stays, so other components on it would survive.
  EXPECT_EQ(second->GetComponent<AdsConfigManager>(), nullptr);
  EXPECT_EQ(Config(), first);
  EXPECT_EQ(Max()->maxSdkKey, "first");
}

// Joins the real scene file to the code, so editing that file can break this test. The expected
// positions and use flags below are the file's own values and have to change with it.
TEST_F(AdsConfigManagerTest, TheShippedStartupSceneCreatesTheSwitchTableFirstAndHandsOver) {
  // Session scripts start after the creation hooks and cannot see their lines: checked here.
  std::string error;
  const std::string file = testsupport::TestWorld::SourceDir() + "/data/scenes/Startup.json";
  ASSERT_TRUE(world.LoadFile(file, &error)) << error;
  // Reports from the configuration object start with this prefix, so a count of zero covers a
  // missing switch table as well as bad settings.
  EXPECT_EQ(world.CountContaining("AdsConfigManager:"), 0) << "creation order or managers wrong";
  ASSERT_NE(Config(), nullptr);
  EXPECT_EQ(&Config()->Object(), world.FindAny("Ads"));
  EXPECT_TRUE(Config()->Object().IsPersistent());
  EXPECT_EQ(Admob()->bannerPosition, AdmobPos::Bottom);
  EXPECT_EQ(Admob()->adaptiveBannerPosition, AdmobPos::TopRight);
  EXPECT_EQ(Max()->bannerPos, MaxPos::BottomCenter);
  EXPECT_EQ(Max()->mRecPos, MaxPos::TopRight);
  EXPECT_TRUE(Max()->useRewardedVideoAd && Max()->useInterstitialAd && Admob()->useAppOpenAd);
}

// ---- Operator settings ----

TEST_F(AdsConfigManagerTest, SettingsOverrideSceneValuesWhenPresent) {
  // The settings have to be in place before Load, because they are applied during creation, ahead
  // of the hand-over.
  auto& s = world.engine().GetSettings();
  s.Set("ads.mode", std::string("live"));
  s.Set("ads.maxSdkKey", std::string("settings-key"));
  s.Set("ads.max.bannerId", std::string("settings-banner"));
  s.Set("ads.admob.bannerId", std::string(""));  // not entered: the scene value stays
  // The scene does not turn the banner on. The banner ids and position arriving below therefore
  // prove that the flag from the settings took effect before the hand-over.
  s.Set("ads.use.banner", true);
  s.Set("ads.position.banner", std::string("TopLeft"));
  s.Set("ads.loading.waitTime", 2.5);
  // Object settings are paths from the scene root. They are resolved to the object itself or, for
  // the fill bar, to the Image component on it.
  s.Set("ads.objects.noInternetPanel", std::string("/Ads/NoInternet"));
  s.Set("ads.objects.loadingFillBar", std::string("/Ads/Loading/Bar"));
  SceneOptions o;
  // Each of these competes with a setting, so the assertions can tell which source won.
  o.configFields =
      R"("MaxSDKId": "scene-key", "maxBannerId": "scene-banner", "admobBannerId": "scene-admob")";
  Load(o);
  AdsConfigManager* c = Config();
  EXPECT_EQ(c->adType, AdsType::LiveAds);
  EXPECT_EQ(Max()->maxSdkKey, "settings-key");
  EXPECT_EQ(Max()->maxBannerId, "settings-banner");
  EXPECT_EQ(Admob()->admobBannerId, "scene-admob");
  EXPECT_EQ(Max()->bannerPos, MaxPos::TopLeft);
  EXPECT_FLOAT_EQ(c->waitTime, 2.5f);
  EXPECT_EQ(c->noInternetPanel.Get(), world.FindAny("NoInternet"));
  EXPECT_EQ(c->loadingFillBar.Get(), world.FindAny("Bar")->GetComponent<engine::Image>());
}

// Covers three kinds of failure: a text where a flag belongs, a path to no object, and a path to
// an object without the needed component. Each is reported on its own and does not stop the load.
TEST_F(AdsConfigManagerTest, BadSettingValuesAreReportedAndTheSceneValueStays) {
  auto& s = world.engine().GetSettings();
  s.Set("ads.use.banner", std::string("yes"));
  s.Set("ads.objects.noInternetPanel", std::string("/Ads/Missing"));
  s.Set("ads.objects.loadingFillBar", std::string("/Ads/Loading"));  // no Image there
  SceneOptions o;
  // Valid scene values that the rejected settings must leave alone. Without them, "kept" and
  // "never set" would look the same.
  o.configFields = R"("useBannerAd": true, "noInternetPanel": "/Ads/NoInternet")";
  Load(o);
  EXPECT_TRUE(Config()->useBannerAd);
  EXPECT_EQ(Config()->noInternetPanel.Get(), world.FindAny("NoInternet"));
  EXPECT_TRUE(world.Logged(
      "AdsConfigManager: settings ads.use.banner: expected true or false; the scene value stays"));
  EXPECT_TRUE(
      world.Logged("AdsConfigManager: settings ads.objects.noInternetPanel: no object at "
                   "\"/Ads/Missing\"; the scene "
                   "value stays"));
  EXPECT_TRUE(
      world.Logged("AdsConfigManager: settings ads.objects.loadingFillBar: no fitting component on "
                   "the object at "
                   "\"/Ads/Loading\"; the scene value stays"));
}

// Exactly two lines are expected. The MAX banner id "b" is acceptable, and the empty ids of unused
// formats must stay unreported, which the final count checks.
TEST_F(AdsConfigManagerTest, LiveModeReportsEachEmptyOrTestIdOfAUsedFormat) {
  SceneOptions o;
  // The rewarded video id is the one the start-up scene carries for test mode.
  o.configFields = R"("adType": "LiveAds", "MaxSDKId": "k", "useBannerAd": true, "maxBannerId": "b",
      "useRewardedVideoAd": true, "maxRewardedVideoId": "b6a0d2c4e8f13579")";
  Load(o);
  EXPECT_TRUE(world.Logged(
      "AdsConfigManager: live ads, but ads.admob.bannerId is empty: set it in data/settings.json"));
  EXPECT_TRUE(
      world.Logged("AdsConfigManager: live ads, but ads.max.rewardedVideoId is a test unit id: "
                   "set the live one in data/settings.json"));
  EXPECT_EQ(world.CountContaining("AdsConfigManager: live ads, but"), 2);
}

// Leaves the mode at its default with an empty banner id and the same test id, both of which are
// reported in live mode. Silence here shows that the id checks depend on the mode.
TEST_F(AdsConfigManagerTest, TestModeReportsNothingAboutIds) {
  SceneOptions o;
  o.configFields =
      R"("useBannerAd": true, "useRewardedVideoAd": true, "maxRewardedVideoId": "b6a0d2c4e8f13579")";
  Load(o);
  EXPECT_EQ(world.CountContaining("AdsConfigManager:"), 0);
}

// One set of settings and the exact text the validator must answer with. An empty error stands for
// valid input, so no separate flag is needed.
struct ValidationCase {
  const char* name;
  std::vector<std::pair<std::string, engine::Settings::Value>> values;
  std::string error;  // empty: valid
};

// Needs no world or SDKs: validation works on a Settings object alone, before any scene exists.
class SettingsValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(SettingsValidation, ChecksKeysTypesAndRanges) {
  engine::Settings s;
  s.Set("game.startScene", std::string("Startup"));  // other sections are not its business
  for (const auto& [k, v] : GetParam().values) s.Set(k, v);
  std::string error;
  bool ok = ValidateAdsSettings(s, error);
  // The return value and the error text must agree: true with an empty text, false with a message.
  // The next check compares the wording in full, so rewording a message means updating its case.
  EXPECT_EQ(ok, GetParam().error.empty());
  EXPECT_EQ(error, GetParam().error);
}

using V = engine::Settings::Value;
// Several cases sit on a boundary. A wait of 0.0 is accepted and -1.0 refused, bannerID differs
// from the known bannerId only in letter case, and a "$comment" key passes as a note. Live mode
// without the MAX key is refused even though nothing else is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsValidation,
    ::testing::Values(
        ValidationCase{"TestModeWithoutIds", {{"ads.mode", V(std::string("test"))}}, ""},
        ValidationCase{"Complete",
                       {{"ads.mode", V(std::string("live"))},
                        {"ads.maxSdkKey", V(std::string("k"))},
                        {"ads.$comment", V(std::string("notes"))},
                        {"ads.position.banner", V(std::string("Center"))},
                        {"ads.loading.waitTime", V(0.0)},
                        {"ads.objects.bannerBg", V(std::string("/Ads/BannerBg"))},
                        {"ads.use.banner", V(true)}},
                       ""},
        ValidationCase{
            "UnknownKey",
            {{"ads.max.bannerID", V(std::string("x"))}},
            "ads.max.bannerID: unknown field (the ads fields are listed in docs/settings.md)"},
        ValidationCase{"FlagAsText",
                       {{"ads.use.banner", V(std::string("true"))}},
                       "ads.use.banner: expected true or false"},
        ValidationCase{
            "IdAsNumber", {{"ads.admob.bannerId", V(3.0)}}, "ads.admob.bannerId: expected a text"},
        ValidationCase{
            "BadPosition",
            {{"ads.position.adaptive", V(std::string("Middle"))}},
            "ads.position.adaptive: expected one of TopCenter, TopLeft, TopRight, Center, "
            "BottomCenter, BottomLeft, BottomRight"},
        ValidationCase{"NegativeWaitTime",
                       {{"ads.loading.waitTime", V(-1.0)}},
                       "ads.loading.waitTime: expected a number of seconds, 0 or more"},
        ValidationCase{
            "RelativePath",
            {{"ads.objects.noInternetPanel", V(std::string("Ads/Panel"))}},
            "ads.objects.noInternetPanel: expected an object path such as \"/Ads/Panel\""},
        ValidationCase{"LiveWithoutKey",
                       {{"ads.mode", V(std::string("live"))}},
                       "ads.maxSdkKey: live mode needs the MAX SDK key of the account"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every key of the operator's table in docs/settings.md is known and reaches a field of the
// configuration: a value of the wrong type is refused with what the field expects.
TEST(AdsSettingsKeys, EveryDocumentedKeyReachesItsField) {
  // Reads the documentation from the source tree, so a key documented there but unknown to the
  // validator fails this test.
  std::ifstream doc(testsupport::TestWorld::SourceDir() + "/docs/settings.md");
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (std::string line; std::getline(doc, line);) {
    // Only table rows that start with an ads key count, which skips prose, headings and other
    // sections.
    if (line.rfind("| `ads.", 0) != 0) continue;
    // The search starts at 1 to step over the leading bar, so the cell ends at the second one and
    // keys mentioned in later columns are not picked up.
    const std::string cell = line.substr(0, line.find('|', 1));
    // A cell may name several keys. For "| `ads.mode` |" the opening backtick is at 2 and the
    // closing one at 11, so the key is the 8 characters from position 3.
    for (size_t at = cell.find("`ads."); at != std::string::npos; at = cell.find("`ads.", at + 1))
      keys.push_back(cell.substr(at + 1, cell.find('`', at + 1) - at - 1));
  }
  // Without this, a change of the table layout would leave the loop below with nothing to check
  // and the test would still pass.
  ASSERT_FALSE(keys.empty());
  for (const std::string& key : keys) {
    int refused = 0;
    // Tries a flag and a text, since the test does not know the field's type. A flag field accepts
    // true and refuses "x", an id field the reverse, and a number field refuses both.
    for (const V& wrong : {V(true), V(std::string("x"))}) {
      engine::Settings s;
      s.Set(key, wrong);
      std::string error;
      if (ValidateAdsSettings(s, error)) continue;
      ++refused;
      // The prefix tells a type error from an "unknown field" answer, so a key the validator does
      // not know fails here.
      EXPECT_EQ(error.rfind(key + ": expected ", 0), 0u) << error;
      // The text ": expected " is 11 characters long, so the message must go on to say what is
      // expected.
      EXPECT_GT(error.size(), key.size() + 11) << key;
    }
    // A key that accepts both probes has no type check behind it.
    EXPECT_GE(refused, 1) << key << " takes both a flag and a text";
  }
}

// ---- First frame ----

TEST_F(AdsConfigManagerTest, LoadingBarFillsOverWaitTimeThenTheNextSceneLoads) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the scene is asked for.
  std::ofstream(world.DataDir() / "Next.json")
      << R"({"name": "Next", "objects": [{"name": "NextMarker"}]})";
  // Scene names are looked up in this folder, so "Next" finds the file just written.
  world.engine().Scenes().SetSceneFolder(world.DataDir().string());
  SceneOptions o;
  o.configFields = R"("loadingScreen": "/Ads/Loading", "loadingFillBar": "/Ads/Loading/Bar",
      "isLoadNextScene": true, "waitTime": 2, "SceneName": "Next")";
  Load(o);
  engine::Image* bar = world.FindAny("Bar")->GetComponent<engine::Image>();
  // The first frame shows the loading screen and sets the bar from the scene's 0.5 to 0.
  world.Frames(1, kDt);
  EXPECT_TRUE(Active("Loading"));
  EXPECT_FLOAT_EQ(bar->fillAmount, 0);
  // The fill starts after a 0.6 s wait and lasts waitTime = 2 s, so 1.0 s into it the bar stands
  // at 0.5. One frame adds 0.025, which makes the tolerance of 0.05 two frames.
  world.Seconds(0.6 + 1.0, kDt);  // halfway through the fill
  EXPECT_NEAR(bar->fillAmount, 0.5, 0.05);
  EXPECT_EQ(world.FindAny("NextMarker"), nullptr);
  // Brings the total to 2.7 s, just past the 0.6 + 2 s at which the next scene is due.
  world.Seconds(1.1, kDt);
  EXPECT_NE(world.FindAny("NextMarker"), nullptr);
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "Next");
  // The ads object is persistent, so the same component must still be registered after the scene
  // change.
  EXPECT_EQ(Config(), world.FindAny("Ads")->GetComponent<AdsConfigManager>())
      << "kept across the load";
}

// Sets a scene name and a bar, so the only thing holding back the load is the flag. The 8 seconds
// give the first-frame routine time to end.
TEST_F(AdsConfigManagerTest, NoSceneLoadsWithoutIsLoadNextScene) {
  SceneOptions o;
  o.configFields = R"("loadingFillBar": "/Ads/Loading/Bar", "SceneName": "MainMenu")";
  Load(o);
  world.Seconds(8, kDt);
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "Startup");
}

// Two switches and where the objects end up. The banner backdrop goes to one network only, while
// the rewarded interstitial's timer panel depends on a switch of its own.
struct BackdropCase {
  const char* name;
  bool admobBanner;
  bool rewardedInterSwitch;
  bool toAdmob, toMax, panelsToAdmob;
};

class BackdropHandOver : public AdsConfigManagerTest,
                         public ::testing::WithParamInterface<BackdropCase> {};

// The delay is two waits in a row, 0.6 s and then 3 s. The checks bracket it: nothing is handed
// over at 3.5 s, and everything due is there at 3.7 s.
TEST_P(BackdropHandOver, HappensAboutThreePointSixSecondsAfterTheFirstFrame) {
  const BackdropCase& c = GetParam();
  SceneOptions o;
  o.switches[P::useAdomobBanner] = c.admobBanner;
  o.switches[P::canShowRewardedInterstitial] = c.rewardedInterSwitch;
  o.configFields =
      R"("bannerBg": "/Ads/BannerBg", "useRewardedInterstitialAd": true, "timerPanel": "/Ads/TimerPanel")";
  Load(o);
  world.Frames(1, kDt);
  world.Seconds(3.5, kDt);
  EXPECT_FALSE(Admob()->simpleBanner || Max()->simpleBannerBG || Admob()->timerPanel);
  world.Seconds(0.2, kDt);
  engine::SceneObject* bg = world.FindAny("BannerBg");
  // Comparing the match with the expected flag tests both directions: the chosen network must hold
  // the backdrop and the other must not.
  EXPECT_EQ(Admob()->simpleBanner.Get() == bg, c.toAdmob);
  EXPECT_EQ(Max()->simpleBannerBG.Get() == bg, c.toMax);
  EXPECT_EQ(Admob()->timerPanel.Get() == world.FindAny("TimerPanel"), c.panelsToAdmob);
}

// In the last row the format is in use in the scene but its switch is off, and that alone keeps
// the timer panel from AdMob.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackdropHandOver,
    ::testing::Values(BackdropCase{"MaxBanner", false, true, false, true, true},
                      BackdropCase{"AdmobBanner", true, true, true, false, true},
                      BackdropCase{"RewardedInterstitialOff", false, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Separates the two clocks by changing the time scale between the waits. Making both waits game
// time, or both real time, would fail one of the checks.
TEST_F(AdsConfigManagerTest, BackdropWaitsFirstInGameTimeThenInRealTime) {
  SceneOptions o;
  o.configFields = R"("bannerBg": "/Ads/BannerBg")";
  Load(o);
  auto handed = [&] { return Max()->simpleBannerBG.Get() == world.FindAny("BannerBg"); };
  // Set before the first frame, so that no part of the 0.6 s wait can elapse.
  world.engine().SetTimeScale(0);
  world.Frames(1, kDt);
  world.Seconds(5, kDt);  // the 0.6 s wait is game time: frozen
  EXPECT_FALSE(handed());
  world.engine().SetTimeScale(1);
  // One frame more than 0.6 s, which lets the first wait end and the second begin before time is
  // frozen again.
  world.Seconds(0.65, kDt);
  world.engine().SetTimeScale(0);  // the 3 s wait is real time: it runs on
  // Stops short of the 3 s wait even counting the frame already spent in it. The further 0.3 s
  // goes past its end.
  world.Seconds(2.8, kDt);
  EXPECT_FALSE(handed());
  world.Seconds(0.3, kDt);
  EXPECT_TRUE(handed());
}

// The waits that run in game time: frozen at time scale 0, then due after their game seconds.
struct GameTimeCase {
  // Also selects the branch in StartAction and Done, so a new case needs a branch in both.
  const char* name;
  std::string configFields;
  double seconds;  // game seconds from the start action to the effect
};
// GoogleTest finds this overload through the type's namespace and uses it to show the case name in
// failure messages instead of raw bytes.
void PrintTo(const GameTimeCase& c, std::ostream* os) { *os << c.name; }

class GameTimeWaits : public AdsConfigManagerTest,
                      public ::testing::WithParamInterface<GameTimeCase> {
 protected:
  // Starts the wait under test. It is called with time frozen and must leave it frozen, or the
  // first half of the test would measure nothing.
  void StartAction() {
    const std::string name = GetParam().name;
    if (name == "ReachabilityFirstTest") {
      Offline();
      Config()->CheckNetworkConnection();
    } else if (name == "PostAdHold") {
      // Lowered first, so that a raised flag in Done can only be the work of the hold.
      Admob()->appOpenFlagAdmob = false;
      Config()->AppOpenFlag(true, 3);
    } else {
      // The first-frame routine's 0.6 s, then LoadScene is under way.
      world.engine().SetTimeScale(1);
      // The scene load lies behind the start-up wait, so time runs just long enough to pass that
      // wait and is then frozen with the fill pending.
      world.Seconds(0.6, kDt);
      world.engine().SetTimeScale(0);
    }
  }
  bool Done() {
    const std::string name = GetParam().name;
    if (name == "ReachabilityFirstTest") return Active("NoInternet");
    if (name == "PostAdHold") return Admob()->appOpenFlagAdmob;
    // The fallback for the scene case: the marker object exists only in the next scene.
    return world.FindAny("NextMarker") != nullptr;
  }
};

// For the 3 s hold: 5 s pass frozen without effect, 2.85 game seconds are still too early, and at
// 3.15 it must have happened. The 0.15 s on either side is three frames.
TEST_P(GameTimeWaits, StopWhileTheTimeScaleIsZero) {
  std::ofstream(world.DataDir() / "Next.json")
      << R"({"name": "Next", "objects": [{"name": "NextMarker"}]})";
  world.engine().Scenes().SetSceneFolder(world.DataDir().string());
  SceneOptions o;
  // Needed by the reachability case alone, whose panel requires both this switch and the scene
  // field.
  o.switches[P::useNoInternetPanel] = true;
  o.configFields = GetParam().configFields;
  Load(o);
  // Comes after Load and before the first frame, so the start-up routine begins with its game-time
  // wait already frozen.
  world.engine().SetTimeScale(0);
  world.Frames(1, kDt);
  StartAction();
  world.Seconds(GetParam().seconds + 2, kDt);
  EXPECT_FALSE(Done()) << "ran on while the time scale was 0";
  world.engine().SetTimeScale(1);
  world.Seconds(GetParam().seconds - 0.15, kDt);
  EXPECT_FALSE(Done()) << "early";
  world.Seconds(0.3, kDt);
  EXPECT_TRUE(Done());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameTimeWaits,
    ::testing::Values(
        GameTimeCase{"ReachabilityFirstTest",
                     R"("noInternetPanel": "/Ads/NoInternet", "useNoInternetPanel": true)", 0.2},
        GameTimeCase{"PostAdHold", R"("useAdmobAppOpen": true)", 3},
        GameTimeCase{
            "NextScene",
            R"("loadingFillBar": "/Ads/Loading/Bar", "isLoadNextScene": true, "waitTime": 2,
                       "SceneName": "Next")",
            2}),
    [](const auto& info) { return std::string(info.param.name); });

// Both fields were copied as true at creation. Turning the switches off afterwards has no effect
// until the refresh, which must update them within the call, without a frame.
TEST_F(AdsConfigManagerTest, BackdropRefreshAlsoRereadsTheAppOpenSwitches) {
  Load();
  Config()->bannerBg = world.FindAny("BannerBg")->Handle();
  SetSwitch(P::useAdmobAppOpen, false);
  SetSwitch(P::canShowAppOpenOnResume, false);
  Config()->SetupAdsPlacementBGs();
  EXPECT_FALSE(Config()->useAdmobAppOpen);
  EXPECT_FALSE(Config()->showAppOpenOnResume);
}

// ---- Reachability ----

struct ReachabilityCase {
  const char* name;
  bool remoteSwitch, field;
  bool panelShown;
};

class Reachability : public AdsConfigManagerTest,
                     public ::testing::WithParamInterface<ReachabilityCase> {};

// The first test comes 0.2 s after the call and repeats every 2 s while offline, at 2.2, 4.2 and
// 6.2 s. Polling goes on whether or not the panel may be shown. The permissions decide only about
// the panel.
TEST_P(Reachability, OfflinePollsEveryTwoSecondsAndShowsThePanelOnlyWhenBothAllow) {
  const ReachabilityCase& c = GetParam();
  SceneOptions o;
  o.switches[P::useNoInternetPanel] = c.remoteSwitch;
  o.configFields = std::string(R"("noInternetPanel": "/Ads/NoInternet", "useNoInternetPanel": )") +
                   (c.field ? "true" : "false");
  Load(o);
  Offline();
  // The start-up frame runs before the log is cleared, so its lines cannot be mistaken for those
  // of the check.
  world.Frames(1, kDt);
  world.ClearLog();
  Config()->CheckNetworkConnection();
  // Set within the call itself, before the first test has run: it records that the check goes on
  // without the panel.
  EXPECT_EQ(Config()->checkNetworkOnly, !c.panelShown);
  world.Seconds(0.3, kDt);
  EXPECT_EQ(Active("NoInternet"), c.panelShown);
  world.Seconds(4.7, kDt);  // t = 5.0: still offline
  EXPECT_EQ(Active("NoInternet"), c.panelShown);
  EXPECT_FALSE(world.Logged("Checkkkkkkkkkkkk"));
  Online();
  // The next poll is at 0.2 + 3 x 2 = 6.2 s: the panel goes and the fetch starts.
  double at = SecondsUntilLogged("Checkkkkkkkkkkkk", 3);
  // If the line never appears, the helper's -1 makes the sum 4.0, so a missing fetch fails here as
  // well.
  EXPECT_NEAR(5.0 + at, 6.2, kDt + 1e-6);
  EXPECT_FALSE(Active("NoInternet"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Reachability,
                         ::testing::Values(ReachabilityCase{"RemoteSwitchOff", false, true, false},
                                           ReachabilityCase{"FieldOff", true, false, false},
                                           ReachabilityCase{"BothOn", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same call is made twice and only isInitialized changes between them. The second wait is a
// full second, well past the 0.2 s at which the first fetch started.
TEST_F(AdsConfigManagerTest, OnlineReachabilityFetchesOnlyWhileNotInitialised) {
  Load();
  world.Frames(1, kDt);
  world.ClearLog();
  Config()->CheckNetworkConnection();
  world.Seconds(0.3, kDt);
  EXPECT_EQ(world.Count("Checkkkkkkkkkkkk"), 1);
  RemoteConfigManager::Instance->isInitialized = true;
  world.ClearLog();
  Config()->CheckNetworkConnection();
  world.Seconds(1, kDt);
  EXPECT_FALSE(world.Logged("Checkkkkkkkkkkkk"));
}

// The first call runs with the switch off and sets the flag. Allowing the panel afterwards does
// not undo it, so later checks also stay silent for as long as this component lives.
TEST_F(AdsConfigManagerTest, CheckNetworkOnlyNeverClears) {
  SceneOptions o;
  o.configFields = R"("noInternetPanel": "/Ads/NoInternet", "useNoInternetPanel": true)";
  Load(o);
  Offline();
  Config()->CheckNetworkConnection();  // remote switch off
  SetSwitch(P::useNoInternetPanel, true);
  Config()->CheckNetworkConnection();
  EXPECT_TRUE(Config()->checkNetworkOnly);
  world.Seconds(1, kDt);
  EXPECT_FALSE(Active("NoInternet"));
}

// The static call returns nothing to check, so the flag it leaves on the configuration object
// serves as proof of arrival.
TEST_F(AdsConfigManagerTest, TheFacadeForwardsCheckNetworkConnection) {
  Load();
  Kova_AdsManager::CheckNetworkConnection();
  EXPECT_TRUE(Config()->checkNetworkOnly);
}

// ---- The resume rule ----

class ResumeRule : public AdsConfigManagerTest {
 protected:
  // Everything allowed: both networks initialised, the AdMob flag up, no full-screen ad.
  void Ready(SceneOptions o = {}) {
    // Adds the cover to whatever fields the caller passed, with a comma only if there were some.
    o.configFields += std::string(o.configFields.empty() ? "" : ", ") +
                      R"("appOpenForegroundLoadingScreen": "/Ads/Cover")";
    Load(o);
    // The flags below are set by hand after this frame. No AdMob start-up has run through the
    // manager, so its app-open slot holds no ad.
    world.Frames(1, kDt);
    Admob()->isAdmobInitialized = true;
    Admob()->appOpenFlagAdmob = true;
    Max()->isMaxSdkInitialized = true;
  }
  // The complete log of a resume that passes the rule, in order. With no ad loaded, the show ends
  // in "Not Ready" and requests a load, which is enough to prove that AdMob was asked.
  const std::vector<std::string> kShows = {"APP RESUMED", "Showing AppOpen Ad",
                                           "Trying to show AppOpen : Start",
                                           "Start AppOpen Not Ready", "Loading AppOpen : Start"};
  // The log of a blocked resume: the event is noted and nothing follows.
  const std::vector<std::string> kOnly = {"APP RESUMED"};
};

// Sends only the first half of the round trip. An empty log shows that the rule acts on the
// return, not on leaving.
TEST_F(ResumeRule, GoingToTheBackgroundDoesNothing) {
  Ready();
  world.ClearLog();
  world.engine().BroadcastAppPause(true);
  EXPECT_TRUE(world.Lines().empty());
}

// The cover is timed independently of the ad, which is not even loaded here. It must still be up
// at 3.9 s and gone at 4.1 s.
TEST_F(ResumeRule, WithEverythingOnItShowsTheStartAppOpenBehindAFourSecondCover) {
  Ready();
  world.engine().SetTimeScale(0);  // the cover's wait is real time
  Resume();
  EXPECT_EQ(world.Lines(), kShows);
  EXPECT_TRUE(Active("Cover"));
  world.Seconds(3.9, kDt);
  EXPECT_TRUE(Active("Cover"));
  world.Seconds(0.2, kDt);
  EXPECT_FALSE(Active("Cover"));
}

struct BlockCase {
  const char* name;
  // A plain function pointer, so the cases can use only lambdas without captures. Everything they
  // change has to come through the three references.
  void (*setup)(AdmobAdsManager&, MaxMediationManager&, RemoteConfigManager&);
};

class ResumeBlocked : public ResumeRule, public ::testing::WithParamInterface<BlockCase> {};

// Starts from the state in which a resume shows the ad and breaks one condition. The setup runs
// after Ready, which would otherwise overwrite the flags it changes.
TEST_P(ResumeBlocked, LogsOnlyAppResumed) {
  Ready();
  GetParam().setup(*Admob(), *Max(), *RemoteConfigManager::Instance);
  Resume();
  EXPECT_EQ(world.Lines(), kOnly);
  EXPECT_FALSE(Active("Cover"));
}

// Does the work of the fixture's SetSwitch for the case lambdas, which have no fixture to call.
void SwitchOff(RemoteConfigManager& rc, P p) {
  for (auto& row : rc.remoteConfigVariables)
    if (row.placeholderName == p) row.boolValue = false;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeBlocked,
    ::testing::Values(
        BlockCase{"AdmobFlagFalse", [](AdmobAdsManager& a, MaxMediationManager&,
                                       RemoteConfigManager&) { a.appOpenFlagAdmob = false; }},
        BlockCase{"NeitherNetworkInitialised",
                  [](AdmobAdsManager& a, MaxMediationManager& m, RemoteConfigManager&) {
                    a.isAdmobInitialized = false;
                    m.isMaxSdkInitialized = false;
                  }},
        BlockCase{"SwitchOff",
                  [](AdmobAdsManager&, MaxMediationManager&, RemoteConfigManager& rc) {
                    SwitchOff(rc, P::canShowAppOpenOnResume);
                  }},
        BlockCase{"AdmobRewardedInterstitialShowing",
                  [](AdmobAdsManager& a, MaxMediationManager&, RemoteConfigManager&) {
                    a.rewardedInterstitialViewState = AdsViewState::IsShowing;
                  }},
        BlockCase{"MaxInterstitialShowing",
                  [](AdmobAdsManager&, MaxMediationManager& m, RemoteConfigManager&) {
                    m.InterstitialViewState = AdViewState::IsShowing;
                  }},
        BlockCase{"MaxRewardedShowing",
                  [](AdmobAdsManager&, MaxMediationManager& m, RemoteConfigManager&) {
                    m.RewardedViewState = AdViewState::IsShowing;
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Marks the limit of the rule: it consults the managers' view states, not what is on the stage.
TEST_F(ResumeRule, OnlyTheThreeFullScreenStatesBlockIt) {
  // An AdMob interstitial on screen is none of them (and its display leaves the hold alone):
  // the rule goes on and asks AdMob, whose own show then refuses to cover another ad.
  Ready();
  // Placed on the stage directly, bypassing the AdMob manager, so no view state or hold changes.
  services::StageFullScreen ad;
  ad.network = "admob";
  ad.format = services::AdFormat::Interstitial;
  uint64_t id = 0;
  ASSERT_TRUE(stage.ShowFullScreen(ad, nullptr, id).ok);
  Resume();
  EXPECT_EQ(world.Lines(), kShows);
}

// Follows one close through two resumes: the first uses up the skip and the second is treated
// normally. This keeps an ad from appearing again right after the user has closed one.
TEST_F(ResumeRule, JustAfterAnAdmobAppOpenClosedItSkipsOnceThenShowsAgain) {
  Ready();
  // Ready raised this flag by hand. It is lowered so that the real initialisation runs and loads
  // the slot, since the test needs an ad that can be shown and closed.
  Admob()->isAdmobInitialized = false;
  Admob()->InitializeAdmobAdsSdk();  // the real start-up: the Start slot loads
  world.Seconds(0.5, kDt);
  ASSERT_TRUE(Admob()->startAppOpenAd) << "the Start app-open slot did not load";
  Admob()->ShowAppOpen(AdmobAdsManager::AppOpenType::Start);
  world.Frames(2, kDt);
  ASSERT_TRUE(stage.FullScreen());
  ASSERT_TRUE(stage.Close().ok);
  world.Frames(2, kDt);
  ASSERT_FALSE(stage.FullScreen());
  // Raised by the close itself, without any call from the test.
  EXPECT_TRUE(Config()->skipAppOpenOnce);
  Resume();
  EXPECT_EQ(world.Lines(), (std::vector<std::string>{"APP RESUMED", "Skip AppOpen (recent ad)"}));
  EXPECT_FALSE(Config()->skipAppOpenOnce);
  world.Seconds(0.5, kDt);  // the slot reloads after the close
  Resume();
  // Resume clears the log, so both counts cover the second resume alone.
  EXPECT_EQ(world.Count("Showing AppOpen Ad"), 1);
  EXPECT_EQ(world.Count("Skip AppOpen (recent ad)"), 0);
}

// ---- The post-ad hold ----

struct HoldCase {
  const char* name;
  // Chooses the network whose flag the hold acts on. The other network's flag must stay out of it.
  bool useAdmobAppOpen;
};

class PostAdHold : public AdsConfigManagerTest, public ::testing::WithParamInterface<HoldCase> {};

// The first hold would end 3 s after the first close and the second is due at 1 + 5 = 6 s. The
// flag must still be down at 4 s, past the first deadline, and up at 6.1 s.
TEST_P(PostAdHold, ALaterCallReplacesAPendingOneOnTheChosenNetwork) {
  SceneOptions o;
  o.switches[P::useAdmobAppOpen] = GetParam().useAdmobAppOpen;
  Load(o);
  world.Frames(1, kDt);
  // Both flags start raised, so lowering one shows which network was chosen and the other shows
  // any spill-over.
  Admob()->appOpenFlagAdmob = true;
  Max()->appOpenFlagMax = true;
  // References to the chosen flag and the other one, so a single body serves both cases and sees
  // later changes.
  bool& held = GetParam().useAdmobAppOpen ? Admob()->appOpenFlagAdmob : Max()->appOpenFlagMax;
  bool& other = GetParam().useAdmobAppOpen ? Max()->appOpenFlagMax : Admob()->appOpenFlagAdmob;
  // A full-screen ad is displayed, through the network's own call.
  MaxMediationManager::AppOpenFlag(false, 0);
  // Even a hold of 0 seconds is given frames to take effect before the flag is read.
  world.Frames(2, kDt);
  EXPECT_FALSE(held);
  // It closes (hold 3 s), and 1 s later another closes (hold 5 s): the first never fires.
  Admob()->AppOpenFlag(true, 3);
  world.Seconds(1, kDt);
  // This call goes to the configuration object while the earlier ones went through the network
  // managers. They must share one pending hold, or the first would still fire.
  Config()->AppOpenFlag(true, 5);
  world.Seconds(3, kDt);  // 4 s after the first call
  EXPECT_FALSE(held);
  world.Seconds(2.1, kDt);  // 6.1 s
  EXPECT_TRUE(held);
  EXPECT_TRUE(other) << "the other network's flag is untouched";
}

INSTANTIATE_TEST_SUITE_P(Cases, PostAdHold,
                         ::testing::Values(HoldCase{"AdmobAppOpen", true},
                                           HoldCase{"MaxAppOpen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the event handler directly, with no ad shown, so the cover can only have gone down through
// the handler's call into the configuration object.
TEST_F(AdsConfigManagerTest, MaxAppOpenClosedTakesTheCoverDown) {
  SceneOptions o;
  o.configFields = R"("appOpenForegroundLoadingScreen": "/Ads/Cover")";
  Load(o);
  world.FindAny("Cover")->SetActive(true);
  Max()->OnAppOpenHiddenEvent(Max()->appOpenId, MaxMediationManager::AdInfo{});
  EXPECT_FALSE(Active("Cover"));
}

// Once the ads configuration object is gone, the networks' calls into it reach nothing (and
// crash nothing): no hold is applied, the cover stays as it is.
TEST_F(AdsConfigManagerTest, CallsIntoTheManagerStopWhenItGoes) {
  SceneOptions o;
  o.configFields = R"("appOpenForegroundLoadingScreen": "/Ads/Cover")";
  Load(o);
  world.Frames(1, kDt);
  // The frame after this completes the removal. The assertion that follows makes sure the instance
  // reads as null before the calls are tried.
  world.engine().Destroy(Config());
  world.Frames(1, kDt);
  ASSERT_FALSE(AdsConfigManager::Instance);
  // The flags and the cover are set to the opposite of what the calls below would cause with the
  // manager present, so unchanged values mean that nothing was reached.
  Admob()->appOpenFlagAdmob = true;
  Max()->appOpenFlagMax = true;
  world.FindAny("Cover")->SetActive(true);
  Admob()->AppOpenFlag(false, 0);
  MaxMediationManager::AppOpenFlag(false, 0);
  Max()->OnAppOpenHiddenEvent(Max()->appOpenId, MaxMediationManager::AdInfo{});
  Kova_AdsManager::CheckNetworkConnection();
  // Time for a delayed effect to show itself, since a hold or a network check need not act within
  // the call.
  world.Seconds(1, kDt);
  EXPECT_TRUE(Admob()->appOpenFlagAdmob);
  EXPECT_TRUE(Max()->appOpenFlagMax);
  EXPECT_TRUE(Active("Cover"));
}

// ---- Quit ----

TEST_F(AdsConfigManagerTest, QuitLogsAndStoresFirstsession) {
  Load();
  world.ClearLog();
  world.engine().BroadcastAppQuit();
  EXPECT_TRUE(world.Logged("QUITTTTTTT"));
  // The default of 0 stands for a key that was never stored, so a 1 proves that quitting wrote it.
  EXPECT_EQ(world.engine().GetPrefs().GetInt("Firstsession", 0), 1);
}

// ---- Session-script commands ----

struct CommandCase {
  const char* name;
  const char* command;
  std::vector<std::string> args;
  // The exact answer of the command, compared in full. An empty text also means that the command
  // must return true.
  const char* error;  // empty: the check holds
};

class AdsCommands : public AdsConfigManagerTest,
                    public ::testing::WithParamInterface<CommandCase> {};

// Runs commands straight from the table, as no script is involved. The state is that of a fresh
// scene after one frame with no ad requested, which is why the units in these cases are Idle.
TEST_P(AdsCommands, CheckAndAnswerWhatTheyFound) {
  Load();
  world.Frames(1, kDt);
  const CommandCase& c = GetParam();
  const qa::ScriptCommand* cmd = qa::CommandTable::Instance().Find(c.command);
  ASSERT_NE(cmd, nullptr);
  std::string error;
  // Success and message are checked together, so a command that fails without saying why, or
  // succeeds with a message, is noticed.
  EXPECT_EQ(cmd->run(world.engine(), c.args, error), std::string(c.error).empty());
  EXPECT_EQ(error, c.error);
}

// The expectation commands appear with a wrong value or an unknown name as well as with matching
// input, because a mistyped script must fail with a helpful answer. "RewardedRequest" succeeds
// without an ad on the stage: it checks that the request is accepted, not that an ad is displayed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdsCommands,
    ::testing::Values(
        CommandCase{"FlagHolds", "expect-flag", {"checkNetworkOnly", "false"}, ""},
        CommandCase{"FlagDiffers",
                    "expect-flag",
                    {"skipAppOpenOnce", "true"},
                    "skipAppOpenOnce is false, expected true"},
        CommandCase{"UnknownFlag",
                    "expect-flag",
                    {"isReady", "true"},
                    "unknown flag or its object is absent: isReady"},
        CommandCase{"UnitHolds", "expect-unit", {"max", "rewarded", "Idle"}, ""},
        CommandCase{"UnitDiffers",
                    "expect-unit",
                    {"max", "banner", "IsShowing"},
                    "max banner is Idle, expected IsShowing"},
        CommandCase{
            "UnknownUnit",
            "expect-unit",
            {"admob", "rewarded", "Idle"},
            "AdMob units: banner, adaptive, rewardedInterstitial, interstitial, appOpenStart, "
            "appOpenResume"},
        CommandCase{"NothingOnScreen", "expect-fullscreen", {"none"}, ""},
        CommandCase{
            "NoBanner", "expect-banner", {"max"}, "the standard banner is none, expected max"},
        CommandCase{
            "ShowWhat",
            "ads-show",
            {"banner"},
            "expected rewarded, rewardedInterstitial, or interstitial and a placement switch"},
        CommandCase{"UnknownPlacement",
                    "ads-show",
                    {"interstitial", "usePauseInterstitial"},
                    "unknown placement switch \"usePauseInterstitial\""},
        CommandCase{"RewardedRequest", "ads-show", {"rewarded"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
