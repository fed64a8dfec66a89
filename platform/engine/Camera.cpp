#include "platform/engine/Camera.h"

#include <cmath>

namespace engine {

Ray Camera::ViewportPointToRay(const Vec3& vp) const {
  const SceneObject& o = Object();
  const float sx = vp.x * 2 - 1, sy = vp.y * 2 - 1;
  float nx = 0, ny = 0;
  if (sx != 0 || sy != 0) {  // the view's centre (the aim, every frame) needs no tangent
    float halfH = std::tan(fieldOfView * 0.5f * 3.14159265358979f / 180.0f);
    nx = sx * halfH * aspect;
    ny = sy * halfH;
  }
  Vec3 local{nx, ny, 1};
  Quat q = o.Rotation();
  Vec3 dir = q.Rotate(local).Normalized();
  Vec3 origin = o.Position() + q.Rotate(local * nearClip);
  return {origin, dir};
}

Mat4 Camera::ViewMatrix() const {
  // Inverse of the camera's world transform; the camera looks along +Z, OpenGL along -Z,
  // so the view flips X and Z (a rotation of 180 degrees about Y).
  const SceneObject& o = Object();
  Quat inv = o.Rotation().Inverse();
  Vec3 p = o.Position();
  Mat4 r = Mat4::TRS({0, 0, 0}, inv, {1, 1, 1});
  Mat4 t = Mat4::TRS(-p, {}, {1, 1, 1});
  Mat4 flip = Mat4::TRS({0, 0, 0}, {}, {-1, 1, -1});
  return flip * r * t;
}

Mat4 Camera::ProjectionMatrix() const {
  float f = 1.0f / std::tan(fieldOfView * 0.5f * 3.14159265358979f / 180.0f);
  Mat4 m;
  for (float& x : m.m) x = 0;
  m.m[0] = f / aspect;
  m.m[5] = f;
  m.m[10] = (farClip + nearClip) / (nearClip - farClip);
  m.m[11] = -1;
  m.m[14] = 2 * farClip * nearClip / (nearClip - farClip);
  return m;
}

}  // namespace engine
