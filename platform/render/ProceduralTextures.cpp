/*
 * Computes small repeating RGBA pictures from hashed noise, so no image file is loaded.
 * MakeTextureLayer walks the pixels and asks Texel for a colour at u, v in 0..1; Texel picks a
 * recipe by layer number and mixes Lattice samples, Fbm sums and sine waves into a brightness k
 * with a slight tint. Nothing keeps state or uses a random source, so a given layer and size give
 * the same bytes on every call.
 */
#include "platform/render/ProceduralTextures.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

constexpr float kPi = 3.14159265358979f;

// Tileable value noise: a lattice of `period` cells that wraps, smoothly interpolated.
struct Lattice {
  int period;
  uint32_t seed;
  float At(int x, int y) const {
    // The second modulo handles negatives: with period 4, -1 becomes 3. Index `period` becomes 0,
    // which makes opposite edges of the tile meet without a seam.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.0f;
  }
  // u, v in 0..1 over the tile.
  float Sample(float u, float v) const {
    float x = u * period, y = v * period;
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - x0, fy = y - y0;
    // Smoothstep weights have zero slope at the cell borders, so the lattice does not show as
    // creases; 0.25 becomes 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = At(x0, y0), b = At(x0 + 1, y0), c = At(x0, y0 + 1), d = At(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
  }
};

// Fractal sum of octaves (periods doubling from `base`), normalised to 0..1.
float Fbm(float u, float v, int base, int octaves, uint32_t seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave doubles the cells and halves the weight, with its own seed so the layers do not
    // line up; three octaves divide by 1.75.
    sum += amp * Lattice{base << o, seed + 977u * o}.Sample(u, v);
    norm += amp;
    amp *= 0.5f;
  }
  return sum / norm;
}

struct Rgb {
  float r, g, b;
};

// Multipliers on u and v must stay whole numbers, or the pattern no longer wraps. Unequal ones
// stretch it: straw's Lattice{4, 11} has 4 cells along u but 32 along v.
Rgb Texel(int layer, float u, float v) {
  switch (layer) {
    case 1: {  // straw: long fibres along u, bright strands, darker gaps
      float fibres =
          Lattice{4, 11}.Sample(u, v * 8) * 0.5f + Lattice{8, 12}.Sample(u, v * 4) * 0.5f;
      float strands = std::pow(Lattice{2, 13}.Sample(u * 2, v * 32), 6.0f);
      float k = 0.28f + 0.45f * fibres + 0.35f * strands;
      return {k * 1.04f, k, k * 0.9f};
    }
    case 2: {  // wood: grain lines bent by noise
      float n = Fbm(u, v, 4, 3, 21);
      float grain = 0.5f + 0.5f * std::sin((v * 24 + n * 6) * kPi);
      float k = 0.38f + 0.22f * grain + 0.15f * Lattice{16, 22}.Sample(u * 4, v);
      return {k, k * 0.97f, k * 0.92f};
    }
    case 3: {  // burlap: a coarse weave of threads
      float wu = 0.5f + 0.5f * std::sin(u * 64 * kPi), wv = 0.5f + 0.5f * std::sin(v * 64 * kPi);
      // The parity of the 32x32 cells decides which thread lies on top.
      float over = (static_cast<int>(u * 32) + static_cast<int>(v * 32)) % 2 ? wu : wv;
      float k = 0.35f + 0.25f * over + 0.18f * Fbm(u, v, 8, 3, 31);
      return {k, k * 0.96f, k * 0.9f};
    }
    case 4: {  // metal: brushed streaks, a few dents
      float brushed =
          Lattice{2, 41}.Sample(u, v * 64) * 0.5f + Lattice{4, 42}.Sample(u, v * 16) * 0.5f;
      float k = 0.45f + 0.12f * brushed + 0.08f * Fbm(u, v, 4, 2, 43);
      return {k, k, k * 1.03f};
    }
    case 5: {  // grass: blades of varying green-yellow
      float blades = Lattice{64, 51}.Sample(u, v) * 0.6f + Lattice{32, 52}.Sample(u, v) * 0.4f;
      float patch = Fbm(u, v, 4, 3, 53);
      float k = 0.3f + 0.4f * blades;
      return {k * (0.9f + 0.3f * patch), k * (1.0f + 0.1f * patch), k * 0.85f};
    }
    case 6: {  // clay: speckles on a smooth ground
      float speck = Lattice{64, 61}.Sample(u, v) > 0.86f ? -0.12f : 0.0f;
      float k = 0.46f + 0.1f * Fbm(u, v, 8, 3, 62) + speck;
      return {k, k, k};
    }
    case kCloudLayer: {
      float k = Fbm(u, v, 4, 5, 71);
      return {k, k, k};
    }
    default:
      return {0.5f, 0.5f, 0.5f};
  }
}

}  // namespace

std::vector<uint8_t> MakeTextureLayer(int layer, int size) {
  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // x / size stays below 1, so the last column does not repeat the first when the tile wraps.
      Rgb c = Texel(layer, static_cast<float>(x) / size, static_cast<float>(y) / size);
      uint8_t* p = &out[(static_cast<size_t>(y) * size + x) * 4];
      // Clamped first, since straw's k can reach 1.08; adding 0.5 rounds, so 0.5 gives 128.
      p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255 + 0.5f);
      p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255 + 0.5f);
      p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255 + 0.5f);
      p[3] = 255;
    }
  return out;
}

}  // namespace render
