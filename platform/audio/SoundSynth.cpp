#include "platform/audio/SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace audio {

namespace {

constexpr double kRate = engine::AudioClip::kSampleRate;
constexpr double kPi = 3.14159265358979323846;

enum class Wave { Sine, Triangle, Square, Noise };

// Small deterministic noise source (xorshift), so the clips are identical on every run.
struct Noise {
  uint32_t state = 0x9e3779b9u;
  float Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 2147483648.0f - 1.0f;
  }
};

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

double Oscillate(Wave wave, double phase, Noise& noise) {
  double p = phase - std::floor(phase);
  switch (wave) {
    case Wave::Sine:
      return std::sin(2 * kPi * p);
    case Wave::Triangle:
      return 4 * std::abs(p - 0.5) - 1;
    case Wave::Square:
      return p < 0.5 ? 0.6 : -0.6;
    case Wave::Noise:
      return noise.Next();
  }
  return 0;
}

struct Tone {
  double start = 0;     // seconds into the clip
  double length = 0.2;  // seconds
  double freq = 440;    // Hz at the start
  double freqEnd = 0;   // Hz at the end (0: constant pitch)
  double amp = 0.3;
  Wave wave = Wave::Sine;
  double attack = 0.005;  // seconds
  double decay = 0;       // exponential decay rate per second (0: flat until the release)
  double release = 0.03;  // seconds of fade at the end
};

// Adds a tone to the buffer; its envelope reaches zero inside its own length, so a clip whose
// tones all end before its end loops without a click.
void Add(std::vector<float>& buf, const Tone& t, Noise& noise) {
  size_t first = static_cast<size_t>(t.start * kRate);
  size_t count = static_cast<size_t>(t.length * kRate);
  double phase = 0;
  double lowpass = 0;
  for (size_t i = 0; i < count && first + i < buf.size(); ++i) {
    double s = i / kRate;
    double f = t.freqEnd > 0 ? t.freq + (t.freqEnd - t.freq) * (s / t.length) : t.freq;
    phase += f / kRate;
    double env = std::min(1.0, s / std::max(t.attack, 1e-4));
    double tail = t.length - s;
    if (tail < t.release) env *= std::max(0.0, tail / t.release);
    if (t.decay > 0) env *= std::exp(-t.decay * s);
    double v = Oscillate(t.wave, phase, noise);
    if (t.wave == Wave::Noise) {
      // One-pole low-pass whose cut-off follows the tone's pitch: darker noise for low tones.
      double a = std::clamp(f / kRate * 2 * kPi, 0.01, 1.0);
      lowpass += a * (v - lowpass);
      v = lowpass;
    }
    buf[first + i] += static_cast<float>(v * t.amp * env);
  }
}

engine::AudioClip Finish(const char* name, std::vector<float>& buf) {
  auto pcm = std::make_shared<std::vector<int16_t>>(buf.size());
  for (size_t i = 0; i < buf.size(); ++i) {
    // Soft limit so that overlapping voices never wrap around.
    double v = std::tanh(static_cast<double>(buf[i]) * 1.1) * 0.92;
    (*pcm)[i] = static_cast<int16_t>(std::lround(v * 32767.0));
  }
  engine::AudioClip clip;
  clip.name = name;
  clip.seconds = static_cast<float>(buf.size() / kRate);
  clip.pcm = std::move(pcm);
  return clip;
}

size_t SampleCount(double seconds) { return static_cast<size_t>(std::lround(seconds * kRate)); }

std::vector<float> Buffer(double seconds) { return std::vector<float>(SampleCount(seconds), 0.0f); }

// 16 beats at 120 beats per minute: 8 seconds, a whole number of bars, so it loops.
constexpr double kBeat = 0.5;

engine::AudioClip Music(double seconds) {
  auto buf = Buffer(seconds);
  Noise noise;
  // Bass: one note per beat, following a I-vi-IV-V progression in C.
  const int roots[4] = {48, 45, 41, 43};
  for (int beat = 0; beat < 16; ++beat) {
    int root = roots[beat / 4];
    Add(buf,
        {beat * kBeat, kBeat * 0.9, Midi(beat % 2 ? root + 7 : root), 0, 0.22, Wave::Triangle, 0.01,
         3.0, 0.05},
        noise);
  }
  // Melody in eighth notes on a pentatonic line; 0 is a rest.
  const int melody[32] = {72, 0, 76, 79, 81, 79, 76, 0, 72, 0, 74, 76, 79, 0,  76, 74,
                          77, 0, 76, 74, 72, 74, 76, 0, 74, 0, 79, 77, 76, 74, 72, 0};
  for (int i = 0; i < 32; ++i) {
    if (!melody[i]) continue;
    Add(buf,
        {i * kBeat / 2, kBeat / 2 * 0.95, Midi(melody[i]), 0, 0.12, Wave::Square, 0.005, 4.0, 0.04},
        noise);
    Add(buf,
        {i * kBeat / 2, kBeat / 2 * 0.95, Midi(melody[i] + 12), 0, 0.05, Wave::Sine, 0.005, 5.0,
         0.04},
        noise);
  }
  // Soft hi-hat on the off-beats.
  for (int beat = 0; beat < 16; ++beat)
    Add(buf, {beat * kBeat + kBeat / 2, 0.05, 6000, 0, 0.05, Wave::Noise, 0.001, 60, 0.01}, noise);
  return Finish(kMusicClip, buf);
}

engine::AudioClip Click(double seconds) {
  auto buf = Buffer(seconds);
  Noise noise;
  Add(buf, {0, 0.06, 1800, 900, 0.5, Wave::Sine, 0.001, 60, 0.01}, noise);
  return Finish(kClickClip, buf);
}

engine::AudioClip Pick(double seconds) {
  auto buf = Buffer(seconds);
  Noise noise;
  Add(buf, {0, 0.18, 520, 1040, 0.45, Wave::Triangle, 0.003, 10, 0.03}, noise);
  Add(buf, {0.06, 0.12, 1040, 1560, 0.2, Wave::Sine, 0.003, 14, 0.03}, noise);
  return Finish(kPickClip, buf);
}

engine::AudioClip Throw(double seconds) {
  auto buf = Buffer(seconds);
  Noise noise;
  Add(buf, {0, 0.3, 3000, 400, 0.7, Wave::Noise, 0.04, 4, 0.08}, noise);
  Add(buf, {0, 0.25, 300, 150, 0.15, Wave::Sine, 0.02, 6, 0.05}, noise);
  return Finish(kThrowClip, buf);
}

engine::AudioClip Break(double seconds) {
  auto buf = Buffer(seconds);
  Noise noise;
  Add(buf, {0, 0.45, 5000, 1500, 0.9, Wave::Noise, 0.001, 9, 0.05}, noise);
  Add(buf, {0, 0.3, 140, 60, 0.5, Wave::Sine, 0.002, 10, 0.05}, noise);
  // A few bright shards after the crack.
  const double shards[4] = {0.03, 0.07, 0.12, 0.18};
  for (int i = 0; i < 4; ++i)
    Add(buf, {shards[i], 0.08, 2400.0 + 500 * i, 0, 0.12, Wave::Sine, 0.001, 40, 0.02}, noise);
  return Finish(kBreakClip, buf);
}

engine::AudioClip Complete(double seconds) {
  auto buf = Buffer(seconds);
  Noise noise;
  const int notes[4] = {72, 76, 79, 84};  // C major arpeggio, ending an octave up
  for (int i = 0; i < 4; ++i) {
    double len = i == 3 ? 0.8 : 0.3;
    Add(buf, {i * 0.12, len, Midi(notes[i]), 0, 0.28, Wave::Triangle, 0.005, 3, 0.1}, noise);
    Add(buf, {i * 0.12, len, Midi(notes[i] + 12), 0, 0.08, Wave::Sine, 0.005, 4, 0.1}, noise);
  }
  return Finish(kCompleteClip, buf);
}

engine::AudioClip Glint(double seconds) {
  auto buf = Buffer(seconds);
  Noise noise;
  // A bright two-note chime with a shimmer of high partials.
  Add(buf, {0, 0.5, Midi(88), 0, 0.25, Wave::Sine, 0.002, 6, 0.08}, noise);
  Add(buf, {0.09, 0.6, Midi(95), 0, 0.22, Wave::Sine, 0.002, 5, 0.1}, noise);
  for (int i = 0; i < 5; ++i)
    Add(buf, {0.02 + 0.05 * i, 0.12, 5200.0 + 700 * i, 0, 0.05, Wave::Sine, 0.001, 30, 0.02},
        noise);
  return Finish(kGlintClip, buf);
}

// Each clip's name, length in seconds and synthesiser.
struct Recipe {
  const char* name;
  double seconds;
  engine::AudioClip (*make)(double seconds);
};

constexpr Recipe kRecipes[] = {
    {kMusicClip, 16 * kBeat, Music}, {kClickClip, 0.06, Click}, {kPickClip, 0.18, Pick},
    {kThrowClip, 0.3, Throw},        {kBreakClip, 0.45, Break}, {kCompleteClip, 1.3, Complete},
    {kGlintClip, 0.7, Glint},
};

}  // namespace

std::vector<engine::AudioClip> MakeGameClips(ClipSamples samples) {
  std::vector<engine::AudioClip> clips;
  for (const Recipe& r : kRecipes) {
    if (samples == ClipSamples::Synthesised) {
      clips.push_back(r.make(r.seconds));
      continue;
    }
    engine::AudioClip clip;
    clip.name = r.name;
    clip.seconds = static_cast<float>(SampleCount(r.seconds) / kRate);  // as Finish measures it
    clips.push_back(std::move(clip));
  }
  return clips;
}

void AddGameClips(engine::AudioSystem& audio, ClipSamples samples) {
  for (auto& clip : MakeGameClips(samples)) audio.AddClip(std::move(clip));
}

}  // namespace audio
