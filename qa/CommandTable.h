// The one table of session-script commands: the core ones (time, input, console and scene
// assertions, qa/CoreCommands.cpp) and every group's (remote configuration, ads, analytics,
// menu, gameplay, and the program's windowed ones). Every command declares how many words may
// follow it; the parser checks that before anything runs, so a script with a miscounted line
// fails at its line. A group handler gets the words after the command and answers false with
// an error text on bad use or a failed assertion; a core step drives the runner itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {
class Engine;
}

namespace qa {

class ScriptRunner;
struct ScriptLine;

using CommandArgs = std::vector<std::string>;
using GroupRun = std::function<bool(engine::Engine&, const CommandArgs& args, std::string& error)>;
// A check of a line's words beyond their count, run when the script is parsed: false with the
// reason in `error` refuses the script at that line.
using ArgsCheck = std::function<bool(const CommandArgs& args, std::string& error)>;

struct ScriptCommand {
  ScriptCommand() = default;
  // A group command with its word counts.
  ScriptCommand(std::string usage, int minWords, int maxWords, GroupRun run)
      : usage(std::move(usage)), minWords(minWords), maxWords(maxWords), run(std::move(run)) {}

  std::string usage;  // "remote FILE", shown in errors and --help-script
  int minWords = 0;
  int maxWords = -1;  // -1: any number
  // A group command: runs against the engine with the words after the command.
  GroupRun run;
  // A core command: drives the runner (frames, input, the console cursor).
  std::function<bool(ScriptRunner&, const ScriptLine&, std::string& error)> step;
  // The line's text argument starts after its first word ("expect-within SECONDS TEXT").
  bool textAfterFirstWord = false;
  // Optional: checks the words at parse time (an unknown operation, a malformed argument).
  ArgsCheck check;

  bool AcceptsWordCount(size_t n) const {
    return static_cast<int>(n) >= minWords && (maxWords < 0 || static_cast<int>(n) <= maxWords);
  }
};

class CommandTable {
 public:
  static CommandTable& Instance();
  void Add(const std::string& name, ScriptCommand command) { commands_[name] = std::move(command); }
  const ScriptCommand* Find(const std::string& name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, ScriptCommand>& All() const { return commands_; }

 private:
  std::map<std::string, ScriptCommand> commands_;
};

}  // namespace qa
