// The camera's aiming ray: a viewport point's ray starts on the near plane and spreads with the
// field of view; the centre (0.5, 0.5) runs along the camera's forward vector.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"

namespace {

// Compares each component within an absolute 1e-4, which absorbs the float rounding from the
// tangent and the rotation. Failures are reported from inside this helper, so the caller's
// SCOPED_TRACE label is what identifies the case.
void ExpectNear(const engine::Vec3& a, const engine::Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(Camera, ViewportRaysStartOnTheNearPlaneAndSpreadWithTheFieldOfView) {
  constexpr float kDeg = 3.14159265f / 180;
  struct Case {
    const char* label;
    engine::Vec3 position;
    float yawDegrees;  // turn about +Y
    engine::Vec3 viewport;
    float near, fov, aspect;
    engine::Vec3 origin, direction;  // expected, world space
  };
  // About 0.577, the half height of the view at distance 1. With near 1 and aspect 2, the
  // bottom-left corner is therefore at about (-1.155, -0.577, 1).
  const float t30 = std::tan(30 * kDeg);  // half of a 60 degree field of view
  // In the turned case, 90 degrees about +Y takes forward from +Z to +X, so a near distance of 0.5
  // moves the origin from x = 2 to 2.5.
  const Case cases[] = {
      {"centre, defaults",
       {0, 1.6f, 0},
       0,
       {0.5f, 0.5f, 0},
       0.3f,
       60,
       16.0f / 9,
       {0, 1.6f, 0.3f},
       {0, 0, 1}},
      {"centre of a turned camera",
       {2, 1, -3},
       90,
       {0.5f, 0.5f, 0},
       0.5f,
       60,
       1,
       {2.5f, 1, -3},
       {1, 0, 0}},
      {"top centre: half the field of view up",
       {0, 0, 0},
       0,
       {0.5f, 1, 0},
       1,
       60,
       1,
       {0, t30, 1},
       engine::Vec3{0, t30, 1}.Normalized()},
      {"bottom-left corner: the aspect widens it",
       {0, 0, 0},
       0,
       {0, 0, 0},
       1,
       60,
       2,
       {-2 * t30, -t30, 1},
       engine::Vec3{-2 * t30, -t30, 1}.Normalized()},
      {"z of the viewport point is ignored",
       {0, 0, 0},
       0,
       {0.5f, 0.5f, 7},
       0.3f,
       60,
       1,
       {0, 0, 0.3f},
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh engine for each case keeps one case's camera and pose out of the next.
    engine::Engine e;
    engine::SceneObject* o = e.CreateObject("Cam");
    auto* cam = o->AddComponent<engine::Camera>();
    o->SetPosition(c.position);
    o->SetRotation(engine::Quat::AxisAngle({0, 1, 0}, c.yawDegrees * kDeg));
    cam->nearClip = c.near;
    cam->fieldOfView = c.fov;
    cam->aspect = c.aspect;
    engine::Ray ray = cam->ViewportPointToRay(c.viewport);
    ExpectNear(ray.origin, c.origin);
    ExpectNear(ray.direction, c.direction);
    EXPECT_NEAR(ray.direction.Length(), 1, 1e-5f);
    // Exact comparison works here because 0.5 has an exact float value and comes straight from the
    // table.
    if (c.viewport.x == 0.5f && c.viewport.y == 0.5f) ExpectNear(cam->Forward(), ray.direction);
  }
}

}  // namespace
