/*
 * Forwards ray casts, revision and statistics to the Bullet world found for the engine, with a
 * neutral answer when there is none.
 */
#include "platform/physics/Raycast.h"

#include "platform/physics/BulletWorld.h"
#include "platform/physics/PhysicsStats.h"

namespace physics {

bool Raycast(engine::Engine& engine, const engine::Ray& ray, float maxDistance, int layerMask,
             RaycastHit& hit) {
  BulletWorld* world = BulletWorld::Of(engine);
  return world && world->Raycast(ray, maxDistance, layerMask, hit);
}

uint64_t WorldRevision(engine::Engine& engine) {
  BulletWorld* world = BulletWorld::Of(engine);
  // Without a world the value stays 0, so a kept "no hit" remains valid.
  return world ? world->RayRevision() : 0;
}

PhysicsStats Stats(engine::Engine& engine) {
  BulletWorld* world = BulletWorld::Of(engine);
  return world ? world->Stats() : PhysicsStats{};
}

}  // namespace physics
