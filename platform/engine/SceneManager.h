// Scene loading. A scene is named by its file in the scene folder (data/scenes/NAME.json) or
// given by a path. Loads happen at the end of a frame (step 7):
// - LoadScene (single mode): every object not kept across scene loads is destroyed, the new
//   scene is instantiated and becomes active, then the scene-loaded notification fires.
// - LoadSceneAsync: an operation with progress; with activation held back it stops at 0.9
//   until AllowSceneActivation(true); once loading is done and activation allowed it completes
//   at the end of that frame like a single load. A scene may be given an artificial loading
//   time (real seconds) for tests.
// Two requests for the same scene before it loads give one loaded scene. A scene file with an
// error is reported on the console with the file and JSON path and loads nothing; the current
// scene stays. LoadScene and LoadSceneAsync (asked for by the game's components and session
// scripts) take scene names only, so a name cannot reach a file outside the scene folder; a
// path is accepted by LoadNow alone (the program's --scene option, tests).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/Routine.h"

namespace engine {

class Engine;

enum class LoadSceneMode { Single = 0, Additive = 1 };

struct SceneLoadOperation : OperationStatus {
  std::string scene;
  float progress = 0;  // 0..0.9 while loading, 0.9 waiting for activation, 1 when done
  bool allowSceneActivation = true;
  bool failed = false;
  bool isDone() const { return done; }
};

class SceneManager {
 public:
  explicit SceneManager(Engine& engine) : engine_(engine) {}

  void SetSceneFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& SceneFolder() const { return folder_; }
  std::string ResolvePath(const std::string& nameOrPath) const;
  // A scene name: not empty, no folder separator or control character, not starting with a
  // dot, not ending in ".json".
  static bool IsSceneName(const std::string& name);

  // Anything but a scene name is refused with the console error "Scene load failed: " and the
  // reason; the async form then answers an operation that is done and failed.
  void LoadScene(const std::string& name);
  std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& name);
  void AllowSceneActivation(const std::shared_ptr<SceneLoadOperation>& op, bool allow) {
    if (op) op->allowSceneActivation = allow;
  }
  // Loads a scene at once, outside the frame loop (start-up, tests). False and an error text
  // when the file has an error.
  bool LoadNow(const std::string& nameOrPath, std::string* error = nullptr);
  // The same from a scene file's text (tests); `label` names it in errors.
  bool LoadTextNow(const std::string& text, const std::string& label, std::string* error = nullptr);

  const std::string& ActiveSceneName() const { return active_; }
  bool HasPendingLoad() const { return !pending_.empty(); }
  void SetArtificialLoadTime(const std::string& name, double realSeconds) {
    loadTimes_[name] = realSeconds;
  }

  // Scene-loaded notification: (scene name, mode).
  void Subscribe(ListenerId id, std::function<void(const std::string&, LoadSceneMode)> fn) {
    listeners_.push_back({std::move(id), std::move(fn)});
  }
  void Unsubscribe(const ListenerId& id) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id; });
  }
  size_t SubscriberCount() const { return listeners_.size(); }
  size_t ScenesLoaded() const { return loads_; }

  void EndOfFrame();  // called by the engine at step 7

 private:
  struct Pending {
    std::shared_ptr<SceneLoadOperation> op;
    std::string path;
    double startReal = 0;
    double loadTime = 0;
  };
  struct Listener {
    ListenerId id;
    std::function<void(const std::string&, LoadSceneMode)> fn;
  };
  bool Activate(const std::string& path, std::string* error);
  bool ActivateResult(struct SceneLoadResult& r, int id, std::string* error);

  Engine& engine_;
  std::string folder_ = "data/scenes";
  std::string active_;
  std::vector<Pending> pending_;
  std::vector<Listener> listeners_;
  std::map<std::string, double> loadTimes_;
  size_t loads_ = 0;
};

}  // namespace engine
