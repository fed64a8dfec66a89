/*
 * Paces a scene switch by a timer instead of by real load progress: the bar is computed from
 * elapsed frame time, and activation is released only after the full bar has been held.
 */
#include "shell/LoadingScreen.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "shell/ProgressPercent.h"

void LoadingScreen::OnFirstFrame() { StartRoutine(LoadScene()); }

void LoadingScreen::Show(float progress) {
  if (progressFill) progressFill->SetFill(progress);
  if (progressText) progressText->text = shell::ProgressPercentText(progress);
}

engine::Routine LoadingScreen::LoadScene() {
  engine::Engine& e = GetEngine();
  if (sceneToLoad.empty()) {
    // Without a scene name there is nothing to load behind the bar.
    engine::Console::LogError("LoadingScreen on " + Object().Path() + ": sceneToLoad is empty");
    co_return;
  }
  operation_ = e.Scenes().LoadSceneAsync(sceneToLoad);
  // Set before the routine first suspends, so a quick load cannot replace this screen while the
  // bar is still filling.
  e.Scenes().AllowSceneActivation(operation_, false);
  float timer = 0;
  // A time of 0 skips the loop, so the division below never sees a zero.
  while (timer < fakeLoadingTime) {
    timer += e.DeltaTime();
    Show(std::clamp(timer / fakeLoadingTime, 0.0f, 1.0f));
    co_await engine::NextFrame{};
  }
  if (progressFill) progressFill->SetFill(1);
  if (progressText) progressText->text = "100%";
  co_await engine::WaitSeconds{0.5};
  e.Scenes().AllowSceneActivation(operation_, true);
}
