/*
 * Mixes the game's sounds in software and feeds them to an SDL audio device. The frame thread
 * adds, changes and removes entries in the voice list, and SDL's callback reads and advances them
 * in Mix, so the methods that edit the list while the device is open hold the device lock. Open
 * must succeed before anything is played, and Close ends the callback before emptying the list.
 */
#include "platform/audio/SdlAudioBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace audio {

namespace {
constexpr size_t kMaxVoices = 32;

// Locks the device's callback out while the voices change.
struct DeviceLock {
  // A zero device skips the locking, which lets Stop and Changed run while the backend is closed.
  explicit DeviceLock(uint32_t d) : device(d) {
    if (device) SDL_LockAudioDevice(device);
  }
  ~DeviceLock() {
    if (device) SDL_UnlockAudioDevice(device);
  }
  uint32_t device;
};
}  // namespace

SdlAudioBackend::~SdlAudioBackend() { Close(); }

float SdlAudioBackend::Gain(float volume, bool mute) {
  return mute ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

bool SdlAudioBackend::Open(std::string* error) {
  if (device_) return true;
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlAudioBackend::Callback;
  want.userdata = this;
  // The first pass uses SDL's own choice of driver, the second the dummy one. A pass that starts
  // the subsystem but gets no device shuts it down again, so the next start sees the new hint.
  for (int attempt = 0; attempt < 2 && !device_; ++attempt) {
    if (attempt == 1) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");  // no usable device: silent
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
    initedSubsystem_ = true;
    // Only the rate may differ from the request; SDL converts the rest, so Mix can count on 16-bit
    // stereo. The device starts paused, which leaves time to set rate_ before the callback needs
    // it.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      initedSubsystem_ = false;
    }
  }
  if (!device_) {
    if (error) *error = std::string("cannot open audio: ") + SDL_GetError();
    return false;
  }
  rate_ = have.freq > 0 ? have.freq : 48000;
  channels_ = 2;
  const char* name = SDL_GetCurrentAudioDriver();
  driver_ = name ? name : "";
  SDL_PauseAudioDevice(device_, 0);
  audio_.SetBackend(this);
  for (engine::AudioSource* s : audio_.Sources())
    if (s->IsPlaying() && s->loop) Play(*s);
  return true;
}

void SdlAudioBackend::Close() {
  if (!device_) return;
  if (audio_.Backend() == this) audio_.SetBackend(nullptr);
  // Once this returns the callback no longer runs, so the voices can be cleared without the lock.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  voices_.clear();
  if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  initedSubsystem_ = false;
}

void SdlAudioBackend::Callback(void* user, uint8_t* stream, int bytes) {
  auto* self = static_cast<SdlAudioBackend*>(user);
  // A frame is one 2-byte sample per channel: 4096 bytes in stereo are 1024 frames.
  self->Mix(reinterpret_cast<int16_t*>(stream), bytes / (2 * self->channels_));
}

void SdlAudioBackend::Mix(int16_t* out, int frames) {
  std::vector<float> acc(static_cast<size_t>(frames), 0.0f);
  // Clip samples to advance per output frame. From 22050 Hz to 48000 Hz it is about 0.459, so
  // frames 0 to 3 read samples 0, 0, 0 and 1, without interpolation.
  const double step = static_cast<double>(engine::AudioClip::kSampleRate) / rate_;
  for (Voice& v : voices_) {
    const auto& pcm = *v.pcm;
    const double length = static_cast<double>(pcm.size());
    for (int i = 0; i < frames && v.pcm; ++i) {
      if (v.position >= length) {
        if (!v.loop) {
          // An empty pcm marks the voice as finished for the erase below. The loop must end here
          // because the local reference points into the released samples.
          v.pcm.reset();
          break;
        }
        // Subtracting the length instead of resetting to 0 keeps the fraction, so loops do not
        // drift: 100.3 in a 100-sample clip becomes 0.3.
        v.position -= length;
      }
      acc[static_cast<size_t>(i)] += pcm[static_cast<size_t>(v.position)] * v.volume;
      v.position += step;
    }
  }
  std::erase_if(voices_, [](const Voice& v) { return !v.pcm; });
  for (int i = 0; i < frames; ++i) {
    // Voices are summed as floats and limited once at the end: 30000 plus 10000 gives 32767
    // instead of wrapping round.
    auto s = static_cast<int16_t>(std::clamp(acc[static_cast<size_t>(i)], -32768.0f, 32767.0f));
    for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = s;
  }
}

void SdlAudioBackend::Play(engine::AudioSource& source) {
  if (!device_) return;
  Stop(source);
  const engine::AudioClip* clip = audio_.FindClip(source.clip);
  if (!clip || !clip->pcm || clip->pcm->empty()) return;
  DeviceLock lock(device_);
  // When the list is full the new sound is dropped; no playing voice is cut short.
  if (voices_.size() >= kMaxVoices) return;
  voices_.push_back({clip->pcm, 0, Gain(source.volume, source.mute), source.loop, &source});
}

void SdlAudioBackend::Stop(engine::AudioSource& source) {
  DeviceLock lock(device_);
  // One-shots carry a null source, so they never match and play on to their end even after the
  // source that started them is stopped or removed.
  std::erase_if(voices_, [&](const Voice& v) { return v.source == &source; });
}

void SdlAudioBackend::PlayOneShot(engine::AudioSource&, const engine::AudioClip& clip,
                                  float volume) {
  if (!device_ || !clip.pcm || clip.pcm->empty()) return;
  DeviceLock lock(device_);
  if (voices_.size() >= kMaxVoices) return;
  voices_.push_back({clip.pcm, 0, Gain(volume, false), false, nullptr});
}

void SdlAudioBackend::Changed(engine::AudioSource& source) {
  DeviceLock lock(device_);
  for (Voice& v : voices_)
    if (v.source == &source) v.volume = Gain(source.volume, source.mute);
}

void SdlAudioBackend::Removed(engine::AudioSource& source) { Stop(source); }

int SdlAudioBackend::PlayingVoices() const { return static_cast<int>(voices_.size()); }

}  // namespace audio
