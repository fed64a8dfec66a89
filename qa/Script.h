// Session scripts: the project's end-to-end test language (docs/script-language.md).
// A script is parsed whole before it runs (a syntax error names its line and nothing runs);
// the runner executes it between frames, advancing time frame by frame where a command says so.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Log.h"

namespace engine {
class Engine;
}

namespace qa {

struct ScriptLine {
  int number = 0;                  // 1-based line in the file
  std::string command;             // first word
  std::vector<std::string> words;  // the words after it
  std::string text;                // the rest of the line after the command, as written
                                   // (or the unquoted text when it was quoted)
};

struct Script {
  std::string file;
  std::vector<ScriptLine> lines;
};

// Parses a script; false with "file:line: message" in error.
bool ParseScript(const std::string& text, const std::string& file, Script& out, std::string& error);
// Script files larger than this are refused unread.
constexpr size_t kMaxScriptBytes = 4u << 20;
bool LoadScript(const std::string& path, Script& out, std::string& error);

// Runs a script against a running engine. `frame(dt)` advances one frame (the program's own
// frame function: engine.Frame plus whatever the front end does).
class ScriptRunner {
 public:
  ScriptRunner(engine::Engine& engine, Script script, std::function<void(double)> frame);

  // Runs every command; returns 0 when the script passed, 1 on a failed expect or a script
  // error (printed as "script FILE:LINE: message" on stderr and the console). Once the
  // application has quit (the `quit` command, or the game or the window asking for it while
  // frames ran) its quit hooks have run and no frame runs again: the lines after that may only
  // check (`expect...`, `log`); any other command is an error at its line.
  int Run();
  bool QuitRequested() const { return quit_; }
  // Console lines from this index of the whole history on are what `expect` and its kin read
  // (by default, the lines printed after the runner was made). The program passes the index
  // from before the start scene was created, so its creation-time lines can be expected too.
  void ReadConsoleFrom(size_t index) { cursor_ = index; }
  double Fps() const { return fps_; }

  // What the core commands (qa/CoreCommands.cpp) drive.
  engine::Engine& GetEngine() { return engine_; }
  void SetFps(double fps) { fps_ = fps; }
  void AdvanceFrames(long frames);  // stops early on a quit
  void FlushInput();                // runs one frame when queued input waits for it
  void InputQueued() { inputPending_ = true; }
  // The application quits: the quit hooks run (once for the engine) and the prefs are saved,
  // as the program's own shutdown does; no frame runs after it.
  void QuitApplication();
  // The folder of the script's file, where the files a script names are looked for.
  const std::string& ScriptFolder() const { return folder_; }
  // The first console line at or after the cursor containing `text` (its history index).
  bool FindAfterCursor(const std::string& text, size_t& index) const;
  // The same for any test of the whole line (its level and text).
  bool FindAfterCursorIf(const std::function<bool(const engine::LogLine&)>& match,
                         size_t& index) const;
  void SetCursor(size_t index) { cursor_ = index; }

 private:
  bool Exec(const ScriptLine& line, std::string& error);

  engine::Engine& engine_;
  Script script_;
  std::function<void(double)> frame_;
  std::string folder_;  // the script file's folder ("." when it has none)
  double fps_ = 60;
  size_t cursor_ = 0;  // console history index after the last matched expect
  bool quit_ = false;
  bool inputPending_ = false;
};

}  // namespace qa
