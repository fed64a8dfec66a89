// The browser program: the same session as the desktop program (settings, services, start
// scene, session scripts) in the page's canvas through the shared windowed front end, paced by
// the browser's animation frames. Its options come from the page's URL parameters:
//   script=FILE   run a session script fetched from beside the page (its "# args:" line's
//                 --scene and --offline apply); the result goes to window.nhState.script
//   scene=NAME    start scene; offline=1 start with the network unreachable
//   config=URL    remote configuration payload (default: remote_config.json beside the page)
//   seed=N        seed of the service simulations; autoplay=1 the built-in player plays
//   touch=0       mouse-first controls instead of the on-screen joystick and look pad
//   audio=1       sound through SDL2's Web Audio device (off by default, see below)
//   fresh=1       forget the saved data first (tests)
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Autoplay.h"
#include "app/Session.h"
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
#include "platform/web/WebPage.h"
#include "qa/Script.h"

namespace {

constexpr const char* kPersistentFolder = "/persist";

engine::Engine* gEngine = nullptr;
render::WindowedFrontEnd* gWindow = nullptr;

// clang-format off
EM_JS(void, nh_open_url, (const char* url), { window.open(UTF8ToString(url), "_blank", "noopener"); });
// clang-format on

// "# args: --scene X --offline" of a script: the options a browser run can take.
void ApplyScriptArgs(const qa::Script& script, const std::string& text, std::string& scene,
                     bool& offline) {
  (void)script;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("# args:", 0) != 0) continue;
    std::istringstream words(line.substr(7));
    std::string w;
    while (words >> w) {
      if (w == "--offline")
        offline = true;
      else if (w == "--scene")
        words >> scene;
    }
    return;
  }
}

std::string ReadAll(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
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

// Figures for the page's tests and benchmarks: "FRAMES REAL_SECONDS GAME_SECONDS PAUSED CPU_MS"
// (the last: main-thread milliseconds of the latest frame).
extern "C" EMSCRIPTEN_KEEPALIVE const char* nh_stats() {
  static std::string out;
  out.clear();
  if (!gEngine || !gWindow) return out.c_str();
  const render::FrontEndStats& st = gWindow->Stats();
  out = std::to_string(st.frames) + " " + std::to_string(gEngine->RealTime()) + " " +
        std::to_string(gEngine->GameTime()) + " " + (gEngine->App().IsPaused() ? "1" : "0") + " " +
        std::to_string(st.lastFrameCpuMs);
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
  if (web::QueryParameter("fresh") == "1") {
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  app::AppSettings settings;
  if (!app::LoadAppSettings(root + "/data/settings.json", settings, error))
    return Fail("settings: " + error);
  if (auto seed = web::QueryParameter("seed"))
    settings.services.seed = std::strtoull(seed->c_str(), nullptr, 10);
  // The payload is served with the page; a relative URL resolves against it.
  if (auto config = web::QueryParameter("config"))
    settings.services.remoteConfig.url = *config;
  else if (settings.services.remoteConfig.url.empty())
    settings.services.remoteConfig.url = "remote_config.json";

  app::RegisterAllComponents();
  qa::Script script;
  app::SessionOptions so;
  so.root = root;
  so.dataDir = dataDir;
  so.windowed = true;
  so.offline = web::QueryParameter("offline") == "1";
  so.scene = web::QueryParameter("scene").value_or("");
  so.autoplay = web::QueryParameter("autoplay") == "1";
  std::string scriptUrl = web::QueryParameter("script").value_or("");
  if (!scriptUrl.empty()) {
    const std::string local = "/tmp/" + std::filesystem::path(scriptUrl).filename().string();
    if (!web::FetchToFile(scriptUrl, local))
      return Fail("script " + scriptUrl + ": cannot be fetched");
    if (!qa::LoadScript(local, script, error)) return Fail("script " + error);
    ApplyScriptArgs(script, ReadAll(local), so.scene, so.offline);
  }

  // A scene file (rather than a name in data/scenes) is fetched from beside the page.
  if (so.scene.size() > 5 && so.scene.compare(so.scene.size() - 5, 5, ".json") == 0) {
    const std::string local = "/tmp/" + std::filesystem::path(so.scene).filename().string();
    if (!web::FetchToFile(so.scene, local))
      return Fail("scene " + so.scene + ": cannot be fetched");
    so.scene = local;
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
  w.audio = web::QueryParameter("audio") == "1";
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
    // script's frame time); the page is given back its turn every few milliseconds.
    w.waitForNextFrame = [last = std::chrono::steady_clock::now()]() mutable {
      auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::milliseconds(40)) return;
      web::WaitForNextFrame();
      last = std::chrono::steady_clock::now();
    };
  }
  int code = app::RunWindowedLoop(e, w, script, [&session] { session.BeforeFrame(); });
  if (!scriptUrl.empty()) {
    std::printf("script %s: %s\n", scriptUrl.c_str(), code == 0 ? "passed" : "failed");
    web::ReportState("script", code == 0 ? "passed" : "failed");
  }
  gEngine = nullptr;
  session.Shutdown();
  web::ReportState("phase", "ended");
  std::fflush(stdout);
  return code;
}
