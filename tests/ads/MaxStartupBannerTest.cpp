// MAX manager: start-up order, callback registration gates, unit ids, the standard banner with
// its three-failure rule, and the MREC with forceHideAdp.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/engine/Log.h"
#include "tests/ads/MaxTestFixture.h"

using namespace maxtest;
using services::max::kTestBannerId;

namespace {

// Index of the first line equal to `text` at or after `from`, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  // Accepts the -1 of an earlier failed search: converted to size_t it is larger than any list, so
  // the loop does not run and -1 is returned again. Chained searches can therefore be checked
  // once, at the end.
  for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
    if (lines[i] == text) return static_cast<int>(i);
  return -1;
}

// Banners and MRECs share the stage's list; the MREC is told apart by its width of 300.
bool MrecOnStage(const services::AdStage& stage) {
  return std::any_of(stage.Banners().begin(), stage.Banners().end(),
                     [](const services::StageBanner& b) { return b.width == 300; });
}

// Start-up needs no helpers beyond the shared fixture; the class only gives these tests their
// suite name.
class MaxStartup : public MaxFixture {};

// Walks through start-up frame by frame: the first frame starts the SDK, the second brings the
// ready notification, and the app-open load and the AdMob start follow on timers counted from
// ready.
TEST_F(MaxStartup, ReadyHandlerRunsInOrderThenAppOpenAfterPointTwoSecondsAndAdmobAfterTwo) {
  Load({.admob = true});
  Frame();  // first frame: ids, initialise
  EXPECT_TRUE(world.Logged("MaxSDK int"));
  EXPECT_FALSE(Manager()->isMaxSdkInitialized);
  // The ladder stays at -1 until the ready handler sets it to 0.
  EXPECT_EQ(Ladder(), -1);
  Frame();  // the ready notification
  EXPECT_TRUE(world.Logged("MaxSDK Initialized"));
  EXPECT_TRUE(Manager()->isMaxSdkInitialized);
  EXPECT_EQ(Ladder(), 0);
  // One event per unit is checked, and a count of exactly 1 rules out both a missing and a doubled
  // subscription.
  EXPECT_EQ(max->banner.OnAdLoadedEvent.Count(), 1u);
  EXPECT_EQ(max->interstitial.OnAdHiddenEvent.Count(), 1u);
  EXPECT_EQ(max->rewarded.OnAdReceivedRewardEvent.Count(), 1u);
  EXPECT_EQ(max->mrec.OnAdLoadedEvent.Count(), 1u);
  EXPECT_EQ(max->appOpen.OnAdDisplayedEvent.Count(), 1u);
  EXPECT_TRUE(Manager()->appOpenFlagMax);
  Run(0.15);
  EXPECT_FALSE(world.Logged("LoadMaxApppOpen"));
  Run(0.1);
  EXPECT_TRUE(world.Logged("LoadMaxApppOpen"));
  // The load was only asked for above; its result arrives with the next frame.
  Frame();
  EXPECT_TRUE(world.Logged("MaxAppOpenLoaded"));
  EXPECT_EQ(Manager()->AppOpenViewState, AdViewState::IsLoaded);
  Run(1.6);  // 1.9 s after ready
  EXPECT_FALSE(world.Logged("InitializeAdmobAdsSdk"));
  // 1.9 + 0.15 = 2.05 s after ready, just past the 2 s wait.
  Run(0.15);
  EXPECT_TRUE(world.Logged("InitializeAdmobAdsSdk"));

  auto lines = world.Lines();
  // Each search starts at the previous hit, so the order is checked and not just the presence. A
  // missing line turns the later indexes into -1 and fails the check below.
  int a = IndexOf(lines, "MaxSDK int"), b = IndexOf(lines, "MaxSDK Initialized", a),
      c = IndexOf(lines, "LoadMaxApppOpen", b), d = IndexOf(lines, "InitializeAdmobAdsSdk", c);
  EXPECT_TRUE(a >= 0 && b > a && c > b && d > c);
}

// One condition that must keep the SDK from being started, with the console line it leaves.
struct GuardCase {
  const char* name;
  // Scene text for the manager's fields. It replaces the fixture's own, so a case that should get
  // past the key check has to bring a key.
  const char* fields;
  bool offline, hideAll;
  const char* line;  // expected console line, "" for silence
};

// Takes its condition from the parameter and keeps the shared fixture's scene handling.
class MaxInitialiseGuard : public MaxFixture, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(MaxInitialiseGuard, StopsBeforeTheSdk) {
  const GuardCase& c = GetParam();
  Load({.managerFields = c.fields});
  // Offline and the switch are set between loading and the first frame, because that frame already
  // runs the initialisation.
  if (c.offline) Offline();
  if (c.hideAll) SetSwitch(P::HideAllAds, true);
  // A normal start needs two frames to become ready, so three are enough to see that nothing
  // began.
  world.Frames(3, kDt);
  EXPECT_FALSE(world.Logged("MaxSDK int"));
  EXPECT_FALSE(Manager()->isMaxSdkInitialized);
  EXPECT_EQ(max->InitializeCalls(), 0);
  if (*c.line) {
    EXPECT_TRUE(world.Logged(c.line));
  }
  EXPECT_EQ(Ladder(), -1);
}

// The first two cases carry a key, so the network and the switch alone stop them. The case names
// become part of the test names, where gtest allows no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaxInitialiseGuard,
    ::testing::Values(GuardCase{"offline", "\"maxSdkKey\": \"k\"", true, false, ""},
                      GuardCase{"HideAllAds", "\"maxSdkKey\": \"k\"", false, true, ""},
                      GuardCase{"noKey", "\"useBannerAd\": true", false, false,
                                "MaxSDK_ID_Not_Found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MaxStartup, InitialiseAfterReadyOnlyLogsAlreadyInitialised) {
  LoadReady();
  world.ClearLog();
  Manager()->InitializeMaxAdsSdk();
  // The whole log is compared, so a second start that did more and logged it would fail here.
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"MaxSDK_AlReady_Initializes"});
  EXPECT_EQ(max->InitializeCalls(), 1);
}

// A second call before ready is let through: the SDK is started twice and the ready handler runs
// twice. The ad events must still end up with one subscriber.
TEST_F(MaxStartup, SecondInitialiseBeforeReadyInitialisesTwiceButSubscribesUnitsOnce) {
  Load();
  Frame();
  Manager()->InitializeAds();  // still before the ready notification
  EXPECT_EQ(world.Count("MaxSDK int"), 2);
  EXPECT_EQ(max->InitializeCalls(), 2);
  EXPECT_EQ(max->OnSdkInitializedEvent.Count(), 2u);
  Frame();
  EXPECT_EQ(world.Count("MaxSDK Initialized"), 2);
  // The ad notifications are handled once: one failure counts once.
  EXPECT_EQ(max->banner.OnAdLoadFailedEvent.Count(), 1u);
  max->ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill());
  Manager()->RequestAndShowBanner();
  Frame();
  // With a second subscriber the same failure would be counted twice and give 2, bringing the
  // three-failure limit forward.
  EXPECT_EQ(Manager()->bannerAttempts, 1);
}

// A setting that must keep one ad unit from being registered, and the way to count that unit's
// subscribers.
struct GateCase {
  const char* name;
  const char* fields;
  const char* line;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  size_t (*subscribed)(services::max::SimulatedMax&);
};

// Runs the same check for the ad units, one setting at a time.
class MaxRegistrationGate : public MaxFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(MaxRegistrationGate, LogsAndSubscribesNothing) {
  const GateCase& c = GetParam();
  // The key comes first so that initialisation succeeds; what is missing afterwards is then due to
  // the unit's own gate.
  Load({.managerFields = std::string("\"maxSdkKey\": \"k\", ") + c.fields});
  world.Frames(2, kDt);
  ASSERT_TRUE(Manager()->isMaxSdkInitialized);
  // Exactly one line, so the gate is passed once in a start.
  EXPECT_EQ(world.Count(c.line), 1);
  EXPECT_EQ(c.subscribed(*max), 0u);
}

// The bannerNoId case needs LiveAds, because in test mode the built-in test id would fill the
// empty field.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaxRegistrationGate,
    ::testing::Values(
        GateCase{"bannerUnused", "\"useBannerAd\": false", "Not_Use_Banner_Ad",
                 [](services::max::SimulatedMax& m) { return m.banner.OnAdLoadedEvent.Count(); }},
        GateCase{"bannerNoId", "\"useBannerAd\": true, \"adType\": \"LiveAds\"",
                 "Max_Banner_Id_Not_Found",
                 [](services::max::SimulatedMax& m) { return m.banner.OnAdLoadedEvent.Count(); }},
        GateCase{
            "interstitialUnused", "\"useInterstitialAd\": false", "Not_Use_Interstitial_Ad",
            [](services::max::SimulatedMax& m) { return m.interstitial.OnAdLoadedEvent.Count(); }},
        GateCase{"rewardedUnused", "\"useRewardedVideoAd\": false", "Not_Use_RewardedVideo_Ad",
                 [](services::max::SimulatedMax& m) { return m.rewarded.OnAdLoadedEvent.Count(); }},
        GateCase{"mrecUnused", "\"useAdaptiveAd\": false", "Not_Use_Adaptive_Ad",
                 [](services::max::SimulatedMax& m) { return m.mrec.OnAdLoadedEvent.Count(); }},
        GateCase{"appOpenUnused", "\"useAppOpenAd\": false", "Not_Use_AppOpen_Ad",
                 [](services::max::SimulatedMax& m) { return m.appOpen.OnAdLoadedEvent.Count(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Describes a unit by its click event, the state that click must change and the id it is sent
// with.
struct ClickCase {
  const char* name;
  void (*click)(services::max::SimulatedMax&, const std::string& unitId);
  AdViewState MaxMediationManager::*state;
  // A pointer to the member and not the id itself, since the ids are only assigned in the scene's
  // first frame.
  std::string MaxMediationManager::*unitId;
};
// gtest finds this overload by argument type and prints the name; without it a failure would show
// the struct as raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

// Sends the same click to a different unit in each run.
class MaxClickedThroughTheSdk : public MaxFixture,
                                public ::testing::WithParamInterface<ClickCase> {};

// The SDK's clicked notification of each unit reaches that unit's handler, and only it.
TEST_P(MaxClickedThroughTheSdk, MarksOnlyItsOwnUnitShowing) {
  const ClickCase& c = GetParam();
  max->ForceNextLoad(AdFormat::AppOpen, LoadOutcome::NoFill());  // start-up load ends Idle
  LoadReady();
  // Lets the delayed start-up app-open request run and fail, so that unit is Idle again before the
  // states are compared.
  Run(0.3);
  const auto kinds = {&MaxMediationManager::BannerViewState, &MaxMediationManager::MRecViewState,
                      &MaxMediationManager::InterstitialViewState,
                      &MaxMediationManager::RewardedViewState,
                      &MaxMediationManager::AppOpenViewState};
  // A common Idle start makes a change by the click visible in whichever unit it lands.
  for (auto kind : kinds) ASSERT_EQ(Manager()->*kind, AdViewState::Idle);
  // Sent through the SDK's event rather than to the handler, so the subscription itself is under
  // test. In test mode the banner and the MREC have the same id, so only the event can tell these
  // two apart.
  c.click(*max, Manager()->*c.unitId);
  for (auto kind : kinds)
    EXPECT_EQ(Manager()->*kind, kind == c.state ? AdViewState::IsShowing : AdViewState::Idle);
}

// Each row has to pair an event with the state and id of the same unit; a mixed-up row would fail
// even when the manager is right.
INSTANTIATE_TEST_SUITE_P(
    Units, MaxClickedThroughTheSdk,
    ::testing::Values(
        ClickCase{"banner",
                  [](services::max::SimulatedMax& m, const std::string& id) {
                    m.banner.OnAdClickedEvent.Emit(id, {});
                  },
                  &MaxMediationManager::BannerViewState, &MaxMediationManager::BannerId},
        ClickCase{"mrec",
                  [](services::max::SimulatedMax& m, const std::string& id) {
                    m.mrec.OnAdClickedEvent.Emit(id, {});
                  },
                  &MaxMediationManager::MRecViewState, &MaxMediationManager::mrecAdUnitId},
        ClickCase{"interstitial",
                  [](services::max::SimulatedMax& m, const std::string& id) {
                    m.interstitial.OnAdClickedEvent.Emit(id, {});
                  },
                  &MaxMediationManager::InterstitialViewState,
                  &MaxMediationManager::InterstitialId},
        ClickCase{"rewarded",
                  [](services::max::SimulatedMax& m, const std::string& id) {
                    m.rewarded.OnAdClickedEvent.Emit(id, {});
                  },
                  &MaxMediationManager::RewardedViewState, &MaxMediationManager::RewardedId},
        ClickCase{"appOpen",
                  [](services::max::SimulatedMax& m, const std::string& id) {
                    m.appOpen.OnAdClickedEvent.Emit(id, {});
                  },
                  &MaxMediationManager::AppOpenViewState, &MaxMediationManager::AppOpenId}),
    [](const auto& info) { return std::string(info.param.name); });

// Switches that hand a format to AdMob or turn it off leave it unregistered without a log line,
// unlike the use flags. The interstitial is not affected.
TEST_F(MaxStartup, SwitchGatesSubscribeSilently) {
  Load();
  // Set before the first frame, as the ready handler reads the switches when it registers the
  // units.
  SetSwitch(P::useAdomobBanner, true);
  SetSwitch(P::useAdmobAdaptive, true);
  SetSwitch(P::canShowAppOpen, false);
  world.Frames(2, kDt);
  EXPECT_EQ(max->banner.OnAdLoadedEvent.Count(), 0u);
  EXPECT_EQ(max->mrec.OnAdLoadedEvent.Count(), 0u);
  EXPECT_EQ(max->appOpen.OnAdLoadedEvent.Count(), 0u);
  // With the app-open switch off, start-up does not give the app-open permission.
  EXPECT_FALSE(Manager()->appOpenFlagMax);
  EXPECT_EQ(max->interstitial.OnAdLoadedEvent.Count(), 1u);
  EXPECT_EQ(Manager()->CappingTime, 5);
  EXPECT_FALSE(world.Logged("Not_Use_Banner_Ad"));
}

TEST_F(MaxStartup, WithoutTheSwitchTableNothingThatReadsASwitchReachesTheSdk) {
  LoadReady();
  Run(0.3);  // the start-up app-open ad has loaded
  ASSERT_EQ(Manager()->AppOpenViewState, AdViewState::IsLoaded);
  // High enough for the MREC and the video, so the ladder cannot be what stops them below.
  Kova_AdsManager::AdLoadPreference = 4;
  world.engine().Destroy(world.Find("RC"));
  // Lets the destruction take effect before the table is expected to be gone.
  Frame();
  ASSERT_FALSE(RemoteConfigManager::Instance);
  world.ClearLog();
  Manager()->ShowMRec();
  Manager()->RequestRewardedVideo();
  Manager()->LoadShowMaxAppOpen();
  Manager()->LoadMAxAppopen();
  Frame();
  // The app-open show logs the state it was called in and then stops. The other three calls leave
  // no trace.
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"LoadShowMaxAppOpenCall_IsLoaded"});
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::Idle);
  EXPECT_EQ(Manager()->RewardedViewState, AdViewState::Idle);
  EXPECT_EQ(Manager()->AppOpenViewState, AdViewState::IsLoaded);
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_FALSE(MrecOnStage(stage));
  // The banner reads no switch when it is requested: it still loads.
  Manager()->RequestAndShowBanner();
  Frame();
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
}

// Without the table the initialisation gives up silently, before its first log line and before any
// call to the SDK.
TEST_F(MaxStartup, WithoutTheSwitchTableMaxIsNotInitialised) {
  Load();
  RemoteConfigManager::ResetStatics();  // registered at creation, gone before the first frame
  ASSERT_FALSE(RemoteConfigManager::Instance);
  world.Frames(3, kDt);
  EXPECT_EQ(max->InitializeCalls(), 0);
  EXPECT_FALSE(world.Logged("MaxSDK int"));
}

// In test mode the ids come from the SDK's built-in set, which has one id for both banner and
// MREC. Code that looks at the id alone cannot tell their notifications apart.
TEST_F(MaxStartup, TestIdsShareTheBannerIdWithTheMrec) {
  LoadReady();
  EXPECT_EQ(Manager()->BannerId, kTestBannerId);
  EXPECT_EQ(Manager()->mrecAdUnitId, Manager()->BannerId);
  EXPECT_EQ(Manager()->InterstitialId, services::max::kTestInterstitialId);
  EXPECT_EQ(Manager()->RewardedId, services::max::kTestRewardedId);
  EXPECT_EQ(Manager()->AppOpenId, services::max::kTestAppOpenId);
  // Test mode opens the mediation debugger (headless: a dump in the SDK's diagnostic log).
  auto diag = engine::Console::DiagnosticLines();
  EXPECT_TRUE(std::any_of(diag.begin(), diag.end(), [](const std::string& l) {
    return l.find("mediation debugger") != std::string::npos;
  }));
}

// With LiveAds each field supplies its own unit, and the MREC is no longer overwritten with the
// banner's id.
TEST_F(MaxStartup, LiveIdsComeFromConfigurationAndTheMrecKeepsItsOwn) {
  Load({.managerFields =
            "\"maxSdkKey\": \"k\", \"adType\": \"LiveAds\", \"maxBannerId\": \"b1\", "
            "\"maxInterstitialId\": \"i1\", \"rewardedVideoId\": \"r1\", "
            "\"appOpenId\": \"a1\", \"mrecAdUnitId\": \"m1\", \"bannerPos\": \"BottomCenter\""});
  // One frame is enough: the ids are assigned before the SDK is started, not when it is ready.
  Frame();
  EXPECT_EQ(Manager()->BannerId, "b1");
  EXPECT_EQ(Manager()->InterstitialId, "i1");
  EXPECT_EQ(Manager()->RewardedId, "r1");
  EXPECT_EQ(Manager()->AppOpenId, "a1");
  EXPECT_EQ(Manager()->mrecAdUnitId, "m1");
  EXPECT_EQ(Manager()->bannerPos, services::max::AdViewPosition::BottomCenter);
}

// A duplicate on the same object must remove its component and not the object, which also carries
// the first manager.
TEST_F(MaxStartup, SecondManagerRemovesOnlyItself) {
  LoadReady();
  auto* ads = world.Find("Ads");
  auto* second = ads->AddComponent<MaxMediationManager>();
  Frame();
  EXPECT_EQ(Manager(), ads->GetComponent<MaxMediationManager>());
  // Only the pointer values are compared; the second component may already be gone and must not be
  // used.
  EXPECT_NE(Manager(), second);
  EXPECT_NE(world.Find("Ads"), nullptr);
}

// ---- Standard banner ----

class MaxBanner : public MaxFixture {};

// Shows both sides of ready: the same call is ignored without a log line before it and starts a
// load after it.
TEST_F(MaxBanner, RequestBeforeReadyIsSilentThenLoadsAndShows) {
  Load();
  Frame();
  world.ClearLog();
  Manager()->RequestAndShowBanner();
  EXPECT_TRUE(world.Lines().empty());
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::Idle);

  Frame();  // ready
  world.ClearLog();
  Manager()->RequestAndShowBanner();
  // The exact list fixes the order too: the state is logged first, then the load.
  EXPECT_EQ(world.Lines(),
            (std::vector<std::string>{"MaxBanner after returnIdle", "LoadMaxBanner"}));
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsLoading);
  Manager()->RequestAndShowBanner();  // loading: nothing
  EXPECT_EQ(world.Count("LoadMaxBanner"), 1);

  Frame();  // loaded
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
  EXPECT_TRUE(world.Logged("loadInterBymaxbanner1"));
  EXPECT_TRUE(world.Logged("MaxBannerShowing"));
  // The first banner loaded at ladder 0 opens step 1, which lets the interstitial request below
  // pass its ladder gate.
  EXPECT_EQ(Ladder(), 1);
  EXPECT_TRUE(BackdropActive());
  ASSERT_EQ(stage.Banners().size(), 1u);
  EXPECT_EQ(stage.Banners()[0].position, "top_center");
  Run(0.25);  // the first interstitial is asked for 0.2 s later
  EXPECT_TRUE(world.Logged("MaxSDK intercall"));
}

// Counts three failures in a row. The first two only schedule a retry, the third opens the ladder
// as a loaded banner would, and AdMob is asked after each of them.
TEST_F(MaxBanner, ThreeFailuresRetryTwiceRaiseTheLadderAtTheThirdAndAskAdmobEachTime) {
  LoadReady({.admob = true});
  auto* admob = world.Find("Admob")->GetComponent<AdmobAdsManager>();
  admob->isAdmobInitialized = true;  // answers every banner request with "Not_Use_banner_Ad"
  // One forced outcome is used up by each load, so the first try and both retries need one each.
  for (int i = 0; i < 3; ++i) max->ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill());
  world.ClearLog();
  Manager()->RequestAndShowBanner();
  Frame();  // failure 1
  EXPECT_EQ(Manager()->bannerAttempts, 1);
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::Idle);
  EXPECT_EQ(world.Count("Not_Use_banner_Ad"), 1);
  EXPECT_EQ(Ladder(), 0);
  Run(0.95);
  EXPECT_EQ(world.Count("LoadMaxBanner"), 1);
  Run(0.1);  // retry 1 s after the first failure, failing at once
  EXPECT_EQ(world.Count("LoadMaxBanner"), 2);
  EXPECT_EQ(Manager()->bannerAttempts, 2);
  EXPECT_EQ(world.Count("Not_Use_banner_Ad"), 2);
  EXPECT_EQ(Ladder(), 0);
  // Covers the 1 s wait and the extra frame in which the failure is reported.
  Run(1.05);  // second retry 1 s after the second failure; the third failure a frame later
  EXPECT_EQ(world.Count("LoadMaxBanner"), 3);
  EXPECT_EQ(Manager()->bannerAttempts, 3);
  // The ladder moves without a banner, so a unit that never fills does not hold up the
  // interstitial.
  EXPECT_EQ(Ladder(), 1);
  EXPECT_EQ(world.Count("loadInterBymaxbanner1"), 1);
  EXPECT_EQ(world.Count("Not_Use_banner_Ad"), 3);
  EXPECT_FALSE(Manager()->IsInvoking("RequestAndShowBanner"));
  // Three times the retry delay with no further load, so the attempts have really ended.
  Run(3.0);
  EXPECT_EQ(world.Count("LoadMaxBanner"), 3);
  EXPECT_FALSE(BackdropActive());
}

// Only a load at ladder 0 moves the ladder and asks for the interstitial. At 2 the banner shows
// and the ladder stays where it is.
TEST_F(MaxBanner, LoadAtLadderOneOrMoreSchedulesNothing) {
  LoadReady();
  Kova_AdsManager::AdLoadPreference = 2;
  Manager()->RequestAndShowBanner();
  Frame();
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
  EXPECT_FALSE(world.Logged("loadInterBymaxbanner1"));
  EXPECT_FALSE(Manager()->IsInvoking("LoadInterstitialAfterBanner"));
  EXPECT_EQ(Ladder(), 2);
}

// The banner's state before and after HideBanner(), and whether something has to leave the stage.
struct HideCase {
  AdViewState state, after;
  bool hides;
};

// Runs the hide call once for each starting state.
class MaxHideBanner : public MaxFixture, public ::testing::WithParamInterface<HideCase> {};

TEST_P(MaxHideBanner, OnlyAShowingBannerIsHidden) {
  const HideCase& c = GetParam();
  LoadReady();
  // Reaches the state through the manager's own calls: nothing for Idle, a request for IsShowing,
  // and a request followed by a hide for IsLoaded.
  if (c.state != AdViewState::Idle) {
    Manager()->RequestAndShowBanner();
    Frame();
    if (c.state == AdViewState::IsLoaded) Manager()->HideBanner();
  }
  ASSERT_EQ(Manager()->BannerViewState, c.state);
  // Taken before the call, so the states that hide nothing can be compared with what was really on
  // the stage.
  size_t before = stage.Banners().size();
  bool backdrop = BackdropActive();
  world.ClearLog();
  Manager()->HideBanner();
  // The line carries the state before the hide, so a showing banner logs IsShowing although it
  // ends as IsLoaded.
  EXPECT_EQ(world.Lines(),
            std::vector<std::string>{std::string("MaxHideCall") + AdViewStateName(c.state)});
  EXPECT_EQ(Manager()->BannerViewState, c.after);
  if (c.hides) {
    EXPECT_EQ(before, 1u);
    EXPECT_TRUE(stage.Banners().empty());
    EXPECT_FALSE(BackdropActive());
    Manager()->RequestAndShowBanner();  // a hidden banner comes back with the next request
    // Checked without a frame in between: the loaded view is shown at once and no new load is
    // needed.
    EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
    EXPECT_EQ(stage.Banners().size(), 1u);
    EXPECT_TRUE(BackdropActive());
  } else {
    EXPECT_EQ(stage.Banners().size(), before);
    EXPECT_EQ(BackdropActive(), backdrop);
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, MaxHideBanner,
    ::testing::Values(HideCase{AdViewState::Idle, AdViewState::Idle, false},
                      HideCase{AdViewState::IsLoaded, AdViewState::IsLoaded, false},
                      HideCase{AdViewState::IsShowing, AdViewState::IsLoaded, true}),
    [](const auto& info) { return std::string(AdViewStateName(info.param.state)); });

// A reload replaces the view on screen, so when it fails the backdrop must go too, or it would
// stay up with no banner on it.
TEST_F(MaxBanner, FailedReloadOfAShowingBannerTakesTheBackdropDownAndRetries) {
  LoadReady();
  Manager()->RequestAndShowBanner();
  Frame();
  ASSERT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
  ASSERT_TRUE(BackdropActive());
  max->ForceNextLoad(AdFormat::Banner, LoadOutcome::NoFill());
  Manager()->LoadBannerAd();  // no checks: a new view for the unit, loading at once
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsLoading);
  Frame();  // failed
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::Idle);
  // 1 and not more: the count starts from zero after the banner that loaded before.
  EXPECT_EQ(Manager()->bannerAttempts, 1);
  EXPECT_FALSE(BackdropActive());
  EXPECT_TRUE(Manager()->IsInvoking("RequestAndShowBanner"));
  Run(1.05);  // the retry loads and shows it again
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
  EXPECT_TRUE(BackdropActive());
}

// The banner is hidden first, so the state is IsLoaded and the change made by the click can be
// seen.
TEST_F(MaxBanner, ClickedMeansShowing) {
  LoadReady();
  Manager()->RequestAndShowBanner();
  Frame();
  Manager()->HideBanner();
  Manager()->OnBannerAdClickedEvent(Manager()->BannerId, {});
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
}

// ---- MREC ----

class MaxMrec : public MaxFixture {};

// Both the ladder and the remote switch must allow the MREC. Steps -1 to 3 are refused, and so is
// step 4 while the switch is off.
TEST_F(MaxMrec, ShowBelowLadderFourDoesNothingAtFourLoads) {
  LoadReady();
  for (int ladder = -1; ladder < 4; ++ladder) {
    Kova_AdsManager::AdLoadPreference = ladder;
    Manager()->ShowMRec();
    EXPECT_EQ(Manager()->MRecViewState, AdViewState::Idle) << ladder;
  }
  EXPECT_FALSE(world.Logged("LoadMerc"));
  Kova_AdsManager::AdLoadPreference = 4;
  SetSwitch(P::canShowAdoptiveBanner, false);
  Manager()->ShowMRec();
  EXPECT_FALSE(world.Logged("LoadMerc"));
  SetSwitch(P::canShowAdoptiveBanner, true);
  Manager()->ShowMRec();
  EXPECT_TRUE(world.Logged("LoadMerc"));
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsLoading);
  Frame();
  // No second call is needed: the MREC shows itself when its load finishes.
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsShowing);
  ASSERT_TRUE(MrecOnStage(stage));
}

// A hide during loading cannot act on a view yet, so forceHideAdp remembers it for the loaded
// handler. The flag outlives the load and is cleared only by the next show.
TEST_F(MaxMrec, HideWhileLoadingKeepsItHiddenUntilTheNextShow) {
  LoadReady();
  Kova_AdsManager::AdLoadPreference = 4;
  Manager()->ShowMRec();
  world.ClearLog();
  Manager()->HideMRec();
  EXPECT_EQ(world.Lines(), std::vector<std::string>{"MaxHideAdaptiveIsLoading"});
  EXPECT_TRUE(Manager()->forceHideAdp);
  // The load goes on; hiding does not cancel it.
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsLoading);
  Frame();  // loaded: shown and at once hidden
  EXPECT_TRUE(world.Logged("forceHideAdp_OnMRecAdLoadedEvent"));
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsLoaded);
  EXPECT_TRUE(Manager()->forceHideAdp);
  EXPECT_FALSE(MrecOnStage(stage));
  // The ad is already loaded, so this call shows it at once, without a frame or another load.
  Manager()->ShowMRec();
  EXPECT_TRUE(world.Logged("MaxAdaptiveShowing"));
  EXPECT_FALSE(Manager()->forceHideAdp);
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsShowing);
  EXPECT_TRUE(MrecOnStage(stage));
  Manager()->HideMRec();
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsLoaded);
  EXPECT_FALSE(MrecOnStage(stage));
  // Hiding a visible MREC sets the flag as well, not only hiding one that is still loading.
  EXPECT_TRUE(Manager()->forceHideAdp);
}

TEST_F(MaxMrec, HideWhenIdleOnlyLogsAndFailureReturnsToIdle) {
  LoadReady();
  Manager()->HideMRec();
  EXPECT_TRUE(world.Logged("MaxHideAdaptiveIdle"));
  // With nothing loading or shown there is no hide to remember, so the flag stays clear.
  EXPECT_FALSE(Manager()->forceHideAdp);
  Kova_AdsManager::AdLoadPreference = 4;
  max->ForceNextLoad(AdFormat::MRec, LoadOutcome::NoFill());
  Manager()->ShowMRec();
  Frame();
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::Idle);
  Manager()->ShowMRec();  // the next show loads again
  // One line from the load that failed and one from this call: the return to Idle is what makes a
  // new load possible.
  EXPECT_EQ(world.Count("LoadMerc"), 2);
}

}  // namespace
