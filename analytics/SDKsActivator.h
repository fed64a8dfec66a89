// SDKsActivator: switches on a list of inactive scene objects one after another, 0.2 s of game
// time apart, then removes its own scene object. Each object is first detached to the scene's
// root (keeping its world position), so it survives the activator's self-destruction; its
// components' creation and first-frame hooks run when it is switched on, in list order.
// Hooks: OnFirstFrame (the activation routine). Knows nothing about what the objects carry.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

class SDKsActivator : public engine::Component {
 public:
  // The objects to switch on, in order. An empty entry is skipped (with a console warning);
  // its 0.2 s slot is kept, so the others keep their times.
  std::vector<engine::Ref<engine::SceneObject>> Objects;
  engine::WaitSeconds wait{0.2};  // the one reusable step, game time

  void OnFirstFrame() override;

  static void Reflect(SDKsActivator& self, engine::FieldVisitor& v) {
    v.Value("Objects", self.Objects);
  }

 private:
  engine::Routine Activate();
};
