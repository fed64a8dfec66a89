// The ads facade: the order of its checks and the texts of each branch with the managers
// absent, the silent stops (offline, no remote configuration, a missing table row), the
// AdMob fallback of the interstitial, and the preload ladder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Network.h"
#include "platform/services/AdStage.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/CommandTable.h"
#include "tests/remoteconfig/RemoteConfigFixtures.h"
#include "tests/support/TestWorld.h"

using namespace rcfixtures;
using P = AD_Placeholders;
using engine::NetworkReachability;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Calls the static ads facade under chosen remote switches, reachability and network managers, and
// compares the log lines, static fields and simulated MAX state with what each branch should give.
// A typical test loads a switch table, sets reachability, takes a log mark, calls one operation
// and compares the lines logged since that mark. The facade's fields and the manager singletons
// are static, so they are reset around each test, and again inside loops that reload the table for
// each case. Managers exist only where a test adds them, which is how the "absent" branches are
// reached.
class Kova_AdsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }
  // Besides clearing the statics this leaves the facade with the world's engine as its host,
  // whereas Kova_AdsManager::ResetStatics alone leaves it with none and so offline.
  void ResetAll() { world.ResetStatics(); }

  // Loads the full table with these switches on; online unless told otherwise.
  void Table(const std::vector<P>& on, const std::vector<P>& skip = {}) {
    std::string error;
    // A switch not named in `on` still has its row and reads as off; one named in `skip` has no
    // row at all, and reading it is a lookup fault.
    ASSERT_TRUE(world.Load(FullTable(on, skip), &error)) << error;
    // Without the remote configuration the facade stops silently, so tests that expect an empty
    // log would pass for the wrong reason.
    ASSERT_TRUE(RemoteConfigManager::Instance);
  }
  void Network(NetworkReachability r) { world.engine().GetNetwork().SetOverride(r); }
  // No frame runs here, so the manager returned has not yet chosen its unit ids. The scene object
  // owns it; callers only borrow the pointer.
  AdmobAdsManager* AddAdmob() {
    auto* object = world.engine().CreateObject("Ads");
    return object->AddComponent<AdmobAdsManager>();
  }

  testsupport::TestWorld world;
};

TEST_F(Kova_AdsManagerTest, StaticsStartAtTheirFirstUseValuesAndReset) {
  // All three are set away from their starting values, so that the reset has something to undo.
  Kova_AdsManager::AdLoadPreference = 4;
  Kova_AdsManager::ShowAdaptiveAfterInter = true;
  Kova_AdsManager::forceStopAdaptive = true;
  Kova_AdsManager::ResetStatics();
  // The start is -1, below the lowest rung, so that even raising to 0 counts as a rise.
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, -1);
  EXPECT_FALSE(Kova_AdsManager::ShowAdaptiveAfterInter);
  EXPECT_FALSE(Kova_AdsManager::forceStopAdaptive);
}

TEST_F(Kova_AdsManagerTest, InternetMeansCarrierDataOrLocalNetwork) {
  Kova_AdsManager::UseEngine(nullptr);
  EXPECT_FALSE(Kova_AdsManager::IsInternetAvailable());  // no engine given: offline
  Kova_AdsManager::UseEngine(&world.engine());
  Table({});
  struct Case {
    NetworkReachability r;
    bool online;
  };
  for (Case c : {Case{NetworkReachability::NotReachable, false},
                 Case{NetworkReachability::ReachableViaCarrierDataNetwork, true},
                 Case{NetworkReachability::ReachableViaLocalAreaNetwork, true}}) {
    Network(c.r);
    EXPECT_EQ(Kova_AdsManager::IsInternetAvailable(), c.online) << engine::ReachabilityName(c.r);
  }
}

// Offline, every show operation (but the rewarded interstitial's) and every availability query
// stops silently, whatever the switches say.
TEST_F(Kova_AdsManagerTest, OfflineShowsAndQueriesDoNothingAndLogNothing) {
  // The switches that would let the ads through are on and AdMob is present, so the silence below
  // can be put down to being offline.
  Table({P::canShowBanner, P::useGameplayInterstitial, P::canShowInterstitial, P::canShowRewarded,
         P::canShowRewardedInterstitial, P::canShowAdoptiveBanner, P::useAdmobAppOpen});
  AddAdmob();
  Network(NetworkReachability::NotReachable);
  // The mark is taken after the set-up, so lines logged while loading the table or adding the
  // manager are not counted.
  size_t mark = Mark();
  bool rewarded = false;
  Kova_AdsManager::ShowInterstitial(P::useGameplayInterstitial, false);
  Kova_AdsManager::ShowBanner();
  Kova_AdsManager::ShowAdaptiveBanner();
  Kova_AdsManager::ShowRewardedVideo([&] { rewarded = true; });
  Kova_AdsManager::ShowAppOpen();
  EXPECT_FALSE(Kova_AdsManager::IsRewardedVideoAvailable());
  EXPECT_FALSE(Kova_AdsManager::IsRewardedInterstitialAvailable());
  EXPECT_FALSE(Kova_AdsManager::IsAppOpenReady());
  EXPECT_THAT(LinesSince(mark), IsEmpty());
  EXPECT_FALSE(rewarded);
}

TEST_F(Kova_AdsManagerTest, WithoutRemoteConfigurationTheCheckingOperationsStopSilently) {
  auto* object = world.engine().CreateObject("Ads");
  // AdMob is present so that a missing manager cannot explain the result: without one,
  // ShowRewardedInterstitial would warn "Ads Instance Not Found!" once the configuration existed.
  object->AddComponent<AdmobAdsManager>();
  ASSERT_FALSE(RemoteConfigManager::Instance);
  size_t mark = Mark();
  Kova_AdsManager::ShowInterstitial(P::useGameplayInterstitial, false);
  Kova_AdsManager::ShowBanner();
  Kova_AdsManager::HideBanner();
  Kova_AdsManager::ShowAdaptiveBanner();
  Kova_AdsManager::HideAdaptiveBanner();
  Kova_AdsManager::ShowRewardedVideo([] {});
  Kova_AdsManager::ShowRewardedInterstitial([] {}, [] {}, [] {});
  Kova_AdsManager::ShowAppOpen();
  EXPECT_FALSE(Kova_AdsManager::IsRewardedInterstitialAvailable());
  EXPECT_THAT(LinesSince(mark), IsEmpty());
}

// One table row: the switches to turn on, the operation to call and the exact lines expected. The
// operation is a plain function pointer because the facade's operations are static and take no
// arguments; it is null where the loop calls a fixed operation itself.
struct BannerCase {
  const char* name;
  std::vector<P> on;
  void (*operation)();
  std::vector<Line> lines;
};

// Banner slots with both network managers absent: each branch's text, at its level.
TEST_F(Kova_AdsManagerTest, BannerTextsWithSwitchesOffAndManagersAbsent) {
  // The level matters as much as the text. Showing with MAX absent warns, while showing with AdMob
  // absent logs the same text as a plain line and does not go on to MAX. Hiding differs: with
  // AdMob absent it falls through to the MAX branch, and HideAllAds does not stop it.
  const std::vector<BannerCase> cases = {
      {"show, banner off", {}, Kova_AdsManager::ShowBanner, {W("No Banner Ads To Show")}},
      {"show, all ads hidden", {P::canShowBanner, P::HideAllAds}, Kova_AdsManager::ShowBanner, {}},
      {"show from AdMob, absent",
       {P::canShowBanner, P::useAdomobBanner},
       Kova_AdsManager::ShowBanner,
       {L(" Banner Ads "), L("NO Banner Ads Or Instance Found")}},
      {"show from MAX, absent",
       {P::canShowBanner},
       Kova_AdsManager::ShowBanner,
       {W("NO Banner Ads Or Instance Found")}},
      {"hide, banner off", {}, Kova_AdsManager::HideBanner, {L("No Banner Ads to Hide")}},
      {"hide, all ads hidden still hides",
       {P::canShowBanner, P::HideAllAds},
       Kova_AdsManager::HideBanner,
       {L("NO Banner Ads to Hide Or Instance Found")}},
      {"hide from AdMob, absent: falls back to MAX, absent",
       {P::canShowBanner, P::useAdomobBanner},
       Kova_AdsManager::HideBanner,
       {L("NO Banner Ads to Hide Or Instance Found")}},
      {"adaptive show, slot off",
       {},
       Kova_AdsManager::ShowAdaptiveBanner,
       {L("No Banner Ads To Show")}},
      {"adaptive show, all ads hidden",
       {P::canShowAdoptiveBanner, P::HideAllAds},
       Kova_AdsManager::ShowAdaptiveBanner,
       {}},
      {"adaptive show from MAX, absent",
       {P::canShowAdoptiveBanner},
       Kova_AdsManager::ShowAdaptiveBanner,
       {L("NO Banner Ads Or Instance Found")}},
      {"adaptive show from AdMob, absent",
       {P::canShowAdoptiveBanner, P::useAdmobAdaptive},
       Kova_AdsManager::ShowAdaptiveBanner,
       {}},
      {"adaptive hide, slot off",
       {},
       Kova_AdsManager::HideAdaptiveBanner,
       {L("No Banner Ads to Hide")}},
      {"adaptive hide from MAX, absent",
       {P::canShowAdoptiveBanner},
       Kova_AdsManager::HideAdaptiveBanner,
       {L("NO Banner Ads to Hide Or Instance Found")}},
      {"adaptive hide from AdMob, absent",
       {P::canShowAdoptiveBanner, P::useAdmobAdaptive},
       Kova_AdsManager::HideAdaptiveBanner,
       {}},
  };
  for (const BannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs fresh statics, or the previous table and singletons would still be in place.
    ResetAll();
    Table(c.on);
    size_t mark = Mark();
    c.operation();
    // Count and order are both checked, so a case with an empty list demands complete silence.
    EXPECT_THAT(LinesSince(mark), ElementsAreArray(c.lines));
  }
}

TEST_F(Kova_AdsManagerTest, HidingWorksOffline) {
  Table({});
  Network(NetworkReachability::NotReachable);
  size_t mark = Mark();
  Kova_AdsManager::HideBanner();
  Kova_AdsManager::HideAdaptiveBanner();
  // Both switches are off, so each hide ends at its "nothing to hide" line. Those lines appear
  // only because hiding does not ask for reachability first; the show operations would have left
  // the log empty here.
  EXPECT_THAT(LinesSince(mark),
              ElementsAre(L("No Banner Ads to Hide"), L("No Banner Ads to Hide")));
}

TEST_F(Kova_AdsManagerTest, StartRequestAdsTextsInOrder) {
  // This line is logged on entry whatever the switches say. With app-open on it comes a second
  // time, followed by the "NO AppOpen" line when AdMob is absent; with HideAllAds on, only the
  // entry line remains, even though app-open and banner are on.
  const std::string found = " AppOpen Ads Or Instance Found";
  const std::vector<BannerCase> cases = {
      {"all ads hidden",
       {P::HideAllAds, P::useAdmobAppOpen, P::canShowBanner},
       nullptr,
       {L(found)}},
      {"app-open from AdMob, absent; banner off",
       {P::useAdmobAppOpen},
       nullptr,
       {L(found), L(found), L("NO AppOpen Ads Or Instance Found")}},
      {"banner from AdMob, absent",
       {P::canShowBanner, P::useAdomobBanner},
       nullptr,
       {L(found), L("NO Banner Ads Or Instance Found")}},
      {"banner from MAX, absent",
       {P::canShowBanner},
       nullptr,
       {L(found), W("NO Banner Ads Or Instance Found")}},
  };
  for (const BannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Table(c.on);
    Network(NetworkReachability::NotReachable);  // not consulted
    size_t mark = Mark();
    Kova_AdsManager::StartRequestAds();
    EXPECT_THAT(LinesSince(mark), ElementsAreArray(c.lines));
  }
}

TEST_F(Kova_AdsManagerTest, InterstitialFallsBackToAdmobAndSaysSoEvenWhenAdmobExists) {
  const std::string text =
      "Ads Instance Not Found! Interstitial Not Available max so call admob interstitial";
  for (bool withAdmob : {false, true}) {
    SCOPED_TRACE(withAdmob ? "AdMob present" : "AdMob absent");
    ResetAll();
    // canShowBanner is on so that a stray banner request would show: with MAX absent it would add
    // the warning "NO Banner Ads Or Instance Found", which is not among the expected lines.
    Table({P::useGameplayInterstitial, P::canShowInterstitial, P::canShowBanner});
    if (withAdmob) AddAdmob();
    size_t mark = Mark();
    // The adaptive flag is passed as true so that the check that ShowAdaptiveAfterInter stays
    // false has a meaning.
    Kova_AdsManager::ShowInterstitial(P::useGameplayInterstitial, true);
    // With AdMob present its own show runs first (nothing loaded yet, so it tries to load;
    // its unit ids are chosen at its first frame, which has not run here).
    std::vector<Line> expected;
    if (withAdmob)
      expected = {L("Interstitial not ready"), L("Loading Interstitial"),
                  E("Interstitial Id Null")};
    // The fallback text comes last in both runs: alone when AdMob is absent, fourth after AdMob's
    // own three lines when it is present.
    expected.push_back(L(text));
    EXPECT_THAT(LinesSince(mark), ElementsAreArray(expected));
    EXPECT_FALSE(Kova_AdsManager::ShowAdaptiveAfterInter);  // only a MAX interstitial sets it
  }
}

TEST_F(Kova_AdsManagerTest, PlacementOffShowsTheBannerUnlessAllAdsAndInterstitialsAreOn) {
  struct Case {
    const char* name;
    std::vector<P> on;
    std::vector<Line> lines;
  };
  // canShowBanner is off, so a banner request shows up as its warning.
  const std::vector<Case> cases = {
      {"ads on", {P::canShowInterstitial}, {W("No Banner Ads To Show")}},
      {"ads and interstitials off", {}, {W("No Banner Ads To Show")}},
      {"all ads hidden, interstitials on", {P::HideAllAds, P::canShowInterstitial}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Table(c.on);
    size_t mark = Mark();
    // No case turns useMenuInterstitial on, so each takes the path of a placement that is off.
    // With only canShowInterstitial on, a banner is asked for and one warning appears; with
    // HideAllAds on as well, nothing is logged.
    Kova_AdsManager::ShowInterstitial(P::useMenuInterstitial, false);
    EXPECT_THAT(LinesSince(mark), ElementsAreArray(c.lines));
  }
}

TEST_F(Kova_AdsManagerTest, RewardedVideoNeedsItsSwitchAndNoHideAllAds) {
  struct Case {
    const char* name;
    std::vector<P> on;
    std::vector<Line> lines;
  };
  // The "not found" line is reached only after both switches have been passed, so it proves that
  // the first case got through, and its absence shows that the other two stopped earlier.
  const std::vector<Case> cases = {
      {"allowed, MAX absent", {P::canShowRewarded}, {L("Ads Instance Not Found!")}},
      {"switched off", {}, {}},
      {"all ads hidden", {P::canShowRewarded, P::HideAllAds}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Table(c.on);
    size_t mark = Mark();
    bool rewarded = false;
    Kova_AdsManager::ShowRewardedVideo([&] { rewarded = true; });
    EXPECT_THAT(LinesSince(mark), ElementsAreArray(c.lines));
    // The reward callback must not run when no ad was shown, whichever check ended the call.
    EXPECT_FALSE(rewarded);
    EXPECT_FALSE(Kova_AdsManager::IsRewardedVideoAvailable());
  }
}

TEST_F(Kova_AdsManagerTest, RewardedInterstitialOffOpensTheLadderToRewardedVideoOnce) {
  Table({});
  AddAdmob();
  // Starting at 1 lets the test see the jump: the first request, with its switch off, raises the
  // ladder straight to 3, logs that and stops. The second finds it already at 3 and goes on to
  // AdMob.
  Kova_AdsManager::AdLoadPreference = 1;
  size_t mark = Mark();
  Kova_AdsManager::RequestRewardedInterstitial();
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 3);
  EXPECT_THAT(LinesSince(mark), ElementsAre(L("LoadRWD_By_RInter_Not_to_Show_Rwd")));
  mark = Mark();
  Kova_AdsManager::RequestRewardedInterstitial();  // now asks AdMob, which applies its own checks
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 3);
  // Only the absence of the ladder line is checked, since AdMob's own checks may log lines that
  // are no concern of this test.
  for (const Line& line : LinesSince(mark))
    EXPECT_NE(line.text, "LoadRWD_By_RInter_Not_to_Show_Rwd");
}

TEST_F(Kova_AdsManagerTest, RewardedInterstitialLeavesTheLadderAloneOtherwise) {
  struct Case {
    const char* name;
    std::vector<P> on;
    int before;
  };
  // These are the two ways past the raise: at 1 the switch being on prevents it, and at 4 the
  // ladder already stands above 3. No AdMob manager is added, so the request ends without a line.
  for (Case c : {Case{"switch on", {P::canShowRewardedInterstitial}, 1},
                 Case{"switch off, ladder at the top", {}, 4}}) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Table(c.on);
    Kova_AdsManager::AdLoadPreference = c.before;
    size_t mark = Mark();
    Kova_AdsManager::RequestRewardedInterstitial();
    EXPECT_EQ(Kova_AdsManager::AdLoadPreference, c.before);
    EXPECT_THAT(LinesSince(mark), IsEmpty());
  }
}

TEST_F(Kova_AdsManagerTest, TheLadderOnlyRises) {
  struct Step {
    int raiseTo;
    bool rose;
    int after;
  };
  // The steps build on one another, starting from the -1 left by SetUp. A value equal to the
  // current one is no rise, so 2 after 2 answers false, and -1 cannot be used to bring the ladder
  // back down.
  const std::vector<Step> steps = {{0, true, 0},  {1, true, 1},   {2, true, 2}, {1, false, 2},
                                   {2, false, 2}, {-1, false, 2}, {4, true, 4}, {3, false, 4}};
  for (Step s : steps) {
    EXPECT_EQ(Kova_AdsManager::RaiseAdLoadPreference(s.raiseTo), s.rose) << s.raiseTo;
    EXPECT_EQ(Kova_AdsManager::AdLoadPreference, s.after) << s.raiseTo;
  }
}

TEST_F(Kova_AdsManagerTest, RewardedInterstitialShowNeedsOnlyRemoteConfigAndAdmob) {
  Table({});
  Network(NetworkReachability::NotReachable);  // not consulted
  size_t mark = Mark();
  Kova_AdsManager::ShowRewardedInterstitial([] {}, [] {}, [] {});
  // The warning about the missing manager is reached although the switch is off and the network is
  // down, so the show checks neither of them.
  EXPECT_THAT(LinesSince(mark), ElementsAre(W("Ads Instance Not Found!")));
  EXPECT_FALSE(Kova_AdsManager::IsRewardedInterstitialAvailable());
}

TEST_F(Kova_AdsManagerTest, AppOpenIsAskedOnlyFromAdmobAndIsNeverReady) {
  Table({P::useAdmobAppOpen});
  size_t mark = Mark();
  Kova_AdsManager::ShowAppOpen();
  // Only the entry line appears: with AdMob absent the call ends quietly and there is no MAX
  // fallback.
  EXPECT_THAT(LinesSince(mark), ElementsAre(L("showappopenCallkova")));
  EXPECT_FALSE(Kova_AdsManager::IsAppOpenReady());
}

// A table without HideAllAds: every operation that reads it stops at that read (the lookup
// fault is reported once); operations that do not read it go on.
TEST_F(Kova_AdsManagerTest, MissingHideAllAdsRowStopsTheOperationsThatReadIt) {
  // HideAllAds goes into the skip list, so its row is missing altogether rather than present and
  // off.
  Table({P::canShowBanner, P::useGameplayInterstitial, P::canShowRewarded}, {P::HideAllAds});
  const Line fault =
      E("RemoteConfigManager: no row for \"HideAllAds\" in remoteConfigVariables; "
        "the operation that asked for it is skipped");
  size_t mark = Mark();
  Kova_AdsManager::ShowBanner();
  Kova_AdsManager::ShowRewardedVideo([] {});
  Kova_AdsManager::StartRequestAds();
  Kova_AdsManager::ShowInterstitial(P::useMenuInterstitial, false);  // placement off
  // Four calls leave two lines. ShowBanner reads the missing row first and reports the fault,
  // ShowRewardedVideo and ShowInterstitial then stop silently, and StartRequestAds writes its
  // entry line before it reaches the same read.
  EXPECT_THAT(LinesSince(mark), ElementsAre(fault, L(" AppOpen Ads Or Instance Found")));
  mark = Mark();
  // Hiding does not read HideAllAds, so it gets as far as the line for an absent MAX manager.
  Kova_AdsManager::HideBanner();
  EXPECT_THAT(LinesSince(mark), ElementsAre(L("NO Banner Ads to Hide Or Instance Found")));
}

// With a MAX interstitial ready and the switches on, MAX is asked to show it and the facade
// records the caller's adaptive flag.
TEST_F(Kova_AdsManagerTest, LoadedMaxInterstitialIsShownByMax) {
  services::ServiceSettings settings;
  settings.scripted = true;
  services::AdStage stage;
  services::max::SimulatedMax sdk(world.engine().Queue(), stage, settings);
  // Registered before the MAX manager is created further down, so that the manager finds this SDK
  // in the engine's services.
  world.engine().Services().Set<services::max::MaxSdk>(&sdk);
  sdk.SetSdkKey("test-sdk-key");
  ASSERT_TRUE(sdk.InitializeSdk());
  world.Frames(2);
  ASSERT_TRUE(sdk.LoadInterstitial("interstitial-unit"));
  // The wait is limited to ten frames, so a load that never completes fails the check below
  // instead of hanging the test.
  for (int k = 0; k < 10 && !sdk.IsInterstitialReady("interstitial-unit"); ++k) world.Frames(1);
  ASSERT_TRUE(sdk.IsInterstitialReady("interstitial-unit"));

  Table({P::useGameplayInterstitial, P::canShowInterstitial});
  auto* max = world.engine().CreateObject("Max")->AddComponent<MaxMediationManager>();
  max->InterstitialId = "interstitial-unit";
  // The test loaded the ad through the SDK directly, so the manager's unit id and view state are
  // set by hand to match it.
  max->InterstitialViewState = AdViewState::IsLoaded;
  // Set to true beforehand so that finding it false after the show proves that the facade cleared
  // it.
  Kova_AdsManager::forceStopAdaptive = true;
  ASSERT_TRUE(Kova_AdsManager::IsInterstitialLoaded());

  size_t mark = Mark();
  Kova_AdsManager::ShowInterstitial(P::useGameplayInterstitial, true);
  EXPECT_EQ(max->InterstitialViewState, AdViewState::IsShowing);
  EXPECT_TRUE(Kova_AdsManager::ShowAdaptiveAfterInter);
  EXPECT_FALSE(Kova_AdsManager::forceStopAdaptive);
  for (const Line& line : LinesSince(mark))
    EXPECT_EQ(line.text.find("Interstitial Not Available"), std::string::npos) << line.text;

  // The same ad with interstitials switched off goes to the AdMob fallback instead.
  max->InterstitialViewState = AdViewState::IsLoaded;
  SetSwitch(P::canShowInterstitial, false);
  EXPECT_FALSE(Kova_AdsManager::IsInterstitialLoaded());
  mark = Mark();
  Kova_AdsManager::ShowInterstitial(P::useGameplayInterstitial, false);
  // The view state is still IsLoaded, so MAX was not asked to show; the request went to the AdMob
  // fallback, which is absent here.
  EXPECT_EQ(max->InterstitialViewState, AdViewState::IsLoaded);
  EXPECT_THAT(LinesSince(mark),
              ElementsAre(L("Ads Instance Not Found! Interstitial Not Available max so call admob "
                            "interstitial")));
  // The registry still points at the SDK, a local that is destroyed when this test returns, before
  // TearDown runs.
  world.engine().Services().Clear();
}

// With the AdMob manager present (initialised, its unit ids not yet chosen, the ladder at the
// top) and the switches selecting it, each banner and app-open operation reaches it: its own
// first line shows which of its operations ran, and nothing falls through to the absent MAX.
TEST_F(Kova_AdsManagerTest, BannerAndAppOpenOperationsReachTheSelectedAdmobManager) {
  // Compare with the cases for absent managers: the same switches on HideBanner gave the MAX "not
  // found" line there, while the silence here shows that AdMob took the call.
  const std::vector<BannerCase> cases = {
      {"show banner",
       {P::canShowBanner, P::useAdomobBanner},
       Kova_AdsManager::ShowBanner,
       {L(" Banner Ads "), L("Admob_banner_Id_Not_Found")}},
      {"hide banner (AdMob's hide of a banner never shown is silent)",
       {P::canShowBanner, P::useAdomobBanner},
       Kova_AdsManager::HideBanner,
       {}},
      {"show adaptive",
       {P::canShowAdoptiveBanner, P::useAdmobAdaptive},
       Kova_AdsManager::ShowAdaptiveBanner,
       {L("Admob_admobAdaptive_Id_Not_Found")}},
      {"hide adaptive",
       {P::canShowAdoptiveBanner, P::useAdmobAdaptive},
       Kova_AdsManager::HideAdaptiveBanner,
       {L("HideAdaptive")}},
      {"app-open from AdMob",
       {P::useAdmobAppOpen},
       Kova_AdsManager::ShowAppOpen,
       {L("showappopenCallkova"), L("Trying to show AppOpen : Start"),
        L("Start AppOpen Not Ready")}},
      {"app-open switched off", {}, Kova_AdsManager::ShowAppOpen, {L("showappopenCallkova")}},
  };
  for (const BannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Table(c.on);
    AdmobAdsManager* admob = AddAdmob();
    // The flag is set by hand because no frame runs and no SDK is started in this test.
    admob->isAdmobInitialized = true;
    // This has to follow ResetAll, which puts the ladder back to -1.
    Kova_AdsManager::AdLoadPreference = 4;
    size_t mark = Mark();
    c.operation();
    EXPECT_THAT(LinesSince(mark), ElementsAreArray(c.lines));
  }
}

// The rewarded-interstitial query answers true only when every condition holds; each other
// case breaks exactly one of them.
TEST_F(Kova_AdsManagerTest, RewardedInterstitialIsAvailableOnlyWhenEveryConditionHolds) {
  struct Case {
    const char* name;
    NetworkReachability network;
    bool switchOn;
    bool hideAllAds;
    bool withAdmob;
    AdsViewState state;
    bool available;
  };
  const auto lan = NetworkReachability::ReachableViaLocalAreaNetwork;
  const auto carrier = NetworkReachability::ReachableViaCarrierDataNetwork;
  const auto loaded = AdsViewState::IsLoaded;
  // The two rows that expect true differ only in the kind of connection, so either kind is enough.
  // Loading and on-screen ads both count as unavailable: only IsLoaded will do.
  const std::vector<Case> cases = {
      {"no AdMob manager", lan, true, false, false, loaded, false},
      {"loaded, on carrier data", carrier, true, false, true, loaded, true},
      {"loaded, on the local network", lan, true, false, true, loaded, true},
      {"offline", NetworkReachability::NotReachable, true, false, true, loaded, false},
      {"all ads hidden", lan, true, true, true, loaded, false},
      {"switched off", lan, false, false, true, loaded, false},
      {"still loading", lan, true, false, true, AdsViewState::IsLoading, false},
      {"on screen", lan, true, false, true, AdsViewState::IsShowing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    std::vector<P> on;
    if (c.switchOn) on.push_back(P::canShowRewardedInterstitial);
    if (c.hideAllAds) on.push_back(P::HideAllAds);
    Table(on);
    Network(c.network);
    // The view state lives on the manager, so the row without AdMob has nowhere to put it; that
    // row fails on the missing manager alone.
    if (c.withAdmob) AddAdmob()->rewardedInterstitialViewState = c.state;
    EXPECT_EQ(Kova_AdsManager::IsRewardedInterstitialAvailable(), c.available);
  }
}

// The rewarded-video query with a MAX rewarded video ready behind the MAX manager: true only
// while online, with HideAllAds off and canShowRewarded on; then the show reaches MAX.
TEST_F(Kova_AdsManagerTest, RewardedVideoIsAvailableOnlyWhenEveryConditionHolds) {
  services::ServiceSettings settings;
  settings.scripted = true;
  services::AdStage stage;
  services::max::SimulatedMax sdk(world.engine().Queue(), stage, settings);
  // The stage is registered as well, because this test goes on to look at the full-screen ad shown
  // on it.
  world.engine().Services().Set<services::AdStage>(&stage);
  world.engine().Services().Set<services::max::MaxSdk>(&sdk);
  sdk.SetSdkKey("test-sdk-key");
  ASSERT_TRUE(sdk.InitializeSdk());
  world.Frames(2);
  ASSERT_TRUE(sdk.LoadRewardedAd("rewarded-unit"));
  // As with the interstitial, at most ten frames are allowed for the load.
  for (int k = 0; k < 10 && !sdk.IsRewardedAdReady("rewarded-unit"); ++k) world.Frames(1);
  ASSERT_TRUE(sdk.IsRewardedAdReady("rewarded-unit"));

  Table({P::canShowRewarded});
  auto* max = world.engine().CreateObject("Max")->AddComponent<MaxMediationManager>();
  max->RewardedId = "rewarded-unit";
  max->RewardedViewState = AdViewState::IsLoaded;

  struct Case {
    const char* name;
    NetworkReachability network;
    bool hideAllAds;
    bool canShowRewarded;
    bool available;
  };
  const auto lan = NetworkReachability::ReachableViaLocalAreaNetwork;
  // These cases share one scene, since a reset would lose the prepared MAX manager. Each row
  // therefore sets all three conditions and inherits nothing. The last row shows that the refusals
  // left the ad loaded, and it leaves the conditions met for the show that follows.
  for (const Case& c : {Case{"all hold", lan, false, true, true},
                        Case{"offline", NetworkReachability::NotReachable, false, true, false},
                        Case{"all ads hidden", lan, true, true, false},
                        Case{"switched off", lan, false, false, false},
                        Case{"all hold again", NetworkReachability::ReachableViaCarrierDataNetwork,
                             false, true, true}}) {
    SCOPED_TRACE(c.name);
    Network(c.network);
    SetSwitch(P::HideAllAds, c.hideAllAds);
    SetSwitch(P::canShowRewarded, c.canShowRewarded);
    EXPECT_EQ(Kova_AdsManager::IsRewardedVideoAvailable(), c.available);
  }

  bool rewarded = false;
  Kova_AdsManager::ShowRewardedVideo([&] { rewarded = true; });
  world.Frames(1);
  // Must hold before the optional is read on the next line.
  ASSERT_TRUE(stage.FullScreen());
  EXPECT_EQ(stage.FullScreen()->network, "max");
  EXPECT_FALSE(rewarded);  // only once the reward is earned
  world.engine().Services().Clear();
}

// Forwarded to the ads configuration object's reachability check when that object exists:
// offline, with its no-internet panel allowed, the panel comes up 0.2 s later.
TEST_F(Kova_AdsManagerTest, CheckNetworkConnectionForwardsOnlyWhileTheAdsConfigurationExists) {
  // The panel needs permission twice: from this remote switch and from the component's own
  // useNoInternetPanel, set further down.
  Table({P::useNoInternetPanel});
  Network(NetworkReachability::NotReachable);
  engine::SceneObject* panel = world.engine().CreateObject("NoInternet");
  panel->SetActive(false);
  Kova_AdsManager::CheckNetworkConnection();  // no ads configuration object: nothing happens
  // One second is well past the 0.2 s delay, so a panel that was going to appear would have done
  // so by now.
  world.Seconds(1);
  EXPECT_FALSE(panel->ActiveSelf());

  engine::SceneObject* ads = world.engine().CreateObject("Ads");
  auto* config = ads->AddComponent<AdsConfigManager>();
  ASSERT_EQ(AdsConfigManager::Instance.Get(), config);
  config->useNoInternetPanel = true;
  config->noInternetPanel = panel->Handle();
  // The component's first frame runs while offline, and the panel must stay hidden: it is the
  // forwarded check that raises it.
  world.Frames(1);
  EXPECT_FALSE(panel->ActiveSelf());
  Kova_AdsManager::CheckNetworkConnection();
  // 0.3 s leaves a margin over the 0.2 s delay.
  world.Seconds(0.3);
  EXPECT_TRUE(panel->ActiveSelf());
  Network(NetworkReachability::ReachableViaCarrierDataNetwork);
  world.Seconds(2.1);  // the check looks again every 2 s
  EXPECT_FALSE(panel->ActiveSelf());

  world.engine().Destroy(config);
  // A frame is stepped so that the destruction has taken effect before the facade is called again.
  world.Frames(1);
  Network(NetworkReachability::NotReachable);
  Kova_AdsManager::CheckNetworkConnection();  // gone again: nothing happens
  world.Seconds(1);
  EXPECT_FALSE(panel->ActiveSelf());
}

// The facade reads reachability from, and looks for the network managers in, the engine it was
// given once (the test world gives its own, as a session does); a reset forgets it, which reads
// as offline.
TEST_F(Kova_AdsManagerTest, UsesTheEngineItWasGivenUntilAReset) {
  EXPECT_EQ(Kova_AdsManager::Host(), &world.engine());
  Table({P::canShowBanner, P::useAdomobBanner});
  Network(NetworkReachability::ReachableViaCarrierDataNetwork);
  AddAdmob();
  // Only the registration is dropped; the component stays in the scene, so a later lookup has to
  // search the host engine's scenes to find it.
  AdmobAdsManager::ResetStatics();  // in the world's scene, but not registered
  ASSERT_FALSE(AdmobAdsManager::Instance());

  engine::Engine other;
  // The opposite of the world's setting, so the answer tells which engine was read.
  other.GetNetwork().SetOverride(NetworkReachability::NotReachable);
  Kova_AdsManager::UseEngine(&other);
  EXPECT_EQ(Kova_AdsManager::Host(), &other);
  EXPECT_FALSE(Kova_AdsManager::IsInternetAvailable());  // the world's engine is online
  other.GetNetwork().SetOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
  EXPECT_TRUE(Kova_AdsManager::IsInternetAvailable());
  size_t mark = Mark();
  Kova_AdsManager::HideBanner();  // the world's AdMob manager is not in the given engine
  EXPECT_THAT(LinesSince(mark), ElementsAre(L("NO Banner Ads to Hide Or Instance Found")));
  // The failed lookup in the other engine must not have registered the world's manager by
  // accident.
  EXPECT_FALSE(AdmobAdsManager::Instance());

  Kova_AdsManager::UseEngine(&world.engine());
  world.engine().GetNetwork().SetOverride(NetworkReachability::NotReachable);
  EXPECT_FALSE(Kova_AdsManager::IsInternetAvailable());
  mark = Mark();
  Kova_AdsManager::HideBanner();  // found in the world's scenes, and registered
  // AdMob's own hide may log something, so only the line that would mean "no manager found" is
  // ruled out.
  EXPECT_THAT(LinesSince(mark),
              ::testing::Not(::testing::Contains(L("NO Banner Ads to Hide Or Instance Found"))));
  // HideBanner's lookup registered the component it found, which undoes the earlier ResetStatics.
  ASSERT_TRUE(AdmobAdsManager::Instance());
  EXPECT_EQ(&AdmobAdsManager::Instance()->GetEngine(), &world.engine());

  // Put online first, so that the offline answer after the reset can only come from the forgotten
  // engine.
  Network(NetworkReachability::ReachableViaCarrierDataNetwork);
  ASSERT_TRUE(Kova_AdsManager::IsInternetAvailable());
  Kova_AdsManager::ResetStatics();
  EXPECT_EQ(Kova_AdsManager::Host(), nullptr);
  EXPECT_FALSE(Kova_AdsManager::IsInternetAvailable());
  Kova_AdsManager::UseEngine(&world.engine());
  GameStatics::ResetAll();  // the one reset of every static forgets it too
  EXPECT_EQ(Kova_AdsManager::Host(), nullptr);
  EXPECT_FALSE(Kova_AdsManager::IsInternetAvailable());
}

TEST_F(Kova_AdsManagerTest, LadderScriptCommandsRaiseAndAssert) {
  // Looks a script command up by name and runs it. An unknown name is reported and gives false,
  // because the && stops before the null pointer is used.
  auto run = [&](const std::string& name, const std::vector<std::string>& args,
                 std::string& error) {
    const qa::ScriptCommand* command = qa::CommandTable::Instance().Find(name);
    EXPECT_NE(command, nullptr) << name;
    return command && command->run(world.engine(), args, error);
  };
  std::string error;
  EXPECT_TRUE(run("expect-ladder", {"-1"}, error)) << error;
  EXPECT_TRUE(run("ladder", {"2"}, error)) << error;
  // The command succeeds even when it changes nothing: after 2, asking for 1 is accepted and the
  // ladder stays at 2, as the next line confirms.
  EXPECT_TRUE(run("ladder", {"1"}, error)) << error;  // never lowers
  EXPECT_TRUE(run("expect-ladder", {"2"}, error)) << error;
  EXPECT_FALSE(run("expect-ladder", {"3"}, error));
  EXPECT_EQ(error, "AdLoadPreference is 2, expected 3");
  // 5 lies above the top rung, 4, so it is refused with an error rather than cut down to 4.
  EXPECT_FALSE(run("ladder", {"5"}, error));
  EXPECT_EQ(error, "expected nothing or one value from -1 to 4");
  // Here the argument is required, whereas the message for "ladder" shows that it may also be
  // called with none.
  EXPECT_FALSE(run("expect-ladder", {}, error));
  EXPECT_EQ(error, "expected one value from -1 to 4");
  // Neither the refused commands nor the failed expectations moved the ladder.
  EXPECT_EQ(Kova_AdsManager::AdLoadPreference, 2);
}

}  // namespace
