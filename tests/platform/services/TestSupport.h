// Helpers for the service simulation tests: a scripted-mode settings object, a frame clock that
// drains the main-thread queue, diagnostic-line search and a temporary directory.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/services/ServiceSettings.h"

namespace testsupport {

inline services::ServiceSettings Scripted() {
  services::ServiceSettings s;
  s.scripted = true;
  return s;
}

struct Frames {
  engine::MainThreadQueue queue;
  double now = 0;
  void Step(double seconds = 0) {
    now += seconds;
    queue.Drain(now);
  }
};

inline size_t CountDiag(const std::string& part) {
  auto lines = engine::Console::DiagnosticLines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

// The lines of a text file (the analytics file), in order.
inline std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/nh_services_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
};

}  // namespace testsupport
