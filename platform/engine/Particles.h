// ParticleEmitter: bursts of short-lived particles in world space (a puff of dust, confetti, a
// glint, the dotted trail of a thrown item). The model is simulated on game time in OnFrame
// (velocity, gravity, drag, age); the windowed renderer draws the live particles as small
// blobs fading out over their life (lit, or glowing when `glow` is on). Headless runs keep the
// same model, so tests and scripts can count bursts and live particles. Deterministic: the
// spread comes from a seeded generator, never the wall clock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/Component.h"

namespace engine {

struct Particle {
  Vec3 position;
  Vec3 velocity;
  Color color;
  float size = 0.05f;  // world units (diameter)
  float age = 0;       // seconds of game time
  float life = 1;      // seconds of game time
};

class ParticleEmitter : public Component {
 public:
  int count = 16;           // particles per Burst()
  float speed = 2;          // initial speed, world units per second
  float spread = 1;         // 0: every particle along `direction`; 1: any direction
  Vec3 direction{0, 1, 0};  // main direction of a burst
  float gravity = -6;       // vertical acceleration, units per second squared
  float drag = 1;           // velocity loss per second (fraction)
  float life = 0.8f;        // seconds; each particle lives 60-100 % of it
  float size = 0.06f;       // world units; each particle 70-130 % of it
  Color color{1, 1, 1, 1};
  Color colorAlt{1, 1, 1, 1};  // each particle's colour is picked between the two
  bool glow = false;           // drawn unlit and additive (sparkles)
  int maxParticles = 512;      // the oldest make room beyond this

  // Emits `count` (or `n`) particles at a world position.
  void Burst(const Vec3& at);
  void Burst(const Vec3& at, int n);
  // One particle at a position with a given velocity (trails).
  void Emit(const Vec3& at, const Vec3& velocity);

  const std::vector<Particle>& Particles() const { return particles_; }
  int Bursts() const { return bursts_; }         // Burst() calls so far
  uint64_t Emitted() const { return emitted_; }  // particles emitted so far
  void Clear() { particles_.clear(); }

  void OnFrame() override;
  // Advances the particles by `dt` seconds (OnFrame does it with the frame's game delta).
  void Step(float dt);

  static void Reflect(ParticleEmitter& c, FieldVisitor& v) {
    v.Value("count", c.count);
    v.Value("speed", c.speed);
    v.Value("spread", c.spread);
    v.Value("direction", c.direction);
    v.Value("gravity", c.gravity);
    v.Value("drag", c.drag);
    v.Value("life", c.life);
    v.Value("size", c.size);
    v.Value("color", c.color);
    v.Value("colorAlt", c.colorAlt);
    v.Value("glow", c.glow);
    v.Value("maxParticles", c.maxParticles);
  }

 private:
  float Random01();
  std::vector<Particle> particles_;
  uint32_t seed_ = 0x2545f491u;
  int bursts_ = 0;
  uint64_t emitted_ = 0;
};

}  // namespace engine
