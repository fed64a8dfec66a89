/*
 * Registers the physics components under their names and gives an engine its Bullet world, which
 * then takes in the colliders and rigidbodies created earlier.
 */
#include "platform/physics/PhysicsRegistration.h"

#include <memory>
#include <vector>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/physics/BulletWorld.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"

namespace physics {

void RegisterPhysicsComponents() {
  auto& registry = engine::ComponentRegistry::Instance();
  registry.Register<Rigidbody>("Rigidbody");
  registry.Register<BoxCollider>("BoxCollider");
  registry.Register<SphereCollider>("SphereCollider");
  registry.Register<CapsuleCollider>("CapsuleCollider");
}

void InstallPhysics(engine::Engine& engine) {
  auto world = std::make_unique<BulletWorld>(engine);
  // Taken before the move below empties the unique_ptr; the loops still need the world.
  BulletWorld* raw = world.get();
  engine.SetPhysics(std::move(world));
  // Components created before the world existed join it now.
  std::vector<Collider*> colliders;
  engine.FindAll(colliders, true);
  // A collider not yet created is skipped, because its own OnCreate will find the installed world
  // and join it.
  for (Collider* c : colliders)
    if (c->IsCreated()) raw->Add(c);
  std::vector<Rigidbody*> rigidbodies;
  engine.FindAll(rigidbodies, true);
  for (Rigidbody* r : rigidbodies)
    if (r->IsCreated()) raw->Add(r);
}

}  // namespace physics
