#include "platform/render/PrimitiveMeshes.h"

#include <cmath>

namespace render {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kSegments = 24;
constexpr int kRings = 16;

using engine::Vec3;

void Quad(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
  auto base = static_cast<uint32_t>(m.vertices.size());
  for (Vec3 p : {a, b, c, d}) m.vertices.push_back({p, n});
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

MeshData Box() {
  MeshData m;
  const float h = 0.5f;
  // Each face: corners counter-clockwise seen from outside.
  Quad(m, {h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}, {1, 0, 0});
  Quad(m, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-1, 0, 0});
  Quad(m, {-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}, {0, 1, 0});
  Quad(m, {-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {0, -1, 0});
  Quad(m, {h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}, {0, 0, 1});
  Quad(m, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}, {0, 0, -1});
  return m;
}

// A surface of revolution around Y: a profile of (radius, y, normal radius, normal y) rings.
struct Ring {
  float r, y, nr, ny;
};

void Revolve(MeshData& m, const std::vector<Ring>& rings) {
  auto base = static_cast<uint32_t>(m.vertices.size());
  for (const Ring& ring : rings)
    for (int s = 0; s <= kSegments; ++s) {
      float a = 2 * kPi * s / kSegments;
      float c = std::cos(a), sn = std::sin(a);
      m.vertices.push_back({{ring.r * c, ring.y, ring.r * sn},
                            Vec3{ring.nr * c, ring.ny, ring.nr * sn}.Normalized()});
    }
  const uint32_t stride = kSegments + 1;
  for (uint32_t i = 0; i + 1 < rings.size(); ++i)
    for (uint32_t s = 0; s < kSegments; ++s) {
      uint32_t a = base + i * stride + s, b = a + 1, c = a + stride, d = c + 1;
      // Rings run bottom to top; this order faces outwards.
      for (uint32_t idx : {a, c, b, b, c, d}) m.indices.push_back(idx);
    }
}

void Cap(MeshData& m, float y, float r, bool up) {
  auto centre = static_cast<uint32_t>(m.vertices.size());
  Vec3 n{0, up ? 1.0f : -1.0f, 0};
  m.vertices.push_back({{0, y, 0}, n});
  for (int s = 0; s <= kSegments; ++s) {
    float a = 2 * kPi * s / kSegments;
    m.vertices.push_back({{r * std::cos(a), y, r * std::sin(a)}, n});
  }
  for (uint32_t s = 0; s < kSegments; ++s) {
    uint32_t a = centre + 1 + s, b = a + 1;
    if (up)
      for (uint32_t idx : {centre, b, a}) m.indices.push_back(idx);
    else
      for (uint32_t idx : {centre, a, b}) m.indices.push_back(idx);
  }
}

std::vector<Ring> Hemisphere(float r, float centreY, bool top) {
  std::vector<Ring> rings;
  const int n = kRings / 2;
  for (int i = 0; i <= n; ++i) {
    // Bottom hemisphere from the pole up to the equator, top from the equator to the pole.
    float t = top ? (kPi / 2) * i / n : -(kPi / 2) + (kPi / 2) * i / n;
    float c = std::cos(t), s = std::sin(t);
    rings.push_back({r * c, centreY + r * s, c, s});
  }
  return rings;
}

MeshData Sphere() {
  MeshData m;
  std::vector<Ring> rings = Hemisphere(0.5f, 0, false);
  std::vector<Ring> top = Hemisphere(0.5f, 0, true);
  rings.insert(rings.end(), top.begin() + 1, top.end());
  Revolve(m, rings);
  return m;
}

MeshData Cylinder() {
  MeshData m;
  Revolve(m, {{0.5f, -1, 1, 0}, {0.5f, 1, 1, 0}});
  Cap(m, 1, 0.5f, true);
  Cap(m, -1, 0.5f, false);
  return m;
}

MeshData Capsule() {
  MeshData m;
  std::vector<Ring> rings = Hemisphere(0.5f, -0.5f, false);
  std::vector<Ring> top = Hemisphere(0.5f, 0.5f, true);
  rings.insert(rings.end(), top.begin(), top.end());
  Revolve(m, rings);
  return m;
}

MeshData Plane() {
  MeshData m;
  Quad(m, {-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}, {0, 1, 0});
  return m;
}

}  // namespace

MeshData MakePrimitive(engine::PrimitiveMesh mesh) {
  switch (mesh) {
    case engine::PrimitiveMesh::Box:
      return Box();
    case engine::PrimitiveMesh::Sphere:
      return Sphere();
    case engine::PrimitiveMesh::Cylinder:
      return Cylinder();
    case engine::PrimitiveMesh::Capsule:
      return Capsule();
    case engine::PrimitiveMesh::Plane:
      return Plane();
  }
  return Box();
}

engine::Vec3 PrimitiveSize(engine::PrimitiveMesh mesh) {
  switch (mesh) {
    case engine::PrimitiveMesh::Cylinder:
    case engine::PrimitiveMesh::Capsule:
      return {1, 2, 1};
    case engine::PrimitiveMesh::Plane:
      return {10, 0, 10};
    default:
      return {1, 1, 1};
  }
}

MeshData MakeShadowQuad() {
  MeshData m;
  Quad(m, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {0, 1, 0});
  return m;
}

}  // namespace render
