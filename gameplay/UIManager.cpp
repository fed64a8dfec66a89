/*
 * Runs the HUD's buttons and panels. The first frame and each scene-loaded notification lead to
 * RefreshUI, which fills in absent button references and hides both buttons. The click handlers
 * act on the pause panel or load a scene, and the two that ask for an ad share one helper.
 */
#include "gameplay/UIManager.h"

#include "ads/Kova_AdsManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

engine::Ref<UIManager> UIManager::Instance;

void UIManager::ResetStatics() { Instance.Reset(); }

void UIManager::OnCreate() {
  // No duplicate check: the most recently created HUD is the instance.
  Instance = HandleAs<UIManager>();
}

void UIManager::OnFirstFrame() {
  RefreshUI();
  // The owner and name pair is the key that OnDestroy unsubscribes with, so both places must use
  // the same text. The callback holds a handle instead of a bare pointer and does nothing once the
  // HUD is gone.
  GetEngine().Scenes().Subscribe(
      {this, "OnSceneLoaded"},
      [self = HandleAs<UIManager>()](const std::string& scene, engine::LoadSceneMode mode) {
        if (self) self->OnSceneLoaded(scene, mode);
      });
  if (instructionpanel) instructionpanel->SetActive(true);
}

void UIManager::OnDestroy() { GetEngine().Scenes().Unsubscribe({this, "OnSceneLoaded"}); }

void UIManager::OnSceneLoaded(const std::string&, engine::LoadSceneMode) { RefreshUI(); }

namespace {
// Gives an empty reference both when no object has the name and when the object has no Button, so
// callers need a single test.
engine::Ref<engine::Button> FindButton(engine::Engine& e, const char* name) {
  engine::SceneObject* o = e.FindActiveObject(name);
  if (!o) return {};
  auto* button = o->GetComponent<engine::Button>();
  return button ? button->HandleAs<engine::Button>() : engine::Ref<engine::Button>();
}
}  // namespace

void UIManager::RefreshUI() {
  // Only an absent reference is looked up, so a button set in the scene is kept. Either button may
  // still be absent afterwards, hence the separate tests before hiding.
  if (!pickbutton) pickbutton = FindButton(GetEngine(), "PickButton");
  if (!throwbutton) throwbutton = FindButton(GetEngine(), "ThrowButton");
  if (pickbutton) pickbutton->Object().SetActive(false);
  if (throwbutton) throwbutton->Object().SetActive(false);
  engine::Console::Log("UIManager Refreshed");
}

void UIManager::RequestGameplayInterstitial() {
  // Returns at once; whether an ad shows is the facade's decision.
  Kova_AdsManager::ShowInterstitial(AD_Placeholders::useGameplayInterstitial, false);
}

void UIManager::PauseBtn() {
  if (!pausePanel) return;
  RequestGameplayInterstitial();
  // The scene keeps running behind the panel: the time scale is not touched.
  pausePanel->SetActive(true);
}

void UIManager::Resume() {
  if (pausePanel) pausePanel->SetActive(false);
}

void UIManager::Home() {
  RequestGameplayInterstitial();
  GetEngine().Scenes().LoadScene("MainMenu");
}

void UIManager::Restart() {
  GetEngine().Scenes().LoadScene(GetEngine().Scenes().ActiveSceneName());
}
