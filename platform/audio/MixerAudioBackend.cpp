/*
 * Carries out the audio model's play, stop and volume calls on SDL_mixer channels. Open starts SDL
 * audio and the mixer and then attaches this object to the audio system; Close undoes both. A
 * sound passes through ChunkFor, which keeps converted chunks by clip name, and then goes to a
 * free channel. Looping and plain source playback is recorded per source, while one-shots are
 * started and forgotten.
 */
#include "platform/audio/MixerAudioBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace audio {

namespace {

constexpr int kChannels = 32;

// Clamps to 0..1 and rounds to the mixer's 0..128 scale: 0.7 gives 89.6, plus 0.5 is 90.1, stored
// as 90. Mute wins over any volume.
int MixVolume(float volume, bool mute) {
  if (mute) return 0;
  float v = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
  return static_cast<int>(v * MIX_MAX_VOLUME + 0.5f);
}

// Writes the low byte first whatever the host's byte order, as RIFF requires: 0x01020304 becomes
// 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A RIFF/WAVE image of mono 16-bit PCM.
std::vector<uint8_t> WavImage(const std::vector<int16_t>& pcm, int rate) {
  std::vector<uint8_t> out;
  uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes. For 100 samples dataBytes is 200, this field
  // is 236 and the whole image is 244 bytes.
  PutU32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(out, 16);
  PutU16(out, 1);  // PCM
  PutU16(out, 1);  // mono
  PutU32(out, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame, then bits per sample; all three follow from one
  // channel of 2-byte samples and must change together.
  PutU32(out, static_cast<uint32_t>(rate * 2));
  PutU16(out, 2);
  PutU16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutU32(out, dataBytes);
  for (int16_t s : pcm) PutU16(out, static_cast<uint16_t>(s));
  return out;
}

bool OpenMixer() {
  return Mix_OpenAudio(engine::AudioClip::kSampleRate * 2, AUDIO_S16SYS, 2, 1024) == 0;
}

}  // namespace

MixerAudioBackend::~MixerAudioBackend() { Close(); }

bool MixerAudioBackend::Open(std::string* error) {
  if (open_) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    initedSubsystem_ = true;
    if (OpenMixer()) open_ = true;
  }
  if (!open_) {
    // No usable sound device: run silently on the dummy driver.
    if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    initedSubsystem_ = false;
    // SDL picks its driver when the subsystem starts, so the failed attempt is shut down first and
    // the hint is set before the second start.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      initedSubsystem_ = true;
      open_ = OpenMixer();
    }
  }
  if (!open_) {
    if (error) *error = std::string("cannot open audio: ") + Mix_GetError();
    if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    initedSubsystem_ = false;
    return false;
  }
  const char* name = SDL_GetCurrentAudioDriver();
  driver_ = name ? name : "";
  Mix_AllocateChannels(kChannels);
  audio_.SetBackend(this);
  // Sources that were already playing before the backend came up start sounding now.
  for (engine::AudioSource* s : audio_.Sources())
    if (s->IsPlaying() && s->loop) Play(*s);
  return true;
}

void MixerAudioBackend::Close() {
  if (!open_) return;
  // Detach only if this object is still the attached backend, so that one installed later stays in
  // place.
  if (audio_.Backend() == this) audio_.SetBackend(nullptr);
  // Channels are halted before their chunks are freed, and the chunks are freed while the mixer is
  // still open.
  Mix_HaltChannel(-1);
  playing_.clear();
  for (auto& [name, c] : chunks_) Mix_FreeChunk(c.chunk);
  chunks_.clear();
  Mix_CloseAudio();
  if (initedSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  initedSubsystem_ = false;
  open_ = false;
}

// Returns the cached chunk when the name matches and the samples are the same object, compared by
// address and not by content. Null means the clip has no samples or could not be converted; a
// failure is not cached, so the next play tries again.
Mix_Chunk* MixerAudioBackend::ChunkFor(const engine::AudioClip& clip) {
  if (!clip.pcm || clip.pcm->empty()) return nullptr;
  auto it = chunks_.find(clip.name);
  if (it != chunks_.end()) {
    if (it->second.pcm == clip.pcm.get()) return it->second.chunk;
    Mix_FreeChunk(it->second.chunk);  // the clip was replaced
    chunks_.erase(it);
  }
  std::vector<uint8_t> wav = WavImage(*clip.pcm, engine::AudioClip::kSampleRate);
  // The stream reads wav in place, so the vector must live until loading ends. The 1 passed to the
  // loader makes it close the stream.
  SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
  Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
  if (chunk) chunks_[clip.name] = {clip.pcm.get(), chunk};
  return chunk;
}

// A finished channel can be handed to another sound, so a remembered number alone proves nothing.
// The channel must still be playing the chunk recorded for this source.
bool MixerAudioBackend::OwnsChannel(const engine::AudioSource& source, int channel) const {
  auto it = playing_.find(&source);
  return it != playing_.end() && it->second.channel == channel && channel >= 0 &&
         Mix_Playing(channel) && Mix_GetChunk(channel) == it->second.chunk;
}

void MixerAudioBackend::Play(engine::AudioSource& source) {
  if (!open_) return;
  // Stopping first keeps a source to one channel and makes a repeated Play start from the
  // beginning.
  Stop(source);
  const engine::AudioClip* clip = audio_.FindClip(source.clip);
  if (!clip) return;
  Mix_Chunk* chunk = ChunkFor(*clip);
  if (!chunk) return;
  // The first -1 asks for any free channel; the last argument is -1 to loop without end or 0 to
  // play once. With all 32 channels busy the result is negative and the sound is dropped.
  int channel = Mix_PlayChannel(-1, chunk, source.loop ? -1 : 0);
  if (channel < 0) return;
  Mix_Volume(channel, MixVolume(source.volume, source.mute));
  playing_[&source] = {channel, chunk};
}

void MixerAudioBackend::Stop(engine::AudioSource& source) {
  auto it = playing_.find(&source);
  if (it == playing_.end()) return;
  if (OwnsChannel(source, it->second.channel)) Mix_HaltChannel(it->second.channel);
  playing_.erase(it);
}

void MixerAudioBackend::PlayOneShot(engine::AudioSource& /*source*/, const engine::AudioClip& clip,
                                    float volume) {
  if (!open_) return;
  Mix_Chunk* chunk = ChunkFor(clip);
  if (!chunk) return;
  int channel = Mix_PlayChannel(-1, chunk, 0);
  // A channel keeps the volume of its previous sound, so it is set for each new one.
  if (channel >= 0) Mix_Volume(channel, MixVolume(volume, false));
}

// Applies volume and mute only; a new clip or loop setting takes effect at the next Play.
void MixerAudioBackend::Changed(engine::AudioSource& source) {
  auto it = playing_.find(&source);
  if (it == playing_.end()) return;
  if (OwnsChannel(source, it->second.channel))
    Mix_Volume(it->second.channel, MixVolume(source.volume, source.mute));
}

void MixerAudioBackend::Removed(engine::AudioSource& source) { Stop(source); }

int MixerAudioBackend::PlayingChannels() const { return open_ ? Mix_Playing(-1) : 0; }

}  // namespace audio
