/*
 * Keeps the loaded clips by name and moves each registered source's play position forward in real
 * time. Sources register in OnCreate and leave in OnDestroy; in between, Update calls Advance on
 * them, which looks up the clip's length and loops or ends playback. The position is kept here
 * whether or not a backend is set, and the backend is only told of changes.
 */
#include "platform/engine/Audio.h"

#include <algorithm>

#include "platform/engine/Engine.h"

namespace engine {

void AudioSystem::AddClip(AudioClip clip) {
  clips_[clip.name] = std::move(clip);
  // Makes each source look its clip up again in ResolvedClip.
  ++clipsGeneration_;
}

const AudioClip* AudioSystem::FindClip(const std::string& name) const {
  auto it = clips_.find(name);
  return it == clips_.end() ? nullptr : &it->second;
}

void AudioSystem::Register(AudioSource* s) { sources_.push_back(s); }
void AudioSystem::Unregister(AudioSource* s) {
  if (backend_) backend_->Removed(*s);
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

void AudioSystem::Update(float realDelta) {
  for (size_t i = 0; i < sources_.size(); ++i) sources_[i]->Advance(realDelta);
}

void AudioSource::OnCreate() {
  GetEngine().Audio().Register(this);
  registered_ = true;
  // Comes after registered_ is set, since Play tells the backend only about registered sources.
  if (playOnCreate) Play();
}

void AudioSource::OnDestroy() {
  if (registered_) GetEngine().Audio().Unregister(this);
  registered_ = false;
}

void AudioSource::Play() {
  playing_ = true;
  time_ = 0;
  if (registered_)
    if (auto* b = GetEngine().Audio().Backend()) b->Play(*this);
}

void AudioSource::Stop() {
  if (!playing_) return;
  playing_ = false;
  time_ = 0;
  if (registered_)
    if (auto* b = GetEngine().Audio().Backend()) b->Stop(*this);
}

void AudioSource::PlayOneShot(const std::string& clipName, float volumeScale) {
  lastOneShot_ = clipName;
  AudioSystem& sys = GetEngine().Audio();
  // Counted before the lookup, so muted sources and unknown clip names count too.
  sys.CountOneShot(clipName);
  const AudioClip* c = sys.FindClip(clipName);
  if (c && !mute)
    if (auto* b = sys.Backend()) b->PlayOneShot(*this, *c, volume * volumeScale);
}

void AudioSource::SetMute(bool m) {
  mute = m;
  if (registered_)
    if (auto* b = GetEngine().Audio().Backend()) b->Changed(*this);
}

void AudioSource::SetVolume(float v) {
  volume = v < 0 ? 0 : (v > 1 ? 1 : v);
  if (registered_)
    if (auto* b = GetEngine().Audio().Backend()) b->Changed(*this);
}

const AudioClip* AudioSource::ResolvedClip() {
  const AudioSystem& sys = GetEngine().Audio();
  if (resolvedGeneration_ != sys.ClipsGeneration() || resolvedName_ != clip) {
    resolved_ = sys.FindClip(clip);
    resolvedName_ = clip;
    resolvedGeneration_ = sys.ClipsGeneration();
  }
  return resolved_;
}

void AudioSource::Advance(float realDelta) {
  if (!playing_) return;
  time_ += realDelta;
  const AudioClip* c = ResolvedClip();
  float len = c ? c->seconds : 0;
  // An unknown or zero-length clip stays playing, and the wrap loop below would not end with a
  // length of 0.
  if (len <= 0) return;
  if (time_ >= len) {
    // With a 2 second clip, a time of 5 wraps to 1, so a long frame keeps the phase.
    if (loop) {
      while (time_ >= len) time_ -= len;
    } else {
      playing_ = false;
      time_ = 0;
    }
  }
}

}  // namespace engine
