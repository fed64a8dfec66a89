// The browser program: the same session as the desktop program (settings, services, start
// scene, session scripts) in the page's canvas through the shared windowed front end, paced by
// the browser's animation frames. Its options come from the page's URL parameters:
//   script=PATH   run a session script of the served script folder (tests/ beside the page,
//                 app/WebScript.h): its "# args:" --scene, --settings, --seed and --offline
//                 apply; the result goes to window.nhState.script and the console
//   scene=NAME    start scene (a name, or a .json file of the served folder); offline=1 start
//                 with the network unreachable
//   config=URL    remote configuration payload (default: remote_config.json beside the page)
//   seed=N        seed of the service simulations; autoplay=1 the built-in player plays
//   touch=0       mouse-first controls instead of the on-screen joystick and look pad
//   audio=1       sound through SDL2's Web Audio device (off by default, see below)
//   fresh=1       forget the saved data first (tests)
//   framedelta=S  the most real time one frame counts (0.02 to 0.5 s; default 0.1): on a slow
//                 software renderer (a test machine) game time then keeps pace with real time
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Autoplay.h"
#include "app/Session.h"
#include "app/WebScript.h"
#include "app/Windowed.h"
#include "platform/engine/Application.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/render/AdOverlay.h"
#include "platform/render/UiLayout.h"
#include "platform/render/WindowedFrontEnd.h"
#include "platform/services/AdStage.h"
#include "platform/services/remoteconfig/BrowserFetch.h"
#include "platform/web/WebPage.h"
#include "qa/Script.h"

namespace {

// The player's data folder; platform/web/before_main.js mounts the same one before main.
constexpr const char* kPersistentFolder = "/persist";
// Where the files fetched from beside the page land, at their served paths (the run's
// current folder, so that a script's relative paths read as on the desktop).
constexpr const char* kServedFolder = "/site";
// How long a script's frames run before the page gets its turn (and a frame is drawn).
constexpr std::chrono::milliseconds kScriptTurn{40};
// Script frames between the page's short turns (0.05 s of game time at 60 frames a second).
constexpr int kScriptFramesPerYield = 3;

engine::Engine* gEngine = nullptr;
render::WindowedFrontEnd* gWindow = nullptr;

// clang-format off
EM_JS(void, nh_open_url, (const char* url), { window.open(UTF8ToString(url), "_blank", "noopener"); });
// clang-format on

// The first script error the run printed after console line `from` ("" when none).
std::string ScriptErrorLine(size_t from) {
  const auto& lines = engine::Console::Lines();
  const size_t first = engine::Console::FirstIndex();
  for (size_t i = from > first ? from - first : 0; i < lines.size(); ++i)
    if (lines[i].level == engine::LogLevel::Error && lines[i].text.rfind("script ", 0) == 0)
      return lines[i].text;
  return {};
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "needlehunt: %s\n", text.c_str());
  web::ReportState("phase", "failed");
  web::ReportState("error", text);
  return 1;
}

}  // namespace

// For the page's tests: the centre (CSS pixels) of an active UI object, "X Y", or "" when it is
// not on screen; and the active scene's name.
extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_locate(const char* name) {
  static std::string out;
  out.clear();
  if (!gEngine || !gWindow || !name) return out.c_str();
  engine::SceneObject* o = gEngine->FindActiveObject(name);
  float x = 0, y = 0;
  if (o && gWindow->ScreenCentreOf(*o, x, y)) out = std::to_string(x) + " " + std::to_string(y);
  return out.c_str();
}

// Where a world object appears on the page: "X Y DISTANCE" (CSS pixels, world units from the
// camera), or "" when it is behind the camera or not there.
extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_project(const char* name) {
  static std::string out;
  out.clear();
  if (!gEngine || !gWindow || !name) return out.c_str();
  engine::SceneObject* o = gEngine->FindActiveObject(name);
  engine::Camera* cam = gEngine->MainCamera();
  if (!o || !cam) return out.c_str();
  engine::Vec3 d = o->Position() - cam->Object().Position();
  engine::Vec3 local = cam->Object().Rotation().Inverse().Rotate(d);
  if (local.z <= 0.01f) return out.c_str();
  float halfH = std::tan(cam->fieldOfView * 0.5f * 3.14159265f / 180.0f);
  float halfW = halfH * cam->aspect;
  float x = (local.x / (local.z * halfW) + 1) * 0.5f * static_cast<float>(gWindow->Width());
  float y = (1 - local.y / (local.z * halfH)) * 0.5f * static_cast<float>(gWindow->Height());
  out = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(d.Length());
  return out.c_str();
}

// The close button of the full-screen ad on the page, "X Y", or "" when none is up.
extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_ad_close() {
  static std::string out;
  out.clear();
  if (!gEngine || !gWindow) return out.c_str();
  auto* stage = gEngine->Services().Get<services::AdStage>();
  if (!stage || !stage->FullScreen()) return out.c_str();
  float w = static_cast<float>(gWindow->Width()), h = static_cast<float>(gWindow->Height());
  auto l = render::LayoutFullScreenAd(w, h, render::UiScale(w, h));
  out = std::to_string((l.closeButton.x0 + l.closeButton.x1) / 2) + " " +
        std::to_string((l.closeButton.y0 + l.closeButton.y1) / 2);
  return out.c_str();
}

// The on-screen joystick's centre and radius, "X Y R" (CSS pixels).
extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_joystick() {
  static std::string out;
  out.clear();
  if (!gWindow) return out.c_str();
  float cx = 0, cy = 0, r = 0;
  gWindow->TouchJoystick(cx, cy, r);
  out = std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(r);
  return out.c_str();
}

// The main camera: "X Y Z YAW PITCH" (world units; degrees, pitch > 0 looking down), or "".
extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_camera() {
  static std::string out;
  out.clear();
  engine::Camera* cam = gEngine ? gEngine->MainCamera() : nullptr;
  if (!cam) return out.c_str();
  engine::Vec3 p = cam->Object().Position(), f = cam->Object().Forward();
  float yaw = std::atan2(f.x, f.z) * 57.2957795f,
        pitch = -std::asin(std::clamp(f.y, -1.0f, 1.0f)) * 57.2957795f;
  for (float v : {p.x, p.y, p.z, yaw, pitch}) out += std::to_string(v) + " ";
  return out.c_str();
}

// Figures for the page's tests and benchmarks: "FRAMES REAL_SECONDS GAME_SECONDS PAUSED CPU_MS
// CPU_MS_TOTAL" (main-thread milliseconds of the latest frame, and of every frame so far).
extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_stats() {
  static std::string out;
  out.clear();
  if (!gEngine || !gWindow) return out.c_str();
  const render::FrontEndStats& st = gWindow->Stats();
  out = std::to_string(st.frames) + " " + std::to_string(gEngine->RealTime()) + " " +
        std::to_string(gEngine->GameTime()) + " " + (gEngine->App().IsPaused() ? "1" : "0") + " " +
        std::to_string(st.lastFrameCpuMs) + " " + std::to_string(st.cpuMsTotal);
  return out.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_scene() {
  static std::string out;
  out = gEngine ? gEngine->Scenes().ActiveSceneName() : "";
  return out.c_str();
}

int main() {
  web::ReportState("phase", "starting");
  const std::string root = app::DefaultResourceRoot();
  std::string error;

  // The player's data, kept in IndexedDB.
  std::string dataDir = std::string(kPersistentFolder) + "/needlehunt";
  bool persistent = web::MountPersistentFolder(kPersistentFolder, error);
  if (!persistent)
    engine::Console::LogWarning("web: " + error + "; nothing is kept after this visit");
  web::ReportState("phase", "mounted");
  std::error_code ec;
  if (web::QueryParameter("fresh") == "1") std::filesystem::remove_all(dataDir, ec);
  std::filesystem::create_directories(kServedFolder, ec);
  std::filesystem::current_path(kServedFolder, ec);
  app::RegisterAllComponents();  // the script parser reads the command table

  // A session script and the files it names, fetched and checked before anything starts.
  qa::Script script;
  app::BrowserScriptArgs scriptArgs;
  std::string scriptUrl = web::QueryParameter("script").value_or("");
  if (!scriptUrl.empty()) {
    auto fetch = [](const std::string& path) {
      return app::FetchServedToLocal(path, kServedFolder);
    };
    if (!app::PrepareBrowserScript(scriptUrl, kServedFolder, fetch, script, scriptArgs, error)) {
      engine::Console::LogError(error);
      app::ReportBrowserScript(scriptUrl, false, error);
      return Fail(error);
    }
  }

  app::AppSettings settings;
  const std::string settingsPath =
      scriptArgs.settings.empty() ? root + "/data/settings.json" : scriptArgs.settings;
  if (!app::LoadAppSettings(settingsPath, settings, error)) return Fail("settings: " + error);
  if (auto seed = web::QueryParameter("seed"))
    settings.services.seed = std::strtoull(seed->c_str(), nullptr, 10);
  if (scriptArgs.seed) settings.services.seed = *scriptArgs.seed;
  // The payload is served with the page; a relative URL resolves against it.
  if (auto config = web::QueryParameter("config"))
    settings.services.remoteConfig.url = *config;
  else if (settings.services.remoteConfig.url.empty())
    settings.services.remoteConfig.url = "remote_config.json";

  app::SessionOptions so;
  so.root = root;
  so.dataDir = dataDir;
  so.windowed = true;
  so.offline = web::QueryParameter("offline") == "1" || scriptArgs.offline;
  so.scene =
      scriptArgs.scene.empty() ? web::QueryParameter("scene").value_or("") : scriptArgs.scene;
  so.autoplay = web::QueryParameter("autoplay") == "1";
  // Without the sound device (audio=1 opens it) nothing plays the samples: not synthesised.
  so.soundSamples = web::QueryParameter("audio") == "1";

  // A scene file (rather than a name in data/scenes) comes from the served folder.
  if (so.scene.size() > 5 && so.scene.compare(so.scene.size() - 5, 5, ".json") == 0) {
    if (!app::CheckServedPath(so.scene, ".json", error)) return Fail("scene " + error);
    if (!app::FetchServedToLocal(so.scene, kServedFolder))
      return Fail("scene " + so.scene + ": cannot be fetched");
  }

  const size_t consoleStart = engine::Console::TotalLines();
  app::Session session;
  if (!session.Start(so, settings, error)) return Fail(error);
  engine::Engine& e = session.GetEngine();
  gEngine = &e;
  e.App().SetUrlOpener([](const std::string& url) {
    nh_open_url(url.c_str());
    return true;
  });
  if (persistent) e.GetPrefs().SetAfterSave(web::PersistFolder);
  web::ReportState("phase", "running");

  app::WindowedOptions w;
  w.browser = true;
  w.touch = web::QueryParameter("touch") != "0";
  // Sound through SDL2's Web Audio device only when asked for (audio=1): its callback runs
  // into the module while the frame loop waits, which this toolchain's Asyncify does not take.
  w.audio = so.soundSamples;
  if (auto delta = web::QueryParameter("framedelta")) {
    double d = std::strtod(delta->c_str(), nullptr);
    if (d >= 0.02 && d <= 0.5)
      w.maxFrameDelta = d;
    else
      engine::Console::LogWarning("web: framedelta=" + *delta + " ignored (0.02 to 0.5 s)");
  }
  w.width = web::PageWidth();
  w.height = web::PageHeight();
  w.scriptFile = scriptUrl;
  w.consoleFrom = consoleStart;
  w.autoplay = so.autoplay;
  w.onWindow = [](render::WindowedFrontEnd* window) { gWindow = window; };
  if (scriptUrl.empty()) {
    w.waitForNextFrame = web::WaitForNextFrame;
  } else {
    // A script's frames run ahead of the animation frames (each advances the game by the
    // script's frame time). The page gets a short turn every few frames, so that what it does
    // for the game (a fetch) keeps pace with game time, and an animation frame every few
    // milliseconds of wall time; only the frame it then shows is drawn.
    using Clock = std::chrono::steady_clock;
    auto last = std::make_shared<Clock::time_point>(Clock::now());
    w.drawFrame = [last] { return Clock::now() - *last >= kScriptTurn; };
    w.waitForNextFrame = [last, frames = 0]() mutable {
      // The game's clock does not run ahead of a fetch in flight (the configuration payload):
      // the page answers it first, so that a script sees it arrive at the game time a quick
      // network gives, however slowly the machine runs (the fetch's own timeout bounds this).
      while (services::remoteconfig::BrowserFetchesInFlight() > 0) app::YieldToPage();
      if (Clock::now() - *last >= kScriptTurn) {
        web::WaitForNextFrame();
        *last = Clock::now();
        frames = 0;
      } else if (++frames % kScriptFramesPerYield == 0) {
        app::YieldToPage();
      }
    };
  }
  int code = app::RunWindowedLoop(e, w, script, [&session] { session.BeforeFrame(); });
  const std::string scriptError = scriptUrl.empty() ? "" : ScriptErrorLine(consoleStart);
  gEngine = nullptr;
  session.Shutdown();
  if (!scriptUrl.empty()) {
    // The result only once the saved data is in IndexedDB: a second launch follows at once.
    if (persistent) app::WaitForSavedData();
    app::ReportBrowserScript(scriptUrl, code == 0, scriptError);
  }
  web::ReportState("phase", "ended");
  std::fflush(stdout);
  return code;
}
