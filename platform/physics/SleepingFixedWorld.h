// A Bullet dynamics world for scenes where static and kinematic bodies are always asleep.
//
// Each step Bullet walks every collision object several times (bounds, kinematic state, the
// island bookkeeping before and after the union-find), so a haystack of hanging props costs
// as much per step as if it were falling. BulletWorld keeps every static and kinematic body
// asleep with the static flag set (they move only when their objects do, and it refreshes
// their bounds then), and Bullet never wakes such a body by itself. Under that rule those walks
// do nothing for them, so this world walks only the bodies Bullet lists as non-static, in the
// order of the world's object array, and gives the same results step for step.
//
// What a body must carry while it is in this world with the static flag: ISLAND_SLEEPING,
// island tag -1, companion id -2 and hit fraction 1 (PrepareFixedBody sets them).
//
// The world also sets itself up for resting contacts (Configure): full warm starting, so that a
// contact that held last step starts from the impulse that held it; an early stop once a solver
// iteration changes the velocities by almost nothing, so that resting contacts take one or two
// of the ten iterations and new or changing ones still take up to ten; and a box-box contact
// test that keeps the pair's contact points, refreshed, while the two boxes have not moved
// against each other since the points were found (a box lying on another).
// A step makes no predictive contacts for bodies without continuous detection (Bullet predicts
// every body's motion only to test that threshold), and PrepareDynamicBody leaves out the
// gyroscopic term of bodies whose inertia is the same about every axis (it is zero for them).
#pragma once

#include <btBulletDynamicsCommon.h>

#include <vector>

namespace physics {

class SleepingFixedWorld final : public btDiscreteDynamicsWorld {
 public:
  SleepingFixedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                     btConstraintSolver* solver, btCollisionConfiguration* configuration);
  ~SleepingFixedWorld() override;
  SleepingFixedWorld(const SleepingFixedWorld&) = delete;
  SleepingFixedWorld& operator=(const SleepingFixedWorld&) = delete;

  // Puts a static or kinematic body in the state the walks leave such bodies in. Call it after
  // adding the body (or changing it to static or kinematic while it is in the world).
  static void PrepareFixedBody(btRigidBody& body);

  // The settings this world starts with (its constructor applies them to itself and to its
  // collision dispatcher); a plain Bullet world given them steps exactly as this one.
  static void Configure(btDiscreteDynamicsWorld& world);
  // Call it after a body's mass or inertia is set: drops the implicit gyroscopic term when the
  // body's inertia is the same about every axis, and restores it otherwise.
  static void PrepareDynamicBody(btRigidBody& body);

  // Bullet's non-static bodies in the order of the world's object array.
  const std::vector<btRigidBody*>& OrderedNonStatic();

  void updateAabbs() override;

 protected:
  void saveKinematicState(btScalar timeStep) override;
  void createPredictiveContacts(btScalar timeStep) override;

 private:
  class Islands;
  Islands* islands_;
  btSimulationIslandManager* bulletIslands_;  // the base class's own, given back at the end
  std::vector<btRigidBody*> ordered_;
};

}  // namespace physics
