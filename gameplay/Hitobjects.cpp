#include "gameplay/Hitobjects.h"

#include <string>

#include "platform/engine/Log.h"
#include "platform/engine/Renderers.h"
#include "platform/engine/SceneObject.h"
#include "platform/physics/Rigidbody.h"

void Hitobjects::OnFirstFrame() {
  // Items hang where the scene placed them until the player picks and throws them.
  if (auto* body = GetComponent<physics::Rigidbody>()) {
    body->SetCollisionDetection(physics::CollisionDetectionMode::ContinuousDynamic);
    body->SetKinematic(true);
    body->SetUseGravity(false);
  }
}

void Hitobjects::OnCollisionBegin(const engine::Collision& collision) {
  if (itemType != ItemType::Breakable) return;
  if (collision.otherTag == "Player") return;
  if (!EnableHit) return;
  engine::Console::Log("Breakable item hit!" + collision.otherName);
  // Not latched: every qualifying contact shows the broken form again. A breakable without a
  // broken form or without a mesh simply skips that step.
  if (engine::SceneObject* broken = Object().Child(0)) broken->SetActive(true);
  if (auto* mesh = GetComponent<engine::MeshRenderer>()) mesh->enabled = false;
}
