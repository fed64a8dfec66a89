// What the windowed renderer draws of a 3D object: a mesh renderer (primitive mesh, colour,
// enabled flag) and an outline highlight (on/off; drawn as a rim around the object), plus an
// optional directional light. Headless builds keep them as data only.
#pragma once

#include <array>

#include "platform/engine/Component.h"

namespace engine {

enum class PrimitiveMesh { Box = 0, Sphere = 1, Cylinder = 2, Capsule = 3, Plane = 4 };
inline constexpr std::array<const char*, 5> kPrimitiveMeshNames = {"Box", "Sphere", "Cylinder",
                                                                   "Capsule", "Plane"};

class MeshRenderer : public Component {
 public:
  PrimitiveMesh mesh = PrimitiveMesh::Box;
  Color color{0.8f, 0.8f, 0.8f, 1};
  bool enabled = true;  // drawn only while enabled and the object is active

  static void Reflect(MeshRenderer& c, FieldVisitor& v) {
    v.Value("mesh", c.mesh, kPrimitiveMeshNames);
    v.Value("color", c.color);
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
