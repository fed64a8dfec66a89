// The shipped start-up and menu scenes: what they must contain, start-up into the menu, the
// menu autoplayer into "GamePlay", the saved choices on the next start, and the menu's
// session-script commands.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "qa/CommandTable.h"
#include "shell/LoadingScreen.h"
#include "shell/MenuAutoPlayer.h"
#include "shell/SoundToggle.h"
#include "tests/shell/MenuFixture.h"

namespace shelltest {
namespace {

// A file that cannot be opened is not reported here: the stream yields no characters and the
// result is an empty string.
std::string ReadSceneFile(const std::string& name) {
  std::ifstream in(testsupport::TestWorld::SourceDir() + "/data/scenes/" + name + ".json");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Scenes : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The real menu beside a one-object gameplay scene.
    WriteScene("MainMenu", ReadSceneFile("MainMenu"));
    WriteScene("Startup", ReadSceneFile("Startup"));
  }
  // Returns void because the gtest ASSERT macros need a function without a return value. The
  // loader's own message is streamed into the failure, so a broken scene file says why it did not
  // load.
  void LoadMenuFile() {
    std::string error;
    ASSERT_TRUE(world.engine().Scenes().LoadNow("MainMenu", &error)) << error;
    world.Frames(1);
  }
  // Runs the command as a session script would; "" when it passes, else its error.
  std::string Run(const std::string& name, const std::vector<std::string>& args) {
    // A name that is not registered comes back as text, so a comparison with "" fails with a
    // readable message instead of calling through a null pointer.
    const qa::ScriptCommand* c = qa::CommandTable::Instance().Find(name);
    if (!c) return "no command " + name;
    std::string error;
    return c->run(world.engine(), args, error) ? "" : error;
  }
  std::string Scene() { return world.engine().Scenes().ActiveSceneName(); }
};

// Loads the shipped menu and checks its wiring as data, without clicking anything: the screens,
// then each selection category, then the panel, link and toggle fields.
TEST_F(Scenes, MenuHasEveryScreenAndEachSelectionHasVisibleItemsAndAConfirm) {
  LoadMenuFile();
  MainMenuManager& m = Menu();
  std::set<std::string> names;
  for (const auto& s : m.screens) {
    EXPECT_TRUE(s.screenObject) << s.screenName;
    names.insert(s.screenName);
  }
  // The check runs one way: each listed name must be registered, while a screen added to the scene
  // and missing from this list does not fail the test.
  for (const char* n : {"MainMenu", "SelectAvatar", "ModeSelection", "EnvSelection", "SelectPlace",
                        "Selectchar", "SelectSkin", "SelectWeapon", "SelectVehicle", "SelectPet",
                        "Loading", "Setting", "GameExit", "Exitpanel"})
    EXPECT_TRUE(names.count(n)) << n;
  // A category holds pointers to members, so m.*c.buttons picks that category's list out of the
  // manager. A new entry in Categories() is covered here with no change to the loop.
  for (const auto& c : MainMenuManager::Categories()) {
    const auto& buttons = m.*c.buttons;
    const auto& marks = m.*c.highlights;
    // Three is also what the autoplayer test below relies on, since its expected choices run over
    // the indices 0, 1 and 2.
    EXPECT_GE(buttons.size(), 3u) << c.name;
    // Buttons and highlights are parallel lists, so their lengths must agree.
    EXPECT_EQ(buttons.size(), marks.size()) << c.name;
    // Sets drop duplicates, so a size equal to the button count proves that the labels, and
    // likewise the colours, are distinct. Three buttons with two equal labels would give 2 against
    // 3.
    std::set<std::string> labels, colours;
    for (const auto& b : buttons) {
      // Fatal, because the next lines dereference the button.
      ASSERT_TRUE(b) << c.name;
      labels.insert(b->label);
      colours.insert(std::to_string(b->color.r) + std::to_string(b->color.g) +
                     std::to_string(b->color.b));
    }
    EXPECT_EQ(labels.size(), buttons.size()) << c.name;
    EXPECT_EQ(colours.size(), buttons.size()) << c.name;
    for (const auto& h : marks) ASSERT_TRUE(h) << c.name;
    // The confirm button of the screen calls the category's confirm handler.
    engine::SceneObject* screen = nullptr;
    for (const auto& s : m.screens)
      if (s.screenName == c.screenName) screen = s.screenObject.Get();
    ASSERT_NE(screen, nullptr);
    std::vector<engine::Button*> all;
    screen->GetComponentsInChildren(all, true);
    // Counts persistent click calls that name the confirm handler, over all the buttons found;
    // each match adds 1. Exactly one is required: 0 means the choice cannot be confirmed from this
    // screen, and 2 means the handler is wired twice.
    int confirms = 0;
    for (auto* b : all)
      for (const auto& call : b->onClick.PersistentCalls())
        confirms += call.method == c.confirmHandler;
    EXPECT_EQ(confirms, 1) << c.name;
  }
  EXPECT_TRUE(m.loadingPanel && m.progressFill && m.progressText);
  EXPECT_TRUE(engine::Application::IsWebUrl(m.storePageUrl));
  EXPECT_TRUE(engine::Application::IsWebUrl(m.privacyPolicyUrl));
  std::vector<SoundToggle*> toggles;
  world.engine().FindAll(toggles, true);
  std::set<std::string> keys;
  for (auto* t : toggles) keys.insert(t->key);
  // Comparing whole sets fails on a missing key and on an unexpected one, but two toggles that
  // share a key would still pass.
  EXPECT_EQ(keys, (std::set<std::string>{"Music", "Sound"}));
}

// The clicks form one path through the menu, and each button belongs to the screen the earlier
// clicks opened, so their order matters.
TEST_F(Scenes, MenuButtonsWorkInTheShippedScene) {
  LoadMenuFile();
  Click("SettingsButton");
  EXPECT_EQ(Run("expect-screen", {"Setting"}), "");
  Click("SoundToggleButton");
  // The default of -1 tells a key that was never written from a stored 0. One press stores 0, so
  // the setting counted as on before it.
  EXPECT_EQ(world.engine().GetPrefs().GetInt("Sound", -1), 0);
  EXPECT_EQ(world.Find("SoundToggleButton")->GetComponent<engine::Text>()->text, "Sound: Off");
  Click("SettingBackButton");
  Click("QuitMenuButton");
  Click("GameExitQuitButton");
  EXPECT_EQ(Run("expect-screen", {"Exitpanel"}), "");
  Click("ExitNoButton");
  EXPECT_EQ(Run("expect-screen", {"GameExit"}), "");
  Click("GameExitMoreGamesButton");
  // Comparing the whole list also proves that the store page was opened once and that no earlier
  // click opened a link.
  EXPECT_EQ(world.engine().App().OpenedUrls(),
            std::vector<std::string>{"https://example.com/needlehunt/store"});
}

TEST_F(Scenes, StartupLoadsTheMenuBehindItsBarAndKeepsTheSoundManager) {
  std::string error;
  ASSERT_TRUE(world.engine().Scenes().LoadNow("Startup", &error)) << error;
  world.Frames(1);
  EXPECT_TRUE(SoundManager::Instance);
  EXPECT_EQ(world.engine().FindFirst<LoadingScreen>()->sceneToLoad, "MainMenu");
  // The two waits bracket the scene change: still on the start-up scene after about 3.4 seconds,
  // in the menu by about 3.7. A change to the loading time has to move both numbers.
  world.Seconds(3.4);
  EXPECT_EQ(Scene(), "Startup");
  world.Seconds(0.3);
  EXPECT_EQ(Scene(), "MainMenu");
  // Checked again after the scene change, because the manager was created by the start-up scene
  // and has to outlive it.
  EXPECT_TRUE(SoundManager::Instance);
  EXPECT_TRUE(SoundManager::Instance->musicSource->IsPlaying());
  EXPECT_EQ(SoundManager::Instance->musicSource->clip, "music");
  world.Frames(1);
  EXPECT_EQ(Run("expect-screen", {"MainMenu"}), "");
}

TEST_F(Scenes, AutoplayerGoesThroughTheMenuAndTheNextStartShowsItsChoices) {
  LoadMenuFile();
  ASSERT_NE(MenuAutoPlayer::AttachTo(world.engine()), nullptr);
  // A second attach hands back the autoplayer already present instead of adding another.
  EXPECT_EQ(MenuAutoPlayer::AttachTo(world.engine()), world.engine().FindFirst<MenuAutoPlayer>());
  // Gives up after 3600 frames, so an autoplayer that gets stuck ends in the failed assertion
  // below and not in an endless loop.
  for (int i = 0; i < 60 * 60 && Scene() != "GamePlay"; ++i) world.Frames(1);
  ASSERT_EQ(Scene(), "GamePlay");
  // One load is the menu loaded by the test, the other is the autoplayer's move into "GamePlay"; a
  // detour through a further scene would raise the count.
  EXPECT_EQ(world.engine().Scenes().ScenesLoaded(), 2u);
  EXPECT_EQ(MenuAutoPlayer::AttachTo(world.engine()), nullptr);  // no menu: nothing attached

  // Loading the menu again stands for the next start: the new menu has only the saved keys to take
  // its choices from.
  LoadMenuFile();
  const auto& cats = MainMenuManager::Categories();
  for (size_t i = 0; i < cats.size(); ++i) {
    // The autoplayer is expected to pick a different item from one category to the next:
    // categories 0, 1, 2 and 3 give items 1, 2, 0 and 1.
    std::string expected = std::to_string((i + 1) % 3);
    EXPECT_EQ(world.engine().GetPrefs().GetInt(cats[i].prefsKey, -1),
              static_cast<int>((i + 1) % 3));
    // The key above proves the choice was stored; this proves the reloaded menu also shows it.
    EXPECT_EQ(Run("expect-selection", {cats[i].name, expected}), "") << cats[i].name;
  }
}

TEST_F(Scenes, ScriptCommandsReportWhatIsWrong) {
  // Has to come before LoadMenuFile, while there is no menu for the command to find.
  EXPECT_EQ(Run("expect-screen", {"MainMenu"}), "no main menu is loaded");
  LoadMenuFile();
  struct Case {
    const char* command;
    std::vector<std::string> args;
    std::string error;
  };
  // The cases share one menu on which nothing has been chosen yet, which is why "none" passes and
  // index 1 fails. Screens are asked for by registered name, such as "Setting", while the message
  // gives object names, such as "SettingScreen". A category answers to "mode" and to
  // "SELECTED_MODE" alike.
  for (const Case& c : std::vector<Case>{
           {"expect-screen",
            {"Setting"},
            "the shown screen is \"MainMenuScreen\", not \"SettingScreen\""},
           {"expect-screen", {"Nowhere"}, "no screen is registered as \"Nowhere\""},
           {"expect-screen", {}, "expected one screen name"},
           {"expect-selection", {"mode", "1"}, "mode: chosen item is none, expected 1"},
           {"expect-selection", {"SELECTED_MODE", "none"}, ""},
           {"expect-selection", {"hat", "1"}, "unknown selection category \"hat\""},
           {"expect-selection", {"mode", "x1"}, "expected an item index or none, got \"x1\""},
           {"expect-selection", {"mode"}, "expected a category and an item index (or none)"},
       })
    EXPECT_EQ(Run(c.command, c.args), c.error) << c.command;
  Menu().SelectMode(2);
  EXPECT_EQ(Run("expect-selection", {"mode", "2"}), "");
  // Turns on a stray highlight while the chosen item stays 2. The command must then fail, so it
  // compares the highlights as well as the stored index.
  world.FindAny("ModeHighlight0")->SetActive(true);
  EXPECT_EQ(Run("expect-selection", {"mode", "2"}), "mode: highlight 0 is on");
}

}  // namespace
}  // namespace shelltest
