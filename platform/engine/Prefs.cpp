/*
 * Keeps typed values in a map, turns them into JSON and back, and moves that text to and from
 * disk. Load parses into a separate map, and a file it cannot fully accept is renamed away while
 * its good values stay in memory. Setters go through Store, which raises the changed flag that
 * SaveIfChanged tests before calling Write. Write skips the disk when its record of the last write
 * still matches, and otherwise hands the text to WriteFileAtomically, whose temp file names the
 * load step later cleans up.
 */
#include "platform/engine/Prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/engine/FileSync.h"
#include "platform/engine/InputLimits.h"
#include "platform/engine/Log.h"

namespace engine {

int Prefs::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  // No conversion between types: after SetFloat("k", 2), GetInt("k", 5) gives 5.
  if (auto* v = std::get_if<int>(&it->second)) return *v;
  return fallback;
}

float Prefs::GetFloat(const std::string& key, float fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return fallback;
}

void Prefs::Store(const std::string& key, Value v) {
  auto it = values_.find(key);
  // Variants are equal only when both type and value match, so replacing int 2 with float 2 counts
  // as a change.
  if (it != values_.end() && it->second == v) return;  // unchanged: nothing to save
  values_[key] = std::move(v);
  changed_ = true;
}

void Prefs::SetFloat(const std::string& key, float value) {
  // The JSON library writes NaN and infinity as null, which ParseValues would reject as a wrong
  // value type at the next load.
  if (!std::isfinite(value)) {
    Console::LogWarning("Prefs: " + key + " not saved: " + std::to_string(value) +
                        " is not a finite number");
    return;
  }
  Store(key, value);
}

std::string Prefs::GetString(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return fallback;
}

// Each value is wrapped with its type, as in {"int": 3}, so a float 2 comes back as a float. Keys
// come out sorted, so equal stores give equal text, which Write relies on to spot a repeated save.
std::string Prefs::Serialize() const {
  nlohmann::json doc = nlohmann::json::object();
  nlohmann::json& vals = doc["values"] = nlohmann::json::object();
  for (auto& [k, v] : values_) {
    if (auto* i = std::get_if<int>(&v))
      vals[k] = {{"int", *i}};
    else if (auto* f = std::get_if<float>(&v))
      vals[k] = {{"float", *f}};
    else
      vals[k] = {{"text", std::get<std::string>(v)}};
  }
  doc["format"] = 1;
  return doc.dump(1) + "\n";
}

bool Prefs::ParseValues(const std::string& text, std::map<std::string, Value>& parsed,
                        std::string& error) {
  std::string deep;
  if (!CheckJsonDepth(text, kMaxJsonDepth, deep)) {
    error = JsonDepthError(deep, kMaxJsonDepth);
    return false;
  }
  // With exceptions off, a syntax error comes back as a discarded value. Up to the loop below, a
  // failure returns with `parsed` untouched.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object()) {
    error = "no \"values\" object";
    return false;
  }
  bool ok = true;
  // Records the first error only and lets the loop go on, so one bad entry does not cost the valid
  // ones after it.
  auto bad = [&](std::string e) {
    if (ok) error = std::move(e);
    ok = false;
  };
  for (auto& [k, v] : doc["values"].items()) {
    if (!v.is_object() || v.size() != 1) {
      bad("values/" + k + ": expected one of {\"int\"|\"float\"|\"text\": value}");
    } else if (v.contains("int") && v["int"].is_number_integer()) {
      // Unsigned numbers above the signed range read as huge values, and so are refused.
      auto n = v["int"].is_number_unsigned() && v["int"].get<unsigned long long>() > INT32_MAX
                   ? static_cast<long long>(INT32_MAX) + 1
                   : v["int"].get<long long>();
      // 3000000000 was clamped above to 2147483648, one past the limit, so it fails here instead
      // of wrapping to a negative int.
      if (n < INT32_MIN || n > INT32_MAX)
        bad("values/" + k + "/int: out of range");
      else
        parsed[k] = static_cast<int>(n);
    } else if (v.contains("float") && v["float"].is_number()) {
      // The range is checked as a double, before narrowing: 1e39 is finite here but too large for
      // a float. Whole numbers such as 2 are accepted too.
      const double d = v["float"].get<double>();
      if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        bad("values/" + k + "/float: out of range");
      else
        parsed[k] = static_cast<float>(d);
    } else if (v.contains("text") && v["text"].is_string()) {
      parsed[k] = v["text"].get<std::string>();
    } else {
      bad("values/" + k + ": wrong value type");
    }
  }
  return ok;
}

// All or nothing, unlike Load: the values go to a local map that replaces the store only when
// every entry was valid.
bool Prefs::Parse(const std::string& text, std::string& error) {
  std::map<std::string, Value> parsed;
  if (!ParseValues(text, parsed, error)) return false;
  values_ = std::move(parsed);
  return true;
}

Prefs::LoadResult Prefs::Load() {
  values_.clear();
  changed_ = false;
  saveFailed_ = false;
  std::error_code ec;
  if (path_.empty()) return LoadResult::Missing;
  // Done before the existence check, so leftovers go even when the first save never produced a
  // prefs file.
  RemoveStaleTempFiles();
  if (!std::filesystem::exists(path_, ec)) return LoadResult::Missing;
  std::string text, error;
  std::map<std::string, Value> parsed;
  if (ReadFileCapped(path_, kMaxFileBytes, text, error)) {
    if (ParseValues(text, parsed, error)) {
      values_ = std::move(parsed);
      return LoadResult::Loaded;
    }
  } else {
    // Drops the path and the two characters after it, since MoveAside prints the path itself; for
    // "prefs.json" that is 12 characters. The min keeps substr from throwing on a shorter message.
    error = error.substr(std::min(error.size(), path_.size() + 2));  // the reason alone
  }
  // The values that were valid stay; the next save writes them back without the bad ones.
  values_ = std::move(parsed);
  // Salvaged values count as unsaved, so the next SaveIfChanged writes a good file. With none
  // salvaged there is nothing to write.
  changed_ = !values_.empty();
  // The rename has to come before any save, which would otherwise replace the bad file.
  MoveAside(error, values_.size());
  return LoadResult::Corrupt;
}

void Prefs::RemoveStaleTempFiles() const {
  // Temp files of runs killed while saving ("prefs.json.tmp.<pid>"). Only one running copy
  // of the game uses a data folder (its lock), so none of them is a save in progress.
  std::filesystem::path p(path_);
  std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : ".";
  // Must match the temp name built in WriteFileAtomically, or leftovers are no longer found.
  const std::string prefix = p.filename().string() + ".tmp.";
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) {
      // A separate error code, so one file that cannot be removed does not end the loop, which
      // stops on `ec`.
      std::error_code rec;
      std::filesystem::remove(it->path(), rec);
    }
  }
}

void Prefs::MoveAside(const std::string& error, size_t kept) {
  // Keep the bad file for inspection under a new number, never overwriting an earlier one;
  // only the newest few are kept.
  std::filesystem::path p(path_);
  std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : ".";
  const std::string prefix = p.filename().string() + ".corrupt-";
  std::vector<long> numbers;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // At most nine digits, so stol cannot overflow even a 32-bit long. Names with any other suffix
    // are neither counted nor removed.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    numbers.push_back(std::stol(digits));
  }
  std::sort(numbers.begin(), numbers.end());
  const long next = numbers.empty() ? 1 : numbers.back() + 1;
  // Leaves room for the file about to be added: with 4, 5 and 6 present and a limit of 3, only 4
  // is removed and the new file becomes 7.
  for (size_t i = 0; i + (kKeptCorruptFiles - 1) < numbers.size(); ++i) {
    std::error_code rec;
    std::filesystem::remove(path_ + ".corrupt-" + std::to_string(numbers[i]), rec);
  }
  const std::string aside = path_ + ".corrupt-" + std::to_string(next);
  std::filesystem::rename(path_, aside, ec);
  Console::LogWarning("Prefs file " + path_ + " is unreadable (" + error + "); moved aside to " +
                      (ec ? std::string("(could not move: ") + ec.message() + ")" : aside) +
                      (kept ? "; kept its " + std::to_string(kept) + " valid values"
                            : std::string("; starting with empty prefs")));
}

bool Prefs::Save() { return Write(false); }

namespace {
// Device and inode reveal another file renamed into place; size and modification time reveal an
// edit of the same file.
bool SameFile(const struct stat& st, unsigned long long device, unsigned long long inode,
              unsigned long long size, long long sec, long long nsec) {
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode &&
         static_cast<unsigned long long>(st.st_size) == size && st.st_mtim.tv_sec == sec &&
         st.st_mtim.tv_nsec == nsec;
}
}  // namespace

bool Prefs::Write(bool quietRepeat) {
  if (path_.empty()) return false;
  std::string error;
  // Cleared before the attempt, so a failed write is not tried again every frame; a new change or
  // an explicit Save() does that.
  changed_ = false;
  std::string text = Serialize();
  struct stat st {};
  // The same text saved again (a value set back, a second explicit save) to the file this
  // store wrote and nobody has replaced or touched since: it is on disk already, synced.
  if (!saveFailed_ && path_ == written_.path && text == written_.text &&
      ::stat(path_.c_str(), &st) == 0 &&
      SameFile(st, written_.device, written_.inode, written_.size, written_.mtimeSec,
               written_.mtimeNsec)) {
    if (afterSave_) afterSave_();
    return true;
  }
  if (!WriteFileAtomically(path_, text, error)) {
    // An explicit save logs each failure; an automatic one logs only when the save before it did
    // not fail.
    if (!quietRepeat || !saveFailed_)
      Console::LogError("Prefs could not be saved to " + path_ + ": " + error);
    saveFailed_ = true;
    // Forgetting the last write makes the next save go to disk even if its text is the same.
    written_ = {};
    return false;
  }
  saveFailed_ = false;
  written_ = {};
  // Taken after the rename, so the record describes the file now at the path. If stat fails the
  // record stays empty and the next save writes in full.
  if (::stat(path_.c_str(), &st) == 0) {
    written_.path = path_;
    written_.text = std::move(text);
    written_.device = static_cast<unsigned long long>(st.st_dev);
    written_.inode = static_cast<unsigned long long>(st.st_ino);
    written_.size = static_cast<unsigned long long>(st.st_size);
    written_.mtimeSec = st.st_mtim.tv_sec;
    written_.mtimeNsec = st.st_mtim.tv_nsec;
  }
  if (afterSave_) afterSave_();
  return true;
}

bool Prefs::SaveIfChanged() {
  // Nothing to do counts as success. Without a path the changed flag stays set, so the values are
  // written once a path is given.
  if (!changed_ || path_.empty()) return true;
  return Write(true);
}

// The temp file sits in the target's folder because rename cannot cross file systems. Until the
// rename succeeds, the old file at `path` is left as it was.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error) {
  std::filesystem::path p(path);
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  // A leftover temp file (a killed run with the same pid, or a planted link) is removed, not
  // written through: the new one is always a fresh user-only file.
  ::unlink(tmp.c_str());
  // O_EXCL makes the open fail if the name exists again after the unlink, so no existing file is
  // written to.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t off = 0;
  while (off < content.size()) {
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    // A write may take only part of the data: after 4 of 10 bytes the loop goes on from byte 4.
    off += static_cast<size_t>(n);
  }
  // The content must reach the disk before the rename; otherwise a power cut could leave the final
  // name on an incomplete file.
  if (engine::SyncFile(fd) != 0 || ::close(fd) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  // Syncing the folder makes the rename itself durable. The new file is already in place, so a
  // failure here is not reported.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    engine::SyncFile(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace engine
