#include "qa/Args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/engine/Engine.h"
#include "platform/services/AdStage.h"
#include "platform/services/ServiceCommon.h"

namespace qa::args {

bool Number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v);
}

bool Count(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0' && errno != ERANGE && v >= 0;
}

bool Int32(const std::string& s, int& v, std::string& error) {
  char* end = nullptr;
  errno = 0;
  // strtoll would skip leading blanks (a quoted word may hold them): the word must start the
  // number.
  const bool starts = !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-');
  long long n = starts ? std::strtoll(s.c_str(), &end, 10) : 0;
  if (!starts || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
    error = "\"" + s + "\" is not a 32-bit whole number";
    return false;
  }
  v = static_cast<int>(n);
  return true;
}

bool Seconds(const std::string& s, double& v) { return Number(s, v) && v >= 0 && v <= kMaxSeconds; }

bool NonNegative(const std::string& word, double& out, std::string& error) {
  try {
    size_t used = 0;
    out = std::stod(word, &used);
    if (used == word.size() && out >= 0) return true;
  } catch (...) {
  }
  error = "\"" + word + "\" is not a number of 0 or more";
  return false;
}

std::string Rest(const std::vector<std::string>& a, size_t from, const std::string& fallback) {
  if (a.size() <= from) return fallback;
  std::string text = a[from];
  for (size_t i = from + 1; i < a.size(); ++i) text += " " + a[i];
  return text;
}

services::AdStage* FullScreenOf(engine::Engine& e, const std::string& network,
                                const std::string& label, std::string& error) {
  auto* stage = e.Services().Get<services::AdStage>();
  if (!stage) {
    error = "no ad stage is running";
    return nullptr;
  }
  if (!stage->FullScreen() || stage->FullScreen()->network != network) {
    error = "no " + label + " full-screen ad is on screen";
    return nullptr;
  }
  return stage;
}

bool Succeeded(const services::Status& status, std::string& error) {
  if (status) return true;
  error = status.error;
  return false;
}

}  // namespace qa::args
