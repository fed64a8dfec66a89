// The consent gate before the ads: off by default (nothing asked, nothing passed on); on, no
// network starts until the player answers, the answer is kept in the prefs and passed to both
// networks, a later launch does not wait again, and a changed answer reaches the networks.
#include <gtest/gtest.h>

#include <string>

#include "ads/AdsConfigManager.h"
#include "ads/AdsConsent.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/Settings.h"
#include "platform/services/AdStage.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "platform/services/max/SimulatedMax.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/ads/AdmobTestFixture.h"
#include "tests/support/TestWorld.h"

namespace {

// Builds a one-scene world with simulated MAX and AdMob SDKs and checks when the consent gate lets
// them start and which answer each one receives. The scene text is generated with the gate on or
// off, SetUp puts the simulated SDKs into the engine's service registry, and Launch then loads the
// scene and runs its first half second. The tests step further frames and read call counts, prefs,
// banners and the log. AdMob follows MAX by about two seconds, so AdMob's state is read only after
// 180 more frames. A pref written before Launch stands for an earlier session's answer.
std::string Scene(bool consentRequired) {
  std::string rows = admobtest::SwitchRows();
  return R"({"name": "Startup", "objects": [)"
         R"({"name": "RC", "components": [{"type": "RemoteConfigManager", "remoteConfigVariables": [)" +
         rows +
         R"(]}]}, {"name": "Ads", "components": [{"type": "AdsConfigManager", "MaxSDKId": "key",
              "useBannerAd": true, "useInterstitialAd": true, "consentRequired": )" +
         (consentRequired ? "true" : "false") +
         R"(}, {"type": "AdmobAdsManager"}, {"type": "MaxMediationManager"}]}]})";
}

class AdsConsentTest : public ::testing::Test {
 protected:
  testsupport::TestWorld world;
  services::AdStage stage;
  // Declared before the two SDKs because members are initialised in declaration order and both
  // take it in their initialisers, along with the world's queue and the stage.
  services::ServiceSettings settings = [] {
    services::ServiceSettings s;
    s.scripted = true;
    return s;
  }();
  services::admob::SimulatedAdmob admob{world.engine().Queue(), stage, settings};
  services::max::SimulatedMax max{world.engine().Queue(), stage, settings};

  void SetUp() override {
    world.ResetStatics();
    auto& loc = world.engine().Services();
    loc.Set<services::AdStage>(&stage);
    loc.Set<services::admob::AdmobSdk>(&admob);
    loc.Set<services::max::MaxSdk>(&max);
  }
  void TearDown() override {
    // The registry holds raw pointers to this fixture's members, so it is emptied here while they
    // still exist.
    world.engine().Services().Clear();
    world.ResetStatics();
  }
  void Launch(bool consentRequired) {
    std::string error;
    // A failed ASSERT returns from Launch only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(world.Load(Scene(consentRequired), &error)) << error;
    world.Frames(30);  // 0.5 s
  }
  engine::Engine& E() { return world.engine(); }
  MaxMediationManager* Max() { return MaxMediationManager::Instance(&E()).Get(); }
  AdmobAdsManager* Admob() { return AdmobAdsManager::Instance(&E()).Get(); }
};

TEST_F(AdsConsentTest, OffByDefaultNothingIsAskedAndNothingPassedOn) {
  Launch(false);
  EXPECT_FALSE(AdsConsent::Required(E()));
  // With the gate off, a missing answer does not count as one still needed.
  EXPECT_FALSE(AdsConsent::NeedsAnswer(E()));
  EXPECT_EQ(max.InitializeCalls(), 1);
  EXPECT_TRUE(Max()->isMaxSdkInitialized);
  world.Frames(180);  // AdMob follows MAX after 2 s
  EXPECT_TRUE(Admob()->isAdmobInitialized);
  // An empty optional means no answer was passed on, which is different from a passed-on denial.
  EXPECT_FALSE(max.UserConsent().has_value());
  EXPECT_FALSE(admob.UserConsent().has_value());
  EXPECT_FALSE(world.Logged("Ads wait for the player's consent"));
}

TEST_F(AdsConsentTest, UnansweredNothingStartsThenTheAnswerStartsBothNetworks) {
  Launch(true);
  EXPECT_TRUE(AdsConsent::NeedsAnswer(E()));
  // With Launch that makes 330 frames, or 5.5 s, well past the 2 s after which AdMob would have
  // followed MAX.
  world.Frames(300);  // five seconds of an unanswered question: the game runs on, no ad starts
  EXPECT_EQ(max.InitializeCalls(), 0);
  EXPECT_FALSE(admob.IsInitialized());
  EXPECT_TRUE(admob.Loads().empty());
  EXPECT_TRUE(stage.Banners().empty());
  EXPECT_TRUE(world.Logged("Ads wait for the player's consent"));

  AdsConsent::Answer(E(), false);
  // The default of -1 tells a missing key from a stored denial, which is 0.
  EXPECT_EQ(E().GetPrefs().GetInt(AdsConsent::kPrefsKey, -1), 0);
  EXPECT_EQ(AdsConsent::State(E()), ConsentState::Denied);
  // No frame has run since the answer, so MAX must be started from within Answer itself.
  EXPECT_EQ(max.InitializeCalls(), 1);
  EXPECT_EQ(max.UserConsent(), false);
  world.Frames(180);
  EXPECT_TRUE(Admob()->isAdmobInitialized);
  EXPECT_EQ(admob.UserConsent(), false);
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(stage.Banners().empty());
  for (const auto& b : stage.Banners()) EXPECT_TRUE(b.nonPersonalized) << b.network;

  // Changed later: both networks hear it, nothing starts twice.
  AdsConsent::Answer(E(), true);
  EXPECT_EQ(max.UserConsent(), true);
  EXPECT_EQ(admob.UserConsent(), true);
  EXPECT_EQ(max.InitializeCalls(), 1);
}

TEST_F(AdsConsentTest, AStoredAnswerIsNotAskedAgainAndReachesTheNetworksAtStart) {
  E().GetPrefs().SetInt(AdsConsent::kPrefsKey, 1);  // answered in an earlier launch
  Launch(true);
  EXPECT_FALSE(AdsConsent::NeedsAnswer(E()));
  EXPECT_EQ(max.InitializeCalls(), 1);
  EXPECT_EQ(max.UserConsent(), true);
  world.Frames(180);
  EXPECT_EQ(admob.UserConsent(), true);
  EXPECT_FALSE(world.Logged("Ads wait for the player's consent"));
  // Reset removes the key instead of writing a value, so with the gate still on the question is
  // open again.
  AdsConsent::Reset(E());
  EXPECT_FALSE(E().GetPrefs().HasKey(AdsConsent::kPrefsKey));
  EXPECT_TRUE(AdsConsent::NeedsAnswer(E()));
}

TEST_F(AdsConsentTest, TheOperatorSettingTurnsTheGateOnAndIsChecked) {
  E().GetSettings().Set("ads.consent.required", true);
  E().GetSettings().Set("ads.consent.privacyUrl", std::string("https://example.com/p"));
  std::string error;
  EXPECT_TRUE(ValidateAdsSettings(E().GetSettings(), error)) << error;
  Launch(false);  // the setting wins over the scene's value
  EXPECT_TRUE(AdsConsent::NeedsAnswer(E()));
  EXPECT_EQ(max.InitializeCalls(), 0);
  EXPECT_EQ(AdsConsent::PrivacyPolicyUrl(E()), "https://example.com/p");
  // Text in place of a boolean is refused by type, and the message names the key at fault.
  E().GetSettings().Set("ads.consent.required", std::string("yes"));
  EXPECT_FALSE(ValidateAdsSettings(E().GetSettings(), error));
  EXPECT_EQ(error, "ads.consent.required: expected true or false");
}

}  // namespace
