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

}  // namespace
