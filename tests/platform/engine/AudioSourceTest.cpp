// A playing source's clip length: it follows the clip the source names now, among the clips
// loaded now, when the name changes or a clip is loaded or replaced while it plays.
#include <functional>

#include "platform/engine/Audio.h"
#include "tests/platform/engine/Recorder.h"

namespace enginetest {
namespace {

struct ClipChangeCase {
  const char* what;
  const char* startClip;
  bool loop;
  std::function<void(engine::AudioSystem&, engine::AudioSource&)> change;
  bool playingAfter;
  float timeAfter;
};

class AudioSourceTest : public EngineTest, public ::testing::WithParamInterface<ClipChangeCase> {};

// Each case: clips "short" (0.5 s) and "long" (2 s) loaded; the source plays one frame of
// 0.25 s, the change happens, then two more frames of 0.25 s (0.75 s in all).
TEST_P(AudioSourceTest, PlaybackFollowsTheClipChangedWhilePlaying) {
  const ClipChangeCase& c = GetParam();
  engine::AudioSystem& audio = e.Audio();
  audio.AddClip({"short", 0.5f, nullptr});
  audio.AddClip({"long", 2.0f, nullptr});
  auto* source = e.CreateObject("Speaker")->AddComponent<engine::AudioSource>();
  source->clip = c.startClip;
  source->loop = c.loop;
  source->Play();
  Frames(1, 0.25);
  ASSERT_TRUE(source->IsPlaying());
  c.change(audio, *source);
  Frames(2, 0.25);
  EXPECT_EQ(source->IsPlaying(), c.playingAfter) << c.what;
  EXPECT_FLOAT_EQ(source->Time(), c.timeAfter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSourceTest,
    ::testing::Values(
        ClipChangeCase{"renamed to a longer clip: still playing", "short", false,
                       [](auto&, auto& s) { s.clip = "long"; }, true, 0.75f},
        ClipChangeCase{"renamed to a shorter clip: ends", "long", false,
                       [](auto&, auto& s) { s.clip = "short"; }, false, 0},
        ClipChangeCase{"looping, renamed to a shorter clip: wraps at its length", "long", true,
                       [](auto&, auto& s) { s.clip = "short"; }, true, 0.25f},
        ClipChangeCase{"same name replaced by a shorter clip: ends", "long", false,
                       [](auto& a, auto&) {
                         a.AddClip({"long", 0.5f, nullptr});
                       },
                       false, 0},
        ClipChangeCase{"same name replaced by a longer clip: still playing", "short", false,
                       [](auto& a, auto&) {
                         a.AddClip({"short", 3.0f, nullptr});
                       },
                       true, 0.75f},
        ClipChangeCase{"named clip loaded only while playing: ends at its length", "late", false,
                       [](auto& a, auto&) {
                         a.AddClip({"late", 0.5f, nullptr});
                       },
                       false, 0},
        ClipChangeCase{"renamed to a clip never loaded: plays on", "short", false,
                       [](auto&, auto& s) { s.clip = "missing"; }, true, 0.75f}));

}  // namespace
}  // namespace enginetest
