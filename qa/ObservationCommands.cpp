// Session-script commands that observe the console more closely and the program's state
// (docs/script-language.md):
//   expect-level log|warning|error TEXT   a line at that level containing TEXT after the cursor
//   expect-exact TEXT                     a whole line equal to TEXT (trailing spaces included)
//   expect-diag TEXT                      a services' diagnostic line containing TEXT
//   pref-set KEY int|float|text VALUE     writes a prefs value, as an earlier run would have
//   expect-no-pref KEY                    the prefs store has no KEY
//   expect-timescale X                    the engine's time scale is X
// The two console checks move the cursor past the line they match, as `expect` does.
#include <cmath>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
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
}

}  // namespace qa
