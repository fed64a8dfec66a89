// The windowed front end as the program sees it: available when the build has it; runs the
// frame loop with the window, the script (if any) and the autoplay player; fills the F1
// mediation debugger overlay. Also installs the game's generated sounds (both front ends) and
// the program's own script commands (screenshots, keys, the ad's close button, focus).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {
class Engine;
}
namespace qa {
struct Script;
}
namespace render {
class WindowedFrontEnd;
}

namespace app {

struct WindowedOptions {
  bool touch = false;
  std::vector<std::string> screenshots;  // "SECONDS:FILE" (FILE relative to the screenshot folder)
  double maxSeconds = 0;                 // 0 = until the window closes
  std::string scriptFile;
  // Console index the script's `expect` commands read from; SIZE_MAX: from the script's start.
  size_t consoleFrom = SIZE_MAX;
  bool autoplay = false;  // the built-in player plays (and closes ads when they end)
  // The browser build's window: the page's size in points (0: the desktop default), the page
  // hidden pausing instead of the focus, the corner long press for the debugger, and the wait
  // for the next animation frame that paces the loop there.
  int width = 0, height = 0;
  bool browser = false;
  bool audio = true;
  // Real seconds a frame counts at most (0: the front end's default): a longer frame counts
  // as this much game time.
  double maxFrameDelta = 0;
  std::function<void()> waitForNextFrame;
  std::function<bool()> drawFrame;  // false: this frame is not drawn (render::WindowOptions)
  // Told the open window (and null once it closes): the browser build locates objects with it.
  std::function<void(render::WindowedFrontEnd*)> onWindow;
};

bool WindowedAvailable();
int RunWindowedLoop(engine::Engine& engine, const WindowedOptions& options,
                    const qa::Script& script, const std::function<void()>& beforeFrame);
// withSamples: synthesise them for a backend that plays them (windowed); otherwise names and
// lengths only.
void InstallSounds(engine::Engine& engine, bool withSamples);

// The folder screenshots are written to (--screenshot-dir; default: the current folder).
void SetScreenshotDir(const std::string& dir);
// Where a script's "screenshot NAME" writes: NAME must be a relative path that stays inside the
// screenshot folder (no "..", not absolute) and ends in ".png". False with `error` otherwise.
bool ResolveScriptScreenshot(const std::string& name, std::string& path, std::string& error);
// "SECONDS:FILE" of --screenshot-at: the time in engine real seconds and the file (a relative
// FILE lands in the screenshot folder). False with `error` when malformed.
bool ParseScreenshotAt(const std::string& text, double& seconds, std::string& path,
                       std::string& error);

// The MAX mediation debugger's text (F1): every MAX unit and its state, the preload ladder
// value and the switch table.
std::string MediationDebuggerText(engine::Engine& engine);

// The program's own script commands: "screenshot NAME" (the window's pixels as PNG; skipped
// headless), and, windowed only, "key NAME", "close-ad" and "focus lost|gained" (input through
// the same path as a person's).
void RegisterAppScriptCommands();

}  // namespace app
