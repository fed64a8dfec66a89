// Prefs store: the player's saved values (typed int / float / text by key). Held in memory;
// Save() writes the file atomically (temp file, fsync, rename), user-only permissions.
// Load(): a missing file is an empty store; an unreadable or corrupt one is moved aside with a
// console warning and the store starts empty, so nothing is silently overwritten.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>

namespace engine {

class Prefs {
 public:
  enum class LoadResult { Loaded, Missing, Corrupt };

  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }
  LoadResult Load();   // from Path()
  bool Save();         // to Path(); false (with a console error) when it cannot be written
  // Runs after every successful Save() (the browser build persists its file system then).
  void SetAfterSave(std::function<void()> hook) { afterSave_ = std::move(hook); }

  void SetInt(const std::string& key, int value) { values_[key] = value; }
  // A value that is not finite (infinity, NaN) has no form in the file: it is refused with a
  // warning and the key keeps what it held, so the store always saves and loads again.
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, std::string value) { values_[key] = std::move(value); }
  // A key of another type answers the default, as a missing key does.
  int GetInt(const std::string& key, int fallback = 0) const;
  float GetFloat(const std::string& key, float fallback = 0) const;
  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
  void DeleteKey(const std::string& key) { values_.erase(key); }
  void DeleteAll() { values_.clear(); }
  size_t Size() const { return values_.size(); }

  // Text form of the whole store and back (the file's content); Parse returns false and an
  // error on bad input and leaves the store unchanged.
  std::string Serialize() const;
  bool Parse(const std::string& text, std::string& error);

 private:
  using Value = std::variant<int, float, std::string>;
  std::map<std::string, Value> values_;
  std::string path_;
  std::function<void()> afterSave_;
};

// Writes a file atomically with user-only permissions: temp file beside it, fsync, rename,
// fsync of the folder. Used by the prefs store and the services' caches.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error);

}  // namespace engine
