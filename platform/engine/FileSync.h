// fsync where it means something. The browser build's files live in memory (IDBFS), where an
// fsync starts an asynchronous write-back of the whole mount in the middle of the caller's
// frame; there the program writes the mount back itself after each save, so this is a no-op.
#pragma once

#include <unistd.h>

namespace engine {

inline int SyncFile(int fd) {
#ifdef __EMSCRIPTEN__
  (void)fd;
  return 0;
#else
  return ::fsync(fd);
#endif
}

}  // namespace engine
