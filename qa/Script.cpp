/*
 * Parses session scripts and runs them line by line against a running engine. ParseScript checks
 * each command line against the command table, so mistakes in form surface before the first
 * command runs. ScriptRunner then executes the lines in order and stops at the first failure. Its
 * handlers share a console cursor, a pending-input flag and a quit flag, and time moves only
 * through AdvanceFrames, which clears the input flag and notices a quit.
 */
#include "qa/Script.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/engine/Application.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/InputLimits.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Ui.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace qa {

namespace {

// Splits on blanks; "quoted words" keep their blanks (with \" and \\ escapes).
bool SplitWords(const std::string& s, std::vector<std::string>& out, std::string& error) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string w;
    // A quote opens only at the start of a word: ab"c d" splits into ab"c and d". An empty pair ""
    // still yields a word, an empty one.
    if (s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        // Inside quotes a backslash takes the next character as it is, whichever it is. Outside
        // quotes it is an ordinary character.
        if (c == '\\' && i < s.size()) {
          w += s[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          w += c;
        }
      }
      if (!closed) {
        error = "unterminated quote";
        return false;
      }
    } else {
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') w += s[i++];
    }
    out.push_back(w);
  }
  return true;
}

}  // namespace

bool ParseScript(const std::string& text, const std::string& file, Script& out,
                 std::string& error) {
  RegisterCoreCommands();
  out.file = file;
  // On failure the lines parsed so far remain in out, so use it only after a true result.
  out.lines.clear();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    // Blank and comment lines count too, so the number matches the file in messages.
    ++number;
    // getline leaves the carriage return of a CRLF file, which would otherwise end up in the last
    // word or the text.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos || raw[start] == '#') continue;
    std::string body = raw.substr(start);
    size_t sp = body.find_first_of(" \t");
    ScriptLine line;
    line.number = number;
    line.command = body.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : body.substr(sp + 1);
    std::string splitError;
    if (!SplitWords(rest, line.words, splitError)) {
      error = file + ":" + std::to_string(number) + ": " + splitError;
      return false;
    }
    // Text arguments: quoted -> the unquoted word(s); otherwise the rest of the line verbatim.
    size_t textStart = rest.find_first_not_of(" \t");
    std::string restText = textStart == std::string::npos ? "" : rest.substr(textStart);
    const ScriptCommand* command = CommandTable::Instance().Find(line.command);
    if (command && command->textAfterFirstWord) {
      // first word is a number or a name; the text follows it
      size_t s2 = restText.find_first_of(" \t");
      // For "expect-level error disk full" the text becomes "disk full", while words still holds
      // all three words.
      std::string tail = s2 == std::string::npos ? "" : restText.substr(s2 + 1);
      size_t t2 = tail.find_first_not_of(" \t");
      restText = t2 == std::string::npos ? "" : tail.substr(t2);
    }
    if (!restText.empty() && restText[0] == '"') {
      std::vector<std::string> w;
      std::string e;
      // Only a single quoted word is unwrapped. Text such as "a" "b" gives two words and stays
      // verbatim, quotes included.
      if (SplitWords(restText, w, e) && w.size() == 1) restText = w[0];
    }
    line.text = restText;
    if (!command) {
      error = file + ":" + std::to_string(number) + ": unknown command \"" + line.command + "\"";
      return false;
    }
    if (!command->AcceptsWordCount(line.words.size())) {
      error = file + ":" + std::to_string(number) + ": usage: " + command->usage;
      return false;
    }
    // The optional check sees the words at parse time, so a bad argument stops the script before
    // any line has run.
    if (std::string why; command->check && !command->check(line.words, why)) {
      error = file + ":" + std::to_string(number) + ": " + line.command + ": " + why;
      return false;
    }
    out.lines.push_back(std::move(line));
  }
  return true;
}

bool LoadScript(const std::string& path, Script& out, std::string& error) {
  std::string text;
  if (!engine::ReadFileCapped(path, kMaxScriptBytes, text, error)) return false;
  return ParseScript(text, path, out, error);
}

ScriptRunner::ScriptRunner(engine::Engine& engine, Script script, std::function<void(double)> frame)
    : engine_(engine), script_(std::move(script)), frame_(std::move(frame)) {
  cursor_ = engine::Console::TotalLines();
  // Commands that name files take relative paths from the script's folder.
  std::string dir = std::filesystem::path(script_.file).parent_path().string();
  // The member is read because the parameter has been moved from. "tests/a.txt" gives "tests"; a
  // bare "a.txt" has an empty parent and gives ".".
  folder_ = dir.empty() ? std::string(".") : dir;
  engine_.GetSettings().Set("script.dir", folder_);
}

void ScriptRunner::AdvanceFrames(long frames) {
  for (long i = 0; i < frames && !quit_; ++i) {
    frame_(1.0 / fps_);
    // The frame just run has taken the queued input, so FlushInput need not run another.
    inputPending_ = false;
    if (engine_.App().QuitRequested()) QuitApplication();
  }
}

void ScriptRunner::QuitApplication() {
  engine_.App().Quit();
  // The hooks run before the save, so prefs they write are kept. If the engine has already
  // broadcast the quit, both are skipped.
  if (!engine_.AppQuitBroadcast()) {
    engine_.BroadcastAppQuit();
    engine_.GetPrefs().Save();
  }
  quit_ = true;
}

void ScriptRunner::FlushInput() {
  if (inputPending_) AdvanceFrames(1);
}

bool ScriptRunner::FindAfterCursor(const std::string& text, size_t& index) const {
  return FindAfterCursorIf(
      [&text](const engine::LogLine& line) { return line.text.find(text) != std::string::npos; },
      index);
}

bool ScriptRunner::FindAfterCursorIf(const std::function<bool(const engine::LogLine&)>& match,
                                     size_t& index) const {
  const auto& lines = engine::Console::Lines();
  size_t first = engine::Console::FirstIndex();
  // The cursor counts the whole history, while lines holds only what starts at first. With cursor
  // 120 and first 100 the search starts at 20; if first has moved on to 150, it starts at 0.
  size_t from = cursor_ > first ? cursor_ - first : 0;
  for (size_t i = from; i < lines.size(); ++i)
    if (match(lines[i])) {
      index = first + i;
      return true;
    }
  return false;
}

bool ScriptRunner::Exec(const ScriptLine& line, std::string& error) {
  const ScriptCommand* cmd = CommandTable::Instance().Find(line.command);
  if (!cmd) return error = "unknown command \"" + line.command + "\"", false;
  // Step commands get the runner and call FlushInput themselves where they need it. Run commands
  // get only the engine, so the frame for pending input is run for them below.
  if (cmd->step) return cmd->step(*this, line, error);
  FlushInput();
  if (!cmd->run(engine_, line.words, error)) {
    if (error.empty()) error = "usage: " + cmd->usage;
    return false;
  }
  return true;
}

namespace {
// What may follow a quit: the checks, which read what the quitting program left, and log.
bool RunsAfterQuit(const std::string& command) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  return command.rfind("expect", 0) == 0 || command == "log";
}
}  // namespace

int ScriptRunner::Run() {
  // The quit test is made per line while running, since the program itself may quit during any
  // frame.
  for (const ScriptLine& line : script_.lines) {
    std::string error;
    if (quit_ && !RunsAfterQuit(line.command))
      error = "the application has quit: only checks (expect...) and log may follow";
    if (!error.empty() || !Exec(line, error)) {
      std::string msg = "script " + script_.file + ":" + std::to_string(line.number) + ": " + error;
      engine::Console::LogError(msg);
      std::fprintf(stderr, "%s\n", msg.c_str());
      return 1;
    }
  }
  // Input queued by the last line still gets its frame before the script passes.
  FlushInput();
  return 0;
}

}  // namespace qa
