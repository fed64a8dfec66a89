// Hitobjects: marks a scene object the player can pick (the controller only targets objects
// that carry one). Hooks: OnFirstFrame hangs the item's rigid body in place (kinematic, no
// gravity, continuous collision detection); OnCollisionBegin swaps a thrown breakable item to
// its broken form (first child) and hides its own mesh. Talks to: physics::Rigidbody,
// engine::MeshRenderer; armed by Playercontroller when the item is thrown.
#pragma once

#include <array>
#include <cstdint>

#include "platform/engine/Component.h"

class Hitobjects : public engine::Component {
 public:
  enum class ItemType : int32_t { Simple = 0, Breakable = 1 };
  static constexpr std::array<const char*, 2> kItemTypeNames = {"Simple", "Breakable"};

  // A breakable item reacts to impacts only while this is true; set when the item is thrown.
  bool EnableHit = false;
  ItemType itemType = ItemType::Simple;

  void OnFirstFrame() override;
  void OnCollisionBegin(const engine::Collision& collision) override;

  static void Reflect(Hitobjects& c, engine::FieldVisitor& v) {
    v.Value("EnableHit", c.EnableHit);
    v.Value("itemType", c.itemType, kItemTypeNames);
  }
};
