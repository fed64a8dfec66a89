// The floor: the gameplay frame's physics work written directly against Bullet, with no engine.
// A static floor, a seeded heap of kinematic box props (gravity off), five dynamic boxes kept
// bouncing, and a camera that yaws while it looks at the heap. One `Frame()` is one 1/60 s
// frame: 50 Hz fixed steps from an accumulator, then one closest-hit ray of 4 m from the camera
// that skips the "Ignore Raycast" layer and triggers. It is what any Bullet-based engine must do
// for this frame, so it is the cost the engine's own frame is measured against.
// Hanging props do not move, so they are left asleep (and only active objects get their bounding
// boxes refreshed): they settle in the broadphase's fixed tree and cost nothing per step beyond
// Bullet's own per-object loops. Code that moves a prop must activate it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class btBoxShape;
class btBroadphaseInterface;
class btCollisionDispatcher;
class btCollisionShape;
class btConstraintSolver;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btRigidBody;

namespace bench {

inline constexpr double kFrameSeconds = 1.0 / 60.0;  // real time per frame
inline constexpr double kFixedStepSeconds = 0.02;    // game time per physics step (50 Hz)
inline constexpr int kLayerDefault = 0;
inline constexpr int kLayerIgnoreRaycast = 2;  // "Ignore Raycast": the camera ray skips it

// How the heap's kinematic props enter the broadphase.
enum class PropPairing {
  // Group includes StaticFilter, mask DefaultFilter: props never pair with each other or with
  // the floor (Bullet's own static/kinematic rule, kept with an explicit group/mask).
  kStaticRule,
  // Group DefaultFilter, mask AllFilter: what an explicit group/mask gives when the rule is
  // forgotten; every overlapping prop pair sits in the pair cache and is visited each step.
  kDefaultPairs,
};

struct FloorConfig {
  int propCount = 1000;                            // kinematic props in the heap
  PropPairing pairing = PropPairing::kStaticRule;  // see PropPairing
  std::uint32_t seed = 20240611;                   // heap layout
  // true: props kept active (DISABLE_DEACTIVATION) and every bounding box refreshed each step,
  // Bullet's defaults for kinematic bodies; shows what leaving hanging props awake costs.
  bool propsAwake = false;
};

class FloorWorld {
 public:
  explicit FloorWorld(const FloorConfig& config);
  ~FloorWorld();
  FloorWorld(const FloorWorld&) = delete;
  FloorWorld& operator=(const FloorWorld&) = delete;

  // One frame of 1/60 s: the due fixed steps, then the camera ray.
  void Frame();

  int Frames() const { return frames; }
  int Steps() const { return steps; }
  int RayHits() const { return rayHits; }  // frames whose ray hit something
  int OverlappingPairs() const;            // broadphase pairs right now

 private:
  void AddFloor();
  void AddHeap(const FloorConfig& config);
  void AddTrigger();
  void AddBouncers();
  void KeepBouncing();
  void CastCameraRay();

  std::unique_ptr<btDefaultCollisionConfiguration> collisionConfig;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btBroadphaseInterface> broadphase;
  std::unique_ptr<btConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;  // every body, removed from the world first
  std::vector<btRigidBody*> bouncers;

  double accumulator = 0.0;  // game seconds not yet stepped
  int frames = 0;
  int steps = 0;
  int rayHits = 0;
};

}  // namespace bench
