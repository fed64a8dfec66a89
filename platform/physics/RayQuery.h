// The closest-hit ray query behind Raycast (internal to platform/physics).
//
// It walks Bullet's broadphase tree (both of btDbvtBroadphase's sets) front to back: a node is
// entered only if the ray, shortened to the nearest hit found so far, reaches its bounds, and
// the nearer child is visited first. At a leaf the caller decides whether the object may be hit
// at all (layer, trigger, activity) before any shape is tested, and returns the ray's new
// length. Boxes, spheres and capsules are intersected exactly (in double precision, in the
// shape's own frame); any other shape goes through Bullet's own ray test.
#pragma once

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace physics {

struct DVec3 {
  double x = 0, y = 0, z = 0;
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

inline DVec3 operator+(DVec3 a, DVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline DVec3 operator-(DVec3 a, DVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline DVec3 operator*(DVec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(DVec3 a, DVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline DVec3 ToD(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// A ray in double precision: origin and unit direction.
struct DRay {
  DVec3 origin;
  DVec3 direction;
};

// The ray expressed in a shape's frame (rotation preserves the direction's length).
DRay ToLocal(const btTransform& pose, const DRay& ray);

// Exact first entry of a ray into a shape centred on its own origin, as distance t in
// [0, maxT] and the outward normal there (in the shape's frame). False when the ray misses,
// enters beyond maxT, or starts inside or on the surface (such a shape is not hit).
bool RayBox(const DRay& local, const DVec3& half, double maxT, double& t, DVec3& normal);
bool RaySphere(const DRay& local, double radius, double maxT, double& t, DVec3& normal);
// Capsule along `axis` (0 = X, 1 = Y, 2 = Z): a core segment from -halfHeight to +halfHeight
// and a radius.
bool RayCapsule(const DRay& local, int axis, double halfHeight, double radius, double maxT,
                double& t, DVec3& normal);

// A ray against one (non-compound) shape at a world pose: exact for box, sphere and capsule,
// Bullet's test for the rest (`object` is the collision object handed to Bullet). t and the
// world-space normal as above.
bool RayShape(const btCollisionObject& object, const btCollisionShape& shape,
              const btTransform& pose, const DRay& ray, double maxT, double& t, DVec3& normal);

// Front-to-back walk of the broadphase's trees along `ray` up to maxT. `leaf(proxy, maxT)` is
// called for every leaf whose bounds the ray reaches within the current length, and returns
// the new length (the distance of a closer hit, or maxT unchanged). `stack` is the caller's,
// kept between calls so that a query allocates nothing once it has grown. `visits`, if given,
// counts the nodes taken off the stack.
struct RayStackEntry {
  const btDbvtNode* node;
  float entry;
};

namespace ray_detail {
// Entry distance of the ray (origin o, inverse direction inv) into padded bounds, or +inf when
// it misses them within maxT.
inline float EntryInto(const float lo[3], const float hi[3], const float o[3], const float inv[3],
                       float maxT) {
  float tmin = 0, tmax = maxT;
  for (int i = 0; i < 3; ++i) {
    // Padding keeps float rounding from culling a box the exact test would hit.
    float pad = 1e-5f + 1e-6f * (std::abs(lo[i]) + std::abs(hi[i]));
    float t1 = (lo[i] - pad - o[i]) * inv[i];
    float t2 = (hi[i] + pad - o[i]) * inv[i];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
  }
  return tmin <= tmax ? tmin : INFINITY;
}

inline float EntryInto(const btDbvtNode* node, const float o[3], const float inv[3], float maxT) {
  const btScalar* lo = node->volume.Mins();
  const btScalar* hi = node->volume.Maxs();
  return EntryInto(lo, hi, o, inv, maxT);
}

// The ray's origin and inverse direction in floats, as the slab tests take them.
inline void SlabSetUp(const DRay& ray, float o[3], float inv[3]) {
  for (int i = 0; i < 3; ++i) {
    o[i] = static_cast<float>(ray.origin[i]);
    double d = ray.direction[i];
    // A zero component becomes a tiny one: the slabs stay finite and the test conservative.
    if (std::abs(d) < 1e-30) d = d < 0 ? -1e-30 : 1e-30;
    inv[i] = static_cast<float>(1.0 / d);
  }
}
}  // namespace ray_detail

template <class Leaf>
void WalkRay(const btDbvtBroadphase& broadphase, const DRay& ray, double maxT, Leaf&& leaf,
             std::vector<RayStackEntry>& stack, uint64_t* visits = nullptr) {
  float o[3], inv[3];
  ray_detail::SlabSetUp(ray, o, inv);
  // Distances padded a little above the double length, so that the float walk never cuts
  // a hit the exact test would accept.
  float limit = static_cast<float>(maxT) * (1 + 1e-6f) + 1e-5f;
  stack.clear();
  for (const btDbvt& set : broadphase.m_sets) {
    if (!set.m_root) continue;
    float e = ray_detail::EntryInto(set.m_root, o, inv, limit);
    if (e != INFINITY) stack.push_back({set.m_root, e});
  }
  while (!stack.empty()) {
    RayStackEntry top = stack.back();
    stack.pop_back();
    if (top.entry > limit) continue;  // the ray was shortened since it was pushed
    const btDbvtNode* node = top.node;
    if (visits) ++*visits;
    if (node->isleaf()) {
      double shorter = leaf(static_cast<btBroadphaseProxy*>(node->data), maxT);
      if (shorter < maxT) {
        maxT = shorter;
        limit = static_cast<float>(maxT) * (1 + 1e-6f) + 1e-5f;
      }
      continue;
    }
    float e0 = ray_detail::EntryInto(node->childs[0], o, inv, limit);
    float e1 = ray_detail::EntryInto(node->childs[1], o, inv, limit);
    // The nearer child goes on top, to be visited first.
    if (e0 <= e1) {
      if (e1 != INFINITY) stack.push_back({node->childs[1], e1});
      if (e0 != INFINITY) stack.push_back({node->childs[0], e0});
    } else {
      if (e0 != INFINITY) stack.push_back({node->childs[0], e0});
      stack.push_back({node->childs[1], e1});
    }
  }
}

}  // namespace physics
