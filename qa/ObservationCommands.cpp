// Session-script commands that observe the console more closely and the program's state
// (docs/script-language.md):
//   expect-level log|warning|error TEXT   a line at that level containing TEXT after the cursor
//   expect-exact TEXT                     a whole line equal to TEXT (trailing spaces included)
//   expect-diag TEXT                      a services' diagnostic line containing TEXT
//   pref-set KEY int|float|text VALUE     writes a prefs value, as an earlier run would have
//   expect-no-pref KEY                    the prefs store has no KEY
//   expect-timescale X                    the engine's time scale is X
//   expect-fill NAME VALUE                the image's fill amount (within kFillTolerance)
//   expect-audio NAME playing|stopped|muted|unmuted|looping   the audio source's state
//   expect-sfx-count N                    sound effects (one-shots) played since the start
//   expect-highlight NAME on|off          the outline highlight of an item
//   expect-renderer NAME on|off           whether the object's mesh renderer is enabled
//   expect-transform NAME position|scale X Y Z [TOLERANCE]   world position or scale
//   expect-layer NAME LAYER               the object's layer, by name or number
// The two console checks move the cursor past the line they match, as `expect` does. The
// object checks look for the active object NAME and name what they found when they fail.
#include <cmath>
#include <string>

#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/NumberText.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/Renderers.h"
#include "platform/engine/Ui.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "qa/Script.h"

namespace qa {
namespace {

using Step = std::function<bool(ScriptRunner&, const ScriptLine&, std::string&)>;

void AddStep(const std::string& name, std::string usage, int minWords, Step step,
             bool textAfterFirstWord) {
  ScriptCommand c;
  c.usage = std::move(usage);
  c.minWords = minWords;
  c.maxWords = -1;
  c.step = std::move(step);
  c.textAfterFirstWord = textAfterFirstWord;
  CommandTable::Instance().Add(name, std::move(c));
}

bool ParseLevel(const std::string& word, engine::LogLevel& level) {
  for (engine::LogLevel l :
       {engine::LogLevel::Log, engine::LogLevel::Warning, engine::LogLevel::Error})
    if (word == engine::LogLevelName(l)) return level = l, true;
  return false;
}

bool ExpectLevel(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  engine::LogLevel level;
  if (!ParseLevel(l.words[0], level)) return error = "levels: log, warning, error", false;
  r.FlushInput();
  size_t index = 0;
  if (!r.FindAfterCursorIf(
          [&](const engine::LogLine& line) {
            return line.level == level && line.text.find(l.text) != std::string::npos;
          },
          index))
    return error = "expected a " + l.words[0] + " line containing \"" + l.text + "\"", false;
  r.SetCursor(index + 1);
  return true;
}

bool ExpectExact(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  r.FlushInput();
  size_t index = 0;
  if (!r.FindAfterCursorIf([&](const engine::LogLine& line) { return line.text == l.text; }, index))
    return error = "expected a console line equal to \"" + l.text + "\"", false;
  r.SetCursor(index + 1);
  return true;
}

bool ExpectDiag(engine::Engine&, const CommandArgs& a, std::string& error) {
  std::string text = args::Rest(a, 0, "");
  for (const std::string& line : engine::Console::DiagnosticLines())
    if (line.find(text) != std::string::npos) return true;
  error = "no diagnostic line containing \"" + text + "\"";
  return false;
}

bool PrefSet(engine::Engine& e, const CommandArgs& a, std::string& error) {
  auto& prefs = e.GetPrefs();
  const std::string& key = a[0];
  const std::string& type = a[1];
  if (type == "text") {
    prefs.SetString(key, args::Rest(a, 2, ""));
    return true;
  }
  if (a.size() != 3) return error = "usage: pref-set KEY int|float|text VALUE", false;
  double v;
  if (!args::Number(a[2], v)) return error = "\"" + a[2] + "\" is not a number", false;
  if (type == "int") {
    if (v != std::floor(v) || v < INT32_MIN || v > INT32_MAX)
      return error = "\"" + a[2] + "\" is not a 32-bit whole number", false;
    prefs.SetInt(key, static_cast<int>(v));
    return true;
  }
  if (type == "float") {
    prefs.SetFloat(key, static_cast<float>(v));
    return true;
  }
  return error = "types: int, float, text", false;
}

bool ExpectNoPref(engine::Engine& e, const CommandArgs& a, std::string& error) {
  if (e.GetPrefs().HasKey(a[0])) return error = "pref \"" + a[0] + "\" exists", false;
  return true;
}

bool ExpectTimescale(engine::Engine& e, const CommandArgs& a, std::string& error) {
  double want;
  if (!args::Number(a[0], want)) return error = "\"" + a[0] + "\" is not a number", false;
  double have = e.TimeScale();
  if (std::fabs(have - want) > 1e-6)
    return error = "the time scale is " + std::to_string(have) + ", expected " + a[0], false;
  return true;
}

// A fill amount read within this of the expected one passes: fills come from tweens and
// divisions, and a loading bar's percentage text is rounded to 1 % anyway.
constexpr double kFillTolerance = 0.005;
// The default tolerance of expect-transform, world units (or scale factor).
constexpr double kTransformTolerance = 0.01;

std::string Num(double v) { return engine::FloatToText(static_cast<float>(v)); }

bool ExpectFill(engine::Engine& e, const CommandArgs& a, std::string& error) {
  double want;
  if (!args::Number(a[1], want) || want < 0 || want > 1)
    return error = "\"" + a[1] + "\" is not a fill amount 0..1", false;
  auto* image = args::ComponentOn<engine::Image>(e, a[0], "image", error);
  if (!image) return false;
  if (std::fabs(image->fillAmount - want) > kFillTolerance)
    return error = "\"" + a[0] + "\" is filled to " + Num(image->fillAmount) + ", expected " + a[1],
           false;
  return true;
}

bool ExpectAudio(engine::Engine& e, const CommandArgs& a, std::string& error) {
  const std::string& state = a[1];
  if (state != "playing" && state != "stopped" && state != "muted" && state != "unmuted" &&
      state != "looping")
    return error = "states: playing, stopped, muted, unmuted, looping", false;
  auto* source = args::ComponentOn<engine::AudioSource>(e, a[0], "audio source", error);
  if (!source) return false;
  bool holds = state == "playing"   ? source->IsPlaying()
               : state == "stopped" ? !source->IsPlaying()
               : state == "muted"   ? source->mute
               : state == "unmuted" ? !source->mute
                                    : source->loop;
  if (holds) return true;
  std::string found = std::string(source->IsPlaying() ? "playing" : "stopped") +
                      (source->mute ? ", muted" : ", unmuted") +
                      (source->loop ? ", looping" : ", not looping");
  return error = "\"" + a[0] + "\" is " + found + "; expected " + state, false;
}

bool ExpectSfxCount(engine::Engine& e, const CommandArgs& a, std::string& error) {
  long want;
  if (!args::Count(a[0], want)) return error = "\"" + a[0] + "\" is not a count", false;
  size_t have = e.Audio().OneShotsPlayed();
  if (have != static_cast<size_t>(want))
    return error = std::to_string(have) + " sound effects were played, expected " + a[0], false;
  return true;
}

// expect-highlight and expect-renderer: the `enabled` switch of component T on the object.
template <class T>
GroupRun ExpectEnabled(const std::string& label, const std::string& what) {
  return [label, what](engine::Engine& e, const CommandArgs& a, std::string& error) {
    bool want;
    if (!args::OnOff(a[1], want, error)) return false;
    T* c = args::ComponentOn<T>(e, a[0], label, error);
    if (!c) return false;
    if (c->enabled != want)
      return error = "the " + what + " of \"" + a[0] + "\" is " + (c->enabled ? "on" : "off"),
             false;
    return true;
  };
}

bool ExpectTransform(engine::Engine& e, const CommandArgs& a, std::string& error) {
  const std::string& what = a[1];
  if (what != "position" && what != "scale") return error = "expected position or scale", false;
  engine::Vec3 want;
  if (!args::Vector(a, 2, want.x, want.y, want.z, error)) return false;
  double tolerance = kTransformTolerance;
  if (a.size() == 6 && !args::NonNegative(a[5], tolerance, error)) return false;
  engine::SceneObject* o = args::ActiveObject(e, a[0], error);
  if (!o) return false;
  engine::Vec3 have = what == "position" ? o->Position() : o->LossyScale();
  if (std::fabs(have.x - want.x) <= tolerance && std::fabs(have.y - want.y) <= tolerance &&
      std::fabs(have.z - want.z) <= tolerance)
    return true;
  return error = "the " + what + " of \"" + a[0] + "\" is " + Num(have.x) + " " + Num(have.y) +
                 " " + Num(have.z) + ", expected " + a[2] + " " + a[3] + " " + a[4] + " (within " +
                 Num(tolerance) + ")",
         false;
}

std::string LayerText(engine::Engine& e, int layer) {
  std::string name = e.LayerName(layer);
  return std::to_string(layer) + (name.empty() ? "" : " (" + name + ")");
}

bool ExpectLayer(engine::Engine& e, const CommandArgs& a, std::string& error) {
  int want = e.LayerFromName(a[1]);
  long index;
  if (want < 0 && args::Count(a[1], index) && index <= 31) want = static_cast<int>(index);
  if (want < 0) return error = "no layer named \"" + a[1] + "\" (and not a number 0..31)", false;
  engine::SceneObject* o = args::ActiveObject(e, a[0], error);
  if (!o) return false;
  if (o->Layer() != want)
    return error = "\"" + a[0] + "\" is on layer " + LayerText(e, o->Layer()) + ", expected " +
                   LayerText(e, want),
           false;
  return true;
}

}  // namespace

void RegisterObservationCommands() {
  static bool done = false;
  if (done) return;
  done = true;
  AddStep("expect-level", "expect-level log|warning|error TEXT", 2, ExpectLevel, true);
  AddStep("expect-exact", "expect-exact TEXT", 1, ExpectExact, false);
  auto& table = CommandTable::Instance();
  table.Add("expect-diag", {"expect-diag TEXT", 1, -1, ExpectDiag});
  table.Add("pref-set", {"pref-set KEY int|float|text VALUE", 3, -1, PrefSet});
  table.Add("expect-no-pref", {"expect-no-pref KEY", 1, 1, ExpectNoPref});
  table.Add("expect-timescale", {"expect-timescale X", 1, 1, ExpectTimescale});
  table.Add("expect-fill", {"expect-fill NAME VALUE", 2, 2, ExpectFill});
  table.Add("expect-audio",
            {"expect-audio NAME playing|stopped|muted|unmuted|looping", 2, 2, ExpectAudio});
  table.Add("expect-sfx-count", {"expect-sfx-count N", 1, 1, ExpectSfxCount});
  table.Add("expect-highlight", {"expect-highlight NAME on|off", 2, 2,
                                 ExpectEnabled<engine::Outline>("outline highlight", "highlight")});
  table.Add("expect-renderer", {"expect-renderer NAME on|off", 2, 2,
                                ExpectEnabled<engine::MeshRenderer>("mesh renderer", "renderer")});
  table.Add("expect-transform",
            {"expect-transform NAME position|scale X Y Z [TOLERANCE]", 5, 6, ExpectTransform});
  table.Add("expect-layer", {"expect-layer NAME LAYER", 2, 2, ExpectLayer});
}

}  // namespace qa
