#include "platform/services/AnalyticsLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/engine/NumberText.h"

namespace services {

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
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

namespace {
// Every log of the process shares one lock: the game's two writers append to the same file,
// and its rotation must happen once.
std::mutex& FileMutex() {
  static std::mutex m;
  return m;
}
std::mutex gFailureMutex;
bool gFailing = false;        // the last write failed
std::string gFailureMessage;  // not yet taken
// Set with the message: the game asks every frame, and most frames there is none to take.
std::atomic<bool> gFailureWaiting{false};
}  // namespace

AnalyticsLog::AnalyticsLog(std::string path, std::function<double()> realClock, int64_t maxBytes)
    : path_(std::move(path)),
      clock_(std::move(realClock)),
      start_(std::chrono::steady_clock::now()),
      maxBytes_(maxBytes) {
  if (path_.empty()) return;
  std::lock_guard lock(FileMutex());
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    openError_ = path_ + ": " + std::strerror(errno);
    return;
  }
  ::fchmod(fd_, 0600);  // an older file keeps no wider rights
  RepairTornTail();
}

AnalyticsLog::~AnalyticsLog() {
  if (fd_ >= 0) ::close(fd_);
}

void AnalyticsLog::RepairTornTail() {
  // A run killed in the middle of a write, or an older build on a full disk, may have left
  // half a line: cut the file back to its last complete line so the next one starts clean.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size == 0) return;
  int rfd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (rfd < 0) return;
  off_t end = st.st_size;
  char last = '\n';
  if (::pread(rfd, &last, 1, end - 1) == 1 && last != '\n') {
    char buf[4096];
    off_t keep = 0;
    for (off_t pos = end; pos > 0 && keep == 0;) {
      off_t from = pos > static_cast<off_t>(sizeof buf) ? pos - static_cast<off_t>(sizeof buf) : 0;
      ssize_t n = ::pread(rfd, buf, static_cast<size_t>(pos - from), from);
      if (n <= 0) break;
      for (ssize_t i = n - 1; i >= 0; --i)
        if (buf[i] == '\n') {
          keep = from + i + 1;
          break;
        }
      pos = from;
    }
    (void)!::ftruncate(fd_, keep);
  }
  ::close(rfd);
}

void AnalyticsLog::ReopenIfMoved() {
  // Another log of the process rotated the file: write to the new one.
  struct stat mine {
  }, named{};
  if (::fstat(fd_, &mine) != 0) return;
  if (::stat(path_.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
      named.st_dev == mine.st_dev)
    return;
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::close(fd_);
  fd_ = fd;
}

bool AnalyticsLog::WriteLocked(const std::string& line) {
  ReopenIfMoved();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  if (st.st_size > 0 && st.st_size + static_cast<int64_t>(line.size()) > maxBytes_) {
    const std::string old = path_ + ".1";
    if (::rename(path_.c_str(), old.c_str()) == 0) {
      ReopenIfMoved();
      if (::fstat(fd_, &st) != 0) return false;
    }
  }
  // One write(2) per record; whatever part of a short write landed is cut off again.
  for (;;) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(line.size())) return true;
    const int err = n < 0 ? errno : ENOSPC;
    if (n > 0) (void)!::ftruncate(fd_, st.st_size);
    errno = err;
    return false;
  }
}

std::string AnalyticsLog::TakeWriteFailure() {
  if (!gFailureWaiting.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(gFailureMutex);
  gFailureWaiting.store(false, std::memory_order_relaxed);
  return std::exchange(gFailureMessage, std::string());
}

bool AnalyticsLog::Write(const std::string& service, const std::string& kind,
                         const std::string& name, const AnalyticsParams& params,
                         const std::string& error, bool collected) {
  if (fd_ < 0) return false;
  double t = clock_
                 ? clock_()
                 : std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = "{\"time\":" + Number(t) + ",\"service\":" + JsonQuote(service) +
                     ",\"kind\":" + JsonQuote(kind) + ",\"name\":" + JsonQuote(name) +
                     ",\"parameters\":" + JsonEncode(params);
  if (!error.empty()) line += ",\"error\":" + JsonQuote(error);
  if (!collected) line += ",\"collected\":false";
  line += "}\n";
  bool ok;
  int err = 0;
  {
    std::lock_guard lock(FileMutex());
    ok = WriteLocked(line);
    err = errno;
  }
  std::lock_guard lock(gFailureMutex);
  if (ok) {
    gFailing = false;
  } else if (!gFailing) {
    gFailing = true;
    gFailureMessage = "Analytics file " + path_ + " could not be written (" + std::strerror(err) +
                      "); the records are dropped until writing works again";
    gFailureWaiting.store(true, std::memory_order_release);
  }
  return ok;
}

}  // namespace services
