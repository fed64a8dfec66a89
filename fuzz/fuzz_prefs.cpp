// The prefs file: any content either parses or is refused with the store left unchanged;
// whatever parses saves to text that parses to the same store.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/DeepJsonMutator.h"
#include "platform/engine/Prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::Prefs p;
  p.SetInt("Before", 1);
  std::string error;
  if (!p.Parse(std::string(reinterpret_cast<const char*>(data), size), error)) {
    if (p.GetInt("Before", 0) != 1 || error.empty()) std::abort();
    return 0;
  }
  std::string once = p.Serialize();
  engine::Prefs q;
  if (!q.Parse(once, error) || q.Serialize() != once) std::abort();
  return 0;
}
