#include "app/Windowed.h"

#include "app/Script.h"
#include "platform/engine/Engine.h"

namespace app {

bool WindowedAvailable() { return false; }

int RunWindowedLoop(engine::Engine&, const WindowedOptions&, const Script&,
                    const std::function<void(double)>&, Autoplay*) {
  return 2;
}

void InstallSounds(engine::Engine&) {}

}  // namespace app
