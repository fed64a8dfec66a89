// One running game: the engine with physics, the service simulations, the operator settings
// and the start scene, built the same way for the program, the soak run and tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppSettings.h"
#include "platform/engine/DataFolder.h"

namespace engine {
class Engine;
class ConsoleClockScope;
}  // namespace engine

namespace app {

class ServiceHub;
class Autoplay;

struct SessionOptions {
  std::string root;     // the project's resources (data/scenes, data/remote_config.json)
  std::string dataDir;  // the player's data folder (missing folders created 0700; one
                        // running game per folder)
  std::string scene;    // start scene; empty = the settings' startScene
  bool offline = false;
  bool autoplay = false;
  bool windowed = false;     // URLs open in the system's browser; frames do not wait for
                             // work in flight on other threads
  bool soundSamples = true;  // windowed: synthesise the sound samples (false: no device plays
                             // them, names and lengths only)
};

class Session {
 public:
  Session();
  ~Session();
  // Builds everything and loads the start scene; false with an error (nothing saved), also
  // when another running game holds the data folder.
  bool Start(const SessionOptions& options, const AppSettings& settings, std::string& error);
  void Frame(double realDelta);  // one frame: BeforeFrame, then the engine's frame
  void BeforeFrame();            // services and autoplay, before each engine frame
  // Quit hooks, prefs saved, everything torn down in order (components before services).
  void Shutdown();

  engine::Engine& GetEngine() { return *engine_; }
  ServiceHub& Hub() { return *hub_; }
  Autoplay* GetAutoplay() { return autoplay_.get(); }

 private:
  // Frees everything Start built, in order: components, the console clock, services, engine.
  void Release();

  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<engine::ConsoleClockScope> clock_;  // reads engine_, so it goes first
  std::unique_ptr<ServiceHub> hub_;
  std::unique_ptr<Autoplay> autoplay_;
  engine::DataFolderLock lock_;  // held from Start to Shutdown
  bool started_ = false;
  bool windowed_ = false;
};

void RegisterAllComponents();
// The folder holding data/ (scenes, settings, remote configuration): NEEDLEHUNT_ROOT when set,
// otherwise found from the program's own location (ResourceRootFor).
std::string DefaultResourceRoot();
// PREFIX/share/needlehunt for an installed PREFIX/bin/program; otherwise the nearest folder at or
// above the program's that holds data/scenes and data/settings.json; "." when none does.
std::string ResourceRootFor(const std::filesystem::path& executable);

}  // namespace app
