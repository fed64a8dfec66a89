// The game's sounds, synthesised in code at start-up: a short loopable tune ("music") and the
// effects "click", "pick", "throw", "break", "complete" and "glint" (the needle's chime). Mono
// 16-bit PCM at the audio model's rate; deterministic (same samples on every run). No SDL: headless
// runs register the same clips (names and lengths, without samples, since nothing plays them there)
// so scenes that name them find them.
#pragma once

#include <vector>

#include "platform/engine/Audio.h"

namespace audio {

inline constexpr const char* kMusicClip = "music";
inline constexpr const char* kClickClip = "click";
inline constexpr const char* kPickClip = "pick";
inline constexpr const char* kThrowClip = "throw";
inline constexpr const char* kBreakClip = "break";
inline constexpr const char* kCompleteClip = "complete";
inline constexpr const char* kGlintClip = "glint";

enum class ClipSamples {
  Synthesised,  // with their samples, for a backend that plays them
  LengthOnly    // name and length only (no pcm): the audio model without sound
};

// Every clip above, with its length in seconds and (when synthesised) its samples.
std::vector<engine::AudioClip> MakeGameClips(ClipSamples samples = ClipSamples::Synthesised);

// Adds the clips of MakeGameClips() to the engine's audio model (replacing same-named ones).
void AddGameClips(engine::AudioSystem& audio, ClipSamples samples = ClipSamples::Synthesised);

}  // namespace audio
