// The sound manager: one per process, the two settings, mute that keeps music running, and the
// settings toggle that writes a key and applies it.
#include <gtest/gtest.h>

#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "shell/SoundManager.h"
#include "shell/SoundToggle.h"
#include "tests/shell/MenuFixture.h"

namespace shelltest {
namespace {

// A one-shot backend that records what would be heard.
class RecordingBackend final : public engine::AudioBackend {
 public:
  // Left empty, as are the other overrides but PlayOneShot: the tests read music state from the
  // AudioSource itself.
  void Play(engine::AudioSource&) override {}
  void Stop(engine::AudioSource&) override {}
  void PlayOneShot(engine::AudioSource&, const engine::AudioClip& clip, float) override {
    // Keeps the clip name only, in call order; the source and the float are ignored.
    heard.push_back(clip.name);
  }
  void Changed(engine::AudioSource&) override {}
  void Removed(engine::AudioSource&) override {}
  std::vector<std::string> heard;
};

// A manager with its two sources as child objects, and a toggle whose label path points back at
// its own object, where the Text component sits. The paths must follow the object names if either
// is changed.
const char* kScene = R"({"name": "Sounds", "objects": [
  {"name": "Sound", "components": [{"type": "SoundManager", "musicSource": "/Sound/Music",
     "sfxSource": "/Sound/Sfx", "backgroundMusic": "music"}],
   "children": [{"name": "Music", "components": [{"type": "AudioSource"}]},
                {"name": "Sfx", "components": [{"type": "AudioSource"}]}]},
  {"name": "Settings", "components": [{"type": "SoundToggle", "key": "Music", "caption": "Music",
     "label": "/Settings"}, {"type": "Text"}]}]})";

class SoundTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    auto& audio = world.engine().Audio();
    // The lengths matter to the tests: 30 seconds lets one wait of 31 seconds run past the end of
    // the music, and shorter waits stay inside the first pass.
    audio.AddClip({"music", 30, nullptr});
    audio.AddClip({"click", 0.2f, nullptr});
    audio.SetBackend(&backend);
  }
  void TearDown() override {
    // Detached before the base tear-down, because the engine holds a plain pointer to a member of
    // this fixture, and that member is destroyed before the base class part.
    world.engine().Audio().SetBackend(nullptr);
    ShellTest::TearDown();
  }
  // May be called more than once in a test. Each call loads the whole scene again, including
  // another SoundManager, so a caller that wants the new manager to take over calls ResetStatics
  // first.
  void LoadSounds() {
    std::string error;
    ASSERT_TRUE(world.Load(kScene, &error)) << error;
    world.Frames(1);
  }
  // Looks the source up through Instance on each call, so it follows the current manager after a
  // reload. Instance must be set.
  engine::AudioSource& Music() { return *SoundManager::Instance->musicSource; }
  engine::AudioSource& Sfx() { return *SoundManager::Instance->sfxSource; }
  RecordingBackend backend;
};

TEST_F(SoundTest, FirstRunPlaysLoopingMusicWithBothChannelsOn) {
  LoadSounds();
  ASSERT_TRUE(SoundManager::Instance);
  EXPECT_TRUE(Music().IsPlaying());
  EXPECT_TRUE(Music().loop);
  EXPECT_EQ(Music().clip, "music");
  EXPECT_FALSE(Music().mute);
  EXPECT_FALSE(Sfx().mute);
  world.Seconds(31);  // longer than the clip: it loops
  EXPECT_TRUE(Music().IsPlaying());
  SoundManager::Instance->PlaySFX("click");
  EXPECT_EQ(backend.heard, std::vector<std::string>{"click"});
}

TEST_F(SoundTest, AnyValueButOneMutes) {
  struct Case {
    int sound, music;
    bool sfxMuted, musicMuted;
  };
  // Only the value 1 means on, and each key governs its own channel. With sound -1 and music 7
  // neither is 1, so both channels are muted and the click is not heard.
  for (Case c : {Case{0, 1, true, false}, Case{2, 1, true, false}, Case{1, 0, false, true},
                 Case{1, 2, false, true}, Case{1, 1, false, false}, Case{-1, 7, true, true}}) {
    // The keys are written before the load because the manager applies them as it starts up.
    world.engine().GetPrefs().SetInt("Sound", c.sound);
    world.engine().GetPrefs().SetInt("Music", c.music);
    // Without this the manager from the previous case would stay current and the newly loaded one
    // would remove itself, leaving the mutes as they were.
    SoundManager::ResetStatics();
    backend.heard.clear();
    LoadSounds();
    EXPECT_EQ(Sfx().mute, c.sfxMuted) << c.sound;
    EXPECT_EQ(Music().mute, c.musicMuted) << c.music;
    EXPECT_TRUE(Music().IsPlaying());  // muted music keeps running
    SoundManager::Instance->PlaySFX("click");
    EXPECT_EQ(backend.heard.size(), c.sound == 1 ? 1u : 0u) << c.sound;
  }
}

TEST_F(SoundTest, PlaySFXReadsTheSoundKeyOnEveryCallApartFromTheChannelsMute) {
  // The key is written after start-up and the settings are not applied again: the channel
  // keeps its mute, and PlaySFX still goes by the key as it reads now.
  struct Case {
    int atStart, later;
    size_t oneShots;  // one-shots given to the effects channel
    size_t heard;     // of which audible (the channel is not muted)
  };
  // Two gates are told apart. Starting at 0 and changing to 1, the key lets the call through and
  // one shot is counted, but the channel is still muted from start-up, so nothing is heard.
  // Starting at 1 and changing to 0, the key stops the call and the count stays at 0.
  for (Case c : {Case{1, 0, 0, 0}, Case{1, 2, 0, 0}, Case{0, 1, 1, 0}, Case{1, 1, 1, 1}}) {
    world.engine().GetPrefs().SetInt("Sound", c.atStart);
    SoundManager::ResetStatics();
    backend.heard.clear();
    LoadSounds();
    world.engine().GetPrefs().SetInt("Sound", c.later);
    // The engine's counter runs on across the cases, so only the difference over this one call is
    // compared.
    size_t before = world.engine().Audio().OneShotsPlayed();
    SoundManager::Instance->PlaySFX("click");
    EXPECT_EQ(world.engine().Audio().OneShotsPlayed() - before, c.oneShots)
        << c.atStart << " then " << c.later;
    EXPECT_EQ(backend.heard.size(), c.heard) << c.atStart << " then " << c.later;
    // The mute still reflects the value at start-up, whatever was written later.
    EXPECT_EQ(Sfx().mute, c.atStart != 1);
  }
}

TEST_F(SoundTest, UnmutingMusicResumesAtItsCurrentPosition) {
  world.engine().GetPrefs().SetInt("Music", 0);
  LoadSounds();
  world.Seconds(5);
  float before = Music().Time();
  // Muted music has gone on advancing for the 5 seconds; the limit sits a little lower to allow
  // for start-up and frame steps.
  EXPECT_GT(before, 4.9f);
  world.engine().GetPrefs().SetInt("Music", 1);
  // Writing the key does not touch the channel by itself; this call is what carries it over to the
  // mute.
  SoundManager::Instance->UpdateAudioSettings();
  EXPECT_FALSE(Music().mute);
  // No frame has run since the time was read, so an equal position proves that unmuting neither
  // restarts nor seeks the music.
  EXPECT_FLOAT_EQ(Music().Time(), before);
  world.Seconds(1);
  EXPECT_NEAR(Music().Time(), before + 1, 0.02);
}

TEST_F(SoundTest, ASecondManagerRemovesItselfAndTheFirstKeepsItsMusic) {
  LoadSounds();
  // Held as a Ref so that the check below can tell whether the first manager is still alive, and
  // not only whether some manager is current.
  engine::Ref<SoundManager> first = SoundManager::Instance;
  world.Seconds(2);
  LoadSounds();  // the same scene again
  world.Frames(1);
  EXPECT_TRUE(first);
  EXPECT_EQ(SoundManager::Instance, first);
  std::vector<SoundManager*> all;
  world.engine().FindAll(all, true);
  // The duplicate must be gone from the engine altogether, not just passed over as Instance.
  EXPECT_EQ(all.size(), 1u);
  EXPECT_TRUE(Music().IsPlaying());
  // The music had run for 2 seconds before the second load, so a restart would show as a time
  // close to 0.
  EXPECT_GT(Music().Time(), 1.9f);  // not restarted
}

TEST_F(SoundTest, PlayMusicStopMusicAndEmptyClips) {
  LoadSounds();
  world.Seconds(2);
  // An empty name is ignored: the music playing goes on and keeps its position.
  SoundManager::Instance->PlayMusic("");
  EXPECT_GT(Music().Time(), 1.9f);  // nothing changed
  SoundManager::Instance->PlayMusic("click");
  EXPECT_EQ(Music().clip, "click");
  EXPECT_TRUE(Music().loop);
  // A different clip starts from the beginning; no frame has run yet, so the time is exactly 0.
  EXPECT_FLOAT_EQ(Music().Time(), 0);
  SoundManager::Instance->StopMusic();
  EXPECT_FALSE(Music().IsPlaying());
  SoundManager::Instance->PlaySFX("");
  // Proves two things: an empty effect name plays nothing, and PlayMusic above did not go out as a
  // one-shot.
  EXPECT_TRUE(backend.heard.empty());
}

// The two calls come with no frame between them, well within the clip's 0.2 seconds, and both must
// reach the backend.
TEST_F(SoundTest, EarlierOneShotsKeepPlaying) {
  LoadSounds();
  SoundManager::Instance->PlaySFX("click");
  SoundManager::Instance->PlaySFX("click");
  EXPECT_EQ(backend.heard.size(), 2u);
}

TEST_F(SoundTest, ToggleWritesTheKeySavesItAndAppliesItAtOnce) {
  LoadSounds();
  auto* toggle = world.Find("Settings")->GetComponent<SoundToggle>();
  auto* label = world.Find("Settings")->GetComponent<engine::Text>();
  EXPECT_EQ(label->text, "Music: On");
  toggle->Toggle();
  EXPECT_EQ(world.engine().GetPrefs().GetInt("Music", -1), 0);
  // Holds with no frame run and no UpdateAudioSettings call from the test, so the toggle applies
  // the key itself.
  EXPECT_TRUE(Music().mute);
  EXPECT_EQ(label->text, "Music: Off");
  // A separate Prefs object reads the same path, so the value can only come from the file. That
  // shows Toggle saved it, as the test never saves.
  engine::Prefs onDisk;
  onDisk.SetPath(world.engine().GetPrefs().Path());
  ASSERT_EQ(onDisk.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(onDisk.GetInt("Music", -1), 0);
  toggle->Toggle();
  EXPECT_EQ(world.engine().GetPrefs().GetInt("Music", -1), 1);
  EXPECT_FALSE(Music().mute);
  // A stored 2 reads as off: the toggle turns it on.
  world.engine().GetPrefs().SetInt("Music", 2);
  toggle->Toggle();
  EXPECT_EQ(world.engine().GetPrefs().GetInt("Music", -1), 1);
}

}  // namespace
}  // namespace shelltest
