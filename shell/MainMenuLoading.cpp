// MainMenuManager: the loading sequences between menu screens and into the gameplay scene.
#include <algorithm>

#include "ads/Kova_AdsManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneManager.h"
#include "remoteconfig/AD_Placeholders.h"
#include "shell/MainMenuManager.h"
#include "shell/ProgressPercent.h"

// The name is taken by value because the coroutine keeps its parameters across suspensions; a
// reference to the caller's temporary string would dangle after the first frame.
engine::Routine MainMenuManager::LoadingSequence(std::optional<std::string> nextScreenName,
                                                 bool loadGameplayScene) {
  if (loadingPanel) {
    loadingPanel->SetActive(true);
    if (progressFill) progressFill->SetFill(0);
    if (progressText) progressText->text = "0%";
  }
  bool adShown = false;
  float duration = 3;
  float elapsed = 0;
  do {
    elapsed += GetEngine().DeltaTime();
    float p = std::clamp(elapsed / duration, 0.0f, 1.0f);
    if (progressFill) progressFill->SetFill(p);
    if (progressText) progressText->text = shell::ProgressPercentText(p);
    // The time test stays true from 1.5 s on, so adShown limits the request to one per sequence.
    // It runs before the loop condition, so a long frame from 1.4 to 3.2 s still asks.
    if (elapsed >= 1.5f && !adShown) {
      adShown = true;
      Kova_AdsManager::ShowInterstitial(AD_Placeholders::useMenuInterstitial, false);
    }
    co_await engine::NextFrame{};
  } while (elapsed < duration);
  if (progressFill) progressFill->SetFill(1);
  if (progressText) progressText->text = "100%";
  if (loadingPanel) loadingPanel->SetActive(false);
  if (loadGameplayScene)
    GetEngine().Scenes().LoadScene(gameplaySceneName);
  else
    OpenScreen(nextScreenName.value_or(""));
}

// If no screen is registered as "Loading", OpenScreen only logs, and the wait and the scene load
// still follow.
engine::Routine MainMenuManager::LoadingPanel() {
  OpenScreen("Loading");
  co_await engine::WaitSeconds{3};
  GetEngine().Scenes().LoadScene(gameplaySceneName);
}
