// needlehunt_stub: the game libraries alone, with no platform service registered (every SDK the
// game asks the engine's service locator for is absent, as on a device without them), no
// simulated service and no QA harness. Runs a scene headless for a few seconds and reports how
// far it got; used by CI to show the game builds and runs without its desktop simulations.
//   needlehunt_stub [--root DIR] [--scene NAME] [--seconds S]
// DIR holds data/scenes (default: the current folder). Exit 0 when the scene loaded and its
// frames ran; 1 on a load failure; 2 on bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/GameStatics.h"
#include "game/Registration.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/physics/PhysicsRegistration.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::string root = ".";
  std::string scene = "Startup";
  double seconds = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 < argc && a == "--root") {
      root = argv[++i];
    } else if (i + 1 < argc && a == "--scene") {
      scene = argv[++i];
    } else if (i + 1 < argc && a == "--seconds") {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (!end || *end || !(seconds > 0 && seconds <= 3600)) {
        std::fprintf(stderr, "needlehunt_stub: --seconds takes 0..3600\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: needlehunt_stub [--root DIR] [--scene NAME] [--seconds S]\n");
      return 2;
    }
  }
  fs::path data = fs::temp_directory_path() / ("nh-stub-" + std::to_string(getpid()));
  fs::create_directories(data);

  RegisterGameComponents();
  int code = 0;
  {
    engine::Engine e;
    GameStatics::UseEngine(e);
    e.DataDirectory() = data.string();
    e.Scenes().SetSceneFolder(root + "/data/scenes");
    e.GetNetwork().Refresh();
    e.GetPrefs().SetPath((data / "prefs.json").string());
    physics::InstallPhysics(e);
    std::string error;
    if (!e.Scenes().LoadNow(scene, &error)) {
      std::fprintf(stderr, "needlehunt_stub: %s\n", error.c_str());
      code = 1;
    } else {
      const long frames = static_cast<long>(seconds * 60);
      for (long i = 0; i < frames; ++i) e.Frame(1.0 / 60);
      std::printf(
          "needlehunt_stub: %s ran %ld frames (%.1f s) with no platform services; "
          "active scene %s\n",
          scene.c_str(), frames, seconds, e.Scenes().ActiveSceneName().c_str());
      e.BroadcastAppQuit();
    }
    e.DestroyAllNow();
    GameStatics::ResetAll();
  }
  std::error_code ec;
  fs::remove_all(data, ec);
  return code;
}
