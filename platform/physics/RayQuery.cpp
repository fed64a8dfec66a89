#include "platform/physics/RayQuery.h"

namespace physics {

namespace {

DVec3 Rotate(const btMatrix3x3& m, const DVec3& v) {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
          m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

DVec3 RotateBack(const btMatrix3x3& m, const DVec3& v) {  // by the transpose
  return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
          m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
          m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

// Entry of a ray whose origin is outside the sphere at `center`; false when it misses.
bool EnterSphere(const DRay& r, const DVec3& center, double radius, double& t) {
  DVec3 m = r.origin - center;
  double b = Dot(m, r.direction);
  double c = Dot(m, m) - radius * radius;
  if (b > 0) return false;  // heading away from the centre, and outside
  double disc = b * b - c;
  if (disc < 0) return false;
  t = -b - std::sqrt(disc);
  return t >= 0;
}

}  // namespace

DRay ToLocal(const btTransform& pose, const DRay& ray) {
  const btMatrix3x3& basis = pose.getBasis();
  return {RotateBack(basis, ray.origin - ToD(pose.getOrigin())), RotateBack(basis, ray.direction)};
}

bool RayBox(const DRay& r, const DVec3& half, double maxT, double& t, DVec3& normal) {
  double tnear = -INFINITY, tfar = INFINITY;
  int nearAxis = -1;
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    double o = r.origin[i], d = r.direction[i], h = half[i];
    if (std::abs(o) > h) inside = false;
    if (d == 0) {
      if (std::abs(o) > h) return false;
      continue;
    }
    double t1 = (-h - o) / d, t2 = (h - o) / d;
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > tnear) {
      tnear = t1;
      nearAxis = i;
    }
    tfar = std::min(tfar, t2);
  }
  if (inside || nearAxis < 0 || tnear > tfar || tnear < 0 || tnear > maxT) return false;
  t = tnear;
  double s = r.direction[nearAxis] > 0 ? -1.0 : 1.0;
  normal = {nearAxis == 0 ? s : 0.0, nearAxis == 1 ? s : 0.0, nearAxis == 2 ? s : 0.0};
  return true;
}

bool RaySphere(const DRay& r, double radius, double maxT, double& t, DVec3& normal) {
  if (Dot(r.origin, r.origin) <= radius * radius) return false;  // starts inside
  double hit;
  if (!EnterSphere(r, {}, radius, hit) || hit > maxT) return false;
  t = hit;
  normal = (r.origin + r.direction * hit) * (1.0 / radius);
  return true;
}

bool RayCapsule(const DRay& r, int axis, double halfHeight, double radius, double maxT, double& t,
                DVec3& normal) {
  auto core = [&](const DVec3& p) {  // nearest point of the core segment
    DVec3 q{};
    double a = std::clamp(p[axis], -halfHeight, halfHeight);
    (axis == 0 ? q.x : (axis == 1 ? q.y : q.z)) = a;
    return q;
  };
  DVec3 fromCore = r.origin - core(r.origin);
  if (Dot(fromCore, fromCore) <= radius * radius) return false;  // starts inside
  // The capsule is the union of its side (a cylinder of the core's length) and two end
  // spheres; the origin is outside all three, so the first entry is the nearest of theirs.
  double best = INFINITY;
  int u = (axis + 1) % 3, v = (axis + 2) % 3;
  double ou = r.origin[u], ov = r.origin[v], du = r.direction[u], dv = r.direction[v];
  double a = du * du + dv * dv;
  if (a > 0) {
    double b = ou * du + ov * dv;
    double c = ou * ou + ov * ov - radius * radius;
    double disc = b * b - a * c;
    if (disc >= 0) {
      double side = (-b - std::sqrt(disc)) / a;
      double along = r.origin[axis] + side * r.direction[axis];
      if (side >= 0 && std::abs(along) <= halfHeight) best = side;
    }
  }
  for (double end : {-halfHeight, halfHeight}) {
    DVec3 center{};
    (axis == 0 ? center.x : (axis == 1 ? center.y : center.z)) = end;
    double s;
    if (EnterSphere(r, center, radius, s)) best = std::min(best, s);
  }
  if (!(best <= maxT)) return false;
  t = best;
  DVec3 p = r.origin + r.direction * best;
  normal = (p - core(p)) * (1.0 / radius);
  return true;
}

bool RayShape(const btCollisionObject& object, const btCollisionShape& shape,
              const btTransform& pose, const DRay& ray, double maxT, double& t, DVec3& normal) {
  DVec3 local{};
  bool hit = false;
  switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      btVector3 h = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
      hit = RayBox(ToLocal(pose, ray), ToD(h), maxT, t, local);
      break;
    }
    case SPHERE_SHAPE_PROXYTYPE: {
      // Turning does not change a sphere; a float basis is only nearly orthonormal, so the
      // ray is not turned either.
      DRay shifted{ray.origin - ToD(pose.getOrigin()), ray.direction};
      if (!RaySphere(shifted, static_cast<const btSphereShape&>(shape).getRadius(), maxT, t,
                     normal))
        return false;
      return true;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
      // Only the core's direction matters: an orthonormal frame around the unit axis.
      const auto& capsule = static_cast<const btCapsuleShape&>(shape);
      int axis = capsule.getUpAxis();
      const btMatrix3x3& m = pose.getBasis();
      DVec3 a{m[0][axis], m[1][axis], m[2][axis]};
      a = a * (1.0 / std::sqrt(Dot(a, a)));
      DVec3 u = std::abs(a.x) < 0.9 ? DVec3{1, 0, 0} : DVec3{0, 1, 0};
      u = u - a * Dot(u, a);
      u = u * (1.0 / std::sqrt(Dot(u, u)));
      DVec3 v{a.y * u.z - a.z * u.y, a.z * u.x - a.x * u.z, a.x * u.y - a.y * u.x};
      DVec3 rel = ray.origin - ToD(pose.getOrigin());
      // Local frame with the core along Y: X = u, Y = a, Z = v.
      DRay along{{Dot(rel, u), Dot(rel, a), Dot(rel, v)},
                 {Dot(ray.direction, u), Dot(ray.direction, a), Dot(ray.direction, v)}};
      DVec3 n;
      if (!RayCapsule(along, 1, capsule.getHalfHeight(), capsule.getRadius(), maxT, t, n))
        return false;
      normal = u * n.x + a * n.y + v * n.z;
      return true;
    }
    default: {
      // Bullet's own test for any other shape.
      btVector3 from(static_cast<btScalar>(ray.origin.x), static_cast<btScalar>(ray.origin.y),
                     static_cast<btScalar>(ray.origin.z));
      btVector3 to = from + btVector3(static_cast<btScalar>(ray.direction.x),
                                      static_cast<btScalar>(ray.direction.y),
                                      static_cast<btScalar>(ray.direction.z)) *
                                static_cast<btScalar>(maxT);
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                      btTransform(btQuaternion::getIdentity(), to),
                                      const_cast<btCollisionObject*>(&object), &shape, pose, cb);
      if (!cb.hasHit()) return false;
      t = cb.m_closestHitFraction * maxT;
      normal = ToD(cb.m_hitNormalWorld.normalized());
      return true;
    }
  }
  if (!hit) return false;
  normal = Rotate(pose.getBasis(), local);
  return true;
}

}  // namespace physics
