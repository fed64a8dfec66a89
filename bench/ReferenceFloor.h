// The shared reference workload (shared/bench/haystack-workload.md) written directly against
// the engine's own Bullet world class (physics::SleepingFixedWorld) and its aim-ray query
// (physics::WalkRay with the exact shape tests), with no engine around it: the floor the
// engine's reference frame is measured against. Same scene, generator, steps, bouncer resets
// and ray as the workload defines; what the engine adds on top of it is the engine's own cost.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class btBoxShape;
class btBroadphaseInterface;
class btCollisionDispatcher;
class btConstraintSolver;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btRigidBody;

namespace physics {
struct RayStackEntry;
}

namespace bench {

// One prop of the reference workload, in generation order.
struct ReferenceProp {
  float position[3];
  float half[3];
  double yaw, tilt;  // rotation q = q_y(yaw) * q_x(tilt), radians
};

// The workload's N props from its 32-bit linear congruential generator (seed 20240601).
std::vector<ReferenceProp> ReferenceLayout(int propCount);

inline constexpr int kReferenceBouncers = 5;
inline constexpr float kReferenceBouncerHalf = 0.15f;
// Where reference bouncer i starts and is put back to every 100 physics steps.
void ReferenceBouncerHome(int i, float out[3]);
// The camera ray's unit direction at a frame: the workload's pitch and swinging yaw.
void ReferenceRayDirection(int frame, float out[3]);

class ReferenceFloor {
 public:
  explicit ReferenceFloor(int propCount);
  ~ReferenceFloor();
  ReferenceFloor(const ReferenceFloor&) = delete;
  ReferenceFloor& operator=(const ReferenceFloor&) = delete;

  // One frame of 1/60 s: the due 0.02 s steps (5 per 6 frames), then the camera ray.
  void Frame();

  int Frames() const { return frames; }
  int Steps() const { return steps; }
  int RayHits() const { return rayHits; }  // frames whose ray hit a prop

 private:
  void ResetBouncers();
  void CastRay();

  std::unique_ptr<btDefaultCollisionConfiguration> collisionConfig;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btBroadphaseInterface> broadphase;
  std::unique_ptr<btConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;  // removed from the world first
  std::vector<btRigidBody*> bouncers;
  std::vector<physics::RayStackEntry> rayStack;  // kept between rays: no allocation per frame
  int accumulator = 0;                           // game time not yet stepped, in 1/300 s
  int frames = 0;
  int steps = 0;
  int rayHits = 0;
};

}  // namespace bench
