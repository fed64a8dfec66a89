// Small menu scenes for the shell tests, built from a few options, and the shared test set-up:
// static managers reset, a scene folder of the test's own (with a one-object "GamePlay"), and
// clicks delivered through the input queue like a player's.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Ui.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "shell/MainMenuManager.h"
#include "shell/SoundManager.h"
#include "tests/support/TestWorld.h"

namespace shelltest {

// The selection screens in flow order: category prefix, screen name, confirm handler.
struct ScreenSpec {
  const char* prefix;  // object names: <prefix>Screen, <prefix>Item<i>, <prefix>Mark<i>, <prefix>Ok
  const char* screenName;
  // This and the next member are the manager's JSON field names. They follow no strict pattern:
  // the avatar highlights are simply "highlights".
  const char* buttonsField;
  const char* highlightsField;
  // Bound to the Ok button without an argument. For Avatar and Char the same name also exists with
  // an index argument, which selects an item instead of confirming.
  const char* confirm;
};
// The order is part of the contract: tests expect confirming entry i to lead to entry i + 1. The
// list is built on first use and lives until the program ends, so the reference can be kept.
inline const std::vector<ScreenSpec>& SelectionScreens() {
  static const std::vector<ScreenSpec> k = {
      {"Avatar", "SelectAvatar", "avatarButtons", "highlights", "SelectAvatar"},
      {"Mode", "ModeSelection", "modeButtons", "modeHighlights", "Selectmode"},
      {"Env", "EnvSelection", "envButtons", "envHighlights", "EnvSelection"},
      {"Place", "SelectPlace", "placeButtons", "placeHighlights", "SelectPLace"},
      {"Char", "Selectchar", "charButtons", "charHighlights", "Selectchar"},
      {"Skin", "SelectSkin", "skinButtons", "skinHighlights", "SelectSkinBtn"},
      {"Weapon", "SelectWeapon", "weaponButtons", "weaponHighlights", "SelectWeaponBtn"},
      {"Vehicle", "SelectVehicle", "vehicleButtons", "vehicleHighlights", "SelectVehicleBtn"},
      {"Pet", "SelectPet", "petButtons", "petHighlights", "SelectPetBtn"},
  };
  return k;
}

struct MenuOptions {
  int items = 3;                 // items per selection screen
  // When false, the whole config object is left out and menuInterstitial has no effect.
  bool remoteConfig = true;      // a RemoteConfigManager with useMenuInterstitial on
  bool menuInterstitial = true;  // the placement switch's value
  bool loadingPanel = true;      // loading panel with bar and text
};

// Builds one button object as JSON. Without a method the click list is empty, as for the item
// buttons, which the manager wires up itself. Names go in unescaped, so they must not contain
// quotes or backslashes.
inline std::string Button(const std::string& name, const std::string& method = "") {
  std::string calls =
      method.empty() ? "[]" : "[{\"target\": \"/Menu\", \"method\": \"" + method + "\"}]";
  return "{\"name\": \"" + name +
         "\", \"components\": [{\"type\": \"Button\", \"onClick\": " + calls + "}]}";
}

// Screens: MainMenu (Play, Settings, Quit, Exit), nine selection screens, Loading, Setting,
// GameExit, Exitpanel; an object "Menu" with the MainMenuManager.
inline std::string MenuScene(const MenuOptions& o = {}) {
  // Three lists grow side by side: the objects under Canvas, the manager's screens entries, and
  // its remaining fields. They are joined at the end.
  std::string canvas, screens, fields;
  // Adds a screen's object and its entry in the manager's list together, so the path in the entry
  // always matches the object.
  auto screen = [&](const std::string& obj, const std::string& name, const std::string& kids) {
    canvas += (canvas.empty() ? "" : ",\n") + std::string("{\"name\": \"") + obj +
              "\", \"children\": [" + kids + "]}";
    screens += (screens.empty() ? "" : ", ") + std::string("{\"screenName\": \"") + name +
               "\", \"screenObject\": \"/Canvas/" + obj + "\"}";
  };
  screen("MainScreen", "MainMenu",
         Button("Play", "StartGame") + "," + Button("Settings", "SettingButton") + "," +
             Button("Quit", "Quitbtn") + "," + Button("Exit", "QuitButton") + "," +
             Button("More", "MoreGames") + "," + Button("Privacy", "PrivacyPolicy"));
  for (const ScreenSpec& s : SelectionScreens()) {
    std::string p = s.prefix, kids, buttons, marks;
    for (int i = 0; i < o.items; ++i) {
      std::string item = p + "Item" + std::to_string(i), mark = p + "Mark" + std::to_string(i);
      // The trailing comma is valid because the Ok button always follows the items, even when
      // there are none.
      kids += Button(item) + ", {\"name\": \"" + mark + "\", \"active\": false},";
      // The paths must match the nesting built here. Item 1 of Avatar becomes
      // "/Canvas/AvatarScreen/AvatarItem1", with a comma before every entry but the first.
      buttons += std::string(i ? ", " : "") + "\"/Canvas/" + p + "Screen/" + item + "\"";
      marks += std::string(i ? ", " : "") + "\"/Canvas/" + p + "Screen/" + mark + "\"";
    }
    kids += Button(p + "Ok", s.confirm) + "," + Button(p + "Back", "Backbutton");
    screen(p + "Screen", s.screenName, kids);
    // Each field starts with a comma because the text is appended after the screens list.
    fields += ", \"" + std::string(s.buttonsField) + "\": [" + buttons + "], \"" +
              s.highlightsField + "\": [" + marks + "]";
  }
  screen("LoadingScreen", "Loading", "");
  screen("SettingScreen", "Setting", Button("SettingBack", "Backbutton"));
  screen("GameExitScreen", "GameExit", Button("GameExitNo", "NoQuit"));
  screen("ExitScreen", "Exitpanel",
         Button("ExitYes", "QuitGame") + "," + Button("ExitNo", "NoQuit"));
  if (o.loadingPanel) {
    // The panel starts inactive and is not in the screens list, so it is shown and hidden apart
    // from the stack.
    canvas +=
        ",\n{\"name\": \"Panel\", \"active\": false, \"children\": ["
        "{\"name\": \"Bar\", \"components\": [{\"type\": \"Image\", \"filled\": true}]},"
        "{\"name\": \"Pct\", \"components\": [{\"type\": \"Text\"}]}]}";
    fields +=
        ", \"loadingPanel\": \"/Canvas/Panel\", \"progressFill\": \"/Canvas/Panel/Bar\","
        " \"progressText\": \"/Canvas/Panel/Pct\"";
  }
  std::string rc;
  // Only the menu switch follows the options; the other three values are fixed. The text ends with
  // its own comma, so an empty string leaves the object list valid.
  if (o.remoteConfig)
    rc = std::string(
             "{\"name\": \"Config\", \"components\": [{\"type\": \"RemoteConfigManager\", "
             "\"remoteConfigVariables\": [") +
         "{\"placeholderName\": \"useMenuInterstitial\", \"boolValue\": " +
         (o.menuInterstitial ? "true" : "false") +
         "}, {\"placeholderName\": \"canShowInterstitial\", \"boolValue\": true},"
         " {\"placeholderName\": \"HideAllAds\", \"boolValue\": false},"
         " {\"placeholderName\": \"canShowBanner\", \"boolValue\": false}]}]},\n";
  return "{\"name\": \"MainMenu\", \"objects\": [\n" + rc +
         "{\"name\": \"Canvas\", \"children\": [\n" + canvas +
         "]},\n{\"name\": \"Menu\", \"components\": [{\"type\": \"MainMenuManager\", " +
         "\"storePageUrl\": \"https://example.com/store\", \"privacyPolicyUrl\": " +
         "\"https://example.com/privacy\", \"screens\": [" + screens + "]" + fields + "}]}]}";
}

// The facade's line for a menu interstitial request when no ad network is live.
inline const std::string kInterstitialRequested =
    "Ads Instance Not Found! Interstitial Not Available max so call admob interstitial";

// Gives each test a fresh world, since gtest builds a new fixture object per test. The usual order
// is LoadMenu, then Click or Menu calls, then Frames or Seconds to let routines run, then the
// stack, log and prefs helpers to check the result.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset here as well as in TearDown, so a test starts from empty managers whatever ran before
    // it.
    ResetStatics();
    sceneDir_ = world.DataDir() / "scenes";
    std::filesystem::create_directories(sceneDir_);
    // Written for every test because the pet screen's routines load this scene by name.
    WriteScene("GamePlay", R"({"name": "GamePlay", "objects": [{"name": "Level"}]})");
    world.engine().Scenes().SetSceneFolder(sceneDir_.string());
  }
  void TearDown() override { ResetStatics(); }
  void ResetStatics() { world.ResetStatics(); }

  void WriteScene(const std::string& name, const std::string& json) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // scene load can read it. An existing file of that name is replaced.
    std::ofstream(sceneDir_ / (name + ".json")) << json;
  }
  // Loads the menu scene and runs its first frame.
  void LoadMenu(const MenuOptions& o = {}) {
    std::string error;
    ASSERT_TRUE(world.Load(MenuScene(o), &error)) << error;
    // The manager's start needs a frame: it pushes the main screen and restores the saved choices.
    world.Frames(1);
  }
  // Looked up on each call, because LoadMenu replaces the manager. Do not keep the reference
  // across a load.
  MainMenuManager& Menu() {
    auto* m = world.engine().FindFirst<MainMenuManager>(true);
    EXPECT_NE(m, nullptr);
    return *m;
  }
  // Clicks the active button `name` in the next frame (`dt` seconds long), as input does.
  void Click(const std::string& name, double dt = 1.0 / 60) {
    // Unlike FindAny, this finds active objects only, so a button on a hidden screen fails the
    // test instead of being clicked.
    engine::SceneObject* o = world.Find(name);
    ASSERT_NE(o, nullptr) << name << " is not active";
    // A handle is captured, not a raw pointer, because the click runs later, when the frame
    // processes its input.
    engine::Ref<engine::Button> b = o->GetComponent<engine::Button>()->HandleAs<engine::Button>();
    world.engine().QueueInput([b] { b->Click(); });
    // The queued click runs inside this frame, and a routine it starts already gets a pass of `dt`
    // seconds. Tests that count passes must include it.
    world.Frames(1, dt);
  }
  bool Active(const std::string& name) {
    engine::SceneObject* o = world.FindAny(name);
    // Reads the object's own flag, not its parents', so a highlight on a hidden screen can still
    // count as active. A missing object counts as inactive.
    return o && o->ActiveSelf();
  }
  // Active flags of a category's highlights: "010" for item 1 of 3 chosen.
  std::string Marks(const std::string& prefix, int items = 3) {
    std::string s;
    for (int i = 0; i < items; ++i) s += Active(prefix + "Mark" + std::to_string(i)) ? '1' : '0';
    return s;
  }
  // Returns the object's name, such as "ModeScreen", not the screen name. An empty stack or a dead
  // reference gives "".
  std::string Top() {
    const auto& s = Menu().ScreenStack();
    return s.empty() || !s.back() ? "" : s.back()->Name();
  }
  std::vector<std::string> StackNames() {
    std::vector<std::string> out;
    // A dead entry shows as "?", which keeps the length and the positions of the others right.
    for (const auto& r : Menu().ScreenStack()) out.push_back(r ? r->Name() : "?");
    return out;
  }
  // With -1 as the fallback a test can tell "nothing stored" from item 0.
  int StoredOr(const std::string& key, int fallback) {
    auto& p = world.engine().GetPrefs();
    return p.HasKey(key) ? p.GetInt(key) : fallback;
  }

  testsupport::TestWorld world;
  std::filesystem::path sceneDir_;
};

}  // namespace shelltest
