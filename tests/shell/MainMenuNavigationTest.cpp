// The menu's screen stack and its plain navigation buttons.
#include <gtest/gtest.h>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "tests/shell/MenuFixture.h"

namespace shelltest {
namespace {

using Nav = ShellTest;
using Names = std::vector<std::string>;

// Start pushes the main screen through the same logged path as later screens, and leaves the
// others inactive.
TEST_F(Nav, AfterStartOnlyTheMainScreenIsShown) {
  LoadMenu();
  EXPECT_EQ(StackNames(), Names{"MainScreen"});
  EXPECT_TRUE(world.Logged("Pushed: MainScreen"));
  // The screen name and the object name differ: the screen "MainMenu" is the object MainScreen.
  // OpenScreen takes the first, while the stack helpers return the second.
  for (const auto& s : Menu().screens)
    EXPECT_EQ(s.screenObject->ActiveSelf(), s.screenName == "MainMenu") << s.screenName;
}

// The stack is a history, not a set. Setting is pushed twice because it is not on top the second
// time, and each Back removes one entry and shows the one below.
TEST_F(Nav, StackKeepsRepeatsAndBackWalksDownToTheBottom) {
  LoadMenu();
  MainMenuManager& m = Menu();
  m.OpenScreen("Setting");
  m.OpenScreen("GameExit");
  m.OpenScreen("Setting");
  EXPECT_EQ(StackNames(),
            (Names{"MainScreen", "SettingScreen", "GameExitScreen", "SettingScreen"}));
  EXPECT_EQ(world.Count("Pushed: SettingScreen"), 2);

  struct Step {
    std::string shown;
    std::string line;
  };
  for (const Step& s : {Step{"GameExitScreen", "Back To: GameExitScreen"},
                        Step{"SettingScreen", "Back To: SettingScreen"},
                        Step{"MainScreen", "Back To: MainScreen"}}) {
    // Cleared for each step, so exactly one line per Back is expected.
    world.ClearLog();
    m.Back();
    EXPECT_EQ(Top(), s.shown);
    EXPECT_EQ(world.Lines(), Names{s.line});
    EXPECT_TRUE(Active(s.shown));
  }
  // The bottom screen cannot be closed.
  world.ClearLog();
  // With one entry left Back does nothing at all: no pop, no hiding and no log line.
  m.Back();
  EXPECT_EQ(StackNames(), Names{"MainScreen"});
  EXPECT_TRUE(Active("MainScreen"));
  EXPECT_TRUE(world.Lines().empty());
}

// Only the top entry is compared. A screen further down the stack would be pushed again.
TEST_F(Nav, OpeningTheShownScreenAgainNeitherPushesNorLogs) {
  LoadMenu();
  Menu().OpenScreen("Setting");
  world.ClearLog();
  Menu().OpenScreen("Setting");
  EXPECT_EQ(StackNames(), (Names{"MainScreen", "SettingScreen"}));
  EXPECT_TRUE(world.Lines().empty());
}

TEST_F(Nav, UnknownScreenIsAnErrorAndChangesNothing) {
  LoadMenu();
  Menu().OpenScreen("Setting");
  world.ClearLog();
  Menu().OpenScreen("setting");  // names are case-sensitive
  EXPECT_EQ(world.Lines(), Names{"Screen not found: setting"});
  // The text alone would not tell an error from a plain message, so the level is checked too.
  EXPECT_EQ(engine::Console::Lines().back().level, engine::LogLevel::Error);
  EXPECT_EQ(StackNames(), (Names{"MainScreen", "SettingScreen"}));
  EXPECT_TRUE(Active("SettingScreen"));
}

TEST_F(Nav, ButtonsOpenTheirScreensAndNoQuitGoesBack) {
  struct Case {
    const char* button;
    const char* opened;
  };
  for (const Case& c : {Case{"Settings", "SettingScreen"}, Case{"Quit", "GameExitScreen"},
                        Case{"Exit", "ExitScreen"}}) {
    // A fresh menu for each case puts the main screen, which holds all three buttons, on top
    // again.
    LoadMenu();
    Click(c.button);
    EXPECT_EQ(Top(), c.opened) << c.button;
    Menu().Back();
  }
  LoadMenu();
  Click("Exit");
  // ExitNo and GameExitNo share one handler, which steps back from whichever of the two screens is
  // shown.
  Click("ExitNo");
  EXPECT_EQ(StackNames(), Names{"MainScreen"});
  Click("Quit");
  Click("GameExitNo");
  EXPECT_EQ(StackNames(), Names{"MainScreen"});
  EXPECT_TRUE(world.Logged("Back To: MainScreen"));
}

TEST_F(Nav, QuitAndLinks) {
  LoadMenu();
  Click("Exit");
  // Opening the exit screen must not quit by itself; only its Yes button requests it.
  EXPECT_FALSE(world.engine().App().QuitRequested());
  Click("ExitYes");
  EXPECT_TRUE(world.engine().App().QuitRequested());

  // Loading again brings back the main screen, where More and Privacy are.
  LoadMenu();
  Click("More");
  Click("Privacy");
  EXPECT_EQ(world.engine().App().OpenedUrls(),
            (Names{"https://example.com/store", "https://example.com/privacy"}));
}

TEST_F(Nav, ALinkThatIsNotAWebAddressIsReportedNotOpened) {
  LoadMenu();
  // Changed on the running manager, after its start, so the click has to check the value it finds
  // then.
  Menu().storePageUrl = "file:///etc/passwd";
  Menu().privacyPolicyUrl = "";
  world.ClearLog();
  Click("More");
  Click("Privacy");
  EXPECT_TRUE(world.engine().App().OpenedUrls().empty());
  // The message names the field and quotes the value, which keeps an empty address visible as "".
  EXPECT_EQ(world.Lines(), (Names{"storePageUrl is not an http(s) address: \"file:///etc/passwd\"",
                                  "privacyPolicyUrl is not an http(s) address: \"\""}));
}

TEST_F(Nav, TheOperatorsLinkSettingsReplaceTheScenesValuesUnlessEmpty) {
  struct Case {
    const char* label;
    std::string store, privacy;  // settings; "" keeps the scene's value
    Names opened;
    Names lines;
  };
  // The third case shows that a bad setting does not fall back to the scene's address: the store
  // link stays closed, only the privacy page opens, and the message names the setting's key
  // instead of the field.
  const Case cases[] = {
      {"both set",
       "https://example.org/s",
       "http://example.org/p",
       {"https://example.org/s", "http://example.org/p"},
       {}},
      {"empty keeps the scene's",
       "",
       "https://example.org/p",
       {"https://example.com/store", "https://example.org/p"},
       {}},
      {"a bad setting is reported by its key",
       "javascript:alert(1)",
       "",
       {"https://example.com/privacy"},
       {"game.storeUrl is not an http(s) address: \"javascript:alert(1)\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both are set before the menu loads. Setting "" also wipes the previous case's value, so
    // cases do not affect one another.
    world.engine().GetSettings().Set("game.storeUrl", c.store);
    world.engine().GetSettings().Set("game.privacyUrl", c.privacy);
    LoadMenu();
    world.ClearLog();
    const auto& urls = world.engine().App().OpenedUrls();
    // The list of opened addresses keeps growing from case to case. This marks where the current
    // case begins; in the second case it is 2.
    const size_t before = urls.size();
    Click("More");
    Click("Privacy");
    EXPECT_EQ(Names(urls.begin() + static_cast<long>(before), urls.end()), c.opened);
    EXPECT_EQ(world.Lines(), c.lines);
  }
}

TEST_F(Nav, ReturningToTheMenuStartsAgainFromTheMainScreen) {
  LoadMenu();
  Menu().OpenScreen("Setting");
  // A second load makes a new manager, so the Setting entry of the first one must not survive in
  // the stack.
  LoadMenu();
  EXPECT_EQ(StackNames(), Names{"MainScreen"});
}

}  // namespace
}  // namespace shelltest
