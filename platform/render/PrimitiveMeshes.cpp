#include "platform/render/PrimitiveMeshes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

// --- Generated prop shapes ----------------------------------------------------------------

// Small deterministic hash noise in -1..1, so the shapes are the same on every run.
float Hash(int a, int b) {
  uint32_t h = static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xffff) / 32767.5f - 1.0f;
}

// Smooth normals from the triangles (area-weighted), so they always agree with the winding.
void ComputeNormals(MeshData& m) {
  std::vector<Vec3> acc(m.vertices.size(), Vec3{0, 0, 0});
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    uint32_t a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
    Vec3 f = engine::Cross(m.vertices[b].position - m.vertices[a].position,
                           m.vertices[c].position - m.vertices[a].position);
    acc[a] += f;
    acc[b] += f;
    acc[c] += f;
  }
  for (size_t i = 0; i < acc.size(); ++i)
    m.vertices[i].normal = acc[i].Length() > 1e-12f ? acc[i].Normalized() : Vec3{0, 1, 0};
}

// Scales and moves the mesh so that its bounds are exactly `size`, centred on the origin.
void FitTo(MeshData& m, Vec3 size) {
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const auto& v : m.vertices) {
    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
  }
  Vec3 c = (lo + hi) * 0.5f;
  Vec3 k{size.x / std::max(hi.x - lo.x, 1e-6f), size.y / std::max(hi.y - lo.y, 1e-6f),
         size.z / std::max(hi.z - lo.z, 1e-6f)};
  for (auto& v : m.vertices) {
    Vec3 p = v.position - c;
    v.position = {p.x * k.x, p.y * k.y, p.z * k.z};
  }
  ComputeNormals(m);
}

// A closed surface of revolution around Y whose radius may vary around the ring: `radius(i, a)`
// for ring i (bottom to top, heights `ys`) at angle a. Both ends are closed with a fan.
// Prop shapes are instanced by the hundred, so they are kept coarse (smooth normals hide it).
constexpr int kPropSegments = 10;

template <typename F>
void RevolveShape(MeshData& m, const std::vector<float>& ys, F radius) {
  auto base = static_cast<uint32_t>(m.vertices.size());
  const uint32_t stride = kPropSegments;
  for (size_t i = 0; i < ys.size(); ++i)
    for (int s = 0; s < kPropSegments; ++s) {
      float a = 2 * kPi * s / kPropSegments;
      float r = radius(static_cast<int>(i), a);
      m.vertices.push_back({{r * std::cos(a), ys[i], r * std::sin(a)}, {0, 1, 0}});
    }
  for (uint32_t i = 0; i + 1 < ys.size(); ++i)
    for (uint32_t s = 0; s < stride; ++s) {
      uint32_t a = base + i * stride + s, b = base + i * stride + (s + 1) % stride;
      uint32_t c = a + stride, d = b + stride;
      for (uint32_t idx : {a, c, b, b, c, d}) m.indices.push_back(idx);
    }
  auto bottom = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({{0, ys.front(), 0}, {0, -1, 0}});
  auto top = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back({{0, ys.back(), 0}, {0, 1, 0}});
  uint32_t last = base + static_cast<uint32_t>(ys.size() - 1) * stride;
  for (uint32_t s = 0; s < stride; ++s) {
    uint32_t n = (s + 1) % stride;
    for (uint32_t idx : {bottom, base + s, base + n}) m.indices.push_back(idx);
    for (uint32_t idx : {top, last + n, last + s}) m.indices.push_back(idx);
  }
}

// A tube of `radius(i)` swept along a path of points, closed at both ends, facing outwards.
template <typename F>
void Tube(MeshData& m, const std::vector<Vec3>& path, F radius, int sides = 10) {
  auto base = static_cast<uint32_t>(m.vertices.size());
  std::vector<Vec3> centres;
  for (size_t i = 0; i < path.size(); ++i) {
    Vec3 t = (path[std::min(i + 1, path.size() - 1)] - path[i > 0 ? i - 1 : 0]).Normalized();
    Vec3 up = std::abs(t.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 u = engine::Cross(t, up).Normalized();
    Vec3 v = engine::Cross(t, u);
    float r = radius(static_cast<int>(i));
    for (int s = 0; s < sides; ++s) {
      float a = 2 * kPi * s / sides;
      m.vertices.push_back({path[i] + (u * std::cos(a) + v * std::sin(a)) * r, {0, 1, 0}});
    }
  }
  auto first = static_cast<uint32_t>(m.indices.size());
  for (uint32_t i = 0; i + 1 < path.size(); ++i)
    for (uint32_t s = 0; s < static_cast<uint32_t>(sides); ++s) {
      uint32_t a = base + i * sides + s, b = base + i * sides + (s + 1) % sides;
      uint32_t c = a + sides, d = b + sides;
      for (uint32_t idx : {a, b, c, b, d, c}) m.indices.push_back(idx);
    }
  for (int end = 0; end < 2; ++end) {
    auto centre = static_cast<uint32_t>(m.vertices.size());
    size_t ring = end ? path.size() - 1 : 0;
    m.vertices.push_back({path[ring], {0, 1, 0}});
    uint32_t r0 = base + static_cast<uint32_t>(ring) * sides;
    for (uint32_t s = 0; s < static_cast<uint32_t>(sides); ++s) {
      uint32_t n = (s + 1) % sides;
      if (end)
        for (uint32_t idx : {centre, r0 + s, r0 + n}) m.indices.push_back(idx);
      else
        for (uint32_t idx : {centre, r0 + n, r0 + s}) m.indices.push_back(idx);
    }
  }
  // Turn the whole tube round if its first side faces the path rather than away from it.
  const Vec3& a = m.vertices[m.indices[first]].position;
  const Vec3& b = m.vertices[m.indices[first + 1]].position;
  const Vec3& c = m.vertices[m.indices[first + 2]].position;
  if (engine::Dot(engine::Cross(b - a, c - a), a - path[0]) < 0)
    for (size_t i = first; i + 2 < m.indices.size(); i += 3)
      std::swap(m.indices[i + 1], m.indices[i + 2]);
}

// A bale: a box with rounded edges, its faces a little bulged and rough like pressed straw.
MeshData Bale() {
  MeshData m;
  const int n = 3;
  const float round = 0.18f;
  auto face = [&](Vec3 normal, Vec3 u, Vec3 v) {
    auto base = static_cast<uint32_t>(m.vertices.size());
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        float fu = 2.0f * i / n - 1, fv = 2.0f * j / n - 1;
        Vec3 p = normal + u * fu + v * fv;  // on the cube of half-size 1
        Vec3 inner{std::clamp(p.x, -1 + round, 1 - round), std::clamp(p.y, -1 + round, 1 - round),
                   std::clamp(p.z, -1 + round, 1 - round)};
        Vec3 d = (p - inner).Normalized();
        float bump =
            0.015f * Hash(i * 7 + j, static_cast<int>(normal.x * 3 + normal.y * 5 + normal.z * 7));
        m.vertices.push_back({inner + d * (round + bump), {0, 1, 0}});
      }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        uint32_t a = base + j * (n + 1) + i, b = a + 1, c = a + (n + 1), d = c + 1;
        for (uint32_t idx : {a, b, d, a, d, c}) m.indices.push_back(idx);
      }
  };
  // u x v = normal, so each face winds counter-clockwise seen from outside.
  face({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  face({-1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  face({0, 1, 0}, {0, 0, 1}, {1, 0, 0});
  face({0, -1, 0}, {1, 0, 0}, {0, 0, 1});
  face({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  face({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  FitTo(m, {1, 1, 1});
  return m;
}

// A sack: a lumpy bag that narrows to a tied neck with a small tuft above it.
MeshData Sack() {
  MeshData m;
  std::vector<float> ys;
  std::vector<float> profile;
  const int rings = 7;
  for (int i = 0; i <= rings; ++i) {
    float t = static_cast<float>(i) / rings;
    ys.push_back(t);
    float body = std::sin(kPi * std::min(1.0f, t / 0.82f)) * 0.5f;  // bag
    float base = t < 0.08f ? 0.38f + t * 1.5f : body;               // flat bottom
    float neck = t > 0.8f ? 0.07f + 0.12f * std::max(0.0f, (t - 0.9f) / 0.1f) : 0;
    profile.push_back(std::max(std::max(base, neck), 0.06f));
  }
  RevolveShape(m, ys, [&](int i, float a) {
    float lump = 1 + 0.06f * std::sin(3 * a + i * 0.7f) + 0.03f * Hash(i, static_cast<int>(a * 10));
    return profile[i] * lump;
  });
  FitTo(m, {1, 1, 1});
  return m;
}

// A bucket: a tapered pail, open at the top (outer wall, rim, inner wall, bottom), with a
// wire handle over it.
MeshData Bucket() {
  MeshData m;
  const float rb = 0.36f, rt = 0.5f, wall = 0.035f;
  // One profile: up the outside, over the rim, down the inside (which thus faces the axis).
  Revolve(m, {{rb, 0, 1, -0.25f},
              {rt, 0.8f, 1, -0.25f},
              {rt, 0.82f, 0, 1},
              {rt - wall, 0.82f, 0, 1},
              {rb - wall, 0.04f, -1, 0.25f}});
  Cap(m, 0.04f, rb - wall, true);
  Cap(m, 0, rb, false);
  std::vector<Vec3> arc;
  for (int i = 0; i <= 6; ++i) {
    float a = kPi * i / 6;
    arc.push_back({(rt - 0.01f) * std::cos(a), 0.72f + 0.42f * std::sin(a), 0});
  }
  Tube(
      m, arc, [](int) { return 0.018f; }, 4);
  FitTo(m, {1, 1, 1});
  return m;
}

// A stick: a knobbly branch, gently bent, thicker at its foot, with a short twig.
MeshData Stick() {
  MeshData m;
  std::vector<Vec3> path;
  for (int i = 0; i <= 5; ++i) {
    float t = static_cast<float>(i) / 5;
    path.push_back({0.12f * std::sin(t * kPi * 1.3f), 2 * t - 1, 0.06f * std::sin(t * kPi * 2.1f)});
  }
  Tube(
      m, path, [](int i) { return 0.5f * (1 - 0.35f * i / 5.0f) * (1 + 0.08f * Hash(i, 3)); }, 7);
  std::vector<Vec3> twig = {{0.05f, 0.1f, 0}, {0.3f, 0.35f, 0.05f}, {0.45f, 0.55f, 0.08f}};
  Tube(
      m, twig, [](int i) { return 0.14f - 0.04f * i; }, 4);
  FitTo(m, {1, 2, 1});
  return m;
}

// A mound: a low bumpy dome of loose hay (the haystack's base).
MeshData Mound() {
  MeshData m;
  std::vector<float> ys;
  const int rings = 12;
  for (int i = 0; i <= rings; ++i) ys.push_back(std::sin(0.5f * kPi * i / rings));
  RevolveShape(m, ys, [&](int i, float a) {
    float t = static_cast<float>(i) / rings;
    float r = std::cos(0.5f * kPi * t * 0.98f) * 0.5f;
    return std::max(
        0.01f, r * (1 + 0.08f * std::sin(5 * a + i) + 0.05f * Hash(i, static_cast<int>(a * 8))));
  });
  FitTo(m, {1, 1, 1});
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
    case engine::PrimitiveMesh::Bale:
      return Bale();
    case engine::PrimitiveMesh::Sack:
      return Sack();
    case engine::PrimitiveMesh::Bucket:
      return Bucket();
    case engine::PrimitiveMesh::Stick:
      return Stick();
    case engine::PrimitiveMesh::Mound:
      return Mound();
  }
  return Box();
}

engine::Vec3 PrimitiveSize(engine::PrimitiveMesh mesh) {
  switch (mesh) {
    case engine::PrimitiveMesh::Cylinder:
    case engine::PrimitiveMesh::Capsule:
    case engine::PrimitiveMesh::Stick:
      return {1, 2, 1};
    case engine::PrimitiveMesh::Plane:
      return {10, 0, 10};
    default:
      return {1, 1, 1};
  }
}

MeshData MakeParticle() {
  // An octahedron: eight triangles, enough for a blob a few pixels wide.
  MeshData m;
  const Vec3 p[6] = {{0.5f, 0, 0},  {-0.5f, 0, 0}, {0, 0.5f, 0},
                     {0, -0.5f, 0}, {0, 0, 0.5f},  {0, 0, -0.5f}};
  const int faces[8][3] = {{0, 2, 4}, {4, 2, 1}, {1, 2, 5}, {5, 2, 0},
                           {4, 3, 0}, {1, 3, 4}, {5, 3, 1}, {0, 3, 5}};
  for (const auto& f : faces) {
    auto base = static_cast<uint32_t>(m.vertices.size());
    for (int k : {f[0], f[2], f[1]}) m.vertices.push_back({p[k], p[k].Normalized()});
    for (uint32_t i = 0; i < 3; ++i) m.indices.push_back(base + i);
  }
  ComputeNormals(m);
  return m;
}

MeshData MakeShadowQuad() {
  MeshData m;
  Quad(m, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {0, 1, 0});
  return m;
}

MeshData MakeSkyDome() {
  // Heights (sine of the elevation) of the rings from the nadir to the zenith.
  static constexpr float kRings[] = {-1.0f, -0.6f, -0.3f, -0.15f, -0.06f, 0.0f,  0.02f, 0.05f, 0.1f,
                                     0.16f, 0.24f, 0.34f, 0.46f,  0.6f,   0.75f, 0.9f,  1.0f};
  constexpr int kSkySegments = 32;
  constexpr int kRingCount = static_cast<int>(std::size(kRings));
  MeshData m;
  for (float y : kRings) {
    float r = std::sqrt(std::max(0.0f, 1 - y * y));
    for (int s = 0; s <= kSkySegments; ++s) {
      float a = 2 * kPi * static_cast<float>(s) / kSkySegments;
      engine::Vec3 p{r * std::cos(a), y, r * std::sin(a)};
      m.vertices.push_back({p, {-p.x, -p.y, -p.z}});
    }
  }
  for (int ring = 0; ring + 1 < kRingCount; ++ring)
    for (int s = 0; s < kSkySegments; ++s) {
      auto at = [&](int rr, int ss) { return static_cast<uint32_t>(rr * (kSkySegments + 1) + ss); };
      uint32_t a = at(ring, s), b = at(ring, s + 1), c = at(ring + 1, s + 1), d = at(ring + 1, s);
      if (ring > 0) m.indices.insert(m.indices.end(), {a, b, c});  // not at the nadir's point
      if (ring + 2 < kRingCount) m.indices.insert(m.indices.end(), {a, c, d});  // nor the zenith's
    }
  return m;
}

}  // namespace render
