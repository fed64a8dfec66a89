#include "platform/physics/SleepingFixedWorld.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include <algorithm>

namespace physics {
namespace {

// Bullet's box-box contact test (btBoxBoxDetector into the pair's persistent manifold), run only
// when the two boxes have moved against each other since it last found points: otherwise the
// points it found are still where they were on both boxes, and refreshing them (new world
// positions and depths from each box's current pose, as every step does after the test) is
// all the test would do. Tolerances: 0.1 mm and 0.1 milliradian; the points come from
// a fresh test as soon as the relative pose has drifted further than that from the one they
// were found at, or the manifold has none, or a box's size changed.
class RestingBoxBoxAlgorithm final : public btActivatingCollisionAlgorithm {
 public:
  RestingBoxBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                         const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b)
      : btActivatingCollisionAlgorithm(info, a, b) {
    if (m_dispatcher->needsCollision(a->getCollisionObject(), b->getCollisionObject()))
      manifold_ = m_dispatcher->getNewManifold(a->getCollisionObject(), b->getCollisionObject());
  }
  ~RestingBoxBoxAlgorithm() override {
    if (manifold_) m_dispatcher->releaseManifold(manifold_);
  }
  RestingBoxBoxAlgorithm(const RestingBoxBoxAlgorithm&) = delete;
  RestingBoxBoxAlgorithm& operator=(const RestingBoxBoxAlgorithm&) = delete;

  void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                        const btDispatcherInfo& dispatchInfo, btManifoldResult* out) override {
    if (!manifold_) return;
    out->setPersistentManifold(manifold_);
    const auto* boxA = static_cast<const btBoxShape*>(a->getCollisionShape());
    const auto* boxB = static_cast<const btBoxShape*>(b->getCollisionShape());
    const btTransform relative = a->getWorldTransform().inverseTimes(b->getWorldTransform());
    const btVector3 halfA = boxA->getHalfExtentsWithMargin();
    const btVector3 halfB = boxB->getHalfExtentsWithMargin();
    if (manifold_->getNumContacts() > 0 && manifold_->getBody0() == a->getCollisionObject() &&
        halfA == halfA_ && halfB == halfB_ && Near(relative, relative_)) {
      out->refreshContactPoints();
      return;
    }
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_maximumDistanceSquared = BT_LARGE_FLOAT;
    input.m_transformA = a->getWorldTransform();
    input.m_transformB = b->getWorldTransform();
    btBoxBoxDetector detector(boxA, boxB);
    detector.getClosestPoints(input, *out, dispatchInfo.m_debugDraw);
    out->refreshContactPoints();
    relative_ = relative;
    halfA_ = halfA;
    halfB_ = halfB;
  }

  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1;  // as Bullet's box-box algorithm: no time of impact of its own
  }

  void getAllContactManifolds(btManifoldArray& manifolds) override {
    if (manifold_) manifolds.push_back(manifold_);
  }

  struct CreateFunc final : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
      // Where it does not fit the dispatcher's pool (32-bit pointers: the browser build), from
      // the heap; the dispatcher frees what is not in its pool there.
      constexpr bool kFitsPool = sizeof(RestingBoxBoxAlgorithm) <= sizeof(btConvexConvexAlgorithm);
      void* memory =
          kFitsPool ? info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(RestingBoxBoxAlgorithm))
                    : btAlignedAlloc(sizeof(RestingBoxBoxAlgorithm), 16);
      return new (memory) RestingBoxBoxAlgorithm(info, a, b);
    }
  };

 private:
  static bool Near(const btTransform& x, const btTransform& y) {
    constexpr btScalar kMove = 1e-4f, kTurn = 1e-4f;
    if ((x.getOrigin() - y.getOrigin()).length2() > kMove * kMove) return false;
    for (int i = 0; i < 3; ++i)
      if ((x.getBasis()[i] - y.getBasis()[i]).length2() > kTurn * kTurn) return false;
    return true;
  }

  btPersistentManifold* manifold_ = nullptr;  // owned
  btTransform relative_;                      // b in a's frame when the points were found
  btVector3 halfA_{-1, -1, -1}, halfB_{-1, -1, -1};
};

// The dispatcher's pool keeps algorithms the size of Bullet's largest: with 64-bit pointers this
// one fits there (else each new pair would allocate); with 32-bit ones it is allocated apart.
static_assert(sizeof(void*) < 8 ||
              sizeof(RestingBoxBoxAlgorithm) <= sizeof(btConvexConvexAlgorithm));

}  // namespace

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
  Configure(*this);
}

void SleepingFixedWorld::Configure(btDiscreteDynamicsWorld& world) {
  btContactSolverInfo& info = world.getSolverInfo();
  // A resting contact's impulse is the same from step to step: start from all of it.
  info.m_warmstartingFactor = 1;
  // Stop iterating when the squared velocity corrections of an iteration add up to less than
  // 1e-6 (m/s)^2, a millimetre per second over the whole island.
  info.m_leastSquaresResidualThreshold = 1e-6f;
  static RestingBoxBoxAlgorithm::CreateFunc boxBox;  // stateless: shared by every dispatcher
  if (auto* dispatcher = dynamic_cast<btCollisionDispatcher*>(world.getDispatcher()))
    dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &boxBox);
}

void SleepingFixedWorld::PrepareDynamicBody(btRigidBody& body) {
  const btVector3 inertia = body.getLocalInertia();
  const bool isotropic = inertia.x() == inertia.y() && inertia.y() == inertia.z();
  int flags = body.getFlags();
  if (isotropic)
    flags &= ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
  else
    flags |= BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
  body.setFlags(flags);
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

void SleepingFixedWorld::createPredictiveContacts(btScalar timeStep) {
  // Bullet's own loop, with the motion predicted only where the threshold is tested.
  releasePredictiveContacts();
  const bool continuous = getDispatchInfo().m_useContinuous;
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
    btRigidBody* body = m_nonStaticRigidBodies[i];
    if (continuous && body->getCcdSquareMotionThreshold() != 0 && body->isActive() &&
        !body->isStaticOrKinematicObject())
      createPredictiveContactsInternal(&m_nonStaticRigidBodies[i], 1, timeStep);
    else
      body->setHitFraction(1);
  }
}

void SleepingFixedWorld::saveKinematicState(btScalar timeStep) {
  for (btRigidBody* body : OrderedNonStatic())
    if (body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
      body->saveKinematicState(timeStep);
}

}  // namespace physics
