/*
 * Keeps the console's state in one static object and sends a written line to standard output, the
 * log file and the in-memory capture in turn. The capture drops its oldest lines in bulk, and
 * first plus the number of captured lines stays equal to total, so positions in the whole history
 * keep their meaning. The diagnostic log is separate and has its own mutex; the console fields are
 * used without a lock.
 */
#include "platform/engine/Log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace engine {
namespace {

struct ConsoleState {
  bool toStdout = true;
  bool timestamps = false;
  FILE* file = nullptr;
  std::function<double()> clock;
  std::vector<LogLine> lines;
  size_t total = 0;
  size_t first = 0;
  size_t limit = 200000;
  std::mutex diagMutex;
  std::vector<std::string> diag;
  bool diagEcho = false;
};

// Built on first use, so a line logged while other static objects are being constructed still
// finds it ready.
ConsoleState& State() {
  static ConsoleState state;
  return state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Log:
      return "log";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "log";
}

std::string Console::Format(const LogLine& line, bool timestamps) {
  std::string out;
  out.reserve(line.text.size() + 24);
  if (timestamps) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ", line.realTime);
    out += buf;
  }
  out += '[';
  out += LogLevelName(line.level);
  out += "] ";
  out += line.text;
  return out;
}

void Console::Write(LogLevel level, std::string_view text) {
  ConsoleState& s = State();
  LogLine line{level, std::string(text), s.clock ? s.clock() : 0.0};
  if (s.toStdout || s.file) {
    std::string formatted = Format(line, s.timestamps);
    if (s.toStdout) {
      std::fwrite(formatted.data(), 1, formatted.size(), stdout);
      std::fputc('\n', stdout);
    }
    if (s.file) {
      std::fwrite(formatted.data(), 1, formatted.size(), s.file);
      std::fputc('\n', s.file);
      // Flushed per line so that the file holds the last message even if the process then crashes.
      std::fflush(s.file);
    }
  }
  if (s.lines.size() >= s.limit) {
    // Dropping half at once keeps the costly erase rare: at a limit of 200000 it removes 100001
    // lines, and 99999 stay before the new one is added.
    size_t drop = s.limit / 2 + 1;
    s.lines.erase(s.lines.begin(), s.lines.begin() + static_cast<std::ptrdiff_t>(drop));
    s.first += drop;
  }
  s.lines.push_back(std::move(line));
  ++s.total;
}

void Console::SetStdout(bool on) { State().toStdout = on; }
void Console::SetTimestamps(bool on) { State().timestamps = on; }
bool Console::OpenFile(const std::string& path) {
  // The old file is closed first, so a failed open leaves no log file at all.
  CloseFile();
  State().file = std::fopen(path.c_str(), "a");
  return State().file != nullptr;
}
void Console::CloseFile() {
  if (State().file) std::fclose(State().file);
  State().file = nullptr;
}
void Console::SetClock(std::function<double()> realTime) { State().clock = std::move(realTime); }
const std::vector<LogLine>& Console::Lines() { return State().lines; }
size_t Console::TotalLines() { return State().total; }
size_t Console::FirstIndex() { return State().first; }
void Console::ClearCapture() {
  State().first += State().lines.size();
  State().lines.clear();
}
// Write relies on the floor of 16: with a limit of 0 it would erase a line from an empty capture.
void Console::SetCaptureLimit(size_t maxLines) { State().limit = maxLines < 16 ? 16 : maxLines; }

void Console::Diagnostic(std::string_view service, std::string_view text) {
  ConsoleState& s = State();
  std::string line = "[";
  line += service;
  line += "] ";
  line += text;
  std::lock_guard lock(s.diagMutex);
  if (s.diagEcho) std::fprintf(stderr, "[diag] %s\n", line.c_str());
  if (s.diag.size() > 100000) s.diag.erase(s.diag.begin(), s.diag.begin() + 50000);
  s.diag.push_back(std::move(line));
}
std::vector<std::string> Console::DiagnosticLines() {
  // Copied under the lock, since a worker may append or trim while the caller reads.
  std::lock_guard lock(State().diagMutex);
  return State().diag;
}
void Console::SetDiagnosticEcho(bool on) {
  std::lock_guard lock(State().diagMutex);
  State().diagEcho = on;
}

}  // namespace engine
