// The operator's settings file: any text either parses or is refused with an error naming the
// file; a refusal leaves the caller's settings unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/AppSettings.h"
#include "fuzz/DeepJsonMutator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  app::AppSettings s;
  s.startScene = "Keep";
  std::string error;
  if (!app::ParseAppSettings(std::string(reinterpret_cast<const char*>(data), size),
                             "settings.json", s, error)) {
    if (s.startScene != "Keep" || error.rfind("settings.json", 0) != 0) std::abort();
  }
  return 0;
}
