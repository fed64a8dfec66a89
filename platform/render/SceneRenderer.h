// OpenGL 3.3 core drawing of the 3D scene from the main camera: a sky dome (gradient and clouds),
// the meshes of every enabled MeshRenderer in their colours times their procedural surface
// texture (triplanar, from one 2D texture array; one instanced draw per mesh kind and pass),
// the particles of every ParticleEmitter (lit blobs, or additive sparkles), one
// directional light plus a sky/ground ambient and distance haze, blob contact shadows under
// small objects, and the Outline highlight as a rim (the object's mesh drawn a little larger,
// back faces only, in the outline colour). Scene x points right on screen when looking along
// +Z (the view mirrors Z only), matching Camera::ViewportPointToRay and SceneObject::Right.
// Needs a current GL context; create after the window, destroy before it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Renderers.h"

namespace render {

struct SceneStats {
  size_t meshes = 0;    // mesh instances drawn
  size_t outlines = 0;  // outlined instances
  size_t shadows = 0;
  size_t particles = 0;
  size_t drawCalls = 0;
};

class SceneRenderer {
 public:
  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  bool Ok() const { return program_ != 0; }
  const std::string& Error() const { return error_; }

  // Clears to the camera's background and draws the scene into the current framebuffer of
  // `width` x `height` pixels. No main camera: clears to a neutral colour only.
  // `scale` < 1 draws the scene into an offscreen image of that fraction of the size (each
  // side, at least one pixel) and scales it up to the framebuffer with bilinear filtering:
  // fewer pixels to shade on a fill-bound device; what is drawn afterwards (the UI) keeps
  // the full resolution.
  void Draw(engine::Engine& engine, int width, int height, double realTime, float scale = 1);
  const SceneStats& Stats() const { return stats_; }

 private:
  struct Instance {
    float model[16];
    float color[4];
    float extra[4];  // xyz: 1/scale^2 for normals
  };
  struct GpuMesh {
    uint32_t vao = 0, vbo = 0, ibo = 0, instances = 0;
    int indexCount = 0;
  };
  void Upload(GpuMesh& mesh, const struct MeshData& data);
  void DrawScene(engine::Engine& engine, int width, int height, double realTime);
  // The offscreen image of a reduced-resolution frame, (re)made at `width` x `height`.
  bool PrepareTarget(int width, int height);
  void ReleaseTarget();
  void DrawBatch(GpuMesh& mesh, const std::vector<Instance>& list, int mode);

  // The mesh shader compiled once per draw mode (lit, outline, shadow, glow, unlit).
  struct DrawProgram {
    uint32_t id = 0;
    int uViewProj = -1, uLightDir = -1, uLightColor = -1, uAmbient = -1, uSky = -1, uFog = -1;
  };
  static constexpr int kDrawModes = 5;
  std::array<DrawProgram, kDrawModes> programs_{};
  int currentMode_ = -1;  // the program in use while drawing; -1: another one
  uint32_t program_ = 0, skyProgram_ = 0, textures_ = 0, clouds_ = 0;
  int uSkyViewProj_ = -1, uSkyColor_ = -1, uSkyTime_ = -1;
  uint32_t skyVao_ = 0, skyVbo_ = 0, skyIbo_ = 0;
  int skyIndexCount_ = 0;
  // The reduced-resolution target: a colour texture and a depth buffer, and the program and
  // (empty) vertex array that draw it scaled up.
  uint32_t upscaleProgram_ = 0, upscaleVao_ = 0;
  uint32_t targetFbo_ = 0, targetColor_ = 0, targetDepth_ = 0;
  int targetWidth_ = 0, targetHeight_ = 0;
  std::array<GpuMesh, engine::kMeshKinds> meshes_{};
  GpuMesh shadowQuad_{}, particleMesh_{};
  std::array<std::vector<Instance>, engine::kMeshKinds> opaque_, transparent_, outlined_;
  std::vector<Instance> shadows_, particles_, glowing_;
  SceneStats stats_;
  std::string error_;
};

}  // namespace render
