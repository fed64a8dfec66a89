// The consent panel: opens by itself only while the gate is on and unanswered, its buttons
// answer and close it, the privacy link goes through the application's URL opener, and the
// settings screen's button opens it again.
#include <gtest/gtest.h>

#include <string>

#include "ads/AdsConfigManager.h"
#include "ads/AdsConsent.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/Settings.h"
#include "platform/engine/Ui.h"
#include "shell/ConsentPanel.h"
#include "shell/MainMenuManager.h"
#include "tests/support/TestWorld.h"

namespace {

// Plays launches and button clicks through a small scene and checks the panel's active flag, its
// state text, the stored answer and the opened addresses. The JSON binds each button to a method
// by name, so a click runs from the Button to ConsentPanel or MainMenuManager and on to the
// consent state. The component sits on Gate, which stays active, while its child Panel starts
// inactive; an open panel therefore means that code opened it. Settings and stored answers have to
// be planted before Launch, because the panel decides during start-up whether to ask.
constexpr const char* kScene = R"({"name": "Startup", "objects": [
  {"name": "Gate", "components": [{"type": "ConsentPanel", "panel": "/Gate/Panel",
                                   "stateText": "/Gate/Panel/State"}],
   "children": [{"name": "Panel", "active": false, "children": [
     {"name": "State", "components": [{"type": "Text"}]},
     {"name": "Accept", "components": [{"type": "Button", "onClick": [{"target": "/Gate", "method": "Accept"}]}]},
     {"name": "Reject", "components": [{"type": "Button", "onClick": [{"target": "/Gate", "method": "Reject"}]}]},
     {"name": "Privacy", "components": [{"type": "Button", "onClick": [{"target": "/Gate", "method": "OpenPrivacyPolicy"}]}]}]}]},
  {"name": "MainMenuManager", "components": [{"type": "MainMenuManager", "consentButton": "/ConsentButton"}]},
  {"name": "ConsentButton", "components": [{"type": "Button", "onClick": [{"target": "/MainMenuManager", "method": "AdConsent"}]}]}
]})";

class ConsentPanelTest : public ::testing::Test {
 protected:
  testsupport::TestWorld world;
  // These statics are not owned by the test's world, so an answer or panel from an earlier test
  // could otherwise carry over.
  void SetUp() override {
    AdsConfigManager::ResetStatics();
    AdsConsent::ResetStatics();
    ConsentPanel::Instance.Reset();
  }
  void TearDown() override {
    AdsConsent::ResetStatics();
    ConsentPanel::Instance.Reset();
  }
  // Settings go in before the scene loads so that they are in place when its components start. The
  // two frames let start-up finish before a test looks at the panel.
  void Launch(bool required) {
    world.engine().GetSettings().Set("ads.consent.required", required);
    world.engine().GetSettings().Set("game.privacyUrl", std::string("https://example.com/privacy"));
    std::string error;
    ASSERT_TRUE(world.Load(kScene, &error)) << error;
    world.Frames(2);
  }
  // Reads the panel's own flag, which works while it is closed because FindAny also finds inactive
  // objects.
  bool PanelOpen() { return world.FindAny("Panel")->ActiveSelf(); }
  void Click(const char* name) {
    ASSERT_TRUE(world.FindAny(name)->GetComponent<engine::Button>()->Click());
    world.Frames(1);
  }
  std::string State() { return world.FindAny("State")->GetComponent<engine::Text>()->text; }
};

TEST_F(ConsentPanelTest, GateOffNeverAsksAndHidesTheSettingsButton) {
  Launch(false);
  EXPECT_FALSE(PanelOpen());
  // The scene leaves this button active, so finding it off means that start-up hid it.
  EXPECT_FALSE(world.FindAny("ConsentButton")->ActiveSelf());
}

TEST_F(ConsentPanelTest, FirstLaunchAsksAndEachButtonAnswersAndCloses) {
  Launch(true);
  ASSERT_TRUE(PanelOpen());
  EXPECT_EQ(State(), "Personalised ads: not answered yet");
  EXPECT_TRUE(world.FindAny("ConsentButton")->ActiveSelf());
  Click("Privacy");
  ASSERT_EQ(world.engine().App().OpenedUrls().size(), 1u);
  // With no ads.consent.privacyUrl set, the address comes from game.privacyUrl, which Launch fills
  // in.
  EXPECT_EQ(world.engine().App().OpenedUrls()[0], "https://example.com/privacy");
  EXPECT_TRUE(PanelOpen());  // the link leaves the question open
  Click("Reject");
  EXPECT_FALSE(PanelOpen());
  EXPECT_EQ(AdsConsent::State(world.engine()), ConsentState::Denied);
  // The text is brought up to date even though the answer has just closed the panel around it.
  EXPECT_EQ(State(), "Personalised ads: not allowed");
  // The settings screen opens it again; the new answer replaces the old one.
  Click("ConsentButton");
  EXPECT_TRUE(PanelOpen());
  Click("Accept");
  EXPECT_FALSE(PanelOpen());
  // Allowed is stored as 1; the default -1 would mean that nothing was written.
  EXPECT_EQ(world.engine().GetPrefs().GetInt(AdsConsent::kPrefsKey, -1), 1);
  EXPECT_EQ(State(), "Personalised ads: allowed");
}

TEST_F(ConsentPanelTest, AnsweredBeforeTheLaunchDoesNotAsk) {
  // A stored 0 is a refusal and counts as an answer, unlike a missing key.
  world.engine().GetPrefs().SetInt(AdsConsent::kPrefsKey, 0);
  Launch(true);
  EXPECT_FALSE(PanelOpen());
  EXPECT_EQ(State(), "Personalised ads: not allowed");
}

TEST_F(ConsentPanelTest, APrivacyAddressThatIsNotHttpIsNotOpened) {
  // This setting takes precedence over the valid game.privacyUrl from Launch, and once its address
  // is refused there is no fallback to the other one.
  world.engine().GetSettings().Set("ads.consent.privacyUrl", std::string("file:///etc/passwd"));
  Launch(true);
  Click("Privacy");
  EXPECT_TRUE(world.engine().App().OpenedUrls().empty());
}

}  // namespace
