#include "platform/engine/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <vector>

#include "platform/engine/Log.h"

extern char** environ;

namespace engine {

bool Application::IsWebUrl(const std::string& url) {
  auto starts = [&](const char* p) {
    size_t n = std::char_traits<char>::length(p);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f) return false;  // no spaces or controls
  return true;
}

bool Application::OpenURL(const std::string& url) {
  if (!IsWebUrl(url)) {
    Console::Diagnostic("app", "refused to open a URL that is not http(s): " + url);
    return false;
  }
  opened_.push_back(url);
  if (opener_) return opener_(url);
  Console::Diagnostic("app", "open URL " + url);
  return true;
}

bool OpenUrlWithSystemBrowser(const std::string& url) {
  if (!Application::IsWebUrl(url)) return false;
#ifdef __EMSCRIPTEN__
  return false;  // no programs to start in the browser: its program sets its own opener
#else
  // Openers started earlier are reaped here once they have exited, so none stays a zombie.
  static std::vector<pid_t> started;
  std::erase_if(started, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
  pid_t pid;
  std::string prog = "xdg-open";
  // The URL is one argument of xdg-open, started directly (no shell reads it).
  char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  if (waitpid(pid, nullptr, WNOHANG) == 0) started.push_back(pid);
  return true;
#endif
}

}  // namespace engine
