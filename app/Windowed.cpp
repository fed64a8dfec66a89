/*
 * Runs the game in a window and gives session scripts the commands that act on that window.
 * RunWindowedLoop turns the options into window settings, opens the front end and steps frames,
 * either through a script runner or until the window closes. While that loop runs, gFront points
 * at its front end, and this is how the script commands reach the window. Without NH_HAVE_RENDER
 * the same functions still build, but the windowed-only commands fail with a message and the loop
 * returns 2. Relative screenshot names are joined to the folder held by ScreenshotDir, so
 * SetScreenshotDir has to be called before names are resolved.
 */
#include "app/Windowed.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ads/Kova_AdsManager.h"
#include "app/Session.h"
#include "platform/audio/SoundSynth.h"
#include "platform/engine/Application.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/render/AdOverlay.h"
#include "platform/render/UiLayout.h"
#include "platform/services/AdStage.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/CommandTable.h"
#include "qa/Script.h"
#include "remoteconfig/RemoteConfigManager.h"

#ifdef NH_HAVE_RENDER
#include "platform/render/WindowedFrontEnd.h"
#endif

namespace app {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

#ifdef NH_HAVE_RENDER
// Not owned: it points at a local of RunWindowedLoop and is null outside that loop, which is how a
// command recognises a headless run.
render::WindowedFrontEnd* gFront = nullptr;  // the open window, for the script commands
#endif

// Returns a reference, so the setter and the path functions share one string, built on first use.
std::string& ScreenshotDir() {
  static std::string dir = ".";
  return dir;
}

// The open window for a windowed-only command, or an error naming the command.
#ifdef NH_HAVE_RENDER
render::WindowedFrontEnd* Window(const char* command, std::string& error) {
  // The error is written only when there is no window, so callers test the returned pointer and
  // not the text.
  if (!gFront) error = std::string(command) + " needs the window (a windowed run)";
  return gFront;
}
#else
// Has the same call shape as the renderer version, so each command's null check compiles in both
// builds. Code that uses the window's members sits inside NH_HAVE_RENDER.
void* Window(const char* command, std::string& error) {
  error = std::string(command) + " needs the window (a windowed run)";
  return nullptr;
}
#endif

// The name is checked before the window is looked for, so a bad name fails a headless run just as
// it fails a windowed one.
bool RunScreenshot(engine::Engine&, const Args& args, std::string& error) {
  std::string path;
  // The comma expression assigns the message and then yields false; the commands here use this
  // form for their failures.
  if (args.size() != 1) return error = "usage: screenshot NAME", false;
  if (!ResolveScriptScreenshot(args[0], path, error)) return false;
#ifdef NH_HAVE_RENDER
  if (gFront) {
    std::error_code ec;
    // The result is judged by ec, because create_directories also returns false when the folder
    // already exists.
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return error = "screenshot " + path + ": " + ec.message(), false;
    gFront->SaveScreenshot(path);  // written at the end of the next frame
    return true;
  }
#endif
  // A missing window is no failure here, unlike for the other commands, so one script can run
  // headless and windowed.
  engine::Console::Diagnostic("app", "screenshot " + path + " skipped: no window");
  return true;
}

bool RunKey(engine::Engine&, const Args& args, std::string& error) {
  if (args.size() != 1) return error = "usage: key NAME", false;
  auto* w = Window("key", error);
  if (!w) return false;
#ifdef NH_HAVE_RENDER
  if (!w->InjectKey(args[0])) return error = "unknown key \"" + args[0] + "\"", false;
#endif
  return true;
}

// Closes the ad by clicking the centre of its close button, worked out from the window's present
// size, so the click takes the normal input path.
bool RunCloseAd(engine::Engine& e, const Args& args, std::string& error) {
  if (!args.empty()) return error = "usage: close-ad", false;
  auto* w = Window("close-ad", error);
  if (!w) return false;
  auto* stage = e.Services().Get<services::AdStage>();
  // Without this check the click would land on whatever the game shows at that spot.
  if (!stage || !stage->FullScreen()) return error = "no full-screen ad is on screen", false;
#ifdef NH_HAVE_RENDER
  float width = static_cast<float>(w->Width()), height = static_cast<float>(w->Height());
  auto l = render::LayoutFullScreenAd(width, height, render::UiScale(width, height));
  w->InjectClick((l.closeButton.x0 + l.closeButton.x1) / 2,
                 (l.closeButton.y0 + l.closeButton.y1) / 2);
#endif
  return true;
}

// Finds the object by name and clicks the centre of its place on screen. An object that is
// inactive or out of view is an error, so a script cannot tap something a player could not see.
bool RunTap(engine::Engine& e, const Args& args, std::string& error) {
  if (args.size() != 1) return error = "usage: tap NAME", false;
  auto* w = Window("tap", error);
  if (!w) return false;
  engine::SceneObject* o = e.FindActiveObject(args[0]);
  if (!o) return error = "no active object named \"" + args[0] + "\"", false;
#ifdef NH_HAVE_RENDER
  float x = 0, y = 0;
  if (!w->ScreenCentreOf(*o, x, y)) return error = "\"" + args[0] + "\" is not on screen", false;
  w->InjectClick(x, y);
#endif
  return true;
}

bool RunFocus(engine::Engine&, const Args& args, std::string& error) {
  // The word is checked before the window, so a misspelt argument gives the usage line in a
  // headless run too.
  if (args.size() != 1 || (args[0] != "lost" && args[0] != "gained"))
    return error = "usage: focus lost|gained", false;
  auto* w = Window("focus", error);
  if (!w) return false;
#ifdef NH_HAVE_RENDER
  w->InjectFocus(args[0] == "gained");
#endif
  return true;
}

// frame-report: frames, wall time and CPU time of the window since the previous report.
#ifdef NH_HAVE_RENDER
struct FrameMark {
  // Running totals as they stood at the last report. They are not reset in the front end; a report
  // subtracts these from the current ones.
  uint64_t frames = 0;
  double cpuMs = 0;
  std::chrono::steady_clock::time_point wall{};
};
FrameMark gMark;
#endif

bool RunFrameCap(engine::Engine&, const Args& args, std::string& error) {
  // Stays null when the argument count is wrong, which the test below also refuses. After a parse
  // it must point at the end of the text: "60fps" stops at the "f" and is refused. Writing the
  // range test as a negation turns away NaN too.
  char* end = nullptr;
  double fps = args.size() == 1 ? std::strtod(args[0].c_str(), &end) : -1;
  if (args.size() != 1 || !end || *end != '\0' || !(fps >= 0 && fps <= 1000))
    return error = "usage: frame-cap FPS (0..1000, 0 = no cap)", false;
  auto* w = Window("frame-cap", error);
  if (!w) return false;
#ifdef NH_HAVE_RENDER
  w->SetMaxFrameRate(fps);
#endif
  return true;
}

// Prints the averages since the previous mark. With 120 frames, 2 s of wall time and 600 ms of CPU
// time it shows fps=60.0 and cpu-ms-per-frame=5.00. Two reports in a row with no frame between
// them print zero averages, because both divisions are guarded.
bool RunFrameReport(engine::Engine&, const Args& args, std::string& error) {
  if (args.size() != 1) return error = "usage: frame-report LABEL", false;
  auto* w = Window("frame-report", error);
  if (!w) return false;
#ifdef NH_HAVE_RENDER
  const render::FrontEndStats& st = w->Stats();
  auto now = std::chrono::steady_clock::now();
  double wallS = std::chrono::duration<double>(now - gMark.wall).count();
  uint64_t frames = st.frames - gMark.frames;
  double cpuMs = st.cpuMsTotal - gMark.cpuMs;
  std::printf(
      "frames: %s frames=%llu wall-s=%.3f fps=%.1f cpu-ms-per-frame=%.2f draw-calls=%zu "
      "meshes=%zu renderer=\"%s\"\n",
      args[0].c_str(), static_cast<unsigned long long>(frames), wallS,
      wallS > 0 ? frames / wallS : 0.0, frames ? cpuMs / frames : 0.0, st.drawCalls, st.meshes,
      st.glRenderer.c_str());
  std::fflush(stdout);
  // The next report starts from the time read before printing, so no wall time falls between two
  // reports.
  gMark = {st.frames, st.cpuMsTotal, now};
#endif
  return true;
}

std::string RowValue(const RemoteConfigVariable& row) {
  switch (row.variableType) {
    case RemoteConfigVariableType::BoolType:
      return row.boolValue ? "true" : "false";
    case RemoteConfigVariableType::IntegerType:
      return std::to_string(row.integerValue);
    case RemoteConfigVariableType::FloatType: {
      char buf[32];
      // %g drops trailing zeros, so 0.5 shows as 0.5 and 30 as 30.
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(row.floatValue));
      return buf;
    }
    case RemoteConfigVariableType::StringType:
      // The quotes keep an empty string visible in the table.
      return "\"" + row.stringValue + "\"";
  }
  // Reached only when the type holds a value outside the cases above.
  return "?";
}

}  // namespace

void SetScreenshotDir(const std::string& dir) { ScreenshotDir() = dir.empty() ? "." : dir; }

// Works on the text of the name alone and does not touch the disk. The path is written only once
// every rule has passed.
bool ResolveScriptScreenshot(const std::string& name, std::string& path, std::string& error) {
  fs::path p(name);
  const std::string what = "screenshot \"" + name + "\": ";
  if (name.empty()) return error = "screenshot needs a file name", false;
  // On Windows a name such as "C:a.png" has a root name without being absolute, so the three tests
  // are all needed.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
    return error = what +
                   "absolute paths are not allowed (names are relative to the screenshot "
                   "folder, --screenshot-dir)",
           false;
  // Compares whole path parts: "a/../b.png" is refused, while "a..b.png" is an ordinary name.
  for (const fs::path& part : p)
    if (part == "..")
      return error = what + "\"..\" is not allowed (it would leave the screenshot folder)", false;
  if (p.extension() != ".png") return error = what + "the name must end in .png", false;
  // With the folder "shots", the name "./menu/a.png" becomes "shots/menu/a.png".
  path = (fs::path(ScreenshotDir()) / p).lexically_normal().string();
  return true;
}

bool ParseScreenshotAt(const std::string& text, double& seconds, std::string& path,
                       std::string& error) {
  size_t colon = text.find(':');
  const std::string number = colon == std::string::npos ? std::string() : text.substr(0, colon);
  char* end = nullptr;
  double at = colon == std::string::npos ? -1 : std::strtod(number.c_str(), &end);
  // An empty number has to be caught by colon == 0, since strtod reads it as 0 with nothing left
  // over. The negated comparison also refuses NaN, and the last test refuses an empty file part.
  if (colon == std::string::npos || colon == 0 || !end || *end != '\0' || !(at >= 0) ||
      colon + 1 >= text.size()) {
    error = "--screenshot-at takes SECONDS:FILE, not \"" + text + "\"";
    return false;
  }
  seconds = at;
  // The command line is the operator's own: any path, a relative one in the screenshot folder.
  fs::path file(text.substr(colon + 1));
  path = file.is_absolute() ? file.string() : (fs::path(ScreenshotDir()) / file).string();
  return true;
}

std::string MediationDebuggerText(engine::Engine& e) {
  std::string out;
  if (auto* max = e.Services().Get<services::max::SimulatedMax>())
    out = max->Describe();
  else
    out = "mediation debugger: the MAX SDK is not running";
  out +=
      "\npreload ladder (AdLoadPreference): " + std::to_string(Kova_AdsManager::AdLoadPreference);
  if (RemoteConfigManager* m = RemoteConfigManager::Instance.Get()) {
    out += std::string("\nswitch table (") +
           (m->isInitialized ? "fetched" : "stored or scene values") + "):";
    // Two rows a line keeps the overlay on the screen.
    const auto& rows = m->remoteConfigVariables;
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string cell =
          std::string(AD_PlaceholdersName(rows[i].placeholderName)) + " = " + RowValue(rows[i]);
      if (i % 2 == 0) {
        out += "\n  " + cell;
        // Pads the left cell to 44 columns so the right ones line up: a 30-character cell gets 14
        // spaces, one of 44 or more gets a single space, and a last cell without a partner gets
        // none.
        if (i + 1 < rows.size()) out += std::string(cell.size() < 44 ? 44 - cell.size() : 1, ' ');
      } else {
        out += cell;
      }
    }
  } else {
    out += "\nswitch table: no RemoteConfigManager";
  }
  return out;
}

// The handlers look up gFront when they run, so the commands can be registered before any window
// exists.
void RegisterAppScriptCommands() {
  auto& table = qa::CommandTable::Instance();
  table.Add("screenshot", {"screenshot NAME", 1, 1, RunScreenshot});
  table.Add("key", {"key NAME", 1, 1, RunKey});
  table.Add("close-ad", {"close-ad", 0, 0, RunCloseAd});
  table.Add("tap", {"tap NAME", 1, 1, RunTap});
  table.Add("focus", {"focus lost|gained", 1, 1, RunFocus});
  table.Add("frame-cap", {"frame-cap FPS", 1, 1, RunFrameCap});
  table.Add("frame-report", {"frame-report LABEL", 1, 1, RunFrameReport});
}

bool WindowedAvailable() {
#ifdef NH_HAVE_RENDER
  return render::DisplayAvailable();
#else
  return false;
#endif
}

void InstallSounds(engine::Engine& engine, bool withSamples) {
  audio::AddGameClips(engine.Audio(), withSamples ? audio::ClipSamples::Synthesised
                                                  : audio::ClipSamples::LengthOnly);
}

// Returns 2 for a malformed screenshot request, 1 when the window cannot open, the runner's code
// for a script, and 0 when an unscripted window closes.
int RunWindowedLoop(engine::Engine& engine, const WindowedOptions& options,
                    const qa::Script& script, const std::function<void()>& beforeFrame) {
#ifdef NH_HAVE_RENDER
  render::WindowOptions w;
  w.touch = options.touch;
  // Both sizes must be positive; otherwise the front end's default size stays.
  if (options.width > 0 && options.height > 0) {
    w.width = options.width;
    w.height = options.height;
  }
  w.audio = options.audio;
  if (options.browser) {
    w.pauseOnFocusLoss = false;  // a phone's page loses focus only when it is hidden
    w.pauseOnHidden = true;
    w.longPressDebugger = 0.8;
    // The cap is off because waitForNextFrame paces the loop here.
    w.maxFrameRate = 0;
    w.waitForNextFrame = options.waitForNextFrame;
    w.drawFrame = options.drawFrame;
    if (options.maxFrameDelta > 0) w.maxFrameDelta = options.maxFrameDelta;
    w.fontPath = DefaultResourceRoot() + "/fonts/DejaVuSans.ttf";
    w.deferSceneRenderer = true;  // the loading screen first
  }
  w.maxSeconds = options.maxSeconds;
  w.sceneMaxPixelRatio =
      engine.GetSettings().Number("game.sceneMaxPixelRatio", render::kDefaultSceneMaxPixelRatio);
  w.adStage = engine.Services().Get<services::AdStage>();
  // A person at the window closes full-screen ads with the close button.
  if (w.adStage && options.scriptFile.empty() && !options.autoplay)
    w.adStage->SetClosedByPlayer(true);
  // Requests are parsed before the window opens, so a malformed one ends the run without showing a
  // window.
  for (const std::string& s : options.screenshots) {
    render::ScreenshotRequest r;
    std::string error;
    if (!ParseScreenshotAt(s, r.atSeconds, r.path, error)) {
      std::fprintf(stderr, "needlehunt: %s\n", error.c_str());
      return 2;
    }
    std::error_code ec;
    fs::path parent = fs::path(r.path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    w.screenshots.push_back(std::move(r));
  }
  render::WindowedFrontEnd front(engine, w);
  std::string error;
  if (!front.Open(&error)) {
    std::fprintf(stderr, "needlehunt: no window: %s\n", error.c_str());
    return 1;
  }
  front.SetDebugTextProvider([&engine] { return MediationDebuggerText(engine); });
  // The session's own per-frame work (services, autoplay) runs before each engine frame.
  auto before = [&beforeFrame](double) { beforeFrame(); };
  int code = 0;
  // Set only after Open has succeeded, so a command never sees a window that failed to open.
  gFront = &front;
  if (options.onWindow) options.onWindow(&front);
  // The first frame-report counts from here, leaving out the time spent opening the window.
  gMark = {front.Stats().frames, front.Stats().cpuMsTotal, std::chrono::steady_clock::now()};
  if (!options.scriptFile.empty()) {
    // A script's frames advance the game by the script's frame time (as headless), so that a
    // scripted run goes the same whatever the renderer's speed; the window shows them live.
    // A closed window ends the script like a quit.
    qa::ScriptRunner runner(engine, script, [&](double dt) {
      if (!front.Step(before, dt)) engine.App().Quit();
    });
    if (options.consoleFrom != SIZE_MAX) runner.ReadConsoleFrom(options.consoleFrom);
    code = runner.Run();
  } else {
    // A completed level stays on screen (with its panel) until the player closes the window.
    while (front.Step(before)) {
    }
  }
  // Both holders of the pointer are told before the window closes and the local front end goes out
  // of scope; otherwise they would keep a dangling pointer.
  gFront = nullptr;
  if (options.onWindow) options.onWindow(nullptr);
  front.Close();
  return code;
#else
  (void)engine;
  (void)options;
  (void)script;
  (void)beforeFrame;
  std::fprintf(stderr, "needlehunt: this build has no windowed front end\n");
  return 2;
#endif
}

}  // namespace app
