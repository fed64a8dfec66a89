/*
 * Carries out the switch from the running scene to a new one. LoadScene and LoadSceneAsync queue
 * requests in pending_, which EndOfFrame works through; LoadNow and LoadTextNow switch at once.
 * These routes meet in ActivateResult, which destroys the old objects only after the new ones were
 * built without error, so a failed load leaves the running scene's objects in place.
 */
#include "platform/engine/SceneManager.h"

#include <filesystem>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneLoader.h"

namespace engine {

std::string SceneManager::ResolvePath(const std::string& nameOrPath) const {
  bool isPath = nameOrPath.find('/') != std::string::npos ||
                (nameOrPath.size() > 5 && nameOrPath.ends_with(".json"));
  if (isPath) return nameOrPath;
  return folder_ + "/" + nameOrPath + ".json";
}

bool SceneManager::IsSceneName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.ends_with(".json")) return false;
  // Read as unsigned so that the bytes of non-ASCII UTF-8 letters count as 0x80 and above, and are
  // not taken for control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

namespace {
bool RefuseName(const std::string& name) {
  if (SceneManager::IsSceneName(name)) return false;
  Console::LogError("Scene load failed: \"" + name + "\" is not a scene name");
  return true;
}
}  // namespace

void SceneManager::LoadScene(const std::string& nameOrPath) {
  if (RefuseName(nameOrPath)) return;
  std::string path = ResolvePath(nameOrPath);
  for (auto& p : pending_)
    if (p.path == path) {
      // The scene is already queued, perhaps held back by an async caller, so the request is
      // released instead of queued twice.
      p.op->allowSceneActivation = true;
      return;
    }
  auto op = std::make_shared<SceneLoadOperation>();
  op->scene = nameOrPath;
  pending_.push_back({op, path, engine_.RealTime(), 0});
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(const std::string& nameOrPath) {
  if (RefuseName(nameOrPath)) {
    // A refused name gives an operation that is already done, so a routine waiting on it goes on
    // and can check `failed`.
    auto failed = std::make_shared<SceneLoadOperation>();
    failed->scene = nameOrPath;
    failed->failed = true;
    failed->progress = 1;
    failed->done = true;
    return failed;
  }
  std::string path = ResolvePath(nameOrPath);
  for (auto& p : pending_)
    if (p.path == path) return p.op;
  auto op = std::make_shared<SceneLoadOperation>();
  op->scene = nameOrPath;
  std::string stem = std::filesystem::path(path).stem().string();
  double t = loadTimes_.count(stem) ? loadTimes_[stem] : 0;
  pending_.push_back({op, path, engine_.RealTime(), t});
  return op;
}

bool SceneManager::Activate(const std::string& path, std::string* error) {
  int id = engine_.NewSceneId();
  SceneLoadResult r = SceneLoader::LoadFile(engine_, path, id);
  return ActivateResult(r, id, error);
}

bool SceneManager::LoadTextNow(const std::string& text, const std::string& label,
                               std::string* error) {
  int id = engine_.NewSceneId();
  SceneLoadResult r = SceneLoader::LoadText(engine_, text, label, id);
  return ActivateResult(r, id, error);
}

bool SceneManager::ActivateResult(SceneLoadResult& r, int id, std::string* error) {
  if (!r.ok) {
    Console::LogError("Scene load failed: " + r.error);
    if (error) *error = r.error;
    return false;
  }
  // Old scene out (its OnDestroy hooks run), new scene in.
  std::vector<SceneObject*> old;
  for (SceneObject* o : engine_.Objects())
    if (!o->Parent() && !o->IsPersistent() && o->SceneId() != id) old.push_back(o);
  engine_.DestroyObjectsNow(old, true);
  engine_.SetActiveSceneId(id);
  // Name and counter are updated before EndBatch, so hooks that run there see the new scene.
  active_ = r.name;
  ++loads_;
  engine_.EndBatch(r.roots);
  // Iterates over a copy, since a listener may add or remove listeners.
  auto listeners = listeners_;
  for (auto& l : listeners) l.fn(active_, LoadSceneMode::Single);
  return true;
}

bool SceneManager::LoadNow(const std::string& nameOrPath, std::string* error) {
  return Activate(ResolvePath(nameOrPath), error);
}

void SceneManager::EndOfFrame() {
  if (pending_.empty()) return;
  double now = engine_.RealTime();
  for (size_t i = 0; i < pending_.size();) {
    Pending& p = pending_[i];
    double elapsed = now - p.startReal;
    bool loaded = elapsed + 1e-9 >= p.loadTime;
    float progress = p.loadTime > 0 ? static_cast<float>(elapsed / p.loadTime) : 1.0f;
    // Progress stops at 0.9 until activation: with a load time of 2 s it is 0.45 after 1 s. A load
    // time of 0 counts as finished at once.
    p.op->progress = 0.9f * (progress > 1 ? 1 : progress);
    if (!loaded || !p.op->allowSceneActivation) {
      ++i;
      continue;
    }
    // Copied out first, because the erase invalidates `p` and hooks run by Activate may queue
    // further loads.
    auto op = p.op;
    std::string path = p.path;
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    bool ok = Activate(path, nullptr);
    op->failed = !ok;
    op->progress = 1;
    op->done = true;
    // A single load replaces everything: later requests were made by the old scene.
    if (ok) i = 0;
  }
}

}  // namespace engine
