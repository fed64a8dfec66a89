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

namespace physics {
struct RayStackEntry;
class RayTree;
}  // namespace physics

namespace bench {

inline constexpr double kFrameSeconds = 1.0 / 60.0;  // real time per frame
inline constexpr double kFixedStepSeconds = 0.02;    // game time per physics step (50 Hz)
inline constexpr int kLayerDefault = 0;
inline constexpr int kLayerIgnoreRaycast = 2;  // "Ignore Raycast": the camera ray skips it

// The workload, shared by the floor and the engine's own version of the frame (metres, seconds).
inline constexpr int kBouncerCount = 5;
inline constexpr float kBouncerHalf = 0.2f;       // half edge of a bouncing box
inline constexpr float kBouncerKickSpeed = 4.0f;  // m/s upwards when a bouncer has come to rest
inline constexpr float kBouncerMaxDrift = 0.75f;  // a bouncer further from home is put back
inline constexpr float kRayLength = 4.0f;
inline constexpr double kYawAmplitudeDegrees = 30.0;
inline constexpr double kYawPeriodSeconds = 6.0;  // real time of one full yaw swing
inline constexpr float kCameraPosition[3] = {0.0f, 1.6f, -4.0f};
inline constexpr float kCameraTarget[3] = {0.0f, 0.4f,
                                           0.0f};  // low in the heap: the ray ends in it
inline constexpr float kTriggerCentre[3] = {0.0f, 1.0f,
                                            -2.0f};  // a trigger volume in the ray's path
inline constexpr float kTriggerHalf[3] = {2.0f, 1.0f, 0.2f};

// One prop of the seeded heap: where it is, how it is turned, its box and its layer.
struct PropPlacement {
  float position[3];
  float axis[3];      // rotation axis (unit length)
  float turnRadians;  // rotation about `axis`
  float half[3];      // box half extents
  int kind;           // which of the few prop sizes (props of a kind share a shape)
  int layer;          // kLayerDefault, or kLayerIgnoreRaycast for every 8th prop
};

// The heap both contenders build: a mound about 3 m across, denser in the middle.
std::vector<PropPlacement> HeapLayout(int propCount, std::uint32_t seed);
inline constexpr int kPropKinds = 4;
// Where bouncer i starts and is put back to.
void BouncerHome(int i, float out[3]);
// The camera's yaw (radians) at a given frame: a swing of +-kYawAmplitudeDegrees.
double CameraYaw(int frame);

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
  // true: the engine's own Bullet world class (physics::SleepingFixedWorld, every static and
  // kinematic body prepared as the engine prepares them) and the engine's ray query (a
  // front-to-back walk of the broadphase, filter before shape, exact shape tests) instead of
  // btDiscreteDynamicsWorld and btCollisionWorld::rayTest: the "world floor".
  bool engineWorld = false;
  // With engineWorld: the ray goes through the engine's own ray tree (physics::RayTree, built
  // over every body but the trigger, the bouncers' bounds refreshed after each step as the
  // engine's write-back does) instead of walking Bullet's broadphase.
  bool rayTree = false;
  // Restitution of the floor and the bouncers (the engine's gameplay row gives its floor and
  // bouncers the same bounciness). At 0 a bouncer rests on the floor, in contact, until it is
  // kicked, and the solver has more to do.
  float restitution = 0.9f;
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
  // Nodes of the broadphase's trees visited per ray (world floor only, else 0).
  double RayNodeVisits() const { return frames > 0 ? double(rayNodeVisits) / frames : 0; }
  int OverlappingPairs() const;  // broadphase pairs right now

 private:
  void AddFloor();
  void AddHeap(const FloorConfig& config);
  void AddTrigger();
  void AddBouncers();
  void KeepBouncing();
  void CastCameraRay();
  void AddFixed(btRigidBody* body, int group, int mask);  // a static or kinematic body

  std::unique_ptr<btDefaultCollisionConfiguration> collisionConfig;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btBroadphaseInterface> broadphase;
  std::unique_ptr<btConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;  // every body, removed from the world first
  std::vector<btRigidBody*> bouncers;
  float restitution = 0.9f;
  bool engineWorld = false;
  std::vector<physics::RayStackEntry> rayStack;  // the engine's ray query's walk
  std::unique_ptr<physics::RayTree> rayTree;     // config.rayTree only
  std::vector<unsigned> bouncerEntries;          // the bouncers' entries in rayTree
  void BuildRayTree();
  void MoveBouncerEntries();

  double accumulator = 0.0;  // game seconds not yet stepped
  int frames = 0;
  int steps = 0;
  int rayHits = 0;
  uint64_t rayNodeVisits = 0;  // the engine's ray query's walk (world floor only)
};

}  // namespace bench
