// The synthesised clips: every name the game plays exists, each clip's samples match its length,
// are audible, never hit the int16 limits, start and end silently (no click), and are the same
// on every run; the music loops without a jump at the seam.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/audio/SoundSynth.h"

namespace {

struct ClipCase {
  const char* name;
  float minSeconds;
  float maxSeconds;
};

const ClipCase kClips[] = {
    {"music", 4.0f, 20.0f}, {"click", 0.02f, 0.2f},   {"pick", 0.05f, 0.5f}, {"throw", 0.1f, 0.8f},
    {"break", 0.1f, 1.0f},  {"complete", 0.5f, 3.0f}, {"glint", 0.3f, 1.5f},
};

const engine::AudioClip* Find(const std::vector<engine::AudioClip>& clips, const std::string& n) {
  for (const auto& c : clips)
    if (c.name == n) return &c;
  return nullptr;
}

TEST(SoundSynth, EveryClipIsAudibleCleanAndOfItsLength) {
  auto clips = audio::MakeGameClips();
  ASSERT_EQ(clips.size(), std::size(kClips));
  for (const auto& expected : kClips) {
    SCOPED_TRACE(expected.name);
    const engine::AudioClip* c = Find(clips, expected.name);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->pcm);
    EXPECT_GE(c->seconds, expected.minSeconds);
    EXPECT_LE(c->seconds, expected.maxSeconds);
    EXPECT_NEAR(static_cast<double>(c->pcm->size()), c->seconds * engine::AudioClip::kSampleRate,
                1.0);
    double energy = 0;
    int peak = 0;
    for (int16_t s : *c->pcm) {
      energy += static_cast<double>(s) * s;
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    double rms = std::sqrt(energy / c->pcm->size());
    EXPECT_GT(rms, 300.0) << "too quiet";
    EXPECT_LT(peak, 32000) << "clipped";
    EXPECT_LT(std::abs(c->pcm->front()), 600) << "starts with a click";
    EXPECT_LT(std::abs(c->pcm->back()), 600) << "ends with a click";
  }
}

TEST(SoundSynth, MusicLoopsWithoutAJumpAtTheSeam) {
  auto clips = audio::MakeGameClips();
  const engine::AudioClip* m = Find(clips, "music");
  ASSERT_NE(m, nullptr);
  const auto& pcm = *m->pcm;
  // The step across the loop point is no larger than the biggest step inside the tune.
  int largestStep = 0;
  for (size_t i = 1; i < pcm.size(); ++i)
    largestStep = std::max(largestStep, std::abs(pcm[i] - pcm[i - 1]));
  EXPECT_LE(std::abs(pcm.front() - pcm.back()), largestStep);
  // And the second half is not silence: the tune runs the whole length.
  double tail = 0;
  for (size_t i = pcm.size() / 2; i < pcm.size(); ++i) tail += std::abs(pcm[i]);
  EXPECT_GT(tail / (pcm.size() / 2), 200.0);
}

TEST(SoundSynth, SameSamplesOnEveryRun) {
  auto a = audio::MakeGameClips();
  auto b = audio::MakeGameClips();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(*a[i].pcm, *b[i].pcm) << a[i].name;
  }
}

TEST(SoundSynth, LengthOnlyClipsHaveTheSynthesisedNamesAndLengthsWithoutSamples) {
  auto synthesised = audio::MakeGameClips(audio::ClipSamples::Synthesised);
  auto lengthOnly = audio::MakeGameClips(audio::ClipSamples::LengthOnly);
  ASSERT_EQ(lengthOnly.size(), synthesised.size());
  for (const auto& s : synthesised) {
    SCOPED_TRACE(s.name);
    const engine::AudioClip* c = Find(lengthOnly, s.name);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->pcm);
    EXPECT_EQ(c->seconds, s.seconds);  // the audio model times playback and loops by it
  }
  engine::AudioSystem system;
  audio::AddGameClips(system, audio::ClipSamples::LengthOnly);
  for (const auto& expected : kClips)
    EXPECT_NE(system.FindClip(expected.name), nullptr) << expected.name;
}

TEST(SoundSynth, AddGameClipsRegistersEveryNameAndReplacesOldOnes) {
  engine::AudioSystem system;
  engine::AudioClip old;
  old.name = "click";
  old.seconds = 9;
  system.AddClip(old);
  audio::AddGameClips(system);
  for (const auto& expected : kClips) {
    const engine::AudioClip* c = system.FindClip(expected.name);
    ASSERT_NE(c, nullptr) << expected.name;
    EXPECT_TRUE(c->pcm);
  }
  EXPECT_LT(system.FindClip("click")->seconds, 1.0f);
  EXPECT_EQ(system.FindClip("nothing"), nullptr);
}

}  // namespace
