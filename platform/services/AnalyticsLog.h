// The analytics JSON Lines file that the simulated Firebase Analytics and SolarEngine SDKs write
// every call they receive to: one line per call, {"time", "service", "kind", "name",
// "parameters" (an object written in call order), "error" when refused}. The file is created
// user-only (0600); appends are thread-safe and each line is one write(2) with O_APPEND, so two
// writers on the same path never interleave lines. Whole records or none: a short write (a
// full disk) is cut back off, and a torn last line left by a killed run is cut off at open.
// The file is bounded: a record that would take it past the size cap first moves it to
// "PATH.1" (replacing the older one) and starts a new file. The first failed write after
// good ones leaves one message for TakeWriteFailure(), which the frame thread puts on the
// console.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace services {

struct RawJson {  // already-encoded JSON (nested objects)
  std::string text;
};
using AnalyticsValue = std::variant<std::string, double, int64_t, bool, RawJson>;
using AnalyticsParams = std::vector<std::pair<std::string, AnalyticsValue>>;

// Any variant of some of AnalyticsValue's alternatives (an SDK's property value) as one.
template <class Variant>
AnalyticsValue ToAnalyticsValue(const Variant& v) {
  return std::visit([](const auto& x) -> AnalyticsValue { return x; }, v);
}

std::string JsonQuote(const std::string& text);         // a JSON string literal
std::string JsonEncode(const AnalyticsParams& params);  // an object, keys in the given order

class AnalyticsLog {
 public:
  // An empty path writes nothing. `realClock` gives "time" (seconds); default: seconds since
  // construction on the steady clock.
  static constexpr int64_t kDefaultMaxBytes = 4 << 20;
  explicit AnalyticsLog(std::string path, std::function<double()> realClock = {},
                        int64_t maxBytes = kDefaultMaxBytes);
  ~AnalyticsLog();
  AnalyticsLog(const AnalyticsLog&) = delete;
  AnalyticsLog& operator=(const AnalyticsLog&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& OpenError() const { return openError_; }
  // Thread-safe. Returns false when the line could not be written.
  bool Write(const std::string& service, const std::string& kind, const std::string& name,
             const AnalyticsParams& params, const std::string& error = {},
             bool collected = true);  // false adds "collected":false

  // The message of the first failed write since writes last succeeded, once; empty otherwise.
  // Any thread; the program logs it on the console from the frame thread.
  static std::string TakeWriteFailure();

 private:
  bool WriteLocked(const std::string& line);
  void ReopenIfMoved();
  void RepairTornTail();
  std::string path_;
  std::function<double()> clock_;
  std::chrono::steady_clock::time_point start_;
  int64_t maxBytes_;
  int fd_ = -1;
  std::string openError_;
};

}  // namespace services
