#include "platform/physics/SleepingFixedWorld.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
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
      bulletIslands_(m_islandManager),
      collisionDispatcher_(dynamic_cast<btCollisionDispatcher*>(dispatcher)) {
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

bool SleepingFixedWorld::StepAsleep(btScalar timeStep) {
  // Bullet's step of a world where every body is asleep, part by part: the kinematic state and
  // gravity are for awake bodies only; a sleeping body's damping and predicted pose start from
  // the zero velocities and the pose the last step left it (the same prediction again); no pair
  // of sleeping bodies is tested and no bounds are refreshed; the islands are the last step's
  // unless a pair was dropped; every island is asleep, so none is solved; the transforms,
  // activation states and zero velocities are written back as they were; the forces are zero.
  if (getBroadphase() != castBroadphase_) {  // looked up again only when it was replaced
    castBroadphase_ = getBroadphase();
    treeBroadphase_ = dynamic_cast<const btDbvtBroadphase*>(castBroadphase_);
  }
  const auto* dispatcher = collisionDispatcher_;
  if (btFuzzyZero(timeStep) || !treeBroadphase_ || treeBroadphase_->m_deferedcollide ||
      !dispatcher || dispatcher->getNearCallback() != &btCollisionDispatcher::defaultNearCallback ||
      m_constraints.size() != 0 || m_actions.size() != 0 || m_predictiveManifolds.size() != 0 ||
      m_internalTickCallback || m_internalPreTickCallback || getDebugDrawer() ||
      !islands_->getSplitIslands() || getForceUpdateAllAabbs() || gDisableDeactivation ||
      gDeactivationTime == btScalar(0))
    return false;
  // What stepSimulation and internalSingleStepSimulation set whatever the bodies do.
  m_localTime = m_latencyMotionStateInterpolation ? 0 : timeStep;
  m_fixedTimeStep = 0;
  btDispatcherInfo& dispatchInfo = getDispatchInfo();
  dispatchInfo.m_timeStep = timeStep;
  dispatchInfo.m_stepCount = 0;
  dispatchInfo.m_debugDraw = nullptr;
  getSolverInfo().m_timeStep = timeStep;
  // Without pairs being made at once or deferred ones, a pass over a still world only drops
  // pairs: the same count is the same pairs in the same order.
  const btOverlappingPairCache* pairs = getBroadphase()->getOverlappingPairCache();
  const int before = pairs->getNumOverlappingPairs();
  computeOverlappingPairs();
  if (pairs->getNumOverlappingPairs() != before) calculateSimulationIslands();
  return true;
}

void SleepingFixedWorld::saveKinematicState(btScalar timeStep) {
  for (btRigidBody* body : OrderedNonStatic())
    if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
      body->saveKinematicState(timeStep);
}

}  // namespace physics
