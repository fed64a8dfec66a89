// The Bullet-backed physics world behind Rigidbody, the colliders and Raycast (internal to
// platform/physics; game code never includes this header).
//
// Each fixed step: Sync (scene -> world: bodies appear and disappear with their objects'
// activity, static and kinematic bodies take their objects' world poses, changed shapes are
// rebuilt), stepSimulation, write-back (dynamic bodies -> their objects), then collision-begin
// hooks. A full sync walks every body; after it, a sync looks only at the subtrees of the
// objects the engine lists as changed (Engine::TakeTouched): transforms, parents, activity,
// destruction, and the components' settings (their setters list their objects), so an
// unchanged body costs nothing. The write-back walks only the dynamic bodies.
// Static and kinematic bodies keep Bullet's rule that they never pair with each other, and stay
// asleep in the world, whose per-step walks then pass over the dynamic bodies only.
// A step of a world at rest is short: when every dynamic body was asleep after the last two
// steps and no sync since has changed a collider or body, Bullet's step is only its broadphase
// upkeep (SleepingFixedWorld::StepAsleep), and the write-back and the contact hooks have
// nothing to do (the contacts are looked at again only if that upkeep dropped one).
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/PhysicsStats.h"
#include "platform/physics/RayQuery.h"
#include "platform/physics/RayTree.h"
#include "platform/physics/Raycast.h"
#include "platform/physics/Rigidbody.h"

namespace physics {

struct Body;
class SleepingFixedWorld;

enum class ShapeType { Box, Sphere, Capsule };

// The scene-settable shape fields of a collider, compared with what the shape was built from.
struct ShapeParams {
  ShapeType type = ShapeType::Box;
  engine::Vec3 center{};
  engine::Vec3 size{};  // box
  float radius = 0;     // sphere, capsule
  float height = 0;     // capsule
  int direction = 1;    // capsule
  bool operator==(const ShapeParams&) const = default;
};

struct ColliderRecord {
  Collider* collider = nullptr;
  uint64_t id = 0;  // stable for the collider's life; keys contact pairs
  size_t index = 0;
  ShapeType type = ShapeType::Box;
  Body* body = nullptr;
  bool needsEval = true;  // membership must be worked out again
  uint64_t version = 0;   // collider object's world version at the last sync
  // What the body's current child shape was built from.
  ShapeParams builtParams;
  engine::Vec3 builtScale{};
  uint64_t builtRelVersion = 0;
  uint64_t checkedSync = 0;  // the sync that last listed it as changed
};

struct RigidbodyRecord {
  Rigidbody* rigidbody = nullptr;
  size_t index = 0;
  Body* body = nullptr;
};

enum class BodyMode { Static, Kinematic, Dynamic };

// One side of a contact that began, as the collision-begin hooks see it.
struct ContactSide {
  engine::Ref<engine::SceneObject> object;  // the collider's object
  engine::Ref<engine::SceneObject> owner;   // the body's object (the Rigidbody's), maybe the same
  std::string name, tag;
};

struct Body {
  engine::SceneObject* owner = nullptr;    // the Rigidbody's object, or the static colliders' one
  RigidbodyRecord* rigid = nullptr;        // none for a static body
  std::vector<ColliderRecord*> colliders;  // child i of the compound shape
  size_t index = 0;
  bool dirty = true;  // shape must be rebuilt
  bool inDirtyList = false;
  bool awake = false;        // dynamic: was active after the last step
  uint64_t version = 0;      // owner's world version when the pose was last exchanged
  uint64_t seenVersion = 0;  // owner's world version read by this sync's collider pass
  uint64_t seenSync = 0;     // the sync that read it
  uint64_t checkedSync = 0;  // the sync that last listed it as changed
  BodyMode mode = BodyMode::Static;
  static constexpr size_t kUnlisted = SIZE_MAX;
  size_t dynamicIndex = kUnlisted;  // in BulletWorld's list of dynamic bodies
  // Settings applied to the Bullet body, to spot edits.
  float mass = 0, drag = -1, angularDrag = -1;
  bool gravity = false;
  CollisionDetectionMode ccd = CollisionDetectionMode::Discrete;
  float ccdRadius = 0;
  float restitution = 0;  // applied to the Bullet body: the largest of its colliders' bounciness
  // Its entry in the ray's tree while it is in the world, and the layers it is hit on there.
  RayTree::Handle rayEntry = RayTree::kNone;
  uint32_t rayLayers = 0;
  std::vector<std::unique_ptr<btCollisionShape>> childShapes;
  // The body's shape: one collider without an offset is used directly (Bullet's continuous
  // detection only works on convex shapes); otherwise a compound of them all.
  std::unique_ptr<btCollisionShape> shape;
  bool compound = false;
  btCollisionShape* BodyShape() const {
    return compound || childShapes.empty() ? shape.get() : childShapes[0].get();
  }
  std::unique_ptr<btRigidBody> body;
};

class BulletWorld final : public engine::PhysicsSystem {
 public:
  explicit BulletWorld(engine::Engine& engine);
  ~BulletWorld() override;

  // The engine's physics world if it is this one (the class is final: comparing the dynamic
  // type is enough, and cheaper than a cast that searches the hierarchy on every ray).
  static BulletWorld* Of(engine::Engine& engine) {
    engine::PhysicsSystem* physics = engine.Physics();
    return physics && typeid(*physics) == typeid(BulletWorld) ? static_cast<BulletWorld*>(physics)
                                                              : nullptr;
  }

  void Step(float fixedDelta) override;
  void OnComponentDestroyed(engine::Component* c) override;

  void Add(Collider* collider);
  void Add(Rigidbody* rigidbody);
  // Scene -> world. Run before each step, and by a ray cast when anything changed since.
  void Sync();
  bool Raycast(const engine::Ray& ray, float maxDistance, int layerMask, RaycastHit& hit);
  // Brings the world up to date (as Raycast does) and returns its revision (see WorldRevision).
  uint64_t RayRevision();
  PhysicsStats Stats() const;

 private:
  void FullSync();
  void ChangedSync();  // only the changed objects' subtrees
  void CollectChanged(engine::SceneObject& root);
  void SyncCollider(ColliderRecord& rec);
  void SyncBody(Body& body);
  void MarkDirty(Body& body);  // shape to rebuild at the next sync
  Body* DesiredBody(ColliderRecord& rec);
  Body* NewBody(engine::SceneObject* owner, RigidbodyRecord* rigid);
  void ReleaseBody(Body* body);  // colliders are left for re-evaluation
  void Attach(ColliderRecord& rec, Body* body);
  void Detach(ColliderRecord& rec);
  void Rebuild(Body& body);
  void RemoveFromWorld(Body& body);
  void AddToWorld(Body& body);
  void ApplyMode(Body& body);                   // mass, flags, group and mask for body.mode
  void TrackDynamic(Body& body, bool dynamic);  // keeps dynamicBodies_ in step with the mode
  void ApplySettings(Body& body);
  void ApplyMaterialAndLayers(Body& body);  // bounciness and the ray's layers, from the colliders
  void MoveRayEntry(Body& body);            // the ray's tree takes the body's current bounds
  void ApplyCcd(Body& body);
  void PoseFromObject(Body& body);
  void WakeTouching(const btCollisionObject* object);
  void MarkSubtree(engine::SceneObject& root);
  bool WriteBack();  // answers whether every dynamic body in the world is asleep
  void DispatchContacts();
  void BumpRevision();  // something a ray could see may have changed
  // A collider or body changed: a new revision, and the next step is a full one.
  void NoteBodyChange();

  engine::Engine& engine_;
  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btBroadphaseInterface> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<SleepingFixedWorld> world_;

  std::vector<std::unique_ptr<ColliderRecord>> colliders_;
  std::vector<std::unique_ptr<RigidbodyRecord>> rigidbodies_;
  std::vector<std::unique_ptr<Body>> bodies_;
  std::unordered_map<engine::SceneObject*, Body*> staticBodies_;
  std::vector<Body*> dynamicBodies_;  // the bodies in BodyMode::Dynamic, for the write-back
  std::vector<Body*> dirtyBodies_;
  uint64_t nextColliderId_ = 1;
  uint64_t lastSyncFrame_ = UINT64_MAX;
  bool needsSync_ = true;  // components came or went since the last sync
  uint64_t revision_ = 0;  // see RayRevision
  size_t steps_ = 0;
  size_t quietSteps_ = 0;  // the short steps among them
  // For the short step: whether every dynamic body was asleep after the last step, whether a
  // sync since changed a collider or body, whether the last step began asleep and unchanged,
  // its length, and the manifold count DispatchContacts last looked at.
  bool asleepAfterStep_ = false;
  bool changedSinceStep_ = true;
  bool lastBeganAsleep_ = false;
  float lastStep_ = 0;
  int manifoldsDispatched_ = -1;
  uint64_t syncs_ = 0;
  // Collider pairs touching after the last step (ids, smaller first), sorted.
  std::vector<std::pair<uint64_t, uint64_t>> touching_;
  // Scratch lists of DispatchContacts, kept so that a step allocates nothing.
  struct ContactPoint {
    uint64_t a, b;  // collider ids, a < b
    ColliderRecord *ra, *rb;
    float distance;
  };
  std::vector<ContactPoint> contactScratch_;
  // Scratch lists of ChangedSync.
  std::vector<engine::SceneObject*> touched_;
  std::vector<engine::SceneObject*> walk_;
  std::vector<ColliderRecord*> changedColliders_;
  std::vector<Body*> changedBodies_;
  std::vector<ColliderRecord*> released_;  // colliders of bodies released by this sync
  std::vector<std::pair<uint64_t, uint64_t>> touchingScratch_;
  RayTree rayTree_;  // the bodies in the world, for Raycast
  // Scratch storage of the collision-begin hooks, reused so that a contact allocates nothing.
  std::vector<std::pair<ContactSide, ContactSide>> begun_;
  std::vector<engine::Ref<engine::Component>> deliverTargets_;
  engine::Collision collision_;  // the ray query's walk, kept between casts
};

}  // namespace physics
