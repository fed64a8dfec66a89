/*
 * Creates, moves and retires particles kept in one vector in order of emission. A burst turns
 * random directions around a main one into Emit calls, which vary colour, size and lifetime. Each
 * random draw advances the same seed, so the order of the draws decides the outcome. OnFrame
 * passes the frame's delta to Step.
 */
#include "platform/engine/Particles.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"

namespace engine {

// Xorshift, which needs a non-zero seed; the low 24 bits over 2^24 give a value in [0, 1) that a
// float holds exactly.
float ParticleEmitter::Random01() {
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  return static_cast<float>(seed_ & 0xffffff) / static_cast<float>(0x1000000);
}

void ParticleEmitter::Burst(const Vec3& at) { Burst(at, count); }

void ParticleEmitter::Burst(const Vec3& at, int n) {
  ++bursts_;
  Vec3 main = direction.Length() > 1e-5f ? direction.Normalized() : Vec3{0, 1, 0};
  float s = std::clamp(spread, 0.0f, 1.0f);
  for (int i = 0; i < n; ++i) {
    // A random unit vector, pulled towards the main direction as the spread narrows.
    float z = 2 * Random01() - 1, a = 6.2831853f * Random01();
    float r = std::sqrt(std::max(0.0f, 1 - z * z));
    Vec3 any{r * std::cos(a), z, r * std::sin(a)};
    Vec3 dir = (main * (1 - s) + any * s);
    // At spread 0.5 a draw opposite to `main` cancels it out, leaving no direction to normalize.
    if (dir.Length() < 1e-4f) dir = main;
    dir = dir.Normalized();
    Emit(at, dir * (speed * (0.5f + 0.5f * Random01())));
  }
}

void ParticleEmitter::Emit(const Vec3& at, const Vec3& velocity) {
  if (maxParticles <= 0) return;
  if (static_cast<int>(particles_.size()) >= maxParticles) particles_.erase(particles_.begin());
  Particle p;
  p.position = at;
  p.velocity = velocity;
  float t = Random01();
  p.color = {color.r + (colorAlt.r - color.r) * t, color.g + (colorAlt.g - color.g) * t,
             color.b + (colorAlt.b - color.b) * t, color.a + (colorAlt.a - color.a) * t};
  p.size = size * (0.7f + 0.6f * Random01());
  p.life = std::max(0.01f, life * (0.6f + 0.4f * Random01()));
  particles_.push_back(p);
  ++emitted_;
}

void ParticleEmitter::OnFrame() { Step(GetEngine().DeltaTime()); }

void ParticleEmitter::Step(float dt) {
  if (dt <= 0 || particles_.empty()) return;
  // Floored at 0: drag 1 with dt 1.5 would give -0.5 and reverse the velocity.
  float keep = std::max(0.0f, 1 - drag * dt);
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity.y += gravity * dt;
    p.velocity = p.velocity * keep;
    p.position += p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
}

}  // namespace engine
