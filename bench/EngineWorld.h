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
  EngineWorld();
  ~EngineWorld();
  EngineWorld(const EngineWorld&) = delete;
  EngineWorld& operator=(const EngineWorld&) = delete;

  void Frame();

  int Frames() const { return frames; }
  int TargetFrames() const { return targetFrames; }  // frames that ended aiming at an item
  std::string Note() const;  // physics counters and the aim rate, for the table

 private:
  void KeepBouncing();

  std::unique_ptr<engine::Engine> engine;
  // Owned by the engine; the benchmark destroys nothing, so they live as long as it.
  engine::SceneObject* camera = nullptr;
  Playercontroller* controller = nullptr;
  std::vector<engine::SceneObject*> bouncers;
  bool shipped = false;
  int frames = 0;
  int targetFrames = 0;
};

}  // namespace bench
