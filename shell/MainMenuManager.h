// The main menu's single manager. It owns the named screens and shows one at a time through a
// stack (open pushes, back pops; the bottom "MainMenu" stays), carries the nine saved
// selections (item buttons select and highlight, the screen's confirm button saves the choice
// under its preferences key and moves on) and runs the loading sequences between the
// selection screens and into the gameplay scene, which ask Kova_AdsManager for a menu
// interstitial at 1.5 s. Hooks: OnFirstFrame. Talks to the prefs store, the scene manager,
// the application (quit, URLs) and the ads facade.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"

class MainMenuManager : public engine::Component {
 public:
  // One registered screen: the name code opens it by and its root object.
  struct Screen {
    std::string screenName;
    engine::Ref<engine::SceneObject> screenObject;

    static void Reflect(Screen& self, engine::FieldVisitor& v) {
      v.Value("screenName", self.screenName);
      v.Value("screenObject", self.screenObject);
    }
  };

  // Screen registry, looked up in list order.
  std::vector<Screen> screens;

  // Per category: item buttons and the parallel highlights (highlight i marks item i).
  std::vector<engine::Ref<engine::Button>> avatarButtons;
  std::vector<engine::Ref<engine::SceneObject>> highlights;
  std::vector<engine::Ref<engine::Button>> modeButtons;
  std::vector<engine::Ref<engine::SceneObject>> modeHighlights;
  std::vector<engine::Ref<engine::Button>> envButtons;
  std::vector<engine::Ref<engine::SceneObject>> envHighlights;
  std::vector<engine::Ref<engine::Button>> placeButtons;
  std::vector<engine::Ref<engine::SceneObject>> placeHighlights;
  std::vector<engine::Ref<engine::Button>> charButtons;
  std::vector<engine::Ref<engine::SceneObject>> charHighlights;
  std::vector<engine::Ref<engine::Button>> skinButtons;
  std::vector<engine::Ref<engine::SceneObject>> skinHighlights;
  std::vector<engine::Ref<engine::Button>> weaponButtons;
  std::vector<engine::Ref<engine::SceneObject>> weaponHighlights;
  std::vector<engine::Ref<engine::Button>> vehicleButtons;
  std::vector<engine::Ref<engine::SceneObject>> vehicleHighlights;
  std::vector<engine::Ref<engine::Button>> petButtons;
  std::vector<engine::Ref<engine::SceneObject>> petHighlights;

  // The loading panel shown by a loading sequence, its bar (fill 0..1) and its percentage
  // text; each optional.
  engine::Ref<engine::SceneObject> loadingPanel;
  engine::Ref<engine::Image> progressFill;
  engine::Ref<engine::Text> progressText;

  // Opened by MoreGames and PrivacyPolicy in the system's browser (http/https only); the
  // settings "game.storeUrl" and "game.privacyUrl" replace them when not empty.
  std::string storePageUrl;
  std::string privacyPolicyUrl;
  // The settings screen's consent button: shown only while the consent gate is on.
  engine::Ref<engine::SceneObject> consentButton;
  // The scene the last selection leads into.
  std::string gameplaySceneName = "GamePlay";

  // One selection category and the members that serve it.
  struct SelectionCategory {
    const char* name;        // "avatar", "mode", ... (session scripts, autoplay)
    const char* prefsKey;    // "SELECTED_AVATAR", ...
    const char* screenName;  // the screen its items are on
    const char* confirmHandler;
    std::vector<engine::Ref<engine::Button>> MainMenuManager::*buttons;
    std::vector<engine::Ref<engine::SceneObject>> MainMenuManager::*highlights;
    int MainMenuManager::*selected;
    void (MainMenuManager::*select)(int);
    void (MainMenuManager::*load)();
  };
  // The nine categories in load order: avatar, mode, environment, place, character, skin,
  // weapon, vehicle, pet.
  static const std::array<SelectionCategory, 9>& Categories();
  // By name ("mode") or by preferences key ("SELECTED_MODE"); nullptr when unknown.
  static const SelectionCategory* FindCategory(std::string_view nameOrKey);
  // The category's selected index, -1 while nothing is chosen.
  int Selected(const SelectionCategory& category) const { return this->*category.selected; }

  void OnFirstFrame() override;

  // Screens and navigation.
  void OpenScreen(const std::string& screenName);
  void Back();
  // Open screens, bottom first; the last one is shown.
  const std::vector<engine::Ref<engine::SceneObject>>& ScreenStack() const { return screenStack; }
  void SettingButton();
  void Quitbtn();
  void QuitButton();
  void QuitGame();
  void NoQuit();
  void Backbutton();
  void MoreGames();
  void PrivacyPolicy();
  void AdConsent();  // the settings screen's button: opens the consent panel again

  // Selections: select (index), save, confirm handler per category.
  void StartGame();
  void SelectAvatar(int index);
  void SaveAvatar();
  void SelectAvatar();
  void SelectMode(int index);
  void SaveMode();
  void Selectmode();
  void SelectEnvironment(int index);
  void SaveEnvironment();
  void EnvSelection();
  void SelectPlace(int index);
  void SavePlace();
  void SelectPLace();
  void Selectchar(int index);
  void Savechar();
  void Selectchar();
  void SelectSkin(int index);
  void SaveSkin();
  void SelectSkinBtn();
  void SelectWeapon(int index);
  void SaveWeapon();
  void SelectWeaponBtn();
  void SelectVehicle(int index);
  void SaveVehicle();
  void SelectVehicleBtn();
  void SelectPet(int index);
  void SavePet();
  void SelectPetBtn();

  // Opens "Loading" and loads the gameplay scene after 3 s of game time; started by SavePet.
  engine::Routine LoadingPanel();

  static void Reflect(MainMenuManager& self, engine::FieldVisitor& v);
  static void Methods(engine::MethodTable<MainMenuManager>& m);

 private:
  engine::SceneObject* GetScreen(const std::string& screenName) const;

  void LoadAvatar();
  void LoadMode();
  void LoadEnvironment();
  void LoadPlace();
  void Loadchar();
  void LoadSkin();
  void LoadWeapon();
  void LoadVehicle();
  void LoadPet();

  // Shared steps of the nine categories.
  void SelectIn(const SelectionCategory& category, int index);
  bool SaveIn(const SelectionCategory& category);  // true when something was stored
  void LoadIn(const SelectionCategory& category);
  void AttachSelectListeners();
  void Confirm(const SelectionCategory& category, const char* nextScreenName);

  // Fills the loading panel over 3 s of game time, asks for the menu interstitial at 1.5 s,
  // then opens `nextScreenName` or, with `loadGameplayScene`, loads the gameplay scene.
  engine::Routine LoadingSequence(std::optional<std::string> nextScreenName,
                                  bool loadGameplayScene);

  std::vector<engine::Ref<engine::SceneObject>> screenStack;

  int selectedAvatar = -1;
  int selectedMode = -1;
  int selectedEnv = -1;
  int selectedPlace = -1;
  int selectedChar = -1;
  int selectedSkin = -1;
  int selectedWeapon = -1;
  int selectedVehicle = -1;
  int selectedPet = -1;
};
