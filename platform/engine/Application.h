// The application as the game sees it: quit, open a URL in the system's browser, the version
// text, and whether it is paused (in the background). The front end (windowed or headless)
// installs the URL opener and reads the quit request; pause and quit notifications reach the
// components through Engine::BroadcastAppPause / BroadcastAppQuit.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

class Application {
 public:
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }
  void ClearQuit() { quitRequested_ = false; }

  // Only http:// and https:// URLs are opened, never through a shell; false otherwise.
  bool OpenURL(const std::string& url);
  void SetUrlOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }
  const std::vector<std::string>& OpenedUrls() const { return opened_; }
  static bool IsWebUrl(const std::string& url);

  const std::string& Version() const { return version_; }
  void SetVersion(std::string v) { version_ = std::move(v); }

  bool IsPaused() const { return paused_; }
  void SetPaused(bool p) { paused_ = p; }

 private:
  bool quitRequested_ = false;
  bool paused_ = false;
  std::string version_ = NH_VERSION_TEXT;
  std::function<bool(const std::string&)> opener_;
  std::vector<std::string> opened_;
};

// Starts `xdg-open url` directly (fork/exec, no shell); used by the desktop build.
bool OpenUrlWithSystemBrowser(const std::string& url);

}  // namespace engine
