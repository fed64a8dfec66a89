// The start-up yardstick: about the least a C++ program on Bullet does before its first frame
// (a dynamics world, one body, one step), linking only Bullet and the C++ runtime. The
// whole-program benchmark times it from spawn to exit beside the game's spawn to first frame.
#include <btBulletDynamicsCommon.h>

#include <cstdio>

int main() {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  btRigidBody body(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &box));
  world.addRigidBody(&body);
  world.stepSimulation(1.0f / 60.0f);
  world.removeRigidBody(&body);
  std::puts("first frame");
  return 0;
}
