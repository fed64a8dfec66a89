// Prefs store: the player's saved values (typed int / float / text by key). Held in memory;
// Save() writes the file atomically (temp file, fsync, rename), user-only permissions.
// Load(): a missing file is an empty store; an unreadable or corrupt one is moved aside with a
// console warning (at most kKeptCorruptFiles such files are kept, the oldest go), and the store
// starts with the values of it that were still valid, so nothing is silently overwritten.
// Every change marks the store changed; SaveIfChanged() writes it once for any number of
// changes (the engine calls it at the end of each frame and when the game goes to the
// background), so what the player earned is on disk one frame later.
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
  LoadResult Load();  // from Path()
  bool Save();        // to Path(); false (with a console error) when it cannot be written
  // Saves when something changed since the last save (and a path is set). A failed save logs
  // its error once; the next change or an explicit Save() tries again.
  bool SaveIfChanged();
  bool Changed() const { return changed_; }
  // Runs after every successful Save() (the browser build persists its file system then).
  // A save whose text is what this store last wrote, to a file that is still that very file
  // (same inode, size and modification time), writes nothing: it succeeds as it is.
  void SetAfterSave(std::function<void()> hook) { afterSave_ = std::move(hook); }

  // Oldest ".corrupt-N" files beyond this many are removed when another is moved aside.
  static constexpr int kKeptCorruptFiles = 3;
  // A prefs file larger than this is refused unread (the game's own files are a few KiB).
  static constexpr size_t kMaxFileBytes = 4u << 20;

  void SetInt(const std::string& key, int value) { Store(key, value); }
  // A value that is not finite (infinity, NaN) has no form in the file: it is refused with a
  // warning and the key keeps what it held, so the store always saves and loads again.
  void SetFloat(const std::string& key, float value);
  void SetString(const std::string& key, std::string value) { Store(key, std::move(value)); }
  // A key of another type answers the default, as a missing key does.
  int GetInt(const std::string& key, int fallback = 0) const;
  float GetFloat(const std::string& key, float fallback = 0) const;
  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
  void DeleteKey(const std::string& key) { changed_ |= values_.erase(key) != 0; }
  void DeleteAll() {
    changed_ |= !values_.empty();
    values_.clear();
  }
  size_t Size() const { return values_.size(); }

  // Text form of the whole store and back (the file's content); Parse returns false and an
  // error on bad input and leaves the store unchanged.
  std::string Serialize() const;
  bool Parse(const std::string& text, std::string& error);

 private:
  using Value = std::variant<int, float, std::string>;
  // Reads every valid value of `text` into `out`; false with the first error when the text is
  // not a prefs file or one of its values is bad (the valid ones are still in `out`).
  static bool ParseValues(const std::string& text, std::map<std::string, Value>& out,
                          std::string& error);
  void Store(const std::string& key, Value v);
  bool Write(bool quietRepeat);  // quietRepeat: a failure right after a failure logs nothing
  void MoveAside(const std::string& error, size_t kept);
  void RemoveStaleTempFiles() const;
  std::map<std::string, Value> values_;
  std::string path_;
  bool changed_ = false;
  bool saveFailed_ = false;  // the last save failed (its error was logged)
  // What the last successful write left on disk, to know a repeat of it.
  struct Written {
    std::string path, text;
    unsigned long long device = 0, inode = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;
  };
  Written written_;
  std::function<void()> afterSave_;
};

// Writes a file atomically with user-only permissions: temp file beside it, fsync, rename,
// fsync of the folder. Used by the prefs store and the services' caches.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error);

}  // namespace engine
