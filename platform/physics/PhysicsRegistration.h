// Physics set-up: registers the physics component types for scene files and installs the
// Bullet-backed physics system into an engine.
#pragma once

namespace engine {
class Engine;
}

namespace physics {

void RegisterPhysicsComponents();
void InstallPhysics(engine::Engine& engine);

}  // namespace physics
