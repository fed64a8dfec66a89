// The engine's own version of the floor's frame: the gameplay scene (data/scenes/GamePlay.json)
// with its haystack replaced by the floor's seeded heap of N props (each with the scene's prop
// components: mesh, box collider, rigid body hung kinematic by Hitobjects, PropItem, outline),
// the floor's trigger volume and five bouncing boxes, headless. One `Frame()` turns the player's
// camera to the floor's yaw for that frame and runs Engine::Frame(1/60 s): 50 Hz fixed steps,
// every hook, and the player controller's DetectObject ray (4 m, every layer but 2, no
// triggers). Bouncers are kicked as in the floor, once per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Playercontroller;

namespace physics {
class Rigidbody;
}

namespace engine {
class Engine;
class SceneObject;
}  // namespace engine

namespace bench {

class EngineWorld {
 public:
  // Builds the scene with `propCount` props (the floor's layout for `seed`); false and an
  // error text when the gameplay scene cannot be read or loaded.
  bool Build(int propCount, std::uint32_t seed, std::string& error);
  // The gameplay scene exactly as shipped, the player idle (no yaw, no bouncers): the steady
  // state whose heap allocations per frame are counted.
  bool BuildShipped(std::string& error);
  // The shared reference workload (shared/bench/haystack-workload.md) through the engine: the
  // gameplay scene with its floor, haystack and scenery replaced by that workload's floor, N
  // props and five bouncers; the player's camera turned by the workload's yaw every frame and
  // the player controller casting the aim ray. Frames count hits (frames aimed at a prop).
  bool BuildReference(int propCount, std::string& error);
  EngineWorld();
  ~EngineWorld();
  EngineWorld(const EngineWorld&) = delete;
  EngineWorld& operator=(const EngineWorld&) = delete;

  void Frame();

  int Frames() const { return frames; }
  int TargetFrames() const { return targetFrames; }  // frames that ended aiming at an item
  std::string Note() const;  // physics counters and the aim rate, for the table

 private:
  bool FindBodies(std::string& error);  // the bouncers' bodies; false when one is missing
  void KeepBouncing();
  void ResetBouncers();  // the reference workload's throw-up, every 100 physics steps

  std::unique_ptr<engine::Engine> engine;
  // Owned by the engine; the benchmark destroys nothing, so they live as long as it.
  engine::SceneObject* camera = nullptr;
  Playercontroller* controller = nullptr;
  std::vector<engine::SceneObject*> bouncers;
  std::vector<physics::Rigidbody*> bouncerBodies;
  bool shipped = false;
  bool reference = false;
  std::size_t nextReset = 0;  // physics step before which the bouncers are put back
  int frames = 0;
  int targetFrames = 0;
};

}  // namespace bench
