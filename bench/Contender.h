// A contender in the frame benchmark: something that can build the gameplay frame's workload
// for a given number of props. The bare-Bullet floor (FloorContenders) and, later, the
// engine's own version of the same frame are listed side by side in bench_floor's main.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// One built workload. `frame` runs one 1/60 s frame; it owns whatever it needs (capture a
// shared_ptr to the world). `note`, if set, is read after timing for a short remark on the
// table row (pairs, ray hits).
struct PreparedFrame {
  std::function<void()> frame;
  std::function<std::string()> note;
};

enum class ContenderRole {
  kFloor,       // the lean floor every other row is compared with (exactly one)
  kWorldFloor,  // the floor on the engine's own Bullet world and ray query (exactly one)
  // The world floor with the engine's default contact material (restitution 0), so that its
  // bouncers rest and touch as a scene's bodies do when their colliders set no bounciness.
  kWorldFloorEngineMaterial,
  // The world floor with its ray through the engine's own ray tree, as the engine's ray goes.
  kWorldFloorRayTree,
  kReference,  // a labelled comparison row (the floor with default pair handling)
  kEngine,     // the engine's own frame: its rows get the engine/floor ratio
};

struct Contender {
  std::string label;  // shown on the table row
  ContenderRole role = ContenderRole::kReference;
  std::function<PreparedFrame(int propCount)> prepare;
};

// The bare-Bullet floor and its default-pair-handling comparison (FloorContenders.cpp).
std::vector<Contender> FloorContenders();
// The engine's own frame: the gameplay scene with the floor's heap (EngineWorld.cpp).
std::vector<Contender> EngineContenders();

}  // namespace bench
