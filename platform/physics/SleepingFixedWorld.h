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
//
// A world in which nothing moves can take a short step (StepAsleep): with every body asleep,
// Bullet's step leaves every body, contact and island as it was, and only the broadphase's own
// upkeep changes anything.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <vector>

struct btDbvtBroadphase;  // a struct in Bullet (clang checks the tag)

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

  // One step of a world in which nothing moves, with the result stepSimulation(timeStep, 0,
  // timeStep) would have, for a caller that knows this: every body has been asleep since the
  // start of the last step, which was one of timeStep too, and nothing in the world has been
  // changed since but the poses of static and kinematic bodies, their bounds refreshed (no
  // body added or removed, no dynamic one moved, woken, or given a velocity, force or setting).
  // Such a step changes nothing but the broadphase's upkeep (its trees' incremental
  // optimisation, the bodies it moves from its moving tree to its fixed one, the pairs it drops
  // once their bounds have parted) and, when it dropped a pair, the island tags (which follow
  // the order of the pairs); this runs just those and answers true. Companion ids are left as
  // the last step left them (negative, as a full step leaves them). It answers false, having
  // done nothing, when the world has something
  // the short form does not cover (constraints, actions, predictive contacts, tick callbacks, a
  // debug drawer, a near callback of its own, unsplit islands, deactivation switched off, every
  // body's bounds refreshed each step, a broadphase other than Bullet's tree pair with
  // immediate pairing): step it as usual then.
  bool StepAsleep(btScalar timeStep);

 protected:
  void saveKinematicState(btScalar timeStep) override;
  void createPredictiveContacts(btScalar timeStep) override;

 private:
  class Islands;
  Islands* islands_;
  btSimulationIslandManager* bulletIslands_;  // the base class's own, given back at the end
  std::vector<btRigidBody*> ordered_;
  // StepAsleep's checks of the world's parts, looked up once.
  const btCollisionDispatcher* collisionDispatcher_;
  const btBroadphaseInterface* castBroadphase_ = nullptr;
  const btDbvtBroadphase* treeBroadphase_ = nullptr;
};

}  // namespace physics
