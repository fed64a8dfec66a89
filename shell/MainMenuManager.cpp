// MainMenuManager: screen registry, stack, first-frame hook and the plain navigation buttons.
#include "shell/MainMenuManager.h"

#include "ads/AdsConsent.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "shell/ConsentPanel.h"

void MainMenuManager::OnFirstFrame() {
  // Saved choices are restored by direct calls through the category table, so they need no
  // listeners yet.
  for (const SelectionCategory& c : Categories()) (this->*c.load)();
  AttachSelectListeners();
  // OpenScreen hides just the screen on top of the stack, so screens left active in the scene must
  // be switched off here or they would stay visible beside the menu.
  for (Screen& s : screens)
    if (s.screenObject) s.screenObject->SetActive(false);
  OpenScreen("MainMenu");
  // The consent answer can be changed from the settings screen only where it is asked for.
  if (consentButton) consentButton->SetActive(AdsConsent::Required(GetEngine()));
}

// The first entry with a matching name decides, even if its object is gone, so a later duplicate
// is not tried. Callers must handle nullptr, which covers both an unknown name and a missing
// object.
engine::SceneObject* MainMenuManager::GetScreen(const std::string& screenName) const {
  for (const Screen& s : screens)
    if (s.screenName == screenName) return s.screenObject.Get();
  return nullptr;
}

// An unknown name leaves the stack and the visible screen as they were. A screen lower in the
// stack is pushed again, not returned to: opening MainMenu from [MainMenu, Setting] gives three
// entries, and Back then shows Setting.
void MainMenuManager::OpenScreen(const std::string& screenName) {
  engine::SceneObject* s = GetScreen(screenName);
  if (!s) {
    engine::Console::LogError("Screen not found: " + screenName);
    return;
  }
  // Without this, a repeated click would push the same screen twice and one Back would seem to do
  // nothing.
  if (!screenStack.empty() && screenStack.back() == s) return;
  if (!screenStack.empty())
    if (engine::SceneObject* top = screenStack.back().Get()) top->SetActive(false);
  s->SetActive(true);
  // Stored as a handle, not a raw pointer, so a destroyed screen reads as null later.
  screenStack.push_back(s->Handle());
  engine::Console::Log("Pushed: " + s->Name());
}

void MainMenuManager::Back() {
  // With [MainMenu, Setting] the first Back leaves one entry and the next returns here, so the
  // bottom screen is kept.
  if (screenStack.size() <= 1) return;
  if (engine::SceneObject* top = screenStack.back().Get()) top->SetActive(false);
  screenStack.pop_back();
  engine::SceneObject* shown = screenStack.back().Get();
  if (!shown) return;  // its object is gone; nothing left to show
  shown->SetActive(true);
  engine::Console::Log("Back To: " + shown->Name());
}

void MainMenuManager::SettingButton() { OpenScreen("Setting"); }
// Quitbtn and QuitButton open two different screens; of these buttons only QuitGame ends the
// application.
void MainMenuManager::Quitbtn() { OpenScreen("GameExit"); }
void MainMenuManager::QuitButton() { OpenScreen("Exitpanel"); }
void MainMenuManager::QuitGame() { GetEngine().App().Quit(); }
void MainMenuManager::NoQuit() { Back(); }
void MainMenuManager::Backbutton() { Back(); }

namespace {
// Opens a configured link: the operator's setting `settingKey` when it is not empty, else the
// scene's value. A value that is not an http(s) address is reported, not opened.
void OpenLink(engine::Engine& e, const char* settingKey, const char* field,
              const std::string& sceneValue) {
  // The empty default makes an absent setting and an empty one take the same path to the scene
  // value.
  std::string url = e.GetSettings().String(settingKey, "");
  const char* what = settingKey;
  if (url.empty()) {
    url = sceneValue;
    what = field;
  }
  // A non-empty setting that fails this test is not replaced by the scene value; `what` names the
  // source that was used, so the warning points at the value to correct.
  if (!engine::Application::IsWebUrl(url)) {
    engine::Console::LogWarning(std::string(what) + " is not an http(s) address: \"" + url + "\"");
    return;
  }
  e.App().OpenURL(url);
}
}  // namespace

void MainMenuManager::MoreGames() {
  OpenLink(GetEngine(), "game.storeUrl", "storePageUrl", storePageUrl);
}

void MainMenuManager::PrivacyPolicy() {
  OpenLink(GetEngine(), "game.privacyUrl", "privacyPolicyUrl", privacyPolicyUrl);
}

void MainMenuManager::AdConsent() {
  if (ConsentPanel::Instance)
    ConsentPanel::Instance->Open();
  else
    engine::Console::LogWarning("AdConsent: no consent panel in the loaded scenes");
}

// The selected indices and the screen stack are left out: they are run-time state, rebuilt from
// the preferences and by OpenScreen.
void MainMenuManager::Reflect(MainMenuManager& self, engine::FieldVisitor& v) {
  v.Value("screens", self.screens);
  v.Value("avatarButtons", self.avatarButtons);
  v.Value("highlights", self.highlights);
  v.Value("modeButtons", self.modeButtons);
  v.Value("modeHighlights", self.modeHighlights);
  v.Value("envButtons", self.envButtons);
  v.Value("envHighlights", self.envHighlights);
  v.Value("placeButtons", self.placeButtons);
  v.Value("placeHighlights", self.placeHighlights);
  v.Value("charButtons", self.charButtons);
  v.Value("charHighlights", self.charHighlights);
  v.Value("skinButtons", self.skinButtons);
  v.Value("skinHighlights", self.skinHighlights);
  v.Value("weaponButtons", self.weaponButtons);
  v.Value("weaponHighlights", self.weaponHighlights);
  v.Value("vehicleButtons", self.vehicleButtons);
  v.Value("vehicleHighlights", self.vehicleHighlights);
  v.Value("petButtons", self.petButtons);
  v.Value("petHighlights", self.petHighlights);
  v.Value("loadingPanel", self.loadingPanel);
  v.Value("progressFill", self.progressFill);
  v.Value("progressText", self.progressText);
  v.Value("storePageUrl", self.storePageUrl);
  v.Value("privacyPolicyUrl", self.privacyPolicyUrl);
  v.Value("consentButton", self.consentButton);
  v.Value("gameplaySceneName", self.gameplaySceneName);
}

// Scene-bound clicks find methods by these strings, and MenuAutoPlayer compares the method names
// of such clicks with "StartGame" and each category's confirmHandler, so a rename has to be made
// in all of these places.
void MainMenuManager::Methods(engine::MethodTable<MainMenuManager>& m) {
  using M = MainMenuManager;
  m.Add("OpenScreen", &M::OpenScreen);
  m.Add("Back", &M::Back);
  m.Add("SettingButton", &M::SettingButton);
  m.Add("Quitbtn", &M::Quitbtn);
  m.Add("QuitButton", &M::QuitButton);
  m.Add("QuitGame", &M::QuitGame);
  m.Add("NoQuit", &M::NoQuit);
  m.Add("Backbutton", &M::Backbutton);
  m.Add("MoreGames", &M::MoreGames);
  m.Add("PrivacyPolicy", &M::PrivacyPolicy);
  m.Add("AdConsent", &M::AdConsent);
  m.Add("StartGame", &M::StartGame);
  // Both overloads of SelectAvatar and Selectchar: with an index (select) and without
  // (confirm handler); a scene call picks one by whether it passes an "arg".
  m.Add("SelectAvatar", static_cast<void (M::*)(int)>(&M::SelectAvatar));
  // The cast is needed because a bare &M::SelectAvatar names both overloads.
  m.Add("SelectAvatar", static_cast<void (M::*)()>(&M::SelectAvatar));
  m.Add("SaveAvatar", &M::SaveAvatar);
  m.Add("SelectMode", &M::SelectMode);
  m.Add("SaveMode", &M::SaveMode);
  // Some names here differ by case alone: SelectMode takes an index, Selectmode confirms the
  // screen; likewise SelectPlace and SelectPLace.
  m.Add("Selectmode", &M::Selectmode);
  m.Add("SelectEnvironment", &M::SelectEnvironment);
  m.Add("SaveEnvironment", &M::SaveEnvironment);
  m.Add("EnvSelection", &M::EnvSelection);
  m.Add("SelectPlace", &M::SelectPlace);
  m.Add("SavePlace", &M::SavePlace);
  m.Add("SelectPLace", &M::SelectPLace);
  m.Add("Selectchar", static_cast<void (M::*)(int)>(&M::Selectchar));
  m.Add("Selectchar", static_cast<void (M::*)()>(&M::Selectchar));
  m.Add("Savechar", &M::Savechar);
  m.Add("SelectSkin", &M::SelectSkin);
  m.Add("SaveSkin", &M::SaveSkin);
  m.Add("SelectSkinBtn", &M::SelectSkinBtn);
  m.Add("SelectWeapon", &M::SelectWeapon);
  m.Add("SaveWeapon", &M::SaveWeapon);
  m.Add("SelectWeaponBtn", &M::SelectWeaponBtn);
  m.Add("SelectVehicle", &M::SelectVehicle);
  m.Add("SaveVehicle", &M::SaveVehicle);
  m.Add("SelectVehicleBtn", &M::SelectVehicleBtn);
  m.Add("SelectPet", &M::SelectPet);
  m.Add("SavePet", &M::SavePet);
  m.Add("SelectPetBtn", &M::SelectPetBtn);
}
