/*
 * Turns the command line into one run and its exit code. Input is checked in stages (options,
 * report path, settings, script) before the session starts, so that a bad value ends the program
 * early. One of three drivers then advances the frames: the windowed loop, the script runner, or a
 * plain loop with a fixed step. An optional report observes the frames, is detached before the
 * session shuts down and is written after that.
 */
#include "app/Program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "ads/Registration.h"
#include "analytics/Registration.h"
#include "app/AppSettings.h"
#include "app/Autoplay.h"
#include "app/ServiceHub.h"
#include "app/Session.h"
#include "app/SessionReport.h"
#include "app/Windowed.h"
#include "gameplay/Registration.h"
#include "platform/engine/Application.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/physics/PhysicsRegistration.h"
#include "qa/CommandTable.h"
#include "qa/Script.h"
#include "remoteconfig/Registration.h"
#include "shell/Registration.h"

namespace app {

namespace {

// Taken while the program's statics are set up, just before main: the reference for the
// start-up figures of --report-timing (the time before it, exec and dynamic linking, is
// measured from outside by bench/whole_program.py).
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// One "timing: LABEL ..." line on stderr (stdout carries the console log): wall milliseconds
// since kProgramStart, the steady clock in nanoseconds (CLOCK_MONOTONIC, comparable with an
// outside observer's), and the game's real and game time in seconds.
void ReportTiming(const std::string& label, engine::Engine& e) {
  // One reading of the clock serves both figures, so they describe the same instant.
  const auto now = std::chrono::steady_clock::now();
  const double wallMs = std::chrono::duration<double, std::milli>(now - kProgramStart).count();
  const long long monotonicNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::fprintf(stderr,
               "timing: %s wall-ms=%.3f monotonic-ns=%lld real-s=%.3f game-s=%.3f frames=%llu\n",
               label.c_str(), wallMs, monotonicNs, e.RealTime(), e.GameTime(),
               static_cast<unsigned long long>(e.FrameCount()));
}

// Script command `timing LABEL`: the same line at that point of a session script.
void RegisterTimingCommand() {
  qa::CommandTable::Instance().Add(
      "timing", {"timing LABEL", 1, 1,
                 [](engine::Engine& e, const std::vector<std::string>& args, std::string& error) {
                   if (args.size() != 1) {
                     error = "usage: timing LABEL";
                     return false;
                   }
                   ReportTiming(args[0], e);
                   return true;
                 }});
}

// Values as the command line gave them. The defaults also mean "not given": the parser's checks
// refuse negative numbers for seconds and seed, so -1 can't come from the user, and an empty path
// lets RunProgram choose its own.
struct Options {
  bool headless = false;
  bool reportTiming = false;
  bool autoplay = false;
  bool offline = false;
  bool timestamps = false;
  bool diagnostics = false;
  bool touch = false;
  int windowWidth = 0, windowHeight = 0;  // 0: the desktop default
  std::string scene;
  std::string script;
  double seconds = -1;
  long long seed = -1;
  std::string dataDir;
  std::string settings;
  std::vector<std::string> screenshots;
  std::string screenshotDir;
  std::string report;
};

// Follows the XDG convention: XDG_DATA_HOME first, then .local/share in the home folder, and last
// a folder relative to the working directory. A variable set to an empty text counts as unset.
std::string DefaultDataDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/needlehunt";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/.local/share/needlehunt";
  return ".needlehunt";
}

// Tells only whether the environment names an X11 or Wayland display; no connection is tried.
bool HasDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

}  // namespace

// Exit codes set here: 0 for success, 1 for an autoplay that didn't finish or a report that
// couldn't be written, 2 for a bad option, report path or script, 3 for bad settings or a session
// that didn't start. The windowed loop and the script runner supply their own.
int RunProgram(int argc, char** argv) {
  Options opt;
  CLI::App cli{"Needle Hunt: find the needle in the haystack.", "needlehunt"};
  cli.add_flag("--headless", opt.headless, "Run without a window (null renderer and audio)");
  cli.add_flag("--autoplay", opt.autoplay, "Let the built-in player play through the game");
  cli.add_option("--scene", opt.scene, "Start from this scene (a name in data/scenes or a file)");
  cli.add_option("--script", opt.script, "Run a session script (docs/script-language.md)");
  cli.add_option("--seconds", opt.seconds, "Stop after this many seconds of real (simulated) time")
      ->check(CLI::Range(0.0, 1e7));
  cli.add_option("--seed", opt.seed, "Seed of the ad and service simulations")
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--data-dir", opt.dataDir, "Folder for prefs, caches and analytics");
  cli.add_option("--settings", opt.settings, "Operator settings file (default data/settings.json)");
  cli.add_flag("--offline", opt.offline, "Start with the network unreachable");
  cli.add_flag("--timestamps", opt.timestamps, "Prefix console lines with real time in seconds");
  cli.add_flag("--diagnostics", opt.diagnostics, "Print the services' diagnostic lines on stderr");
  cli.add_flag("--touch", opt.touch, "Windowed: on-screen joystick and look pad");
  cli.add_option_function<std::string>(
         "--window-size",
         [&opt](const std::string& v) {
           int w = 0, h = 0;
           char x = 0, extra = 0;
           // Exactly three fields must be read: 412x915 gives 3, 412 alone gives 1, and 412x915px
           // gives 4, because the last %c picks up the leftover. The error thrown otherwise is a
           // ParseError too, so it ends in the handler below with code 2.
           if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 100 ||
               h < 100 || w > 8192 || h > 8192)
             throw CLI::ValidationError("--window-size",
                                        "'" + v + "' is not WIDTHxHEIGHT (100..8192 points each)");
           opt.windowWidth = w;
           opt.windowHeight = h;
         },
         "Windowed: WIDTHxHEIGHT of the window in points (e.g. 412x915, a phone held upright)")
      ->type_name("WxH");
  cli.add_option("--screenshot-at", opt.screenshots, "Windowed: SECONDS:FILE, write a PNG then");
  cli.add_option("--screenshot-dir", opt.screenshotDir,
                 "Folder of screenshots (script names and relative --screenshot-at files)");
  cli.add_option("--report", opt.report,
                 "Write a session report (one self-contained HTML page) to FILE.html at the end");
  cli.add_flag("--report-timing", opt.reportTiming,
               "Headless: print timing lines (first frame, end) on stderr");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // In CLI11 the help request is itself a ParseError, so this handler has to stand before the
    // general one; otherwise --help would end with code 2.
    std::printf("%s", cli.help().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    // Newlines become blanks, which keeps the message on one line of stderr.
    for (char& c : what)
      if (c == '\n') c = ' ';
    std::fprintf(stderr, "needlehunt: %s (see --help)\n", what.c_str());
    return 2;
  }

#ifdef NH_WINDOWED_PROGRAM
  // This program is the headless one, which loads none of the windowed front end's libraries
  // (SDL2, OpenGL, Dear ImGui, SDL2_mixer) so that a headless start is short. A run that wants
  // the window, with a display present, becomes the windowed program beside it, same arguments.
  if (!opt.headless && HasDisplay()) {
    // The link names the running binary, so the program beside it is found whatever the working
    // directory or PATH.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path windowedProgram = self.parent_path() / NH_WINDOWED_PROGRAM;
    if (!ec && ::access(windowedProgram.c_str(), X_OK) == 0) {
      // A successful execv replaces the process and drops what stdio still buffers, hence the
      // flush. It returns only on failure; the message below is then printed and the run goes on
      // in this program.
      std::fflush(stdout);
      ::execv(windowedProgram.c_str(), argv);
    }
    std::fprintf(stderr, "needlehunt: the windowed program %s could not be started\n",
                 windowedProgram.c_str());
  }
#endif
  if (!opt.report.empty()) {
    // Checked before anything runs, so a long session never ends without its report.
    std::filesystem::path report(opt.report);
    std::error_code ec;
    // A bare file name has no parent path, so the working directory is the one checked. The folder
    // must exist already; it isn't created here.
    std::filesystem::path folder = report.has_parent_path() ? report.parent_path() : ".";
    if (report.extension() != ".html") {
      std::fprintf(stderr, "needlehunt: --report %s: the file name must end in .html\n",
                   opt.report.c_str());
      return 2;
    }
    if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0) {
      std::fprintf(stderr, "needlehunt: --report %s: no writable folder %s\n", opt.report.c_str(),
                   folder.c_str());
      return 2;
    }
  }

  const std::string root = DefaultResourceRoot();
  // Settings first: a bad settings file stops the program before anything is touched.
  AppSettings settings;
  std::string settingsPath = opt.settings.empty() ? root + "/data/settings.json" : opt.settings;
  std::string error;
  if (!LoadAppSettings(settingsPath, settings, error)) {
    std::fprintf(stderr, "needlehunt: settings: %s\n", error.c_str());
    return 3;
  }
  // A seed from the command line wins over the settings file. 0 is a valid seed; only the default
  // -1 leaves the file's value in place.
  if (opt.seed >= 0) settings.services.seed = static_cast<uint64_t>(opt.seed);

  RegisterAllComponents();
  SetScreenshotDir(opt.screenshotDir);
  RegisterTimingCommand();
  qa::Script script;
  // The script is loaded before the session starts, so one that can't be loaded ends the program
  // without opening a session.
  if (!opt.script.empty() && !qa::LoadScript(opt.script, script, error)) {
    std::fprintf(stderr, "needlehunt: script %s\n", error.c_str());
    return 2;
  }

  bool windowed = !opt.headless && WindowedAvailable() && HasDisplay();
  if (!opt.headless && !windowed) {
    std::printf("No display available: running headless%s.\n",
                opt.script.empty() ? " autoplay" : "");
    // With neither a window nor a script there would be no source of input, so the built-in player
    // is switched on. An explicit --headless doesn't come through here and keeps autoplay as the
    // user set it.
    if (opt.script.empty()) opt.autoplay = true;
  }

  SessionOptions so;
  so.root = root;
  so.dataDir = opt.dataDir.empty() ? DefaultDataDir() : opt.dataDir;
  so.scene = opt.scene;
  so.offline = opt.offline;
  so.autoplay = opt.autoplay;
  so.windowed = windowed;
  engine::Console::SetTimestamps(opt.timestamps);
  engine::Console::SetDiagnosticEcho(opt.diagnostics);
  // Taken before Start, so that the report, the script runner and the windowed loop can also take
  // in the lines logged while the session starts.
  const size_t consoleStart = engine::Console::TotalLines();
  Session session;
  if (!session.Start(so, settings, error)) {
    std::fprintf(stderr, "needlehunt: %s\n", error.c_str());
    return 3;
  }
  engine::Engine& e = session.GetEngine();
  Autoplay* autoplay = session.GetAutoplay();
  std::unique_ptr<SessionReport> report;
  if (!opt.report.empty()) report = std::make_unique<SessionReport>(e, session.Hub(), consoleStart);
  // The step shared by the script runner and the plain loop. Report and timing come after the
  // frame, so the first-frame figure includes that frame's work.
  auto frame = [&session, &opt, &report](double dt) {
    session.Frame(dt);
    if (report) report->Observe();
    if (opt.reportTiming && session.GetEngine().FrameCount() == 1)
      ReportTiming("first-frame", session.GetEngine());
  };

  int code = 0;
  // The limit of the plain loop, in simulated seconds. An explicit --seconds wins, even 0, which
  // runs no frame; otherwise it is 900 with autoplay and 20 without.
  double limit =
      opt.seconds >= 0 ? opt.seconds : (opt.autoplay ? 900.0 : (opt.script.empty() ? 20.0 : 1e7));
  if (windowed) {
    WindowedOptions w;
    w.touch = opt.touch;
    w.width = opt.windowWidth;
    w.height = opt.windowHeight;
    w.screenshots = opt.screenshots;
    w.maxSeconds = opt.seconds >= 0 ? opt.seconds : 0;
    w.scriptFile = opt.script;
    w.consoleFrom = consoleStart;
    w.autoplay = opt.autoplay;
    code = RunWindowedLoop(e, w, script, [&session, &report] {
      if (report) report->Observe();  // what the previous frame did
      session.BeforeFrame();
    });
  } else if (!opt.script.empty()) {
    qa::ScriptRunner runner(e, script, frame);
    runner.ReadConsoleFrom(consoleStart);
    code = runner.Run();
  } else {
    // Each frame gets the same step and this loop doesn't sleep, so 20 s are about 1200 frames,
    // however long they take to compute.
    const double dt = 1.0 / 60;
    while (!e.App().QuitRequested() && e.RealTime() < limit) {
      frame(dt);
      if (autoplay && autoplay->Done()) break;
    }
  }
  // Only the plain loop is judged by the level's completion; in windowed and scripted runs the
  // driver's code stands.
  if (autoplay && !windowed && opt.script.empty()) {
    if (autoplay->Done()) {
      std::printf("Autoplay: level complete after %.1f s of game time.\n", e.GameTime());
    } else {
      std::fprintf(stderr, "needlehunt: autoplay did not complete the level within %.0f s\n",
                   limit);
      code = 1;
    }
  }
  if (opt.reportTiming) ReportTiming("end", e);
  if (report) {
    // The windowed hook observes a frame only when the next one begins, so the last frame still
    // has to be taken in here.
    report->Observe();
    // The report was built on the session's engine and hub, so it lets go of them before the
    // shutdown.
    report->Detach();
  }
  session.Shutdown();
  if (report) {
    std::string reportError;
    if (!report->Write(opt.report, reportError)) {
      std::fprintf(stderr, "needlehunt: report: %s\n", reportError.c_str());
      // A failed write turns success into 1, but an earlier failure code is kept.
      if (code == 0) code = 1;
    }
  }
  std::fflush(stdout);
  return code;
}

}  // namespace app
