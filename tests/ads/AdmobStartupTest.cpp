// AdmobAdsManager start-up: registration and Instance, unit ids per mode, initialisation and
// the order of its completion handler.
#include "tests/ads/AdmobTestFixture.h"

namespace admobtest {
namespace {

using services::admob::kTestAppOpenId;
using services::admob::kTestBannerId;
using services::admob::kTestInterstitialId;
using services::admob::kTestRewardedInterstitialId;

TEST_F(AdmobTest, TestModeChoosesThePublishedTestIdsAndLeavesResumeEmpty) {
  Start(Scene(), [](AdmobAdsManager& m) {
    m.admobBannerId = "live-banner";
    m.admobAppOpenId2 = "live-resume";
  });
  AdmobAdsManager& m = *Admob();
  struct Case {
    const char* name;
    const std::optional<std::string>& id;
    const char* expected;
  };
  for (const Case& c :
       {Case{"banner", m.bannerId, kTestBannerId}, Case{"adaptive", m.adaptiveId, kTestBannerId},
        Case{"interstitial", m.admobInterstitialId, kTestInterstitialId},
        Case{"rewardedInterstitial", m.rewardedInterstitialId, kTestRewardedInterstitialId},
        Case{"appOpenStart", m.openAppAdsId1, kTestAppOpenId}}) {
    ASSERT_TRUE(c.id) << c.name;
    EXPECT_EQ(*c.id, c.expected) << c.name;
  }
  EXPECT_FALSE(m.openAppAdsId2);
}

TEST_F(AdmobTest, LiveModeCopiesTheConfiguredIdsUnsetOnesStayUnset) {
  Start(Scene(R"("AdsType": "LiveAds", "useBannerAd": true)"), [](AdmobAdsManager& m) {
    m.admobInterstitialId_Two_Gb = "live-inter";
    m.admobAppOpenId1 = "live-start";
    m.admobAppOpenId2 = "";
  });
  AdmobAdsManager& m = *Admob();
  EXPECT_EQ(m.admobInterstitialId, "live-inter");
  EXPECT_EQ(m.openAppAdsId1, "live-start");
  EXPECT_EQ(m.openAppAdsId2, "");
  EXPECT_FALSE(m.bannerId);
  EXPECT_FALSE(m.rewardedInterstitialId);

  // A banner request with the live banner id unset logs and loads nothing.
  Initialise();
  world.ClearLog();
  m.RequestAndShowAdmobBanner();
  world.Frames(2);
  EXPECT_TRUE(world.Logged("Admob_banner_Id_Not_Found"));
  EXPECT_EQ(CountLoads(AdFormat::Banner), 0u);
}

TEST_F(AdmobTest, DuplicateManagerRemovesOnlyItsComponent) {
  Start(Scene("", "", R"({"name": "Second", "components": [{"type": "AdmobAdsManager"}]})"));
  world.Frames(1);
  engine::SceneObject* second = world.Find("Second");
  ASSERT_NE(second, nullptr);  // the object stays
  EXPECT_EQ(second->GetComponent<AdmobAdsManager>(), nullptr);
  EXPECT_EQ(&Admob()->Object(), world.Find("Ads"));
}

TEST_F(AdmobTest, InstanceSearchesTheSceneWhenNoneIsRegisteredAndKeepsItsObject) {
  std::string json =
      R"({"name": "S", "objects": [{"name": "Holder", "components": [{"type": "AdmobAdsManager"}]}]})";
  ASSERT_TRUE(world.Load(json));
  AdmobAdsManager::ResetStatics();            // as if no creation hook had registered it
  EXPECT_FALSE(AdmobAdsManager::Instance());  // without an engine to search there is none
  auto found = AdmobAdsManager::Instance(&world.engine());
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->Object().IsPersistent());
  EXPECT_EQ(AdmobAdsManager::Instance().Get(), found.Get());
}

TEST_F(AdmobTest, InitialisationIsSkippedSilentlyOfflineOrWithHideAllAds) {
  struct Case {
    const char* name;
    bool online;
    bool hideAllAds;
  };
  for (const Case& c : {Case{"offline", false, false}, Case{"HideAllAds", true, true}}) {
    SCOPED_TRACE(c.name);
    world.ResetStatics();
    Start();
    c.online ? Online() : Offline();
    SetSwitch(P::HideAllAds, c.hideAllAds);
    world.ClearLog();
    Admob()->InitializeAdmobAdsSdk();
    world.Frames(3);
    EXPECT_EQ(world.Lines(), std::vector<std::string>{"InitializeAdmobAdsSdk"});
    EXPECT_FALSE(Admob()->isAdmobInitialized);
    EXPECT_FALSE(sdk.IsInitialized());
  }
  // Asked again once the conditions hold, it initialises.
  Online();
  SetSwitch(P::HideAllAds, false);
  Initialise();
  world.ClearLog();
  Admob()->InitializeAdmobAdsSdk();
  EXPECT_EQ(world.Lines(),
            (std::vector<std::string>{"InitializeAdmobAdsSdk", "Admob_AlReady_Initializes"}));
}

TEST_F(AdmobTest, RequestsBeforeInitialisationOrOfflineAreSilent) {
  Start(Scene(R"("useBannerAd": true, "useAdaptiveAd": true, "useRewardedInterstitialAd": true)"),
        [](AdmobAdsManager& m) { m.admobAdaptiveId = "x"; });
  Kova_AdsManager::AdLoadPreference = 4;
  auto requestAll = [&] {
    Admob()->RequestAndShowAdmobBanner();
    Admob()->RequestAndShowAdaptiveBanner();
    Admob()->RequestAdmobRewardedInterstitial();
    world.Frames(2);
  };
  world.ClearLog();
  requestAll();  // not initialised
  EXPECT_TRUE(world.Lines().empty());
  Initialise();
  world.Frames(1);
  Offline();
  world.ClearLog();
  size_t loadsBefore = sdk.Loads().size();
  Admob()->HideAdmobBanner();  // make the banner requestable again
  requestAll();
  Admob()->LoadAppOpenAd(AppOpenType::Start);  // app-open loads only test the network
  world.Frames(2);
  EXPECT_TRUE(world.Lines().empty());
  EXPECT_EQ(sdk.Loads().size(), loadsBefore);
}

// The manager on its persistent object, from initialisation complete onward.
TEST_F(AdmobTest, InitialisationCompleteRunsTheStartUpSequenceInOrder) {
  Start();
  Admob()->InitializeAdmobAdsSdk();
  world.Frames(1);  // completion delivered
  world.Frames(1);  // first loads delivered
  std::vector<std::string> expected = {
      "InitializeAdmobAdsSdk",
      "Admob_Initialized",
      // the facade's start of requests: the Start app-open attempt, then the first banner
      " AppOpen Ads Or Instance Found",
      " AppOpen Ads Or Instance Found",
      "Trying to show AppOpen : Start",
      "Start AppOpen Not Ready",
      "Loading AppOpen : Start",
      "admob after returnIdle",
      // the handler's own loads: the interstitial, Start (already loading: silent), Resume
      // (no test id: silent)
      "Loading Interstitial",
  };
  std::vector<std::string> lines = world.Lines();
  int at = -1;
  for (const std::string& text : expected) {
    int next = IndexOf(text, at + 1);
    ASSERT_GT(next, at) << "missing or out of order: \"" << text << "\"";
    at = next;
  }
  EXPECT_EQ(world.Count("Loading AppOpen : Start"), 1);
  EXPECT_EQ(world.CountContaining("Loading AppOpen : Resume"), 0);
  EXPECT_EQ(LoadsOf(AdFormat::Banner), std::vector<std::string>{kTestBannerId});
  EXPECT_EQ(LoadsOf(AdFormat::Interstitial), std::vector<std::string>{kTestInterstitialId});
  EXPECT_EQ(LoadsOf(AdFormat::AppOpen), std::vector<std::string>{kTestAppOpenId});
  EXPECT_TRUE(Admob()->appOpenFlagAdmob);
  EXPECT_TRUE(world.Logged("admob banner loaded_count_0"));
  EXPECT_TRUE(world.Logged("Interstitial Loaded"));
  EXPECT_TRUE(world.Logged("AppOpen Loaded : Start"));
  EXPECT_FALSE(stage.FullScreen());

  // 4 s after the completion the Start slot is shown.
  world.Seconds(3.8);
  EXPECT_FALSE(stage.FullScreen());
  world.Seconds(0.3);
  EXPECT_TRUE(AdmobFullScreenUp(AdFormat::AppOpen));
  EXPECT_EQ(world.Count("Trying to show AppOpen : Start"), 2);
  world.Frames(1);
  EXPECT_TRUE(world.Logged("AppOpen Opened : Start"));
}

// Only the completion handler marks the SDK initialised, so a second request made while the
// first initialisation is under way starts another one and the handler runs once for each; the
// load flags keep its loads single.
TEST_F(AdmobTest, SecondRequestDuringInitialisationRunsTheCompletionHandlerTwice) {
  Start();
  SetSwitch(P::useAdmobAppOpen, false);
  Admob()->InitializeAdmobAdsSdk();
  Admob()->InitializeAdmobAdsSdk();
  EXPECT_EQ(world.Count("Admob_AlReady_Initializes"), 0);
  world.Frames(1);
  EXPECT_EQ(world.Count("Admob_Initialized"), 2);
  EXPECT_EQ(world.Count("admob after returnIdle"), 1);  // the second request finds it loading
  world.Frames(2);
  EXPECT_EQ(CountLoads(AdFormat::Banner), 1u);
  EXPECT_EQ(CountLoads(AdFormat::Interstitial), 1u);
  EXPECT_EQ(CountLoads(AdFormat::AppOpen), 1u);
  world.ClearLog();
  Admob()->InitializeAdmobAdsSdk();
  world.Frames(1);
  EXPECT_EQ(world.Lines(),
            (std::vector<std::string>{"InitializeAdmobAdsSdk", "Admob_AlReady_Initializes"}));
}

// HideAllAds switched on while the initialisation is under way: the completion handler still
// runs, but the facade starts nothing and no Start app-open is shown 4 s later.
TEST_F(AdmobTest, HideAllAdsAtCompletionSkipsTheLaterStartAppOpen) {
  Start();
  Admob()->InitializeAdmobAdsSdk();
  SetSwitch(P::HideAllAds, true);
  world.Frames(1);
  ASSERT_TRUE(Admob()->isAdmobInitialized);
  world.Seconds(5);
  EXPECT_EQ(world.Count("Trying to show AppOpen : Start"), 0);
  EXPECT_EQ(CountLoads(AdFormat::Banner), 0u);
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_TRUE(world.Logged("AppOpen Loaded : Start"));  // its own loads still run
}

TEST_F(AdmobTest, WithoutTheAppOpenSwitchNoStartAppOpenIsShownLater) {
  Start();
  SetSwitch(P::useAdmobAppOpen, false);
  Initialise();
  world.Seconds(5);
  EXPECT_EQ(world.Count("Trying to show AppOpen : Start"), 0);
  EXPECT_FALSE(stage.FullScreen());
  EXPECT_TRUE(world.Logged("AppOpen Loaded : Start"));  // still loaded
}

}  // namespace
}  // namespace admobtest
