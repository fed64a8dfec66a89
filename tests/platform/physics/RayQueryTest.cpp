// The aim ray's closest-hit query against a brute-force exact reference: for each shape kind,
// 100,000 seeded rays (random ones, and ones aimed at a prop's surface so that many graze an
// edge) through Bullet's broadphase tree, and through the world's own ray tree of the same
// objects (some moved now and then, so that it is walked loose and rebuilt), must agree with
// intersecting every shape directly,
// worked out in world space face by face (boxes) and piece by piece (capsules): the same hit
// or miss and the same distance within 1e-4 m. Rays that start inside a shape do not hit it.
#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "platform/physics/RayQuery.h"
#include "platform/physics/RayTree.h"

namespace {

using physics::DRay;
using physics::DVec3;

enum class Kind { Box, Sphere, Capsule };

double Length(DVec3 v) { return std::sqrt(physics::Dot(v, v)); }
DVec3 Column(const btMatrix3x3& m, int i) { return {m[0][i], m[1][i], m[2][i]}; }

// Entry of a ray into a sphere, from outside.
bool RefSphere(const DRay& r, DVec3 c, double radius, double& t) {
  DVec3 oc = c - r.origin;
  double along = physics::Dot(oc, r.direction);
  if (along < 0) return false;
  double miss2 = physics::Dot(oc, oc) - along * along;
  if (miss2 > radius * radius) return false;
  t = along - std::sqrt(radius * radius - miss2);
  return true;
}

// The exact entry distance into one shape, from its world pose; false when missed or when
// the ray starts inside (or on) it.
bool Reference(const btCollisionShape& shape, const btTransform& pose, const DRay& r, double& t) {
  DVec3 c = physics::ToD(pose.getOrigin());
  const btMatrix3x3& m = pose.getBasis();
  t = INFINITY;
  switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      DVec3 h = physics::ToD(static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin());
      DVec3 rel = r.origin - c;
      bool inside = true;
      for (int i = 0; i < 3; ++i) inside &= std::abs(physics::Dot(rel, Column(m, i))) <= h[i];
      if (inside) return false;
      // Each face the ray comes at from outside: where it meets the face's plane, if that
      // point lies on the face.
      for (int i = 0; i < 3; ++i) {
        for (double s : {-1.0, 1.0}) {
          DVec3 n = Column(m, i) * s;
          double denom = physics::Dot(r.direction, n);
          if (denom >= 0) continue;
          DVec3 onFace = c + n * h[i];
          double at = physics::Dot(onFace - r.origin, n) / denom;
          if (at < 0) continue;
          DVec3 p = r.origin + r.direction * at - c;
          bool within = true;
          for (int j = 0; j < 3; ++j)
            if (j != i) within &= std::abs(physics::Dot(p, Column(m, j))) <= h[j];
          if (within) t = std::min(t, at);
        }
      }
      return t != INFINITY;
    }
    case SPHERE_SHAPE_PROXYTYPE: {
      double radius = static_cast<const btSphereShape&>(shape).getRadius();
      if (Length(r.origin - c) <= radius) return false;
      return RefSphere(r, c, radius, t);
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto& capsule = static_cast<const btCapsuleShape&>(shape);
      DVec3 a = Column(m, capsule.getUpAxis());
      a = a * (1.0 / Length(a));  // the core's direction
      double hh = capsule.getHalfHeight(), radius = capsule.getRadius();
      DVec3 p0 = c - a * hh;
      auto distToCore = [&](DVec3 p) {
        double s = std::clamp(physics::Dot(p - p0, a), 0.0, 2 * hh);
        return Length(p - (p0 + a * s));
      };
      if (distToCore(r.origin) <= radius) return false;
      double s;
      if (RefSphere(r, p0, radius, s)) t = std::min(t, s);
      if (RefSphere(r, c + a * hh, radius, s)) t = std::min(t, s);
      DVec3 w = r.origin - p0;
      DVec3 wp = w - a * physics::Dot(w, a), dp = r.direction - a * physics::Dot(r.direction, a);
      double qa = physics::Dot(dp, dp), qb = 2 * physics::Dot(wp, dp),
             qc = physics::Dot(wp, wp) - radius * radius;
      double disc = qb * qb - 4 * qa * qc;
      if (qa > 0 && disc >= 0) {
        double root = (-qb - std::sqrt(disc)) / (2 * qa);
        double along = physics::Dot(r.origin + r.direction * root - p0, a);
        if (root >= 0 && along >= 0 && along <= 2 * hh) t = std::min(t, root);
      }
      return t != INFINITY;
    }
    default:
      ADD_FAILURE() << "unexpected shape";
      return false;
  }
}

struct Scene {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;

  ~Scene() {
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
};

// 60 shapes of one kind, scattered over a 6 m cube, sizes 0.05 to 0.6 m, turned at random.
// Half are added and settled (Bullet moves still proxies to its fixed tree), half added after,
// so the walk covers both of the broadphase's trees.
void Populate(Scene& scene, Kind kind, std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-3, 3), size(0.05f, 0.6f), angle(-3.2f, 3.2f);
  std::uniform_int_distribution<int> axis(0, 2);
  for (int i = 0; i < 60; ++i) {
    std::unique_ptr<btCollisionShape> shape;
    switch (kind) {
      case Kind::Box:
        shape = std::make_unique<btBoxShape>(btVector3(size(rng), size(rng), size(rng)));
        break;
      case Kind::Sphere:
        shape = std::make_unique<btSphereShape>(size(rng));
        break;
      case Kind::Capsule: {
        float radius = size(rng), height = size(rng) * 2;
        int a = axis(rng);
        if (a == 0)
          shape = std::make_unique<btCapsuleShapeX>(radius, height);
        else if (a == 1)
          shape = std::make_unique<btCapsuleShape>(radius, height);
        else
          shape = std::make_unique<btCapsuleShapeZ>(radius, height);
        break;
      }
    }
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(shape.get());
    btQuaternion q;
    q.setEulerZYX(angle(rng), angle(rng), angle(rng));
    object->setWorldTransform(btTransform(q, btVector3(pos(rng), pos(rng), pos(rng))));
    scene.world.addCollisionObject(object.get());
    scene.shapes.push_back(std::move(shape));
    scene.objects.push_back(std::move(object));
    if (i == 29)
      for (int k = 0; k < 4; ++k) scene.world.performDiscreteCollisionDetection();
  }
}

DVec3 RandomUnit(std::mt19937& rng) {
  std::normal_distribution<double> n;
  DVec3 v{n(rng), n(rng), n(rng)};
  return v * (1.0 / Length(v));
}

struct Tally {
  int rays = 0, hits = 0, mismatches = 0, bulletExtra = 0;
  int treeMismatches = 0;  // the world's own ray tree
  size_t treeRebuilds = 0;
};

physics::RayBounds BoundsOf(const btCollisionObject& o) {
  btVector3 lo, hi;
  o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
  return {{lo.x(), lo.y(), lo.z()}, {hi.x(), hi.y(), hi.z()}};
}

Tally CastRays(Kind kind, uint32_t seed) {
  std::mt19937 rng(seed);
  Scene scene;
  Populate(scene, kind, rng);
  std::uniform_real_distribution<double> unit(0, 1), box(-5, 5), length(0.5, 8);
  std::vector<physics::RayStackEntry> stack;
  physics::RayTree tree;
  std::vector<physics::RayTree::Handle> handles;
  for (auto& o : scene.objects) handles.push_back(tree.Insert(o.get(), BoundsOf(*o), 1));
  std::uniform_real_distribution<float> pos(-3, 3), angle(-3.2f, 3.2f);
  Tally tally;
  for (int i = 0; i < 100000; ++i) {
    DRay r;
    if (i % 2 == 0) {
      r.origin = {box(rng), box(rng), box(rng)};
      r.direction = RandomUnit(rng);
      if (i % 500 == 0) {  // one object moves, in Bullet's world and in the ray tree
        size_t k = rng() % scene.objects.size();
        btCollisionObject& o = *scene.objects[k];
        btQuaternion q;
        q.setEulerZYX(angle(rng), angle(rng), angle(rng));
        o.setWorldTransform(btTransform(q, btVector3(pos(rng), pos(rng), pos(rng))));
        scene.world.updateSingleAabb(&o);
        tree.Move(handles[k], BoundsOf(o));
      }
    } else {
      // Aimed at a point near one shape's bounds: many hits, many grazing misses.
      const btCollisionObject& o = *scene.objects[rng() % scene.objects.size()];
      btVector3 lo, hi;
      o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
      DVec3 target{lo.x() + (hi.x() - lo.x()) * (unit(rng) * 1.2 - 0.1),
                   lo.y() + (hi.y() - lo.y()) * (unit(rng) * 1.2 - 0.1),
                   lo.z() + (hi.z() - lo.z()) * (unit(rng) * 1.2 - 0.1)};
      r.origin = target + RandomUnit(rng) * (1 + 4 * unit(rng));
      DVec3 d = target - r.origin;
      r.direction = d * (1.0 / Length(d));
    }
    double maxT = length(rng);

    double queried = maxT;
    bool queryHit = false;
    auto leaf = [&](const btBroadphaseProxy* proxy, double reach) {
      const auto& object = *static_cast<const btCollisionObject*>(proxy->m_clientObject);
      double t;
      DVec3 normal;
      if (physics::RayShape(object, *object.getCollisionShape(), object.getWorldTransform(), r,
                            reach, t, normal) &&
          t < reach) {
        queried = t;
        queryHit = true;
        EXPECT_NEAR(Length(normal), 1.0, 1e-6);              // a float basis is nearly orthonormal
        EXPECT_LE(physics::Dot(normal, r.direction), 1e-9);  // faces the ray
        return t;
      }
      return reach;
    };
    physics::WalkRay(scene.broadphase, r, maxT, leaf, stack);

    double expected = INFINITY;
    for (auto& o : scene.objects) {
      double t;
      if (Reference(*o->getCollisionShape(), o->getWorldTransform(), r, t) && t <= maxT)
        expected = std::min(expected, t);
    }
    bool refHit = expected != INFINITY;
    double treeT = maxT;
    bool treeHit = false;
    tree.Walk(r, maxT, 1, [&](void* payload, double reach) {
      const auto& object = *static_cast<const btCollisionObject*>(payload);
      double t;
      DVec3 normal;
      if (physics::RayShape(object, *object.getCollisionShape(), object.getWorldTransform(), r,
                            reach, t, normal) &&
          t < reach) {
        treeT = t;
        treeHit = true;
        return t;
      }
      return reach;
    });
    if (treeHit != refHit || (refHit && std::abs(treeT - expected) > 1e-4)) {
      if (++tally.treeMismatches <= 5)
        ADD_FAILURE() << "ray " << i << ": ray tree " << (treeHit ? treeT : -1) << " reference "
                      << (refHit ? expected : -1);
    }
    ++tally.rays;
    tally.hits += refHit;
    if (queryHit != refHit || (refHit && std::abs(queried - expected) > 1e-4)) {
      if (++tally.mismatches <= 5)
        ADD_FAILURE() << "ray " << i << ": query " << (queryHit ? queried : -1) << " reference "
                      << (refHit ? expected : -1);
    }

    // For the record: how often Bullet's own ray test reports a hit the exact test does not.
    if (!refHit && i % 10 == 0) {
      btVector3 from(r.origin.x, r.origin.y, r.origin.z);
      btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * maxT;
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      scene.world.rayTest(from, to, cb);
      tally.bulletExtra += cb.hasHit();
    }
  }
  tally.treeRebuilds = tree.Rebuilds();
  return tally;
}

TEST(RayQueryTest, ClosestHitMatchesTheExactReferenceForEveryShapeKind) {
  const struct {
    const char* label;
    Kind kind;
    uint32_t seed;
  } cases[] = {
      {"box", Kind::Box, 11}, {"sphere", Kind::Sphere, 12}, {"capsule", Kind::Capsule, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Tally t = CastRays(c.kind, c.seed);
    EXPECT_EQ(t.mismatches, 0);
    EXPECT_EQ(t.treeMismatches, 0);
    EXPECT_GE(t.treeRebuilds, 3u);  // walked after moves, loose and rebuilt
    // A meaningful sample: plenty of both hits and misses.
    EXPECT_GT(t.hits, t.rays / 5);
    EXPECT_LT(t.hits, t.rays * 4 / 5);
    std::printf("%s: %d rays, %d hits, %d mismatches; Bullet's test hit %d of the sampled misses\n",
                c.label, t.rays, t.hits, t.mismatches, t.bulletExtra);
  }
}

// The exact tests by hand, at edges and corners where an inexact test goes wrong.
TEST(RayQueryTest, ShapeTestsAtTheirEdges) {
  double t;
  DVec3 n;
  const DVec3 half{0.5, 0.25, 1};
  // A box's edge: 1 micrometre outside misses, 1 micrometre inside hits.
  EXPECT_FALSE(physics::RayBox({{-2, 0.250001, 0}, {1, 0, 0}}, half, 10, t, n));
  ASSERT_TRUE(physics::RayBox({{-2, 0.249999, 0}, {1, 0, 0}}, half, 10, t, n));
  EXPECT_NEAR(t, 1.5, 1e-12);
  EXPECT_EQ(n.x, -1);
  // Parallel to a face, outside; from inside; behind; beyond reach.
  EXPECT_FALSE(physics::RayBox({{-2, 0.3, 0}, {1, 0, 0}}, half, 10, t, n));
  EXPECT_FALSE(physics::RayBox({{0, 0, 0}, {1, 0, 0}}, half, 10, t, n));
  EXPECT_FALSE(physics::RayBox({{2, 0, 0}, {1, 0, 0}}, half, 10, t, n));
  EXPECT_FALSE(physics::RayBox({{-2, 0, 0}, {1, 0, 0}}, half, 1.49, t, n));
  // Sphere: tangent within a micrometre either side; from inside.
  EXPECT_FALSE(physics::RaySphere({{-2, 0.500001, 0}, {1, 0, 0}}, 0.5, 10, t, n));
  EXPECT_TRUE(physics::RaySphere({{-2, 0.499999, 0}, {1, 0, 0}}, 0.5, 10, t, n));
  EXPECT_FALSE(physics::RaySphere({{0.1, 0, 0}, {1, 0, 0}}, 0.5, 10, t, n));
  // Capsule along Z (core -1..1, radius 0.5): the side, an end cap, past the end's rim.
  ASSERT_TRUE(physics::RayCapsule({{-2, 0, 0.5}, {1, 0, 0}}, 2, 1, 0.5, 10, t, n));
  EXPECT_NEAR(t, 1.5, 1e-12);
  ASSERT_TRUE(physics::RayCapsule({{0, 0, -3}, {0, 0, 1}}, 2, 1, 0.5, 10, t, n));
  EXPECT_NEAR(t, 1.5, 1e-12);
  EXPECT_NEAR(n.z, -1, 1e-12);
  EXPECT_FALSE(physics::RayCapsule({{-2, 0.45, 1.3}, {1, 0, 0}}, 2, 1, 0.5, 10, t, n));
  EXPECT_FALSE(physics::RayCapsule({{0, 0, 1.2}, {1, 0, 0}}, 2, 1, 0.5, 10, t, n));  // inside
}

}  // namespace
