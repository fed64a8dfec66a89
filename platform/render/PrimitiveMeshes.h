// Geometry of the engine's primitive meshes and the generated prop shapes (Renderers.h), centred on
// the object's origin, in the sizes the scene files assume: Box 1x1x1; Sphere diameter 1; Cylinder
// and Capsule diameter 1, height 2 (along Y); Plane 10x10 in X/Z facing +Y. Triangles wind
// counter-clockwise seen from outside. Plain data (no GL), so tests can check it headless.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Renderers.h"

namespace render {

struct MeshVertex {
  engine::Vec3 position;
  engine::Vec3 normal;  // unit length
};

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // triangles
};

MeshData MakePrimitive(engine::PrimitiveMesh mesh);

// The mesh's size along each local axis (e.g. 1,2,1 for the cylinder).
engine::Vec3 PrimitiveSize(engine::PrimitiveMesh mesh);

// A small closed blob of diameter 1 (an octahedron): one particle.
MeshData MakeParticle();

// A unit quad in X/Z (-0.5..0.5) facing +Y: the contact shadow's shape.
MeshData MakeShadowQuad();

// The sky: a sphere of radius 1 around the origin (positions are view directions), its rings
// of latitude closest together just above the horizon, where the sky's colours and its cloud
// mapping change fastest, with one ring exactly on the horizon (y = 0) so that no triangle
// spans it. Seen from inside; normals point inwards.
MeshData MakeSkyDome();

}  // namespace render
