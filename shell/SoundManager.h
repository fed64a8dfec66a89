// The process-wide owner of the two audio channels: background music and sound effects. The
// first manager created wins and survives scene loads (a later copy removes its own object);
// on its first frame it applies the "Sound"/"Music" settings and starts the background music.
// Muting keeps a channel playing silently. Hooks: OnCreate, OnFirstFrame. Scene controls
// (SoundToggle, menu buttons) call its public operations.
#pragma once

#include <string>

#include "platform/engine/Audio.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

class SoundManager : public engine::Component {
 public:
  static engine::Ref<SoundManager> Instance;  // the live manager, absent before the first
  static void ResetStatics();                 // tests: forget the registered manager

  engine::Ref<engine::AudioSource> musicSource;  // channel for music
  engine::Ref<engine::AudioSource> sfxSource;    // channel for sound effects
  std::string backgroundMusic;                   // clip name started on the first frame; optional

  // Preferences keys, 32-bit ints: 1 on, any other value muted; absent reads as 1.
  static constexpr const char* kSoundKey = "Sound";
  static constexpr const char* kMusicKey = "Music";

  void OnCreate() override;
  void OnFirstFrame() override;

  // Reads "Sound" then "Music" and mutes or unmutes the two channels.
  void LoadSettings();
  void UpdateAudioSettings() { LoadSettings(); }
  // One overlapping one-shot of `clip` on the effects channel while "Sound" reads 1.
  void PlaySFX(const std::string& clip);
  // `clip` on the music channel, looping, from its beginning.
  void PlayMusic(const std::string& clip);
  void StopMusic();

  static void Reflect(SoundManager& self, engine::FieldVisitor& v) {
    v.Value("musicSource", self.musicSource);
    v.Value("sfxSource", self.sfxSource);
    v.Value("backgroundMusic", self.backgroundMusic);
  }
  static void Methods(engine::MethodTable<SoundManager>& m) {
    m.Add("UpdateAudioSettings", &SoundManager::UpdateAudioSettings);
    m.Add("LoadSettings", &SoundManager::LoadSettings);
    m.Add("PlaySFX", &SoundManager::PlaySFX);
    m.Add("PlayMusic", &SoundManager::PlayMusic);
    m.Add("StopMusic", &SoundManager::StopMusic);
  }
};
