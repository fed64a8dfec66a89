// UIManager: the in-game HUD singleton. Owns the pick and throw buttons (set in the scene or
// found by name "PickButton" / "ThrowButton"), the pause panel and the instruction panel.
// Hooks: OnCreate registers Instance; OnFirstFrame refreshes the buttons, subscribes to the
// scene-loaded notification and shows the instruction panel; OnDestroy unsubscribes.
// The pause, resume, home and restart handlers are bound to HUD buttons in the scene; pause and
// home ask Kova_AdsManager for a gameplay interstitial.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Ui.h"

class UIManager : public engine::Component {
 public:
  // The most recently created HUD; reads absent once that HUD is destroyed.
  static engine::Ref<UIManager> Instance;
  static void ResetStatics();  // tests: forget the registered HUD

  engine::Ref<engine::Button> pickbutton;   // set in the scene, or found by name "PickButton"
  engine::Ref<engine::Button> throwbutton;  // set in the scene, or found by name "ThrowButton"
  engine::Ref<engine::SceneObject> pausePanel;
  engine::Ref<engine::SceneObject> instructionpanel;  // shown on the first frame

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  // Finds the buttons that are not set, hides both, logs "UIManager Refreshed".
  void RefreshUI();
  void OnSceneLoaded(const std::string& scene, engine::LoadSceneMode mode);

  // Click handlers of the HUD's buttons.
  void PauseBtn();  // gameplay interstitial, then the pause panel (only with a pause panel)
  void Resume();    // hides the pause panel
  void Home();      // gameplay interstitial, then the menu scene "MainMenu"
  void Restart();   // reloads the active scene by its name; never asks for an ad

  static void Reflect(UIManager& c, engine::FieldVisitor& v) {
    v.Value("pickbutton", c.pickbutton);
    v.Value("throwbutton", c.throwbutton);
    v.Value("pausePanel", c.pausePanel);
    v.Value("instructionpanel", c.instructionpanel);
  }
  static void Methods(engine::MethodTable<UIManager>& m) {
    m.Add("PauseBtn", &UIManager::PauseBtn);
    m.Add("Resume", &UIManager::Resume);
    m.Add("Home", &UIManager::Home);
    m.Add("Restart", &UIManager::Restart);
    m.Add("RefreshUI", &UIManager::RefreshUI);
  }

 private:
  static void RequestGameplayInterstitial();
};
