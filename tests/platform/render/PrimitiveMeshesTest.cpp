// The primitive meshes and the generated prop shapes (bale, sack, bucket, stick, mound): valid
// indices, unit normals, the documented sizes centred on the origin, and every triangle facing the
// way its normals point (outwards), so back-face culling and the outline's back-face rim work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/render/PrimitiveMeshes.h"

namespace {

using engine::PrimitiveMesh;

TEST(PrimitiveMeshes, EachMeshIsValidSizedAndFacesOutwards) {
  for (int k = 0; k < engine::kMeshKinds; ++k) {
    auto kind = static_cast<PrimitiveMesh>(k);
    SCOPED_TRACE(engine::kPrimitiveMeshNames[static_cast<int>(kind)]);
    render::MeshData m = render::MakePrimitive(kind);
    ASSERT_FALSE(m.indices.empty());
    ASSERT_EQ(m.indices.size() % 3, 0u);
    engine::Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const auto& v : m.vertices) {
      EXPECT_NEAR(v.normal.Length(), 1.0f, 1e-4);
      lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
            std::min(lo.z, v.position.z)};
      hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
            std::max(hi.z, v.position.z)};
    }
    engine::Vec3 size = render::PrimitiveSize(kind);
    EXPECT_NEAR(hi.x - lo.x, size.x, 1e-4);
    EXPECT_NEAR(hi.y - lo.y, size.y, 1e-4);
    EXPECT_NEAR(hi.z - lo.z, size.z, 1e-4);
    EXPECT_NEAR(hi.x + lo.x, 0, 1e-4);
    EXPECT_NEAR(hi.y + lo.y, 0, 1e-4);
    int wrong = 0, degenerate = 0;
    for (size_t i = 0; i < m.indices.size(); i += 3) {
      ASSERT_LT(m.indices[i + 2], m.vertices.size());
      const auto& a = m.vertices[m.indices[i]];
      const auto& b = m.vertices[m.indices[i + 1]];
      const auto& c = m.vertices[m.indices[i + 2]];
      engine::Vec3 face = engine::Cross(b.position - a.position, c.position - a.position);
      if (face.Length() < 1e-9f) {
        ++degenerate;  // pole rows of the revolved meshes
        continue;
      }
      engine::Vec3 n = a.normal + b.normal + c.normal;
      if (engine::Dot(face, n) <= 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(degenerate * 3, static_cast<int>(m.indices.size()) / 4);
  }
}

TEST(PrimitiveMeshes, TheSkyDomeSurroundsTheViewWithARingOnTheHorizon) {
  render::MeshData m = render::MakeSkyDome();
  ASSERT_FALSE(m.indices.empty());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  float lo = 2, hi = -2;
  for (const auto& v : m.vertices) {
    EXPECT_NEAR(v.position.Length(), 1.0f, 1e-4);
    EXPECT_NEAR(engine::Dot(v.normal, v.position), -1.0f, 1e-4);  // facing the centre
    lo = std::min(lo, v.position.y);
    hi = std::max(hi, v.position.y);
  }
  EXPECT_FLOAT_EQ(lo, -1);
  EXPECT_FLOAT_EQ(hi, 1);
  // Closed around the centre: the triangles' solid angles add up to the whole sphere, with no
  // degenerate triangle and none spanning the horizon (colours and clouds change there).
  double solid = 0;
  for (size_t i = 0; i < m.indices.size(); i += 3) {
    ASSERT_LT(std::max({m.indices[i], m.indices[i + 1], m.indices[i + 2]}), m.vertices.size());
    engine::Vec3 a = m.vertices[m.indices[i]].position;
    engine::Vec3 b = m.vertices[m.indices[i + 1]].position;
    engine::Vec3 c = m.vertices[m.indices[i + 2]].position;
    EXPECT_GT(engine::Cross(b - a, c - a).Length(), 1e-6f) << i;
    bool above = a.y > 1e-6f || b.y > 1e-6f || c.y > 1e-6f;
    bool below = a.y < -1e-6f || b.y < -1e-6f || c.y < -1e-6f;
    EXPECT_FALSE(above && below) << "triangle " << i / 3 << " spans the horizon";
    // Van Oosterom and Strackee: the solid angle of a triangle seen from the origin.
    double num = engine::Dot(a, engine::Cross(b, c));
    double den = 1 + engine::Dot(a, b) + engine::Dot(b, c) + engine::Dot(c, a);
    solid += 2 * std::abs(std::atan2(num, den));
  }
  EXPECT_NEAR(solid, 4 * 3.14159265, 0.05);
}

}  // namespace
