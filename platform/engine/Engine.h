// The engine: owns every scene object, runs the frame loop and keeps time.
//
// Frame order (one call of Frame(realDelta)):
//  1. Queued work is delivered: the main-thread queue (service notifications, worker results),
//     then input queued with QueueInput (button clicks, script commands, network changes).
//  2. Pending OnFirstFrame hooks run.
//  3. Physics: game time accumulates and fixed steps of 0.02 s run (none at time scale 0);
//     collision-begin hooks fire after each step.
//  4. OnFrame hooks, in creation order.
//  5. Timed routines and delayed calls that are due resume, in start order; then tweens.
//  6. Render (windowed front end) / nothing (headless).
//  7. End of frame: deferred destruction, then a pending scene load.
// Real delta comes from the caller; game delta = real delta x time scale. Nothing here reads
// the wall clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ServiceLocator.h"
#include "platform/engine/Settings.h"

namespace engine {

class SceneManager;
class Prefs;
class Network;
class Application;
class AudioSystem;
class TweenSystem;
class Camera;

// Implemented by platform/physics; the engine only steps it.
class PhysicsSystem {
 public:
  virtual ~PhysicsSystem() = default;
  virtual void Step(float fixedDelta) = 0;  // one fixed step, then collision-begin hooks
  virtual void OnComponentDestroyed(Component*) {}
};

// Implemented by the windowed front end; headless has none.
class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  virtual void Render(Engine& engine) = 0;
};

struct EngineStats {
  size_t objects = 0;
  size_t components = 0;
  size_t routines = 0;
  size_t delayedCalls = 0;
  size_t tweens = 0;
  size_t queued = 0;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void Frame(double realDelta);

  // Time.
  double GameTime() const { return gameTime_; }  // seconds of game time since start
  // Seconds of real time since start. Also read by service worker threads (the analytics
  // file's time stamps), hence atomic.
  double RealTime() const { return realTime_.load(std::memory_order_relaxed); }
  float DeltaTime() const { return gameDelta_; }  // this frame's game-time delta
  float UnscaledDeltaTime() const { return realDelta_; }
  float TimeScale() const { return timeScale_; }
  void SetTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
  uint64_t FrameCount() const { return frame_; }
  static constexpr float kFixedStep = 0.02f;
  static constexpr int kMaxFixedStepsPerFrame = 17;  // about a third of a second

  // Objects. New objects go into the active scene, or under `parent` (and into its scene).
  SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
  void Destroy(SceneObject* object);  // deferred to the end of the frame, children too
  void Destroy(Component* component);
  void KeepAcrossSceneLoads(SceneObject* object);  // marks its root persistent

  // Lookups across loaded scenes.
  SceneObject* FindActiveObject(std::string_view name) const;
  template <class T>
  T* FindFirst(bool includeInactive = false) const;
  template <class T>
  void FindAll(std::vector<T*>& out, bool includeInactive = false) const;
  Camera* MainCamera() const;  // active camera on an object tagged "MainCamera"
  const std::vector<SceneObject*>& Objects() const { return objects_; }  // creation order
  std::vector<SceneObject*> RootObjects() const;

  // Layers: names are project settings; -1 for an unknown name.
  int LayerFromName(std::string_view name) const;
  std::string LayerName(int layer) const;
  void SetLayerName(int layer, std::string name);
  // Changes with every SetLayerName: a layer looked up by name holds while it stays the same.
  std::uint64_t LayerNamesVersion() const { return layerNamesVersion_; }

  // Application notifications: OnAppPause(paused) / OnAppQuit to every created component.
  // The application quits once: a second BroadcastAppQuit does nothing (a session script's
  // `quit` runs the quit hooks, and the program's shutdown after it must not run them again).
  void BroadcastAppPause(bool paused);
  void BroadcastAppQuit();
  bool AppQuitBroadcast() const { return appQuitBroadcast_; }  // the quit hooks have run

  // Input delivered at step 1 of the next frame, in queueing order.
  void QueueInput(std::function<void()> fn) { input_.push_back(std::move(fn)); }

  MainThreadQueue& Queue() { return queue_; }
  ServiceLocator& Services() { return services_; }   // the service SDKs in use
  Settings& GetSettings() { return settings_; }      // operator settings (data/settings.json)
  std::string& DataDirectory() { return dataDir_; }  // the user's data folder
  SceneManager& Scenes() { return *scenes_; }
  Prefs& GetPrefs() { return *prefs_; }
  Network& GetNetwork() { return *network_; }
  Application& App() { return *app_; }
  AudioSystem& Audio() { return *audio_; }
  TweenSystem& Tweens() { return *tweens_; }
  void SetPhysics(std::unique_ptr<PhysicsSystem> physics);
  PhysicsSystem* Physics() const { return physics_.get(); }
  void SetRenderer(FrameRenderer* renderer) { renderer_ = renderer; }

  EngineStats Stats() const;

  // --- Used by the engine's own parts (components, objects, scene loader). ---
  void RegisterComponent(Component* c);  // from SceneObject::AttachComponent
  // While > 0, OnCreate calls for newly attached components are held back (scene loading).
  void BeginBatch() { ++batch_; }
  void EndBatch(const std::vector<SceneObject*>& roots);  // runs held OnCreates in order
  void AbortBatch() { --batch_; }                         // a failed load: nothing to create
  int NewSceneId() { return ++sceneIds_; }
  void OnActivated(const std::vector<SceneObject*>& becameActive);
  void OnDeactivated(const std::vector<SceneObject*>& becameInactive);
  // Reusable lists for one activity change (SetActive, SetParent): the objects that became
  // active and inactive, and handles to them. A change made by the hooks of another takes the
  // next set, so showing and hiding objects allocates nothing once warm. Held by a scope.
  struct ActivationLists {
    std::vector<SceneObject*> on, off;
    std::vector<Ref<SceneObject>> handles;
  };
  class ActivationScope {
   public:
    explicit ActivationScope(Engine& engine);
    ~ActivationScope() { --engine_.activationDepth_; }
    ActivationScope(const ActivationScope&) = delete;
    ActivationScope& operator=(const ActivationScope&) = delete;
    ActivationLists& lists;

   private:
    Engine& engine_;
  };
  void NotifyParentChanged(SceneObject* object);
  // Objects whose transform, parent or activity changed, or that began to be destroyed, since
  // the last call (each listed once; a change to an object also concerns its descendants).
  // Kept only while physics is installed: the physics world syncs just these. `out` is
  // replaced; its storage is reused.
  void TakeTouched(std::vector<SceneObject*>& out);
  bool HasTouched() const { return !touched_.empty(); }  // changes not yet taken
  void NoteTouched(SceneObject* object);
  int CurrentSceneId() const { return activeSceneId_; }
  void SetActiveSceneId(int id) { activeSceneId_ = id; }
  RoutineHandle StartRoutine(Component* owner, Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopRoutines(Component* owner);
  void AddInvoke(Component* owner, std::string name, double gameSeconds, std::function<void()> fn);
  void CancelInvoke(Component* owner, std::string_view name);
  bool IsInvoking(const Component* owner, std::string_view name) const;
  std::optional<double> InvokeDueIn(const Component* owner, std::string_view name) const;
  // Immediately destroys every object that is not persistent (scene replacement), running
  // OnDestroy hooks.
  void DestroyNonPersistentNow();
  void DestroyAllNow();
  void DestroyObjectsNow(const std::vector<SceneObject*>& roots, bool hooks);
  bool IsRoutineAlive(RoutineHandle h) const;

 private:
  struct RoutineEntry {
    uint64_t id;
    uint64_t seq;
    Component* owner;
    Routine::Handle handle;
    bool stopped = false;
    bool running = false;
  };
  struct InvokeEntry {
    uint64_t seq;
    Component* owner;
    std::string name;
    double due;
    uint64_t scheduledFrame;
    std::function<void()> fn;
    bool cancelled = false;
  };

  void CreateComponentsOf(SceneObject* o);
  void RunFirstFrames();
  void ListFrameHook(Component* c);  // a started component into frameHooks_, in creation order
  void RunFrameHooks();
  // The frame walk over frameHooks_ from slot `from` to `end` (the list's size when the frame's
  // walk began), every slot checked.
  void RunFrameHooksFrom(size_t from, size_t end);
  // After the OnFrame of `c` at slot i: a hook found to be the base OnFrame leaves the list.
  void DropIfBaseFrameHook(size_t i, const Component* c);
  void RunTimers();
  bool RoutineDue(const RoutineEntry& r) const;
  void ResumeRoutine(RoutineEntry& r);
  // The entry of a routine by id (routines_ is ordered by id), or null.
  RoutineEntry* FindRoutine(uint64_t id);
  const RoutineEntry* FindRoutine(uint64_t id) const;
  // The entry of a delayed call by sequence number (invokes_ is ordered by it), or null.
  InvokeEntry* FindInvoke(uint64_t seq);
  const InvokeEntry* FindInvoke(uint64_t seq) const;
  void StopEntry(RoutineEntry& r);
  void EndOfFrame();
  void DestroyImmediate(SceneObject* o, bool hooks);
  void DestroyComponentImmediate(Component* c, bool hooks);
  void CompactLists();

  double gameTime_ = 0;
  std::atomic<double> realTime_{0};
  float gameDelta_ = 0, realDelta_ = 0, timeScale_ = 1;
  double fixedAccumulator_ = 0;
  uint64_t frame_ = 0;
  int batch_ = 0;
  std::deque<ActivationLists> activation_;  // one set per nesting depth; stable addresses
  size_t activationDepth_ = 0;
  int activeSceneId_ = 1;
  int sceneIds_ = 1;
  uint64_t seq_ = 0;
  uint64_t routineIds_ = 0;
  bool inFrame_ = false;
  bool appQuitBroadcast_ = false;

  std::vector<SceneObject*> objects_;
  // Before owned_: objects leave it as they are deleted (see TakeTouched).
  std::vector<SceneObject*> touched_;
  bool tracksTouches_ = false;
  std::vector<std::unique_ptr<SceneObject>> owned_;
  std::vector<Component*> components_;
  // The started components whose OnFrame may do something, in creation order; nullptr marks a
  // slot left by a destroyed component or one found to have the base OnFrame (see
  // CompactLists). A component waiting for its first frame (on an inactive object, say) is not
  // listed, so the frame walks only what can run.
  std::vector<Component*> frameHooks_;
  // The hooks of frameHooks_ that could run when runHooksVersion_ was hooksVersion_ (started,
  // not destroying, object active): the frame walks these while nothing that decides it has
  // changed. hooksVersion_ changes when a hook is listed or unlisted, the list is compacted or
  // any object's activity in the hierarchy changes.
  std::vector<Component*> runHooks_;
  std::uint64_t hooksVersion_ = 1;
  std::uint64_t runHooksVersion_ = 0;
  std::uint64_t nextCreationSeq_ = 0;
  std::vector<Component*> firstFrame_;
  bool firstFrameDirty_ = false;  // a component joined firstFrame_ or an object became active
  std::vector<Component*> firstFrameBatch_;     // scratch of RunFirstFrames
  std::vector<Ref<Component>> firstFrameRefs_;  // scratch of RunFirstFrames
  std::vector<Ref<SceneObject>> destroyQueue_;
  std::vector<Ref<Component>> destroyComponentQueue_;
  std::vector<RoutineEntry> routines_;
  std::vector<InvokeEntry> invokes_;
  std::vector<std::function<void()>> input_;
  std::vector<std::function<void()>> inputRunning_;
  bool listsDirty_ = false;
  bool timersDirty_ = false;
  std::map<int, std::string> layers_;
  std::uint64_t layerNamesVersion_ = 1;

  MainThreadQueue queue_;
  ServiceLocator services_;
  Settings settings_;
  std::string dataDir_;
  std::unique_ptr<SceneManager> scenes_;
  std::unique_ptr<Prefs> prefs_;
  std::unique_ptr<Network> network_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<AudioSystem> audio_;
  std::unique_ptr<TweenSystem> tweens_;
  std::unique_ptr<PhysicsSystem> physics_;
  FrameRenderer* renderer_ = nullptr;

  friend class SceneObject;
};

template <class T>
T* Engine::FindFirst(bool includeInactive) const {
  for (Component* c : components_) {
    if (!c || c->IsDestroying()) continue;
    if (!includeInactive && !c->Object().ActiveInHierarchy()) continue;
    if (T* t = dynamic_cast<T*>(c)) return t;
  }
  return nullptr;
}

template <class T>
void Engine::FindAll(std::vector<T*>& out, bool includeInactive) const {
  for (Component* c : components_) {
    if (!c || c->IsDestroying()) continue;
    if (!includeInactive && !c->Object().ActiveInHierarchy()) continue;
    if (T* t = dynamic_cast<T*>(c)) out.push_back(t);
  }
}

}  // namespace engine
