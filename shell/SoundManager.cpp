/*
 * Drives two optional audio sources from the stored settings: music is silenced by muting alone,
 * while effects are also skipped outright when "Sound" is not 1.
 */
#include "shell/SoundManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"

engine::Ref<SoundManager> SoundManager::Instance;

void SoundManager::ResetStatics() { Instance.Reset(); }

void SoundManager::OnCreate() {
  if (Instance) {
    GetEngine().Destroy(&Object());
    return;
  }
  Instance = HandleAs<SoundManager>();
  GetEngine().KeepAcrossSceneLoads(&Object());
}

void SoundManager::OnFirstFrame() {
  // Mute flags are set before Play(), so music that is switched off makes no sound at the start.
  LoadSettings();
  if (!backgroundMusic.empty() && musicSource) {
    musicSource->clip = backgroundMusic;
    musicSource->loop = true;
    musicSource->Play();
  }
}

void SoundManager::LoadSettings() {
  const engine::Prefs& prefs = GetEngine().GetPrefs();
  int sound = prefs.GetInt(kSoundKey, 1);
  int music = prefs.GetInt(kMusicKey, 1);
  if (sfxSource) sfxSource->SetMute(sound != 1);
  if (musicSource) musicSource->SetMute(music != 1);
}

void SoundManager::PlaySFX(const std::string& clip) {
  // Reads the preference afresh, so a changed value counts even before LoadSettings() runs again.
  if (clip.empty() || GetEngine().GetPrefs().GetInt(kSoundKey, 1) != 1) return;
  if (sfxSource) sfxSource->PlayOneShot(clip);
}

void SoundManager::PlayMusic(const std::string& clip) {
  if (clip.empty() || !musicSource) return;
  musicSource->clip = clip;
  musicSource->loop = true;
  musicSource->Play();
}

void SoundManager::StopMusic() {
  if (musicSource) musicSource->Stop();
}
