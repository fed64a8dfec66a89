// Scene files: any input is either loaded or refused with an error; nothing crashes, and a
// refused scene leaves no object behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/DeepJsonMutator.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    engine::Console::SetStdout(false);
    engine::Console::SetCaptureLimit(64);
    engine::RegisterEngineComponents();
    return true;
  }();
  (void)init;
  engine::Engine e;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  bool ok = e.Scenes().LoadTextNow(text, "fuzz.json", &error);
  if (!ok && !e.Objects().empty()) std::abort();
  for (int i = 0; i < 3; ++i) e.Frame(1.0 / 60);
  return 0;
}
