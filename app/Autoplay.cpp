#include "app/Autoplay.h"

#include "gameplay/AutoPlayer.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "shell/MenuAutoPlayer.h"

namespace app {

Autoplay::Autoplay(engine::Engine& engine) : engine_(engine) {
  scanned_ = engine::Console::TotalLines();
}

void Autoplay::BeforeFrame() {
  const auto& lines = engine::Console::Lines();
  size_t first = engine::Console::FirstIndex();
  for (size_t i = scanned_ > first ? scanned_ - first : 0; i < lines.size(); ++i)
    if (lines[i].text == "Needle found! Level Complete.") done_ = true;
  scanned_ = engine::Console::TotalLines();
  if (engine_.Scenes().ScenesLoaded() != sceneLoads_) {
    sceneLoads_ = engine_.Scenes().ScenesLoaded();
    // Each scene's own autoplayer: the menu's goes with the menu scene; the level's lives
    // across scene loads and waits for a level.
    MenuAutoPlayer::AttachTo(engine_);
    AutoPlayer::Attach(engine_);
  }
}

}  // namespace app
