// The particle model the renderer draws: a burst emits its count at the point, with speeds
// within the set range and directions held to the set spread; steps apply gravity and drag and
// retire particles at the end of their life; the cap drops the oldest; the same settings give
// the same particles on every run.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/engine/Particles.h"

namespace {

using engine::ParticleEmitter;
using engine::Vec3;

TEST(Particles, ABurstEmitsItsCountWithinSpeedAndSpread) {
  struct Case {
    float spread;
    float minDot;  // least cosine to the direction
  };
  for (Case c : {Case{0, 0.999f}, Case{0.3f, 0.2f}, Case{1, -1.0f}}) {
    SCOPED_TRACE(c.spread);
    ParticleEmitter e;
    e.count = 200;
    e.speed = 2;
    e.spread = c.spread;
    e.direction = {0, 0, 3};  // any length
    e.Burst({1, 2, 3});
    ASSERT_EQ(e.Particles().size(), 200u);
    EXPECT_EQ(e.Bursts(), 1);
    float lowest = 1;
    for (const auto& p : e.Particles()) {
      EXPECT_EQ(p.position, (Vec3{1, 2, 3}));
      float v = p.velocity.Length();
      EXPECT_GE(v, 1.0f - 1e-4f);
      EXPECT_LE(v, 2.0f + 1e-4f);
      lowest = std::min(lowest, p.velocity.Normalized().z);
      EXPECT_GE(p.life, e.life * 0.6f - 1e-5f);
      EXPECT_LE(p.life, e.life + 1e-5f);
    }
    EXPECT_GE(lowest, c.minDot);
    if (c.spread == 1) {
      EXPECT_LT(lowest, -0.5f) << "a full spread goes every way";
    }
  }
  ParticleEmitter e;
  e.Burst({}, 7);
  EXPECT_EQ(e.Particles().size(), 7u);
  EXPECT_EQ(e.Emitted(), 7u);
}

TEST(Particles, StepsFallSlowDownAndRetireAtTheEndOfLife) {
  ParticleEmitter e;
  e.gravity = -10;
  e.drag = 0;
  e.life = 1;
  e.Emit({0, 5, 0}, {1, 0, 0});
  const engine::Particle& p = e.Particles()[0];
  float life = p.life;
  e.Step(0.1f);
  EXPECT_NEAR(e.Particles()[0].position.x, 0.1f, 1e-4f);
  EXPECT_LT(e.Particles()[0].position.y, 5.0f);
  EXPECT_NEAR(e.Particles()[0].velocity.y, -1.0f, 1e-4f);
  e.Step(0);  // a stopped clock changes nothing
  EXPECT_NEAR(e.Particles()[0].age, 0.1f, 1e-5f);
  e.Step(life);
  EXPECT_TRUE(e.Particles().empty());

  ParticleEmitter slow;
  slow.gravity = 0;
  slow.drag = 2;
  slow.Emit({}, {4, 0, 0});
  slow.Step(0.25f);
  EXPECT_NEAR(slow.Particles()[0].velocity.x, 2.0f, 1e-4f);
}

TEST(Particles, TheCapDropsTheOldestAndRunsRepeat) {
  ParticleEmitter e;
  e.maxParticles = 5;
  for (int i = 0; i < 8; ++i) e.Emit({static_cast<float>(i), 0, 0}, {});
  ASSERT_EQ(e.Particles().size(), 5u);
  EXPECT_EQ(e.Particles().front().position.x, 3.0f);
  EXPECT_EQ(e.Emitted(), 8u);
  e.maxParticles = 0;
  e.Emit({}, {});
  EXPECT_EQ(e.Emitted(), 8u);

  ParticleEmitter a, b;
  a.Burst({}, 20);
  b.Burst({}, 20);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(a.Particles()[i].velocity, b.Particles()[i].velocity);
    EXPECT_EQ(a.Particles()[i].size, b.Particles()[i].size);
  }
}

}  // namespace
