// Console log: the game's one output channel for messages, at three levels.
// Texts pass through exactly as given (trailing spaces included). Sinks: standard output,
// an optional log file, and an in-memory capture that tests and session scripts read.
// Frame thread only, except Diagnostic(), which service worker threads may call.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Log = 0, Warning = 1, Error = 2 };

const char* LogLevelName(LogLevel level);  // "log", "warning", "error"

struct LogLine {
  LogLevel level = LogLevel::Log;
  std::string text;
  double realTime = 0;  // seconds of real time since start when logged
};

class Console {
 public:
  static void Log(std::string_view text) { Write(LogLevel::Log, text); }
  static void LogWarning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void LogError(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  // Sinks. Standard output is on by default.
  static void SetStdout(bool on);
  static void SetTimestamps(bool on);             // prefix real seconds to stdout/file lines
  static bool OpenFile(const std::string& path);  // false when it cannot be opened
  static void CloseFile();
  static void SetClock(std::function<double()> realTime);  // for line times; default 0

  // In-memory capture (always on; bounded to the most recent lines).
  static const std::vector<LogLine>& Lines();
  static size_t TotalLines();  // lines ever written (capture index base = TotalLines - size)
  static size_t FirstIndex();  // index of Lines()[0] in the whole history
  static void ClearCapture();
  static void SetCaptureLimit(size_t maxLines);  // default 200000

  // Services' own diagnostic log (not the game console): "[diag] text" on stderr when
  // verbose, always captured separately; thread-safe.
  static void Diagnostic(std::string_view service, std::string_view text);
  static std::vector<std::string> DiagnosticLines();
  static void SetDiagnosticEcho(bool on);

  // Formats one line as written to stdout: "[level] text" (with "12.345 " first when timed).
  static std::string Format(const LogLine& line, bool timestamps);
};

// The console's line clock for as long as this object lives: set when made, back to the
// default (0) when it goes, so the clock never outlives what it reads.
class ConsoleClockScope {
 public:
  explicit ConsoleClockScope(std::function<double()> realTime) {
    Console::SetClock(std::move(realTime));
  }
  ~ConsoleClockScope() { Console::SetClock(nullptr); }
  ConsoleClockScope(const ConsoleClockScope&) = delete;
  ConsoleClockScope& operator=(const ConsoleClockScope&) = delete;
};

}  // namespace engine
