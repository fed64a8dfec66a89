// The nine selections: select and highlight, save only on confirm, restore at menu start, and
// the confirm buttons' paths to the next screen and into the gameplay scene.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "tests/shell/MenuFixture.h"

namespace shelltest {
namespace {

using Selection = ShellTest;
using Names = std::vector<std::string>;

TEST_F(Selection, FirstRunHasNothingChosenAndTouchesNoHighlight) {
  LoadMenu();
  for (const auto& c : MainMenuManager::Categories()) {
    EXPECT_EQ(Menu().Selected(c), -1) << c.name;
    EXPECT_FALSE(world.engine().GetPrefs().HasKey(c.prefsKey)) << c.prefsKey;
  }
  for (const ScreenSpec& s : SelectionScreens()) EXPECT_EQ(Marks(s.prefix), "000") << s.prefix;
}

TEST_F(Selection, ItemButtonsSelectTheirOwnItemAndMoveTheHighlight) {
  LoadMenu();
  Click("Play");
  EXPECT_EQ(Top(), "AvatarScreen");
  Click("AvatarItem2");
  EXPECT_EQ(Marks("Avatar"), "001");
  Click("AvatarItem0");
  EXPECT_EQ(Marks("Avatar"), "100");
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("avatar")), 0);
  // Selecting stores nothing.
  EXPECT_FALSE(world.engine().GetPrefs().HasKey("SELECTED_AVATAR"));
}

TEST_F(Selection, ConfirmSavesAndTheNextStartRestoresTheHighlight) {
  LoadMenu();
  Menu().OpenScreen("ModeSelection");
  Click("ModeItem2");
  Click("ModeOk");
  EXPECT_EQ(StoredOr("SELECTED_MODE", -1), 2);
  // Saved at once to the file, not only in memory.
  engine::Prefs onDisk;
  onDisk.SetPath(world.engine().GetPrefs().Path());
  ASSERT_EQ(onDisk.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(onDisk.GetInt("SELECTED_MODE", -1), 2);

  LoadMenu();
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("SELECTED_MODE")), 2);
  EXPECT_EQ(Marks("Mode"), "001");
  EXPECT_EQ(Marks("Avatar"), "000");
}

TEST_F(Selection, ChoosingWithoutConfirmKeepsThePreviousSavedChoice) {
  world.engine().GetPrefs().SetInt("SELECTED_SKIN", 1);
  LoadMenu();
  EXPECT_EQ(Marks("Skin"), "010");
  Menu().OpenScreen("SelectSkin");
  Click("SkinItem2");
  EXPECT_EQ(Marks("Skin"), "001");
  LoadMenu();
  EXPECT_EQ(StoredOr("SELECTED_SKIN", -1), 1);
  EXPECT_EQ(Marks("Skin"), "010");
}

TEST_F(Selection, ConfirmWithNothingChosenMovesOnAndStoresNothing) {
  world.engine().GetPrefs().SetInt("SELECTED_WEAPON", 9);  // not an item: nothing restored
  LoadMenu();
  Menu().OpenScreen("SelectAvatar");
  Click("AvatarOk");
  world.Seconds(3.2);
  EXPECT_EQ(Top(), "ModeScreen");
  EXPECT_FALSE(world.engine().GetPrefs().HasKey("SELECTED_AVATAR"));
  Menu().OpenScreen("SelectWeapon");
  Click("WeaponOk");
  world.Seconds(3.2);
  EXPECT_EQ(Top(), "VehicleScreen");
  EXPECT_EQ(StoredOr("SELECTED_WEAPON", -1), 9);  // the previous value stays
}

TEST_F(Selection, EachConfirmLeadsToTheNextScreen) {
  LoadMenu();
  Click("Play");
  const auto& screens = SelectionScreens();
  for (size_t i = 0; i + 1 < screens.size(); ++i) {
    std::string p = screens[i].prefix;
    Click(p + "Item1");
    Click(p + "Ok");
    world.Seconds(3.2);
    EXPECT_EQ(Top(), std::string(screens[i + 1].prefix) + "Screen") << "after " << p;
  }
  for (const auto& c : MainMenuManager::Categories())
    if (std::string(c.name) != "pet") {
      EXPECT_EQ(StoredOr(c.prefsKey, -1), 1) << c.prefsKey;
    }
}

TEST_F(Selection, StoredIndexOutsideItsItemsIsIgnoredWithAWarning) {
  auto& prefs = world.engine().GetPrefs();
  prefs.SetInt("SELECTED_PLACE", 3);  // one past the end
  prefs.SetInt("SELECTED_CHAR", -4);
  prefs.SetInt("SELECTED_PET", 2);  // valid: still restored
  LoadMenu();
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("place")), -1);
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("character")), -1);
  EXPECT_EQ(Marks("Place") + Marks("Char"), "000000");
  EXPECT_EQ(Marks("Pet"), "001");
  EXPECT_TRUE(
      world.Logged("Saved SELECTED_PLACE 3 is not an item of the place screen (3 items); ignored"));
  EXPECT_TRUE(world.Logged(
      "Saved SELECTED_CHAR -4 is not an item of the character screen (3 items); ignored"));
  EXPECT_EQ(StackNames(), Names{"MainScreen"});  // the menu still starts
  EXPECT_EQ(StoredOr("SELECTED_PLACE", -1), 3);  // kept until a new choice is confirmed
}

TEST_F(Selection, SelectWithAnIndexOutsideTheItemsChangesNothing) {
  LoadMenu();
  Menu().SelectVehicle(1);
  world.ClearLog();
  Menu().SelectVehicle(3);
  EXPECT_EQ(world.Lines(), Names{"Selection vehicle: no item 3 (3 items)"});
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("vehicle")), 1);
  EXPECT_EQ(Marks("Vehicle"), "010");
}

TEST_F(Selection, BothOverloadsOfSelectAvatarAndSelectcharBindFromTheScene) {
  std::string scene = R"({"objects": [
    {"name": "S", "children": [{"name": "M0", "active": false}, {"name": "M1", "active": false}]},
    {"name": "PickAvatar", "components": [{"type": "Button", "onClick": [{"target": "/Menu", "method": "SelectAvatar", "arg": 1}]}]},
    {"name": "OkAvatar", "components": [{"type": "Button", "onClick": [{"target": "/Menu", "method": "SelectAvatar"}]}]},
    {"name": "PickChar", "components": [{"type": "Button", "onClick": [{"target": "/Menu", "method": "Selectchar", "arg": 0}]}]},
    {"name": "OkChar", "components": [{"type": "Button", "onClick": [{"target": "/Menu", "method": "Selectchar"}]}]},
    {"name": "Menu", "components": [{"type": "MainMenuManager",
      "highlights": ["/S/M0", "/S/M1"], "charHighlights": ["/S/M0", "/S/M1"]}]}]})";
  std::string error;
  ASSERT_TRUE(world.Load(scene, &error)) << error;
  world.Frames(1);
  Click("PickAvatar");
  Click("PickChar");
  Click("OkAvatar");
  Click("OkChar");
  EXPECT_EQ(StoredOr("SELECTED_AVATAR", -1), 1);
  EXPECT_EQ(StoredOr("SELECTED_CHAR", -1), 0);
}

TEST_F(Selection, StartLeavesTheHighlightsOfCategoriesWithoutAKeyAsTheSceneSetThem) {
  // Avatar has no stored choice: both of its highlights, on in the scene, stay on. Mode has
  // one: its select turns the other mode highlight off.
  world.engine().GetPrefs().SetInt("SELECTED_MODE", 1);
  std::string error;
  ASSERT_TRUE(world.Load(R"({"objects": [
    {"name": "S", "children": [{"name": "A0"}, {"name": "A1"}, {"name": "M0"},
                               {"name": "M1", "active": false}]},
    {"name": "Menu", "components": [{"type": "MainMenuManager",
      "highlights": ["/S/A0", "/S/A1"], "modeHighlights": ["/S/M0", "/S/M1"]}]}]})",
                         &error))
      << error;
  world.Frames(1);
  EXPECT_EQ(std::string{} + (Active("A0") ? '1' : '0') + (Active("A1") ? '1' : '0'), "11");
  EXPECT_EQ(std::string{} + (Active("M0") ? '1' : '0') + (Active("M1") ? '1' : '0'), "01");
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("avatar")), -1);
}

TEST_F(Selection, StartRestoresTheCategoriesInTheirOrder) {
  // A chain: category k (avatar = 0 ... pet = 8) has the highlights X<k>, X<k+1> and item 1
  // stored. Restoring k lights X<k+1>; restoring k+1 afterwards turns it off again. So X<j>
  // stays on only when category j-1 ran after category j: in the right order only X9 is on.
  const char* fields[] = {"highlights",       "modeHighlights",    "envHighlights",
                          "placeHighlights",  "charHighlights",    "skinHighlights",
                          "weaponHighlights", "vehicleHighlights", "petHighlights"};
  std::string kids, refs;
  for (int j = 0; j <= 9; ++j)
    kids += std::string(j ? ", " : "") + "{\"name\": \"X" + std::to_string(j) +
            "\", \"active\": false}";
  for (int k = 0; k < 9; ++k) {
    refs += std::string(", \"") + fields[k] + "\": [\"/S/X" + std::to_string(k) + "\", \"/S/X" +
            std::to_string(k + 1) + "\"]";
    world.engine().GetPrefs().SetInt(MainMenuManager::Categories()[static_cast<size_t>(k)].prefsKey,
                                     1);
  }
  std::string error;
  ASSERT_TRUE(world.Load("{\"objects\": [{\"name\": \"S\", \"children\": [" + kids +
                             "]}, {\"name\": \"Menu\", \"components\": [{\"type\": "
                             "\"MainMenuManager\"" +
                             refs + "}]}]}",
                         &error))
      << error;
  world.Frames(1);
  std::string lit;
  for (int j = 0; j <= 9; ++j) lit += Active("X" + std::to_string(j)) ? '1' : '0';
  EXPECT_EQ(lit, "0000000001");
  for (const auto& c : MainMenuManager::Categories()) EXPECT_EQ(Menu().Selected(c), 1) << c.name;
}

TEST_F(Selection, PlaceListenersComeBeforeEnvironmentListeners) {
  // One button is item 1 of place and item 0 of environment, and the place highlight of item 1
  // is also environment highlight 1. Place first: place lights it, environment turns it off.
  std::string scene = R"({"objects": [
    {"name": "S", "children": [{"name": "Shared", "components": [{"type": "Button"}]},
      {"name": "P0", "components": [{"type": "Button"}]},
      {"name": "PM0", "active": false}, {"name": "Both", "active": false}, {"name": "EM0", "active": false}]},
    {"name": "Menu", "components": [{"type": "MainMenuManager",
      "placeButtons": ["/S/P0", "/S/Shared"], "placeHighlights": ["/S/PM0", "/S/Both"],
      "envButtons": ["/S/Shared"], "envHighlights": ["/S/EM0", "/S/Both"]}]}]})";
  std::string error;
  ASSERT_TRUE(world.Load(scene, &error)) << error;
  world.Frames(1);
  Click("Shared");
  EXPECT_FALSE(Active("Both"));
  EXPECT_TRUE(Active("EM0"));
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("place")), 1);
  EXPECT_EQ(Menu().Selected(*MainMenuManager::FindCategory("environment")), 0);
}

}  // namespace
}  // namespace shelltest
