// SDL2 audio backend of the audio model without SDL2_mixer (the browser build: SDL2's Web Audio
// device). Mixes its own voices: looping sources and one-shots, mono 22050 Hz clips played at
// the device's rate, volume and mute following the source. No device, a muted page or an
// audio context the browser keeps suspended is no error: it falls back to SDL's "dummy" driver
// or plays nothing, and every call still works. Frame thread only (the device callback takes
// the voices under SDL's audio lock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Audio.h"

namespace audio {

class SdlAudioBackend final : public engine::AudioBackend {
 public:
  explicit SdlAudioBackend(engine::AudioSystem& audio) : audio_(audio) {}
  ~SdlAudioBackend() override;
  SdlAudioBackend(const SdlAudioBackend&) = delete;
  SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

  bool Open(std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return device_ != 0; }
  const std::string& DriverName() const { return driver_; }

  void Play(engine::AudioSource& source) override;
  void Stop(engine::AudioSource& source) override;
  void PlayOneShot(engine::AudioSource& source, const engine::AudioClip& clip,
                   float volume) override;
  void Changed(engine::AudioSource& source) override;
  void Removed(engine::AudioSource& source) override;

  int PlayingVoices() const;

 private:
  struct Voice {
    std::shared_ptr<const std::vector<int16_t>> pcm;
    double position = 0;  // in clip samples
    float volume = 1;
    bool loop = false;
    const engine::AudioSource* source = nullptr;  // null for one-shots
  };
  static void Callback(void* user, uint8_t* stream, int bytes);
  void Mix(int16_t* out, int frames);
  static float Gain(float volume, bool mute);

  engine::AudioSystem& audio_;
  uint32_t device_ = 0;
  int rate_ = 48000;
  int channels_ = 2;
  bool initedSubsystem_ = false;
  std::string driver_;
  std::vector<Voice> voices_;
};

}  // namespace audio
