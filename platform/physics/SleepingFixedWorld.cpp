#include "platform/physics/SleepingFixedWorld.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include <algorithm>

namespace physics {

// The island manager's two walks over every object, over the non-static bodies only: the
// union-find indices and the object-array offsets they store are the ones the full walks give.
class SleepingFixedWorld::Islands final : public btSimulationIslandManager {
 public:
  explicit Islands(SleepingFixedWorld& world) : world_(world) {}

  void updateActivationState(btCollisionWorld* collisionWorld, btDispatcher* dispatcher) override {
    int index = 0;
    for (btRigidBody* body : world_.OrderedNonStatic()) {
      if (!body->isStaticOrKinematicObject()) body->setIslandTag(index++);
      body->setCompanionId(-1);
      body->setHitFraction(1);
    }
    initUnionFind(index);
    findUnions(dispatcher, collisionWorld);
  }

  void storeIslandActivationState(btCollisionWorld*) override {
    int index = 0;
    for (btRigidBody* body : world_.OrderedNonStatic()) {
      if (!body->isStaticOrKinematicObject()) {
        body->setIslandTag(getUnionFind().find(index));
        getUnionFind().getElement(index).m_sz = body->getWorldArrayIndex();
        body->setCompanionId(-1);
        ++index;
      } else {
        body->setIslandTag(-1);
        body->setCompanionId(-2);
      }
    }
  }

 private:
  SleepingFixedWorld& world_;
};

SleepingFixedWorld::SleepingFixedWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                       btConstraintSolver* solver,
                                       btCollisionConfiguration* configuration)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration),
      islands_(new Islands(*this)),
      bulletIslands_(m_islandManager) {
  islands_->setSplitIslands(bulletIslands_->getSplitIslands());
  m_islandManager = islands_;
}

SleepingFixedWorld::~SleepingFixedWorld() {
  // The base class frees the island manager it made; it never sees ours.
  m_islandManager = bulletIslands_;
  delete islands_;
}

void SleepingFixedWorld::PrepareFixedBody(btRigidBody& body) {
  body.forceActivationState(ISLAND_SLEEPING);
  body.setIslandTag(-1);
  body.setCompanionId(-2);
  body.setHitFraction(1);
}

const std::vector<btRigidBody*>& SleepingFixedWorld::OrderedNonStatic() {
  ordered_.assign(m_nonStaticRigidBodies.size() ? &m_nonStaticRigidBodies[0] : nullptr,
                  m_nonStaticRigidBodies.size()
                      ? &m_nonStaticRigidBodies[0] + m_nonStaticRigidBodies.size()
                      : nullptr);
  auto byIndex = [](const btRigidBody* a, const btRigidBody* b) {
    return a->getWorldArrayIndex() < b->getWorldArrayIndex();
  };
  if (!std::is_sorted(ordered_.begin(), ordered_.end(), byIndex))
    std::sort(ordered_.begin(), ordered_.end(), byIndex);
  return ordered_;
}

void SleepingFixedWorld::updateAabbs() {
  if (getForceUpdateAllAabbs()) {
    btDiscreteDynamicsWorld::updateAabbs();
    return;
  }
  for (btRigidBody* body : OrderedNonStatic())
    if (body->isActive()) updateSingleAabb(body);
}

void SleepingFixedWorld::saveKinematicState(btScalar timeStep) {
  for (btRigidBody* body : OrderedNonStatic())
    if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
      body->saveKinematicState(timeStep);
}

}  // namespace physics
