// Audio model: named clips and audio sources (clip, loop, mute, volume, play, stop, one-shot).
// Playback position advances in real time whether muted or not, so un-muting resumes where the
// music is. A backend (SDL2_mixer in the windowed build) turns it into sound; the null backend
// keeps the model only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"

namespace engine {

struct AudioClip {
  std::string name;
  float seconds = 1;                          // length
  std::shared_ptr<std::vector<int16_t>> pcm;  // mono 22050 Hz samples, optional
  static constexpr int kSampleRate = 22050;
};

class AudioSource;

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void Play(AudioSource& source) = 0;
  virtual void Stop(AudioSource& source) = 0;
  virtual void PlayOneShot(AudioSource& source, const AudioClip& clip, float volume) = 0;
  virtual void Changed(AudioSource& source) = 0;  // volume or mute
  virtual void Removed(AudioSource& source) = 0;
};

class AudioSystem {
 public:
  void AddClip(AudioClip clip);
  const AudioClip* FindClip(const std::string& name) const;
  // Changes whenever the loaded clips change, so a source's resolved clip is looked up again.
  uint64_t ClipsGeneration() const { return clipsGeneration_; }
  void SetBackend(AudioBackend* backend) { backend_ = backend; }
  AudioBackend* Backend() const { return backend_; }
  void Register(AudioSource* s);
  void Unregister(AudioSource* s);
  void Update(float realDelta);
  size_t OneShotsPlayed() const { return oneShots_; }
  // One-shots asked for by clip name (muted sources included), for tests and scripts.
  size_t OneShotsOf(const std::string& clip) const {
    auto it = oneShotsByClip_.find(clip);
    return it == oneShotsByClip_.end() ? 0 : it->second;
  }
  void CountOneShot(const std::string& clip = {}) {
    ++oneShots_;
    if (!clip.empty()) ++oneShotsByClip_[clip];
  }
  const std::vector<AudioSource*>& Sources() const { return sources_; }

 private:
  std::map<std::string, AudioClip> clips_;
  uint64_t clipsGeneration_ = 0;
  std::vector<AudioSource*> sources_;
  AudioBackend* backend_ = nullptr;
  size_t oneShots_ = 0;
  std::map<std::string, size_t> oneShotsByClip_;
};

class AudioSource : public Component {
 public:
  std::string clip;  // clip name
  bool loop = false;
  bool mute = false;
  float volume = 1;
  bool playOnCreate = false;

  void Play();
  void Stop();
  void PlayOneShot(const std::string& clipName, float volumeScale = 1);
  void SetMute(bool m);
  void SetVolume(float v);
  bool IsPlaying() const { return playing_; }
  float Time() const { return time_; }  // seconds into the clip
  std::string LastOneShot() const { return lastOneShot_; }

  void OnCreate() override;
  void OnDestroy() override;
  void Advance(float realDelta);
  // The clip named by `clip` among the loaded ones (nullptr if none), resolved once and again
  // only when the name or the loaded clips change.
  const AudioClip* ResolvedClip();

  static void Reflect(AudioSource& c, FieldVisitor& v) {
    v.Value("clip", c.clip);
    v.Value("loop", c.loop);
    v.Value("mute", c.mute);
    v.Value("volume", c.volume);
    v.Value("playOnCreate", c.playOnCreate);
  }

 private:
  bool playing_ = false;
  bool registered_ = false;
  float time_ = 0;
  std::string lastOneShot_;
  std::string resolvedName_;
  uint64_t resolvedGeneration_ = UINT64_MAX;  // none resolved yet
  const AudioClip* resolved_ = nullptr;
};

}  // namespace engine
