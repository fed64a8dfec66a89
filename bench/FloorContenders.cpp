/*
 * Turns one scene, FloorWorld, into a list of benchmark entries that differ in pair filtering,
 * prop sleep state, world class, restitution and ray query. Each entry holds a factory taking the
 * prop count, so no world is built until that factory is called. The closures it returns share one
 * world: the frame closure advances it and the note closure reads the counters left behind.
 */
#include <memory>
#include <string>

#include "bench/Contender.h"
#include "bench/FloorWorld.h"

namespace bench {
namespace {

// `rayTree` takes effect only together with `engineWorld`; FloorWorld ignores it otherwise.
PreparedFrame PrepareFloor(int propCount, PropPairing pairing, bool awake = false,
                           bool engineWorld = false, float restitution = 0.9f,
                           bool rayTree = false) {
  FloorConfig config;
  config.rayTree = rayTree;
  config.engineWorld = engineWorld;
  config.restitution = restitution;
  config.propCount = propCount;
  config.pairing = pairing;
  config.propsAwake = awake;
  auto world = std::make_shared<FloorWorld>(config);
  PreparedFrame prepared;
  // Both closures capture the shared pointer by value, so the world lives until the last of them
  // is destroyed.
  prepared.frame = [world] { world->Frame(); };
  prepared.note = [world] {
    // Guards against division by zero before the first frame; integer division truncates, so 2
    // hits in 3 frames give 66.
    const int hitPercent = world->Frames() > 0 ? 100 * world->RayHits() / world->Frames() : 0;
    std::string note = std::to_string(world->OverlappingPairs()) + " pairs, ray hit " +
                       std::to_string(hitPercent) + "% of frames";
    // Only the engine's ray path counts visits, so plain Bullet worlds omit this part. Adding 0.5
    // rounds to nearest: 12.6 becomes 13.
    if (world->RayNodeVisits() > 0)
      note += ", " + std::to_string(static_cast<int>(world->RayNodeVisits() + 0.5)) +
              " node visits per ray";
    return note;
  };
  return prepared;
}

}  // namespace

std::vector<Contender> FloorContenders() {
  return {
      {"floor", ContenderRole::kFloor,
       [](int n) { return PrepareFloor(n, PropPairing::kStaticRule); }},
      {"floor, default pairs (props pair)", ContenderRole::kReference,
       [](int n) { return PrepareFloor(n, PropPairing::kDefaultPairs); }},
      {"floor, props awake (Bullet defaults)", ContenderRole::kReference,
       [](int n) { return PrepareFloor(n, PropPairing::kStaticRule, true); }},
      {"world floor (engine's world, ray over Bullet's tree)", ContenderRole::kWorldFloor,
       [](int n) { return PrepareFloor(n, PropPairing::kStaticRule, false, true); }},
      {"world floor, engine's material (restitution 0)", ContenderRole::kWorldFloorEngineMaterial,
       [](int n) { return PrepareFloor(n, PropPairing::kStaticRule, false, true, 0.0f); }},
      {"world floor, engine's ray tree", ContenderRole::kWorldFloorRayTree,
       [](int n) { return PrepareFloor(n, PropPairing::kStaticRule, false, true, 0.9f, true); }},
  };
}

}  // namespace bench
