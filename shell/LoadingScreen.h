// The start-up loading screen: loads `sceneToLoad` in the background with activation held
// back while a bar and a percentage fill over `fakeLoadingTime` seconds of game time, holds
// "100%" for half a second, then lets the loaded scene replace this one (waiting for the load
// if it is slower). Hooks: OnFirstFrame starts the routine. Talks to the SceneManager only.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Ui.h"

class LoadingScreen : public engine::Component {
 public:
  engine::Ref<engine::Image> progressFill;  // the bar (fill 0..1); optional
  engine::Ref<engine::Text> progressText;   // the percentage; optional
  std::string sceneToLoad;                  // name of the scene loaded behind the screen
  float fakeLoadingTime = 3;                // seconds of game time over which the bar fills

  void OnFirstFrame() override;

  // The background load started by the routine (absent before the first frame).
  const std::shared_ptr<engine::SceneLoadOperation>& Operation() const { return operation_; }

  static void Reflect(LoadingScreen& self, engine::FieldVisitor& v) {
    v.Value("progressFill", self.progressFill);
    v.Value("progressText", self.progressText);
    v.Value("sceneToLoad", self.sceneToLoad);
    v.Value("fakeLoadingTime", self.fakeLoadingTime);
  }

 private:
  engine::Routine LoadScene();
  void Show(float progress);

  std::shared_ptr<engine::SceneLoadOperation> operation_;
};
