// The HUD: finding and hiding its buttons, its Instance, the scene-loaded refresh, and the
// pause, resume, home and restart buttons (pause and home ask for a gameplay interstitial,
// which the ads facade reports on the console when no network manager is there to show one).
#include <filesystem>
#include <fstream>

#include "platform/engine/Network.h"
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;
using gpfix::Level;
using Names = std::vector<std::string>;

// Tests on this fixture load a scene from inline JSON, step frames by hand, then compare the HUD's
// fields, what is shown and the console lines. The button tests further down have their own
// fixture, because home and restart load scenes from files by name.
class UIManagerTest : public GameplayTest {};

// The button tests count this console line to learn how many interstitials were requested, so it
// has to match the wording the ads facade logs.
const char* kAdRequested =
    "Ads Instance Not Found! Interstitial Not Available max so call admob interstitial";

TEST_F(UIManagerTest, RefreshFindsUnsetButtonsByNameHidesThemAndShowsTheInstructions) {
  Level level;
  // The pick button is left unset, while the throw button is bound to MyThrow even though an
  // object called ThrowButton also exists, so a lookup that ignored the binding would pick the
  // wrong one. Help starts inactive, so seeing it shown later proves the refresh turned it on.
  ASSERT_TRUE(level.Load(R"({"name": "U", "objects": [
      {"name": "HUD", "components": [{"type": "UIManager", "throwbutton": "/MyThrow",
                                      "instructionpanel": "/Help"}]},
      {"name": "PickButton", "components": [{"type": "Button"}]},
      {"name": "ThrowButton", "components": [{"type": "Button"}]},
      {"name": "MyThrow", "components": [{"type": "Button"}]},
      {"name": "Help", "active": false}]})"));
  auto* hud = level.Comp<UIManager>("HUD");
  EXPECT_EQ(UIManager::Instance.Get(), hud);
  level.Frames(1);
  EXPECT_EQ(hud->pickbutton.Get(), level.Comp<engine::Button>("PickButton"));
  EXPECT_EQ(hud->throwbutton.Get(), level.Comp<engine::Button>("MyThrow"));
  EXPECT_FALSE(level.Shown("PickButton"));
  EXPECT_FALSE(level.Shown("MyThrow"));
  EXPECT_TRUE(level.Shown("ThrowButton"));  // set in the scene: the name is not looked up
  EXPECT_TRUE(level.Shown("Help"));
  EXPECT_EQ(level.world.Lines(), Names{"UIManager Refreshed"});
}

TEST_F(UIManagerTest, MissingButtonsAndPanelAreSkipped) {
  Level level;
  ASSERT_TRUE(level.Load(R"({"name": "U", "objects": [{"name": "HUD",
      "components": [{"type": "UIManager"}]}]})"));
  // Two frames and a comparison of the whole log show that the refresh runs once rather than on
  // each frame, and that a missing button or panel adds no line of its own.
  level.Frames(2);
  auto* hud = level.Comp<UIManager>("HUD");
  EXPECT_FALSE(hud->pickbutton);
  EXPECT_FALSE(hud->throwbutton);
  EXPECT_EQ(level.world.Lines(), Names{"UIManager Refreshed"});
}

TEST_F(UIManagerTest, InstanceIsTheLatestHudAndReadsAbsentOnceDestroyed) {
  Level level;
  ASSERT_TRUE(level.Load(R"({"name": "U", "objects": [
      {"name": "First", "components": [{"type": "UIManager"}]},
      {"name": "Second", "components": [{"type": "UIManager"}]}]})"));
  // Both HUDs are alive at this point, and the one listed later in the scene holds Instance.
  EXPECT_EQ(UIManager::Instance.Get(), level.Comp<UIManager>("Second"));
  level.world.engine().Destroy(level.Obj("Second"));
  level.Frames(1);
  // First is still in the scene, but Instance does not fall back to it: once its HUD is gone it
  // tests false.
  EXPECT_FALSE(UIManager::Instance);
}

TEST_F(UIManagerTest, APersistentHudRefreshesOnEverySceneLoadUntilDestroyed) {
  Level level;
  auto& scenes = level.world.engine().Scenes();
  // Taken before the HUD exists, so the later checks compare differences and do not depend on who
  // else has subscribed.
  size_t before = scenes.SubscriberCount();
  ASSERT_TRUE(level.Load(R"({"name": "U", "objects": [{"name": "HUD", "persistent": true,
      "components": [{"type": "UIManager"}]}]})"));
  level.Frames(1);
  EXPECT_EQ(scenes.SubscriberCount(), before + 1);
  ASSERT_TRUE(level.Load(R"({"name": "Next", "objects": [{"name": "PickButton",
      "components": [{"type": "Button"}]}]})"));
  // One refresh came from the first scene and one from this load. The HUD lives through the scene
  // change because it is marked persistent.
  EXPECT_EQ(level.world.Count("UIManager Refreshed"), 2);
  EXPECT_FALSE(level.Shown("PickButton"));  // found by the refresh and hidden
  level.world.engine().Destroy(level.Obj("HUD"));
  level.Frames(1);
  // Destroying the HUD must also end its subscription. The count stays at 2 after the third load
  // because no refresh runs for a HUD that is gone.
  EXPECT_EQ(scenes.SubscriberCount(), before);
  ASSERT_TRUE(level.Load(R"({"name": "Last", "objects": []})"));
  EXPECT_EQ(level.world.Count("UIManager Refreshed"), 2);
}

// Scene files for the pause, home and restart buttons, in a scene folder of the test's own.
class HudButtonsTest : public GameplayTest {
 protected:
  // The scene is later loaded by this name without the extension. The temporary stream closes at
  // the end of the statement, so the file is complete before a load reads it.
  void Write(const std::string& name, const std::string& json) {
    std::ofstream(folder / (name + ".json")) << json;
  }
  // A level with the remote switches that make an interstitial request visible, the HUD and
  // its four buttons bound to the handlers; `panel` adds the pause panel.
  static std::string LevelScene(const std::string& name, bool panel) {
    // The PausePanel object is present in both variants; without `panel` only the HUD's reference
    // to it is left out. Stack holds exactly one PropItem, which is the total the restart test
    // expects in the log.
    return R"({"name": ")" + name + R"(", "objects": [
      {"name": "RC", "components": [{"type": "RemoteConfigManager", "remoteConfigVariables": [
        {"placeholderName": "useGameplayInterstitial", "boolValue": true},
        {"placeholderName": "canShowInterstitial", "boolValue": true}]}]},
      {"name": "HUD", "components": [{"type": "UIManager")" +
           (panel ? R"(, "pausePanel": "/HUD/PausePanel")" : "") + R"(}], "children": [
        {"name": "PausePanel", "active": false},
        {"name": "PauseButton", "components": [{"type": "Button", "onClick": [{"target": "/HUD", "method": "PauseBtn"}]}]},
        {"name": "ResumeButton", "components": [{"type": "Button", "onClick": [{"target": "/HUD", "method": "Resume"}]}]},
        {"name": "HomeButton", "components": [{"type": "Button", "onClick": [{"target": "/HUD", "method": "Home"}]}]},
        {"name": "RestartButton", "components": [{"type": "Button", "onClick": [{"target": "/HUD", "method": "Restart"}]}]}]},
      {"name": "Stack", "components": [{"type": "HaystackManager"}],
       "children": [{"name": "P", "components": [{"type": "PropItem"}]}]}]})";
  }
  void SetUp() override {
    level.world.ResetStatics();  // the level is made before SetUp
    folder = level.world.DataDir() / "scenes";
    std::filesystem::create_directories(folder);
    // The folder has to be set before the first Open, since Open, home and restart all find their
    // scenes by name in it.
    level.world.engine().Scenes().SetSceneFolder(folder.string());
    // Fixes the reachability, so the outcome does not hang on the connection of the machine
    // running the tests.
    level.world.engine().GetNetwork().SetOverride(
        engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    Write("Level", LevelScene("Level", true));
    Write("Bare", LevelScene("Bare", false));
    Write("MainMenu", R"({"name": "MainMenu", "objects": [{"name": "Menu"}]})");
  }
  // Loads a scene, runs its first frame and then clears the log, so a test counts only what its
  // own clicks cause and not the lines from starting the scene. The result is returned because a
  // fatal assertion cannot be used in a function that returns a value; callers wrap the call in
  // ASSERT_TRUE.
  bool Open(const std::string& scene) {
    std::string error;
    bool ok = level.world.engine().Scenes().LoadNow(scene, &error);
    EXPECT_TRUE(ok) << error;
    level.Frames(1);
    level.world.ClearLog();
    return ok;
  }
  void Click(const char* button) {
    EXPECT_TRUE(level.Comp<engine::Button>(button)->Click()) << button;
  }
  std::string Active() { return level.world.engine().Scenes().ActiveSceneName(); }

  Level level;
  std::filesystem::path folder;
};

TEST_F(HudButtonsTest, PauseRequestsAnInterstitialEveryTimeThenShowsThePanel) {
  ASSERT_TRUE(Open("Level"));
  Click("PauseButton");
  EXPECT_EQ(level.world.Count(kAdRequested), 1);
  EXPECT_TRUE(level.Shown("PausePanel"));
  Click("PauseButton");  // already shown: asks again
  EXPECT_EQ(level.world.Count(kAdRequested), 2);
  level.Frames(3);
  EXPECT_EQ(level.world.engine().TimeScale(), 1);  // the scene keeps running behind it
  Click("ResumeButton");
  EXPECT_FALSE(level.Shown("PausePanel"));
  // Still the two requests from the pause clicks: resuming hides the panel without asking for an
  // ad.
  EXPECT_EQ(level.world.Count(kAdRequested), 2);
}

TEST_F(HudButtonsTest, PauseAndResumeWithoutAPanelDoNothing) {
  ASSERT_TRUE(Open("Bare"));
  Click("PauseButton");
  Click("ResumeButton");
  level.Frames(1);
  // An empty log means that pausing without a panel does not even request an interstitial.
  EXPECT_EQ(level.world.Lines(), Names{});
  EXPECT_FALSE(level.Shown("PausePanel"));
  EXPECT_EQ(Active(), "Bare");
}

TEST_F(HudButtonsTest, HomeRequestsAnInterstitialAndLoadsTheMenu) {
  struct Case {
    const char* scene;  // "Bare" has no pause panel
    bool pausedFirst;   // home pressed while the pause panel is shown
  };
  // All cases run on the same level, so each Open also replaces the MainMenu scene left by the
  // case before.
  for (Case c : {Case{"Level", false}, Case{"Level", true}, Case{"Bare", false}}) {
    const char* scene = c.scene;
    SCOPED_TRACE(std::string(scene) + (c.pausedFirst ? " paused" : ""));
    ASSERT_TRUE(Open(scene));
    if (c.pausedFirst) {
      Click("PauseButton");
      ASSERT_TRUE(level.Shown("PausePanel"));
      // The pause click has already logged a request; clearing it leaves the count below to the
      // home click alone, so 1 is expected in all three cases.
      level.world.ClearLog();
    }
    Click("HomeButton");
    EXPECT_EQ(level.world.Count(kAdRequested), 1);
    // The click only asks for the load, so the old scene is still active until the next frame has
    // run.
    EXPECT_EQ(Active(), scene);  // at the end of the frame
    level.Frames(1);
    EXPECT_EQ(Active(), "MainMenu");
    EXPECT_NE(level.world.Find("Menu"), nullptr);
    EXPECT_EQ(level.world.Find("HUD"), nullptr);
  }
}

TEST_F(HudButtonsTest, RestartReloadsTheActiveSceneWithoutAnAd) {
  for (const char* scene : {"Level", "Bare"}) {
    SCOPED_TRACE(scene);
    ASSERT_TRUE(Open(scene));
    UIManager* before = UIManager::Instance.Get();
    Click("RestartButton");
    // The reload needs frames to take effect. Open cleared the log beforehand, so the lines
    // checked below can only come from the reloaded scene.
    level.Frames(2);
    EXPECT_EQ(level.world.Count(kAdRequested), 0);
    EXPECT_EQ(Active(), scene);
    ASSERT_TRUE(UIManager::Instance);
    EXPECT_NE(UIManager::Instance.Get(), before);
    EXPECT_TRUE(level.world.Logged("Haystack mein total props: 1"));  // counted afresh
    EXPECT_TRUE(level.world.Logged("UIManager Refreshed"));
  }
}

}  // namespace
