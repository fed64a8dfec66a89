#include "app/Session.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/Autoplay.h"
#include "app/ServiceHub.h"
#include "app/Windowed.h"
#include "game/GameStatics.h"
#include "game/Registration.h"
#include "platform/engine/Application.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/DataFolder.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/physics/PhysicsRegistration.h"
#include "platform/render/FirstPersonController.h"
#include "qa/Commands.h"

namespace app {

namespace {
bool HoldsResources(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir / "data" / "scenes", ec) &&
         std::filesystem::is_regular_file(dir / "data" / "settings.json", ec);
}
}  // namespace

std::string ResourceRootFor(const std::filesystem::path& executable) {
  std::filesystem::path dir = executable.parent_path();
  // Installed: PREFIX/bin/needlehunt with PREFIX/share/needlehunt/data.
  if (HoldsResources(dir.parent_path() / "share" / "needlehunt"))
    return (dir.parent_path() / "share" / "needlehunt").string();
  // A build tree (or a copy of the project): the nearest folder above holding data/.
  for (std::filesystem::path d = dir; !d.empty(); d = d.parent_path()) {
    if (HoldsResources(d)) return d.string();
    if (d == d.parent_path()) break;
  }
  return ".";
}

std::string DefaultResourceRoot() {
  if (const char* env = std::getenv("NEEDLEHUNT_ROOT"); env && *env) return env;
#ifdef NH_RESOURCE_DIR
  return NH_RESOURCE_DIR;  // the browser build's packaged files sit at a fixed place
#endif
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : ResourceRootFor(self);
}

void RegisterAllComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterGameComponents();
  qa::RegisterAllCommands();
  RegisterAppScriptCommands();
}

Session::Session() = default;
Session::~Session() { Shutdown(); }

bool Session::Start(const SessionOptions& o, const AppSettings& settings, std::string& error) {
  RegisterAllComponents();
  if (!engine::PrepareDataFolder(o.dataDir, error)) return false;
  // One running game per data folder, before anything in it is read or written.
  if (!lock_.Acquire(o.dataDir, error)) return false;
  services::ServiceSettings services = settings.services;
  if (services.remoteConfig.url.empty())
    services.remoteConfig.url =
        "file://" +
        std::filesystem::absolute(o.root + "/data/remote_config.json").lexically_normal().string();
  // The minimum fetch interval follows the ads mode unless the settings give one.
  if (services.remoteConfig.minimumFetchIntervalSeconds < 0)
    services.remoteConfig.minimumFetchIntervalSeconds =
        settings.game.GetString("ads.mode").value_or("test") == "live"
            ? services::kLiveMinimumFetchIntervalSeconds
            : 0;

  engine_ = std::make_unique<engine::Engine>();
  engine::Engine& e = *engine_;
  engine::Engine* ep = engine_.get();
  GameStatics::UseEngine(e);
  clock_ = std::make_unique<engine::ConsoleClockScope>([ep] { return ep->RealTime(); });
  e.GetSettings() = settings.game;
  e.DataDirectory() = o.dataDir;
  if (!settings.versionOverride.empty()) e.App().SetVersion(settings.versionOverride);
  e.Scenes().SetSceneFolder(o.root + "/data/scenes");
  e.GetNetwork().Refresh();
  if (o.offline) e.GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
  e.GetPrefs().SetPath(o.dataDir + "/prefs.json");
  e.GetPrefs().Load();
  if (o.windowed) e.App().SetUrlOpener(engine::OpenUrlWithSystemBrowser);
  physics::InstallPhysics(e);
  hub_ = std::make_unique<ServiceHub>(e, services, o.dataDir);
  // Headless, the real clock is simulated: the analytics dependency check's delay is counted
  // on it, like every other simulated latency, so no frame waits on the wall clock for it.
  if (!o.windowed) hub_->firebase->CountDelayOn(&e.Queue());
  // Only the windowed front end's backend plays samples; headless runs keep the model only.
  InstallSounds(e, o.windowed && o.soundSamples);
  std::string scene = o.scene.empty() ? settings.startScene : o.scene;
  if (!e.Scenes().LoadNow(scene, &error)) {
    Release();
    return false;
  }
  if (o.autoplay) autoplay_ = std::make_unique<Autoplay>(e);
  windowed_ = o.windowed;
  started_ = true;
  return true;
}

void Session::Frame(double realDelta) {
  // Headless frames run far ahead of the wall clock: let workers (a remote fetch, the
  // analytics dependency check) finish first, so every run of a session is the same.
  if (!windowed_) engine_->Queue().WaitIdle(30.0);
  BeforeFrame();
  engine_->Frame(realDelta);
}

void Session::BeforeFrame() {
  hub_->BeforeFrame();
  if (autoplay_) autoplay_->BeforeFrame();
}

void Session::Shutdown() {
  if (!engine_) return;
  if (started_) {
    engine_->BroadcastAppQuit();
    engine_->GetPrefs().Save();
  }
  Release();
  started_ = false;
}

void Session::Release() {
  engine_->DestroyAllNow();
  clock_.reset();
  autoplay_.reset();
  hub_.reset();
  engine_.reset();
  GameStatics::ResetAll();
  lock_.Release();  // the data folder is free once nothing of this game writes to it
}

}  // namespace app
