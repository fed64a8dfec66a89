// Ray casts against the colliders of the physics world.
#pragma once

#include "platform/engine/Camera.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/physics/Colliders.h"

namespace engine {
class Engine;
}

namespace physics {

struct RaycastHit {
  engine::Ref<engine::SceneObject> object;  // the scene object carrying the hit collider
  engine::Ref<Collider> collider;           // the hit collider
  engine::Vec3 point{};                     // world-space hit point
  engine::Vec3 normal{};                    // world-space surface normal (unit length)
  float distance = 0;                       // from the ray's origin, world units
};

// The nearest hit along `ray` within maxDistance (world units) on a collider whose object's
// layer bit is set in layerMask (-1 = every layer; -5 = all but layer 2). Trigger colliders,
// colliders on inactive or destroyed objects, and colliders the ray starts inside are ignored.
// False (and `hit` untouched) when nothing is hit or no physics world is installed.
// The world is brought up to date with the scene once per frame (by the frame's first physics
// step or ray cast; adding or destroying a collider also does): colliders activated or moved later
// in the same frame are seen from the next frame on; deactivated and destroyed ones are skipped at
// once.
bool Raycast(engine::Engine& engine, const engine::Ray& ray, float maxDistance, int layerMask,
             RaycastHit& hit);

// The world's revision, after bringing the world up to date as Raycast does. It changes
// whenever anything a ray could see may have changed: a collider or body added, removed,
// enabled or disabled, moved (by its object or by the simulation), reshaped, or its object's
// layer, activity or trigger flag changed. Equal revisions and an equal ray give an equal
// answer, so a caller may keep the last answer. 0 when no physics world is installed.
uint64_t WorldRevision(engine::Engine& engine);

}  // namespace physics
