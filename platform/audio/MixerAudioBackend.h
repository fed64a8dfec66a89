// SDL2_mixer backend of the audio model: looping sources and one-shots play on mixer channels,
// volume and mute follow the source. Clips are converted once (from their 22050 Hz mono PCM
// through an in-memory WAV, so the mixer resamples to whatever the device runs at). Without a
// sound device it falls back to SDL's "dummy" driver: silent, and every call still works.
// Frame thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/engine/Audio.h"

struct Mix_Chunk;

namespace audio {

class MixerAudioBackend final : public engine::AudioBackend {
 public:
  explicit MixerAudioBackend(engine::AudioSystem& audio) : audio_(audio) {}
  ~MixerAudioBackend() override;
  MixerAudioBackend(const MixerAudioBackend&) = delete;
  MixerAudioBackend& operator=(const MixerAudioBackend&) = delete;

  // Opens the device (or the dummy driver); false with `error` when neither works.
  bool Open(std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& DriverName() const { return driver_; }  // "pulseaudio", "dummy", ...

  void Play(engine::AudioSource& source) override;
  void Stop(engine::AudioSource& source) override;
  void PlayOneShot(engine::AudioSource& source, const engine::AudioClip& clip,
                   float volume) override;
  void Changed(engine::AudioSource& source) override;
  void Removed(engine::AudioSource& source) override;

  // Channels currently sounding (for tests and the debug overlay).
  int PlayingChannels() const;

 private:
  Mix_Chunk* ChunkFor(const engine::AudioClip& clip);
  bool OwnsChannel(const engine::AudioSource& source, int channel) const;

  engine::AudioSystem& audio_;
  bool open_ = false;
  bool initedSubsystem_ = false;
  std::string driver_;
  struct Converted {
    const void* pcm = nullptr;  // the clip samples it was made from
    Mix_Chunk* chunk = nullptr;
  };
  std::map<std::string, Converted> chunks_;
  struct Playing {
    int channel = -1;
    Mix_Chunk* chunk = nullptr;
  };
  std::map<const engine::AudioSource*, Playing> playing_;
};

}  // namespace audio
