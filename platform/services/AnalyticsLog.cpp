#include "platform/services/AnalyticsLog.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/engine/NumberText.h"

namespace services {

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {
std::string Number(double d) {
  if (!std::isfinite(d)) return "null";
  return engine::DoubleToText(d);  // shortest round-trip form
}
std::string Encode(const AnalyticsValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return JsonQuote(*s);
  if (auto d = std::get_if<double>(&v)) return Number(*d);
  if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return std::get<RawJson>(v).text;
}
}  // namespace

std::string JsonEncode(const AnalyticsParams& params) {
  std::string out = "{";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) out += ",";
    out += JsonQuote(params[i].first) + ":" + Encode(params[i].second);
  }
  return out + "}";
}

AnalyticsLog::AnalyticsLog(std::string path, std::function<double()> realClock)
    : path_(std::move(path)), clock_(std::move(realClock)), start_(std::chrono::steady_clock::now()) {
  if (path_.empty()) return;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    openError_ = path_ + ": " + std::strerror(errno);
    return;
  }
  ::fchmod(fd_, 0600);  // an older file keeps no wider rights
}

AnalyticsLog::~AnalyticsLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool AnalyticsLog::Write(const std::string& service, const std::string& kind,
                         const std::string& name, const AnalyticsParams& params,
                         const std::string& error, bool collected) {
  if (fd_ < 0) return false;
  double t = clock_ ? clock_()
                    : std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = "{\"time\":" + Number(t) + ",\"service\":" + JsonQuote(service) +
                     ",\"kind\":" + JsonQuote(kind) + ",\"name\":" + JsonQuote(name) +
                     ",\"parameters\":" + JsonEncode(params);
  if (!error.empty()) line += ",\"error\":" + JsonQuote(error);
  if (!collected) line += ",\"collected\":false";
  line += "}\n";
  std::lock_guard lock(mutex_);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace services
