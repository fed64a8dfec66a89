// The menu half of --autoplay: while a MainMenuManager is live it plays the menu like a
// player, one click at a time: play on the main screen, then on each selection screen one
// item and the confirm button, waiting for each loading sequence, until the gameplay scene
// replaces the menu. Clicks go through the engine's input queue. Hooks: OnFrame.
// The program attaches it after each scene load with MenuAutoPlayer::AttachTo(engine).
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

namespace engine {
class Engine;
class Button;
}  // namespace engine

class MainMenuManager;

class MenuAutoPlayer : public engine::Component {
 public:
  float actionInterval = 0.4f;  // seconds of real time between two clicks

  // When a MainMenuManager is live and no MenuAutoPlayer is, adds one on a new object
  // "MenuAutoPlayer" in the active scene (it goes with that scene). Returns the live player,
  // or nullptr when there is no menu.
  static MenuAutoPlayer* AttachTo(engine::Engine& engine);

  void OnFrame() override;

  static void Reflect(MenuAutoPlayer& self, engine::FieldVisitor& v) {
    v.Value("actionInterval", self.actionInterval);
  }

 private:
  void Click(engine::Button* button);

  double nextAction_ = 0;                         // real time of the next allowed click
  engine::Ref<engine::SceneObject> pickedOn_;     // screen on which an item was clicked
  engine::Ref<engine::SceneObject> confirmedOn_;  // screen whose confirm was clicked
};
