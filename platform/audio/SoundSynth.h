// The game's sounds, synthesised in code at start-up: a short loopable tune ("music") and the
// effects "click", "pick", "throw", "break" and "complete". Mono 16-bit PCM at the audio
// model's rate; deterministic (same samples on every run). No SDL: headless runs register the
// same clips so scenes that name them find them.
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

// Every clip above, with its samples and its length in seconds.
std::vector<engine::AudioClip> MakeGameClips();

// Adds the clips of MakeGameClips() to the engine's audio model (replacing same-named ones).
void AddGameClips(engine::AudioSystem& audio);

}  // namespace audio
