// Counters of the physics world, for tests, benchmarks and debug views.
#pragma once

#include <cstddef>

namespace engine {
class Engine;
}

namespace physics {

struct PhysicsStats {
  size_t staticBodies = 0;  // collider groups without a Rigidbody
  size_t kinematicBodies = 0;
  size_t dynamicBodies = 0;
  size_t colliders = 0;         // colliders that are part of a body in the world
  size_t broadphasePairs = 0;   // overlapping pairs the broadphase keeps
  size_t contactManifolds = 0;  // pairs the narrow phase looked at in the last step
  size_t steps = 0;             // fixed steps run since the world was installed
  size_t quietSteps = 0;        // those of them taken short, nothing in the world moving
  // The ray casts' tree: casts and nodes visited since the world was installed, and rebuilds.
  size_t rayCasts = 0;
  size_t rayNodeVisits = 0;
  size_t rayTreeRebuilds = 0;
};

// All zero when no physics world is installed.
PhysicsStats Stats(engine::Engine& engine);

}  // namespace physics
