// The SDL2_mixer backend on SDL's dummy driver (no sound device needed): a looping source sounds
// on a channel until stopped or destroyed, mute keeps it running silently, one-shots play on
// their own channels, and a clip without samples is skipped without error.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/MixerAudioBackend.h"
#include "platform/audio/SoundSynth.h"
#include "platform/engine/Engine.h"

namespace {

class MixerBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio::AddGameClips(world.Audio());
    std::string error;
    ASSERT_TRUE(backend.Open(&error)) << error;
  }
  engine::AudioSource* MakeSource(const char* clip, bool loop) {
    auto* s = world.CreateObject("speaker")->AddComponent<engine::AudioSource>();
    s->clip = clip;
    s->loop = loop;
    return s;
  }
  engine::Engine world;
  audio::MixerAudioBackend backend{world.Audio()};
};

TEST_F(MixerBackend, OpensOnTheDummyDriverAndInstallsItself) {
  EXPECT_TRUE(backend.IsOpen());
  EXPECT_EQ(backend.DriverName(), "dummy");
  EXPECT_EQ(world.Audio().Backend(), &backend);
  backend.Close();
  EXPECT_EQ(world.Audio().Backend(), nullptr);
}

TEST_F(MixerBackend, LoopingSourcePlaysUntilStoppedAndMuteKeepsItRunning) {
  auto* music = MakeSource("music", true);
  music->Play();
  EXPECT_EQ(backend.PlayingChannels(), 1);
  music->SetMute(true);
  EXPECT_EQ(backend.PlayingChannels(), 1);
  music->Stop();
  EXPECT_EQ(backend.PlayingChannels(), 0);
}

TEST_F(MixerBackend, DestroyingASourceSilencesIt) {
  auto* music = MakeSource("music", true);
  music->Play();
  ASSERT_EQ(backend.PlayingChannels(), 1);
  world.Destroy(&music->Object());
  world.Frame(0);
  EXPECT_EQ(backend.PlayingChannels(), 0);
}

TEST_F(MixerBackend, OneShotsPlayOnTheirOwnChannels) {
  auto* fx = MakeSource("", false);
  fx->PlayOneShot("pick");
  fx->PlayOneShot("break");
  EXPECT_EQ(backend.PlayingChannels(), 2);
  EXPECT_EQ(world.Audio().OneShotsPlayed(), 2u);
}

TEST_F(MixerBackend, ClipWithoutSamplesOrUnknownClipIsSkipped) {
  engine::AudioClip silent;
  silent.name = "silent";
  world.Audio().AddClip(silent);
  auto* s = MakeSource("silent", true);
  s->Play();
  MakeSource("no such clip", true)->Play();
  EXPECT_EQ(backend.PlayingChannels(), 0);
  EXPECT_TRUE(s->IsPlaying());  // the model still plays; only the sound is absent
}

}  // namespace
