// The surface textures of the 3D scene, generated in code (no image files): tileable noise
// patterns for straw, wood, burlap, metal, grass and clay (the engine's SurfaceTexture order)
// plus a cloud layer for the sky. Each is RGBA8, `size` x `size`, wraps seamlessly, and is a
// detail factor the renderer multiplies into an object's colour (mid-grey ~ unchanged).
// Deterministic and GL-free, so tests check them headless.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/Renderers.h"

namespace render {

inline constexpr int kCloudLayer = engine::kSurfaceTextures;  // after the surface textures
inline constexpr int kTextureLayers = engine::kSurfaceTextures + 1;

// Layer `layer` (0 .. kTextureLayers-1; 0 is flat mid-grey), `size` a power of two >= 16.
std::vector<uint8_t> MakeTextureLayer(int layer, int size);

}  // namespace render
