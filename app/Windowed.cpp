#include "app/Windowed.h"

#include <cstdio>
#include <cstdlib>

#include "app/Script.h"
#include "platform/audio/SoundSynth.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Commands.h"
#include "platform/engine/Log.h"
#include "platform/engine/Engine.h"
#include "platform/services/AdStage.h"

#ifdef NH_HAVE_RENDER
#include "platform/render/WindowedFrontEnd.h"
#endif

namespace app {

namespace {
#ifdef NH_HAVE_RENDER
render::WindowedFrontEnd* gFront = nullptr;  // the open window, for the screenshot command
#endif
}  // namespace

void RegisterAppScriptCommands() {
  engine::CommandTable::Instance().Add(
      "screenshot",
      {"screenshot FILE", [](engine::Engine&, const std::vector<std::string>& args, std::string& error) {
         if (args.size() != 1 || args[0].empty()) {
           error = "usage: screenshot FILE";
           return false;
         }
#ifdef NH_HAVE_RENDER
         if (gFront) {
           gFront->SaveScreenshot(args[0]);  // written at the end of the next frame
           return true;
         }
#endif
         engine::Console::Diagnostic("app", "screenshot " + args[0] + " skipped: no window");
         return true;
       }});
}

bool WindowedAvailable() {
#ifdef NH_HAVE_RENDER
  return render::DisplayAvailable();
#else
  return false;
#endif
}

void InstallSounds(engine::Engine& engine) { audio::AddGameClips(engine.Audio()); }

int RunWindowedLoop(engine::Engine& engine, const WindowedOptions& options, const Script& script,
                    const std::function<void()>& beforeFrame) {
#ifdef NH_HAVE_RENDER
  render::WindowOptions w;
  w.touch = options.touch;
  w.maxSeconds = options.maxSeconds;
  w.adStage = engine.Services().Get<services::AdStage>();
  for (const std::string& s : options.screenshots) {
    size_t colon = s.find(':');
    char* end = nullptr;
    double at = colon == std::string::npos ? -1 : std::strtod(s.substr(0, colon).c_str(), &end);
    if (colon == std::string::npos || !end || *end != '\0' || at < 0 || colon + 1 >= s.size()) {
      std::fprintf(stderr, "needlehunt: --screenshot-at takes SECONDS:FILE, not \"%s\"\n", s.c_str());
      return 2;
    }
    w.screenshots.push_back({at, s.substr(colon + 1)});
  }
  render::WindowedFrontEnd front(engine, w);
  std::string error;
  if (!front.Open(&error)) {
    std::fprintf(stderr, "needlehunt: no window: %s\n", error.c_str());
    return 1;
  }
  // The session's own per-frame work (services, autoplay) runs before each engine frame;
  // the front end steps the engine itself on the wall clock.
  auto before = [&beforeFrame](double) { beforeFrame(); };
  int code = 0;
  gFront = &front;
  if (!options.scriptFile.empty()) {
    ScriptRunner runner(engine, script, [&](double) { front.Step(before); });
    code = runner.Run();
  } else {
    // A completed level stays on screen (with its panel) until the player closes the window.
    while (front.Step(before)) {
    }
  }
  gFront = nullptr;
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
