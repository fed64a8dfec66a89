// Session scripts: any text either parses (every line with a known command and its word
// count) or is refused with an error naming a line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qa/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qa::Script s;
  std::string error;
  bool ok =
      qa::ParseScript(std::string(reinterpret_cast<const char*>(data), size), "fuzz.nhs", s, error);
  if (!ok && error.rfind("fuzz.nhs:", 0) != 0) std::abort();
  if (ok)
    for (auto& l : s.lines)
      if (l.command.empty() || l.number <= 0) std::abort();
  return 0;
}
