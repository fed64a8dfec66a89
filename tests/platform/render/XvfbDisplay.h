// A private X server for windowed tests: starts Xvfb on a free display number (checking the
// X lock files), waits for its socket, and stops exactly the server it started. Tests skip
// when Xvfb is not installed.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace testsupport {

// Owns at most one server process: Start stores its pid and name only once the socket exists, and
// Stop or the destructor ends it. Copying is deleted because two objects holding one pid would
// both signal it. Call Stop before a second Start, which overwrites the pid.
class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay() { Stop(); }

  static std::string FindXvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon give one last empty entry: for "/usr/bin:" start becomes 9,
    // equal to the size, and the empty name is searched as the current directory.
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      std::string dir =
          dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / "Xvfb";
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return {};
  }

  // Starts a server with one screen of width x height x 24; false with `why` when it cannot.
  bool Start(int width, int height, std::string* why) {
    std::string xvfb = FindXvfb();
    if (xvfb.empty()) {
      if (why) *why = "Xvfb is not installed";
      return false;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Spreads test processes running at once over different numbers: pid 1234 gives 434, so 434 to
    // 473 are tried.
    int first = 200 + static_cast<int>(getpid() % 500);
    for (int n = first; n < first + 40; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(lock) || std::filesystem::exists(socket)) continue;
      pid_t pid = fork();
      if (pid < 0) break;
      if (pid == 0) {
        std::string display = ":" + std::to_string(n);
        FILE* null = std::fopen("/dev/null", "w");
        if (null) {
          dup2(fileno(null), 1);
          dup2(fileno(null), 2);
        }
        execl(xvfb.c_str(), "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
              "tcp", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      bool up = false, died = false;
      while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(socket)) {
          up = true;
          break;
        }
        int status = 0;
        // Notices a server that quit early without blocking, and reaps it; its pid must then not
        // be signalled or waited for again, hence died.
        if (waitpid(pid, &status, WNOHANG) == pid) {
          died = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (up) {
        pid_ = pid;
        name_ = ":" + std::to_string(n);
        return true;
      }
      // The deadline passed with the server still running, so it is ended and reaped before the
      // next number is tried.
      if (!died) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (why) *why = "Xvfb did not start";
    return false;
  }

  void Stop() {
    // Makes repeated calls harmless, and keeps -1 from kill, which would signal every process the
    // user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Empty until a Start succeeds; Stop leaves the last name in place.
  const std::string& Name() const { return name_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace testsupport
