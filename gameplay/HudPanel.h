// HudPanel: scene-bindable show / hide handlers for a HUD panel (the instruction panel's
// dismiss button, the level-complete panel raised by Playercontroller.onLevelComplete).
// No hooks; acts on its own scene object.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

class HudPanel : public engine::Component {
 public:
  void Show() { Object().SetActive(true); }
  void Hide() { Object().SetActive(false); }

  static void Methods(engine::MethodTable<HudPanel>& m) {
    m.Add("Show", &HudPanel::Show);
    m.Add("Hide", &HudPanel::Hide);
  }
};
