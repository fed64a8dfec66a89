// What the windowed renderer draws of a 3D object: a mesh renderer (mesh, colour, surface
// texture, enabled flag) and an outline highlight (on/off; drawn as a rim around the object), plus
// an optional directional light. Headless builds keep them as data only.
#pragma once

#include <array>

#include "platform/engine/Component.h"

namespace engine {

// The primitives, then the generated prop shapes: a hay bale (rounded box, 1x1x1), a sack
// (lumpy bag with a tied neck, diameter 1, height 1), a bucket (open tapered pail with a rim
// and a handle, diameter 1, height 1), a stick (a knobbly bent branch, diameter 1, height 2,
// along Y like the capsule) and a mound (a low bumpy dome of hay, diameter 1, height 1).
enum class PrimitiveMesh {
  Box = 0,
  Sphere = 1,
  Cylinder = 2,
  Capsule = 3,
  Plane = 4,
  Bale = 5,
  Sack = 6,
  Bucket = 7,
  Stick = 8,
  Mound = 9
};
inline constexpr int kMeshKinds = 10;
inline constexpr std::array<const char*, kMeshKinds> kPrimitiveMeshNames = {
    "Box", "Sphere", "Cylinder", "Capsule", "Plane", "Bale", "Sack", "Bucket", "Stick", "Mound"};

// Surface detail multiplied into the colour: procedural noise textures generated at start-up.
enum class SurfaceTexture {
  None = 0,
  Straw = 1,
  Wood = 2,
  Burlap = 3,
  Metal = 4,
  Grass = 5,
  Clay = 6
};
inline constexpr int kSurfaceTextures = 7;
inline constexpr std::array<const char*, kSurfaceTextures> kSurfaceTextureNames = {
    "None", "Straw", "Wood", "Burlap", "Metal", "Grass", "Clay"};

class MeshRenderer : public Component {
 public:
  PrimitiveMesh mesh = PrimitiveMesh::Box;
  Color color{0.8f, 0.8f, 0.8f, 1};
  SurfaceTexture texture = SurfaceTexture::None;
  bool enabled = true;  // drawn only while enabled and the object is active

  static void Reflect(MeshRenderer& c, FieldVisitor& v) {
    v.Value("mesh", c.mesh, kPrimitiveMeshNames);
    v.Value("color", c.color);
    v.Value("texture", c.texture, kSurfaceTextureNames);
    v.Value("enabled", c.enabled);
  }
};

// Outline highlight on a pickable item; switched on and off only.
class Outline : public Component {
 public:
  bool enabled = false;
  Color color{1.0f, 0.85f, 0.1f, 1};
  float width = 0.04f;  // world units the rim stands out

  void SetEnabled(bool on) { enabled = on; }
  static void Reflect(Outline& c, FieldVisitor& v) {
    v.Value("enabled", c.enabled);
    v.Value("color", c.color);
    v.Value("width", c.width);
  }
};

class DirectionalLight : public Component {
 public:
  Color color{1, 0.97f, 0.9f, 1};
  float intensity = 1.0f;
  float ambient = 0.35f;
  static void Reflect(DirectionalLight& c, FieldVisitor& v) {
    v.Value("color", c.color);
    v.Value("intensity", c.intensity);
    v.Value("ambient", c.ambient);
  }
};

}  // namespace engine
