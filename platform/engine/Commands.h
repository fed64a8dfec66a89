// Session-script commands contributed by the game's folders (for example forcing an ad
// network's next outcome or asserting a remote switch). The script runner (app/) owns the core
// commands and asks this table for any other word. A handler gets the words after the command
// and answers false with an error text on bad use or a failed assertion.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

class Engine;

struct ScriptCommand {
  std::string usage;  // "remote FILE", shown in errors and --help-script
  std::function<bool(Engine&, const std::vector<std::string>& args, std::string& error)> run;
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

}  // namespace engine
