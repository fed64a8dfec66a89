// The player's data folder (prefs, caches, analytics): prepared and held by one running game.
// PrepareDataFolder creates only the folders that are missing, each user-only (0700), and never
// changes the rights of a folder it did not create; an existing folder that other users can
// read is kept as it is, with a console warning. DataFolderLock holds an exclusive advisory
// lock (flock) on the folder's lock file for the life of the process, so a second copy of the
// game on the same folder is refused instead of undoing the first one's saves; the kernel
// releases the lock when the process ends in any way, so a lock left by a killed run is no
// obstacle.
#pragma once

#include <string>

namespace engine {

bool PrepareDataFolder(const std::string& path, std::string& error);

class DataFolderLock {
 public:
  static constexpr const char* kFileName = "needlehunt.lock";
  DataFolderLock() = default;
  ~DataFolderLock() { Release(); }
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // False with `error` when the folder is in use by another running game or the lock file
  // cannot be opened.
  bool Acquire(const std::string& folder, std::string& error);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace engine
