// The windowed front end as the program sees it: available when the build has it; runs the
// frame loop on the wall clock with the window, the script (if any) and the autoplay player.
// Also installs the game's generated sounds (both front ends).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {
class Engine;
}

namespace app {

struct Script;

struct WindowedOptions {
  bool touch = false;
  std::vector<std::string> screenshots;  // "SECONDS:FILE"
  double maxSeconds = 0;                 // 0 = until the window closes
  std::string scriptFile;
};

bool WindowedAvailable();
int RunWindowedLoop(engine::Engine& engine, const WindowedOptions& options, const Script& script,
                    const std::function<void()>& beforeFrame);
void InstallSounds(engine::Engine& engine);
// The program's own script commands ("screenshot FILE": the window's pixels as PNG).
void RegisterAppScriptCommands();

}  // namespace app
