/*
 * Turns script words into typed values and finds the objects, files and services that commands act
 * on. On a refusal, the readers given an error string put the reason there, ready for the command
 * to return as its own. Seconds and Vector build on Number, so they share its idea of a valid
 * number. No state is kept between calls, and only FileInFolder touches the disk.
 */
#include "qa/Args.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/engine/Engine.h"
#include "platform/services/AdStage.h"
#include "platform/services/ServiceCommon.h"

namespace qa::args {

// The parse must end at the terminator, so "5s" is refused; isfinite refuses "inf", "nan" and
// "1e999", which overflows to infinity. The output may be written even on a refusal.
bool Number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v);
}

bool Count(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
  // number.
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
  // The test of starts must come first: end is still null when strtoll was not called. A lone "-"
  // converts nothing and stops at the dash; 2147483648 fits a long long but fails the range test.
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
    // stod stops at the first character it cannot use: "12abc" gives used 2 against a size of 5.
    // It throws when no number is found or the value is out of range.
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

bool OnOff(const std::string& word, bool& on, std::string& error) {
  if (word == "on" || word == "off") {
    on = word == "on";
    return true;
  }
  error = "expected on or off, not \"" + word + "\"";
  return false;
}

bool Vector(const std::vector<std::string>& w, size_t from, float& x, float& y, float& z,
            std::string& error) {
  float* out[3] = {&x, &y, &z};
  // Each coordinate is written as soon as it parses, so x may already have changed when y or z is
  // refused.
  for (size_t i = 0; i < 3; ++i) {
    double v = 0;
    if (from + i >= w.size() || !Number(w[from + i], v)) {
      error = "\"" + (from + i < w.size() ? w[from + i] : std::string()) + "\" is not a number";
      return false;
    }
    *out[i] = static_cast<float>(v);
  }
  return true;
}

engine::SceneObject* ActiveObject(engine::Engine& e, const std::string& name, std::string& error) {
  engine::SceneObject* o = e.FindActiveObject(name);
  if (!o) error = "no active object named \"" + name + "\"";
  return o;
}

bool FileInFolder(const std::string& folder, const std::string& relative, std::string& resolved,
                  std::string& error) {
  namespace fs = std::filesystem;
  fs::path rel(relative);
  if (relative.empty()) return error = "an empty path names no file", false;
  if (rel.is_absolute() || relative[0] == '/')
    return error = "\"" + relative + "\": an absolute path is refused; name the file relative to " +
                   "the script's folder",
           false;
  for (const fs::path& part : rel)
    if (part == "..")
      return error = "\"" + relative + "\": a \"..\" part is refused; the file must be in the " +
                     "script's folder",
             false;
  std::error_code ec;
  fs::path base = fs::canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return error = "the script's folder \"" + folder + "\" cannot be read", false;
  // canonical resolves symbolic links and fails on a missing file, so the containment test below
  // compares real locations.
  fs::path target = fs::canonical(base / rel, ec);
  if (ec) return error = "\"" + relative + "\": no such file in the script's folder", false;
  // Compared part by part, so "/a/bc" is not taken to be inside "/a/b".
  auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  // The target is inside only when every part of base matched: base /s/qa and target /s/x/f part
  // ways at "qa", before base ends.
  if (b != base.end())
    return error = "\"" + relative + "\" leads outside the script's folder (a symbolic link)",
           false;
  if (!fs::is_regular_file(target, ec))
    return error = "\"" + relative + "\" is not a regular file", false;
  resolved = target.string();
  return true;
}

bool Succeeded(const services::Status& status, std::string& error) {
  if (status) return true;
  error = status.error;
  return false;
}

}  // namespace qa::args
