#include "platform/engine/Prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/engine/FileSync.h"
#include "platform/engine/Log.h"

namespace engine {

int Prefs::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<int>(&it->second)) return *v;
  return fallback;
}

float Prefs::GetFloat(const std::string& key, float fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return fallback;
}

void Prefs::SetFloat(const std::string& key, float value) {
  if (!std::isfinite(value)) {
    Console::LogWarning("Prefs: " + key + " not saved: " + std::to_string(value) + " is not a finite number");
    return;
  }
  values_[key] = value;
}

std::string Prefs::GetString(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return fallback;
}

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

bool Prefs::Parse(const std::string& text, std::string& error) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object()) {
    error = "no \"values\" object";
    return false;
  }
  std::map<std::string, Value> parsed;
  for (auto& [k, v] : doc["values"].items()) {
    if (!v.is_object() || v.size() != 1) {
      error = "values/" + k + ": expected one of {\"int\"|\"float\"|\"text\": value}";
      return false;
    }
    if (v.contains("int") && v["int"].is_number_integer()) {
      auto n = v["int"].get<long long>();
      if (n < INT32_MIN || n > INT32_MAX) {
        error = "values/" + k + "/int: out of range";
        return false;
      }
      parsed[k] = static_cast<int>(n);
    } else if (v.contains("float") && v["float"].is_number()) {
      const double d = v["float"].get<double>();
      if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) {
        error = "values/" + k + "/float: out of range";
        return false;
      }
      parsed[k] = static_cast<float>(d);
    } else if (v.contains("text") && v["text"].is_string()) {
      parsed[k] = v["text"].get<std::string>();
    } else {
      error = "values/" + k + ": wrong value type";
      return false;
    }
  }
  values_ = std::move(parsed);
  return true;
}

Prefs::LoadResult Prefs::Load() {
  values_.clear();
  std::error_code ec;
  if (path_.empty() || !std::filesystem::exists(path_, ec)) return LoadResult::Missing;
  std::ifstream in(path_, std::ios::binary);
  std::stringstream ss;
  std::string error;
  bool ok = false;
  if (in) {
    ss << in.rdbuf();
    ok = !in.bad() && Parse(ss.str(), error);
  } else {
    error = "cannot be read";
  }
  if (ok) return LoadResult::Loaded;
  // Keep the bad file for inspection under a new name; never overwrite an earlier one.
  std::string aside;
  for (int n = 1; n < 1000; ++n) {
    aside = path_ + ".corrupt-" + std::to_string(n);
    if (!std::filesystem::exists(aside, ec)) break;
  }
  std::filesystem::rename(path_, aside, ec);
  Console::LogWarning("Prefs file " + path_ + " is unreadable (" + error + "); moved aside to " +
                      (ec ? std::string("(could not move: ") + ec.message() + ")" : aside) +
                      "; starting with empty prefs");
  values_.clear();
  return LoadResult::Corrupt;
}

bool Prefs::Save() {
  if (path_.empty()) return false;
  std::string error;
  if (!WriteFileAtomically(path_, Serialize(), error)) {
    Console::LogError("Prefs could not be saved to " + path_ + ": " + error);
    return false;
  }
  if (afterSave_) afterSave_();
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error) {
  std::filesystem::path p(path);
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  // A leftover temp file (a killed run with the same pid, or a planted link) is removed, not
  // written through: the new one is always a fresh user-only file.
  ::unlink(tmp.c_str());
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
    off += static_cast<size_t>(n);
  }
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
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    engine::SyncFile(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace engine
