// The built-in player behind --autoplay: in the menu it clicks through the selections into the
// level, in the level it plays until the needle is found. It watches the active scene and
// hands each scene to that scene's autoplayer; Done() once "Needle found! Level Complete." was
// logged.
#pragma once

#include <string>

namespace engine {
class Engine;
}

namespace app {

class Autoplay {
 public:
  explicit Autoplay(engine::Engine& engine);
  void BeforeFrame();
  bool Done() const { return done_; }

 private:
  engine::Engine& engine_;
  size_t scanned_ = 0;
  size_t sceneLoads_ = static_cast<size_t>(-1);
  bool done_ = false;
};

}  // namespace app
