#include "platform/engine/InputLimits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace engine {

std::string SizeText(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

bool ReadFileCapped(const std::string& path, size_t maxBytes, std::string& out,
                    std::string& error) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > maxBytes) {
    ::close(fd);
    error = path + ": larger than " + SizeText(maxBytes);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot be read: " + std::strerror(errno);
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      // A device or a file that grew: refused once it passes the cap, never read further.
      ::close(fd);
      out.clear();
      error = path + ": larger than " + SizeText(maxBytes);
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

struct Level {
  bool object = false;
  bool expectKey = false;  // objects: the next string is a key
  size_t index = 0;        // arrays: the element being read
  std::string_view key;    // objects: the member being read, as written (escapes included)
};

// A key as the path shows it: each escaped character stands for itself.
std::string KeyText(std::string_view raw) {
  std::string key;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    key += raw[i];
  }
  return key;
}

std::string PathOf(const std::vector<Level>& levels) {
  std::string out;
  for (const Level& l : levels) out += "/" + (l.object ? KeyText(l.key) : std::to_string(l.index));
  return out.empty() ? "/" : out;
}

}  // namespace

bool CheckJsonDepth(std::string_view text, int maxDepth, std::string& where) {
  std::vector<Level> levels;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      // A string: a key is kept (for the path), any other skipped.
      bool isKey = !levels.empty() && levels.back().object && levels.back().expectKey;
      size_t start = ++i;
      while (i < n && text[i] != '"') i += text[i] == '\\' && i + 1 < n ? 2 : 1;
      if (isKey) {
        levels.back().key = text.substr(start, std::min(i, n) - start);
        levels.back().expectKey = false;
      }
      ++i;  // the closing quote
      continue;
    }
    if (c == '{' || c == '[') {
      if (static_cast<int>(levels.size()) >= maxDepth) {
        where = PathOf(levels);
        return false;
      }
      Level l;
      l.object = c == '{';
      l.expectKey = l.object;
      levels.push_back(l);
    } else if (c == '}' || c == ']') {
      if (!levels.empty()) levels.pop_back();
    } else if (c == ',' && !levels.empty()) {
      if (levels.back().object)
        levels.back().expectKey = true;
      else
        ++levels.back().index;
    }
    ++i;
  }
  return true;
}

std::string JsonDepthError(const std::string& where, int maxDepth) {
  return where + ": nested deeper than " + std::to_string(maxDepth) + " levels";
}

}  // namespace engine
