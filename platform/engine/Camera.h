// Camera component: the view the player aims through and the renderer draws from.
// Looks along its object's forward (+Z). Viewport coordinates run 0..1 from the bottom-left.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace engine {

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
};

class Camera : public Component {
 public:
  float fieldOfView = 60;       // vertical, degrees
  float nearClip = 0.3f;        // world units
  float farClip = 500;          // world units
  float aspect = 16.0f / 9.0f;  // width / height; the renderer sets it from the window
  Color background{0.53f, 0.72f, 0.90f, 1};

  // A ray through viewport point (x, y) starting on the near plane (z is ignored beyond that).
  Ray ViewportPointToRay(const Vec3& viewport) const;
  Vec3 Forward() const { return Object().Forward(); }
  Mat4 ViewMatrix() const;
  Mat4 ProjectionMatrix() const;

  static void Reflect(Camera& c, FieldVisitor& v) {
    v.Value("fieldOfView", c.fieldOfView);
    v.Value("nearClip", c.nearClip);
    v.Value("farClip", c.farClip);
    v.Value("background", c.background);
  }
};

}  // namespace engine
