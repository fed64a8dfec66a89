/*
 * Prepares the data folder and guards it with a file lock. PrepareDataFolder walks the path from
 * the top and creates what is missing; Acquire then needs the folder to exist, as it creates only
 * the lock file. The descriptor in fd_ is the lock: it is stored only once flock succeeds, and
 * closing it gives the lock up.
 */
#include "platform/engine/DataFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/engine/Log.h"

namespace engine {

bool PrepareDataFolder(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "data folder: no path";
    return false;
  }
  // Walk from the first component down, creating each missing folder user-only.
  std::filesystem::path full(path);
  // Grows by one part per turn: /a/b is visited as /, /a and /a/b.
  std::filesystem::path prefix;
  bool createdLast = false;
  for (const auto& part : full) {
    prefix /= part;
    if (part.empty() || part == "/") continue;
    const std::string p = prefix.string();
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        error = "data folder " + path + ": " + p + " is not a folder";
        return false;
      }
      // Only the last part's outcome survives the loop, so the warning below concerns an existing
      // final folder.
      createdLast = false;
      continue;
    }
    if (errno != ENOENT) {
      error = "data folder " + path + ": " + p + ": " + std::strerror(errno);
      return false;
    }
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "data folder " + path + ": cannot create " + p + ": " + std::strerror(errno);
      return false;
    }
    // mkdir takes the umask off 0700; the folder the game made is user-only either way.
    ::chmod(p.c_str(), 0700);
    createdLast = true;
  }
  struct stat st {};
  // Tests only the read bit for others: mode 0755 warns, 0750 does not.
  if (!createdLast && ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    Console::LogWarning("Data folder " + path + " is readable by other users (mode " + mode +
                        "); its rights are left as they are");
  }
  return true;
}

bool DataFolderLock::Acquire(const std::string& folder, std::string& error) {
  // A second descriptor on the same file would conflict with the lock this object already holds.
  // If the new attempt fails, the old lock is gone too.
  Release();
  const std::string file = folder + "/" + kFileName;
  // O_CLOEXEC keeps the descriptor from programs started with exec, which could otherwise hold the
  // lock after the game ends; O_NOFOLLOW refuses a symbolic link as the lock file.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "data folder " + folder + ": cannot open the lock file: " + std::strerror(errno);
    return false;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
      error = "data folder " + folder + " is in use by another running copy of the game";
    else
      error = "data folder " + folder + ": cannot lock: " + std::strerror(err);
    return false;
  }
  // The holder's process id, for whoever looks (the lock itself is what counts).
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first so that a shorter id leaves no old digits behind; a failure here does not affect
  // the lock.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  fd_ = fd;
  return true;
}

void DataFolderLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor releases the lock
  fd_ = -1;
}

}  // namespace engine
