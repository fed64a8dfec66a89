#include "platform/engine/Engine.h"

#include <algorithm>

#include "platform/engine/Application.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Tween.h"

namespace engine {

namespace detail {
double GameTimeOf(Engine* e) { return e ? e->GameTime() : 0; }
double RealTimeOf(Engine* e) { return e ? e->RealTime() : 0; }
uint64_t FrameOf(Engine* e) { return e ? e->FrameCount() : 0; }
}  // namespace detail

namespace {
constexpr double kTimeEpsilon = 1e-6;
}

Engine::Engine()
    : scenes_(std::make_unique<SceneManager>(*this)),
      prefs_(std::make_unique<Prefs>()),
      network_(std::make_unique<Network>()),
      app_(std::make_unique<Application>()),
      audio_(std::make_unique<AudioSystem>()),
      tweens_(std::make_unique<TweenSystem>()) {
  layers_[0] = "Default";
  layers_[1] = "TransparentFX";
  layers_[2] = "Ignore Raycast";
  layers_[4] = "Water";
  layers_[5] = "UI";
}

Engine::~Engine() {
  DestroyAllNow();
  tweens_->Clear();
  physics_.reset();
}

void Engine::SetPhysics(std::unique_ptr<PhysicsSystem> physics) {
  physics_ = std::move(physics);
  tracksTouches_ = physics_ != nullptr;
}

void Engine::NoteTouched(SceneObject* object) {
  if (!tracksTouches_ || object->touchQueued_) return;
  object->touchQueued_ = true;
  object->touchIndex_ = touched_.size();
  touched_.push_back(object);
}

void Engine::TakeTouched(std::vector<SceneObject*>& out) {
  out.clear();
  out.swap(touched_);
  for (SceneObject* o : out)
    if (o) o->touchQueued_ = false;
}

// ---------------------------------------------------------------- objects

SceneObject* Engine::CreateObject(std::string name, SceneObject* parent) {
  auto obj = std::unique_ptr<SceneObject>(new SceneObject(this, std::move(name)));
  SceneObject* raw = obj.get();
  raw->sceneId_ = parent ? parent->sceneId_ : activeSceneId_;
  raw->slot_ = owned_.size();
  owned_.push_back(std::move(obj));
  objects_.push_back(raw);
  if (parent) {
    raw->parent_ = parent;
    parent->children_.push_back(raw);
    raw->activeInHierarchy_ = parent->activeInHierarchy_ && raw->activeSelf_;
    if (parent->destroying_) raw->destroying_ = true;
  }
  return raw;
}

void Engine::RegisterComponent(Component* c) {
  c->listIndex_ = components_.size();
  components_.push_back(c);
  c->creationSeq_ = nextCreationSeq_++;
  c->frameIndex_ = SIZE_MAX;  // listed in frameHooks_ when it starts (ListFrameHook)
  if (batch_ == 0 && c->object_->ActiveInHierarchy() && !c->destroying_) {
    c->created_ = true;
    c->firstFramePending_ = true;
    firstFrame_.push_back(c);
    firstFrameDirty_ = true;
    c->OnCreate();
  }
}

void Engine::CreateComponentsOf(SceneObject* o) {
  for (size_t i = 0; i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    if (c->created_ || c->destroying_) continue;
    if (!o->ActiveInHierarchy()) return;  // an OnCreate deactivated its own object
    c->created_ = true;
    c->firstFramePending_ = true;
    firstFrame_.push_back(c);
    firstFrameDirty_ = true;
    c->OnCreate();
  }
}

void Engine::EndBatch(const std::vector<SceneObject*>& roots) {
  if (--batch_ > 0) return;
  // Pre-order walk: parents before children, components in order.
  std::vector<Ref<SceneObject>> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back((*it)->Handle());
  while (!stack.empty()) {
    SceneObject* o = stack.back().Get();
    stack.pop_back();
    if (!o || o->destroying_ || !o->ActiveInHierarchy()) continue;
    CreateComponentsOf(o);
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it)
      stack.push_back((*it)->Handle());
  }
}

namespace {
Engine::ActivationLists& TakeLists(std::deque<Engine::ActivationLists>& sets, size_t depth) {
  if (depth == sets.size()) sets.emplace_back();
  Engine::ActivationLists& lists = sets[depth];
  lists.on.clear();
  lists.off.clear();
  lists.handles.clear();
  return lists;
}
}  // namespace

Engine::ActivationScope::ActivationScope(Engine& engine)
    : lists(TakeLists(engine.activation_, engine.activationDepth_)), engine_(engine) {
  ++engine_.activationDepth_;
}

void Engine::OnActivated(const std::vector<SceneObject*>& becameActive) {
  firstFrameDirty_ = true;  // components waiting for their object may run their first frame
  for (SceneObject* o : becameActive) NoteTouched(o);
  if (batch_ > 0) return;
  ActivationScope scope(*this);
  std::vector<Ref<SceneObject>>& list = scope.lists.handles;
  for (SceneObject* o : becameActive) list.push_back(o->Handle());
  for (auto& r : list)
    if (SceneObject* o = r.Get(); o && o->ActiveInHierarchy() && !o->destroying_)
      CreateComponentsOf(o);
}

void Engine::OnDeactivated(const std::vector<SceneObject*>& becameInactive) {
  for (SceneObject* o : becameInactive) NoteTouched(o);
  for (SceneObject* o : becameInactive)
    for (auto& c : o->components_)
      if (c->routineCount_ > 0) StopRoutines(c.get());
}

void Engine::NotifyParentChanged(SceneObject* object) {
  std::vector<Ref<Component>> targets;
  std::vector<SceneObject*> stack{object};
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    for (auto& c : o->components_)
      if (c->created_ && !c->destroying_ && o->ActiveInHierarchy()) targets.push_back(c->Handle());
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
  for (auto& t : targets)
    if (Component* c = t.Get(); c && !c->destroying_) c->OnParentChanged();
}

void Engine::KeepAcrossSceneLoads(SceneObject* object) {
  if (object) object->Root()->persistentRoot_ = true;
}

void Engine::Destroy(SceneObject* object) {
  if (!object || object->destroying_) return;
  NoteTouched(object);
  NoteComponentsChanged();
  std::vector<SceneObject*> stack{object};
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    o->destroying_ = true;
    for (auto& c : o->components_) c->destroying_ = true;
    for (SceneObject* ch : o->children_) stack.push_back(ch);
  }
  destroyQueue_.push_back(object->Handle());
}

void Engine::Destroy(Component* component) {
  if (!component || component->destroying_) return;
  component->destroying_ = true;
  NoteComponentsChanged();
  NoteTouched(component->object_);
  destroyComponentQueue_.push_back(component->Handle());
}

void Engine::DestroyComponentImmediate(Component* c, bool hooks) {
  NoteComponentsChanged();
  if (hooks && c->created_) c->OnDestroy();
  StopRoutines(c);
  CancelInvoke(c, {});
  if (physics_) physics_->OnComponentDestroyed(c);
  if (c->firstFramePending_) std::erase(firstFrame_, c);
  if (c->listIndex_ < components_.size() && components_[c->listIndex_] == c)
    components_[c->listIndex_] = nullptr;
  if (c->frameIndex_ < frameHooks_.size() && frameHooks_[c->frameIndex_] == c) {
    frameHooks_[c->frameIndex_] = nullptr;
    ++hooksVersion_;
  }
  listsDirty_ = true;
  c->life_->alive = false;
}

void Engine::DestroyImmediate(SceneObject* root, bool hooks) {
  std::vector<SceneObject*> subtree;
  std::vector<SceneObject*> stack{root};
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    o->destroying_ = true;
    subtree.push_back(o);
    NoteComponentsChanged();
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
  if (hooks) {
    std::vector<Ref<Component>> created;
    for (SceneObject* o : subtree)
      for (auto& c : o->components_) {
        c->destroying_ = true;
        if (c->created_) created.push_back(c->Handle());
      }
    for (auto& r : created)
      if (Component* c = r.Get()) {
        c->created_ = false;  // OnDestroy once
        c->OnDestroy();
      }
  }
  for (SceneObject* o : subtree)
    for (auto& c : o->components_) {
      c->created_ = false;
      DestroyComponentImmediate(c.get(), false);
    }
  if (root->parent_) {
    auto& sib = root->parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), root), sib.end());
  }
  for (SceneObject* o : subtree) {
    o->life_->alive = false;
    size_t slot = o->slot_;
    if (slot < owned_.size() && owned_[slot].get() == o) owned_[slot].reset();
  }
  listsDirty_ = true;
}

void Engine::DestroyObjectsNow(const std::vector<SceneObject*>& roots, bool hooks) {
  std::vector<Ref<SceneObject>> refs;
  for (SceneObject* o : roots) refs.push_back(o->Handle());
  for (auto& r : refs)
    if (SceneObject* o = r.Get()) DestroyImmediate(o, hooks);
  CompactLists();
}

void Engine::DestroyNonPersistentNow() {
  std::vector<SceneObject*> roots;
  for (SceneObject* o : objects_)
    if (o && !o->parent_ && !o->persistentRoot_ && o->life_->alive) roots.push_back(o);
  DestroyObjectsNow(roots, true);
}

void Engine::DestroyAllNow() {
  std::vector<SceneObject*> roots;
  for (SceneObject* o : objects_)
    if (o && !o->parent_ && o->life_->alive) roots.push_back(o);
  DestroyObjectsNow(roots, true);
}

void Engine::CompactLists() {
  if (!listsDirty_) return;
  listsDirty_ = false;
  size_t w = 0;
  for (size_t r = 0; r < components_.size(); ++r)
    if (components_[r]) {
      components_[r]->listIndex_ = w;
      components_[w++] = components_[r];
    }
  components_.resize(w);
  w = 0;
  for (size_t r = 0; r < frameHooks_.size(); ++r)
    if (frameHooks_[r]) {
      frameHooks_[r]->frameIndex_ = w;
      frameHooks_[w++] = frameHooks_[r];
    }
  if (w != frameHooks_.size()) ++hooksVersion_;
  frameHooks_.resize(w);
  // Remove deleted objects (owned_ slot reset) keeping creation order.
  w = 0;
  std::vector<SceneObject*> alive;
  alive.reserve(objects_.size());
  for (auto& up : owned_)
    if (up) alive.push_back(up.get());
  std::erase_if(owned_, [](const std::unique_ptr<SceneObject>& p) { return !p; });
  for (size_t i = 0; i < owned_.size(); ++i) owned_[i]->slot_ = i;
  objects_ = std::move(alive);
}

std::vector<SceneObject*> Engine::RootObjects() const {
  std::vector<SceneObject*> roots;
  for (SceneObject* o : objects_)
    if (!o->parent_ && !o->destroying_) roots.push_back(o);
  return roots;
}

SceneObject* Engine::FindActiveObject(std::string_view name) const {
  for (SceneObject* o : objects_)
    if (o->activeInHierarchy_ && !o->destroying_ && o->name_ == name) return o;
  return nullptr;
}

Camera* Engine::MainCamera() const {
  for (Component* c : components_) {
    if (!c || c->destroying_) continue;
    if (auto* cam = dynamic_cast<Camera*>(c))
      if (cam->Object().ActiveInHierarchy() && cam->Object().CompareTag("MainCamera")) return cam;
  }
  return nullptr;
}

int Engine::LayerFromName(std::string_view name) const {
  for (auto& [index, n] : layers_)
    if (n == name) return index;
  return -1;
}

std::string Engine::LayerName(int layer) const {
  auto it = layers_.find(layer);
  return it == layers_.end() ? std::string() : it->second;
}

void Engine::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer > 31) return;
  ++layerNamesVersion_;
  if (name.empty())
    layers_.erase(layer);
  else
    layers_[layer] = std::move(name);
}

void Engine::BroadcastAppPause(bool paused) {
  std::vector<Ref<Component>> list;
  for (Component* c : components_)
    if (c && c->created_ && !c->destroying_) list.push_back(c->Handle());
  for (auto& r : list)
    if (Component* c = r.Get()) c->OnAppPause(paused);
  // Going to the background may be the last the game sees before it is killed.
  if (paused) prefs_->SaveIfChanged();
}

void Engine::BroadcastAppQuit() {
  if (appQuitBroadcast_) return;
  appQuitBroadcast_ = true;
  std::vector<Ref<Component>> list;
  for (Component* c : components_)
    if (c && c->created_ && !c->destroying_) list.push_back(c->Handle());
  for (auto& r : list)
    if (Component* c = r.Get()) c->OnAppQuit();
}

EngineStats Engine::Stats() const {
  EngineStats s;
  s.objects = objects_.size();
  s.components = components_.size();
  for (auto& r : routines_) s.routines += r.stopped ? 0 : 1;
  for (auto& i : invokes_) s.delayedCalls += i.cancelled ? 0 : 1;
  s.tweens = tweens_->Count();
  s.queued = queue_.Pending();
  return s;
}

// ---------------------------------------------------------------- routines and delayed calls

namespace {
// The entry with `key` in a list kept in increasing order of its Key member (routine ids and
// sequence numbers only grow, and removing entries keeps the order), or null.
template <auto Key, class Entry>
Entry* FindOrdered(std::vector<Entry>& list, uint64_t key) {
  auto it = std::lower_bound(list.begin(), list.end(), key,
                             [](const Entry& e, uint64_t v) { return e.*Key < v; });
  return it != list.end() && (*it).*Key == key ? &*it : nullptr;
}

// A component's list of its routines' (or delayed calls') keys keeps those that ended until
// it has grown to twice the live ones; dropping them then keeps each start at constant
// amortised cost, and the list short enough for stopping all of them.
template <class Ended>
void PruneKeys(std::vector<uint64_t>& keys, int live, Ended ended) {
  if (keys.size() >= 8 && keys.size() >= 2 * static_cast<size_t>(live)) std::erase_if(keys, ended);
}
}  // namespace

RoutineHandle Engine::StartRoutine(Component* owner, Routine routine) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  if (!owner || owner->destroying_ || !owner->object_->ActiveInHierarchy()) {
    Console::Diagnostic("engine", "routine not started: its object is inactive or destroyed");
    h.destroy();
    return {};
  }
  h.promise().engine = this;
  RoutineEntry e{++routineIds_, seq_++, owner, h};
  uint64_t id = e.id;
  routines_.push_back(std::move(e));
  PruneKeys(owner->routineIds_, owner->routineCount_, [this](uint64_t i) {
    const RoutineEntry* r = FindRoutine(i);
    return !r || r->stopped;
  });
  owner->routineIds_.push_back(id);
  ++owner->routineCount_;
  ResumeRoutine(routines_.back());
  return RoutineHandle{id};
}

Engine::RoutineEntry* Engine::FindRoutine(uint64_t id) {
  return FindOrdered<&RoutineEntry::id>(routines_, id);
}

const Engine::RoutineEntry* Engine::FindRoutine(uint64_t id) const {
  return const_cast<Engine*>(this)->FindRoutine(id);
}

void Engine::ResumeRoutine(RoutineEntry& entry) {
  uint64_t id = entry.id;
  entry.running = true;
  Routine::Handle h = entry.handle;
  h.resume();
  // The vector may have grown during the step: find the entry again.
  RoutineEntry* found = FindRoutine(id);
  if (!found) return;
  RoutineEntry& r = *found;
  r.running = false;
  if (r.stopped || h.done()) {
    if (!r.stopped) {
      r.stopped = true;
      if (r.owner) --r.owner->routineCount_;
    }
    h.destroy();
    r.handle = {};
    timersDirty_ = true;
  }
}

void Engine::StopEntry(RoutineEntry& r) {
  if (r.stopped) return;
  r.stopped = true;
  if (r.owner) --r.owner->routineCount_;
  if (!r.running) {
    Routine::Handle h = r.handle;
    r.handle = {};
    h.destroy();
  }
  timersDirty_ = true;
}

void Engine::StopRoutine(RoutineHandle handle) {
  if (!handle) return;
  if (RoutineEntry* r = FindRoutine(handle.id)) StopEntry(*r);
}

void Engine::StopRoutines(Component* owner) {
  // Only this owner's routines are visited, in start order: tearing down a scene of many
  // components with routines costs a search per routine, not a walk of all of them per
  // component. Stopping one may stop others (a routine's locals end with it), or start one:
  // the ids are taken out first, and a routine started meanwhile gets a fresh list.
  if (!owner || owner->routineIds_.empty()) return;
  std::vector<uint64_t> ids;
  ids.swap(owner->routineIds_);
  for (uint64_t id : ids)
    if (RoutineEntry* r = FindRoutine(id); r && r->owner == owner) StopEntry(*r);
  if (owner->routineIds_.empty()) {
    ids.clear();  // keeps its storage for the owner's next routines
    owner->routineIds_.swap(ids);
  }
}

bool Engine::IsRoutineAlive(RoutineHandle h) const {
  const RoutineEntry* r = FindRoutine(h.id);
  return r && !r->stopped;
}

void Engine::AddInvoke(Component* owner, std::string name, double gameSeconds,
                       std::function<void()> fn) {
  if (!owner || owner->destroying_) return;
  uint64_t seq = seq_++;
  invokes_.push_back({seq, owner, std::move(name), gameTime_ + (gameSeconds > 0 ? gameSeconds : 0),
                      frame_, std::move(fn)});
  PruneKeys(owner->invokeSeqs_, owner->invokeCount_, [this](uint64_t q) {
    const InvokeEntry* i = FindInvoke(q);
    return !i || i->cancelled;
  });
  owner->invokeSeqs_.push_back(seq);
  ++owner->invokeCount_;
}

Engine::InvokeEntry* Engine::FindInvoke(uint64_t seq) {
  return FindOrdered<&InvokeEntry::seq>(invokes_, seq);
}

const Engine::InvokeEntry* Engine::FindInvoke(uint64_t seq) const {
  return const_cast<Engine*>(this)->FindInvoke(seq);
}

void Engine::CancelInvoke(Component* owner, std::string_view name) {
  // Only the owner's own calls are visited (a scene's teardown cancels each component's).
  if (!owner || owner->invokeCount_ == 0) return;
  for (size_t k = 0; k < owner->invokeSeqs_.size(); ++k) {
    InvokeEntry* i = FindInvoke(owner->invokeSeqs_[k]);
    if (!i || i->owner != owner || i->cancelled || !(name.empty() || i->name == name)) continue;
    i->cancelled = true;
    --owner->invokeCount_;
    i->fn = nullptr;
    timersDirty_ = true;
  }
  if (owner->invokeCount_ == 0) owner->invokeSeqs_.clear();
}

bool Engine::IsInvoking(const Component* owner, std::string_view name) const {
  if (!owner || owner->invokeCount_ == 0) return false;
  for (uint64_t q : owner->invokeSeqs_) {
    const InvokeEntry* i = FindInvoke(q);
    if (i && i->owner == owner && !i->cancelled && (name.empty() || i->name == name)) return true;
  }
  return false;
}

std::optional<double> Engine::InvokeDueIn(const Component* owner, std::string_view name) const {
  std::optional<double> first;
  if (owner)
    for (uint64_t q : owner->invokeSeqs_) {
      const InvokeEntry* i = FindInvoke(q);
      if (i && i->owner == owner && !i->cancelled && i->name == name && (!first || i->due < *first))
        first = i->due;
    }
  if (!first) return std::nullopt;
  return *first > gameTime_ ? *first - gameTime_ : 0.0;
}

bool Engine::RoutineDue(const RoutineEntry& r) const {
  if (r.stopped || r.running || !r.handle) return false;
  const RoutineWait& w = r.handle.promise().wait;
  if (frame_ <= w.suspendFrame) return false;
  switch (w.kind) {
    case WaitKind::None:
    case WaitKind::NextFrame:
      return true;
    case WaitKind::GameSeconds:
      return gameTime_ + kTimeEpsilon >= w.until;
    case WaitKind::RealSeconds:
      return RealTime() + kTimeEpsilon >= w.until;
    case WaitKind::Until:
      return !w.condition || w.condition();
    case WaitKind::Routine:
      return !IsRoutineAlive(w.awaited);
    case WaitKind::Operation:
      return !w.operation || w.operation->done;
  }
  return true;
}

void Engine::RunTimers() {
  size_t ri = 0, ii = 0;
  while (ri < routines_.size() || ii < invokes_.size()) {
    bool takeRoutine;
    if (ri >= routines_.size())
      takeRoutine = false;
    else if (ii >= invokes_.size())
      takeRoutine = true;
    else
      takeRoutine = routines_[ri].seq < invokes_[ii].seq;
    if (takeRoutine) {
      RoutineEntry& r = routines_[ri];
      size_t index = ri++;
      if (r.stopped) continue;
      if (r.owner && (r.owner->destroying_ || !r.owner->object_->ActiveInHierarchy())) {
        if (!r.stopped) StopRoutine(RoutineHandle{r.id});
        continue;
      }
      if (RoutineDue(r)) ResumeRoutine(routines_[index]);
    } else {
      InvokeEntry& i = invokes_[ii++];
      if (i.cancelled || frame_ <= i.scheduledFrame) continue;
      if (i.owner->destroying_) continue;
      if (gameTime_ + kTimeEpsilon < i.due) continue;
      i.cancelled = true;
      --i.owner->invokeCount_;
      timersDirty_ = true;
      auto fn = std::move(i.fn);
      i.fn = nullptr;
      if (fn) fn();
    }
  }
}

// ---------------------------------------------------------------- the frame

void Engine::RunFirstFrames() {
  // Components on inactive objects wait here frame after frame: while no component joined
  // the list and no object became active, they are all still waiting and are not walked. The
  // scratch lists keep their storage so that waiting allocates nothing.
  if (firstFrame_.empty() || !firstFrameDirty_) return;
  firstFrameDirty_ = false;  // set again by what the hooks below create or activate
  std::vector<Component*>& batch = firstFrameBatch_;
  batch.clear();
  batch.swap(firstFrame_);
  std::vector<Ref<Component>>& refs = firstFrameRefs_;
  refs.clear();
  for (Component* c : batch) refs.push_back(c->Handle());
  for (size_t i = 0; i < refs.size(); ++i) {
    Component* c = refs[i].Get();
    if (!c || c->destroying_ || !c->firstFramePending_) continue;
    if (!c->object_->ActiveInHierarchy()) {
      firstFrame_.push_back(c);  // waits until its object is active again
      continue;
    }
    c->firstFramePending_ = false;
    c->started_ = true;
    ListFrameHook(c);
    c->OnFirstFrame();
  }
  refs.clear();  // holds no component's life past the frame
}

void Engine::ListFrameHook(Component* c) {
  // Components mostly start in creation order, so the place is found at or near the end.
  size_t at = frameHooks_.size();
  while (at > 0 && (!frameHooks_[at - 1] || frameHooks_[at - 1]->creationSeq_ > c->creationSeq_))
    --at;
  frameHooks_.insert(frameHooks_.begin() + static_cast<std::ptrdiff_t>(at), c);
  for (size_t i = at; i < frameHooks_.size(); ++i)
    if (frameHooks_[i]) frameHooks_[i]->frameIndex_ = i;
  ++hooksVersion_;
}

void Engine::RunFrameHooksFrom(size_t from, size_t end) {
  for (size_t i = from; i < end && i < frameHooks_.size(); ++i) {
    Component* c = frameHooks_[i];
    if (!c || !c->started_ || c->destroying_ || !c->object_->activeInHierarchy_) continue;
    c->OnFrame();
    DropIfBaseFrameHook(i, c);
  }
}

void Engine::DropIfBaseFrameHook(size_t i, const Component* c) {
  // The slot is checked first: a hook that replaced the scene at once has freed `c`.
  if (i < frameHooks_.size() && frameHooks_[i] == c && c->noFrameHook_) {
    frameHooks_[i] = nullptr;  // the base OnFrame: never called again
    ++hooksVersion_;
    listsDirty_ = true;
  }
}

void Engine::RunFrameHooks() {
  // The walk over every slot (RunFrameHooksFrom) is the rule; this gives the same calls by
  // walking only the hooks that could run. While hooksVersion_ stays as it was when runHooks_
  // was made, a hook left out of runHooks_ would still be skipped by the full walk, and each
  // one in it is at its frameIndex_ in frameHooks_. Once a hook changes anything that decides
  // it, the rest of the frame is the full walk from the slot after that hook.
  const size_t end = frameHooks_.size();
  if (runHooksVersion_ != hooksVersion_) {
    runHooks_.clear();
    for (Component* c : frameHooks_)
      if (c && c->started_ && !c->destroying_ && c->object_->activeInHierarchy_)
        runHooks_.push_back(c);
    runHooksVersion_ = hooksVersion_;
  }
  const std::uint64_t version = hooksVersion_;
  for (size_t k = 0; k < runHooks_.size(); ++k) {
    Component* c = runHooks_[k];
    // Destroy and deactivation mark a hook without changing the version until it is gone.
    if (c->destroying_ || !c->object_->activeInHierarchy_) continue;
    const size_t i = c->frameIndex_;
    c->OnFrame();
    if (hooksVersion_ == version && !c->noFrameHook_) continue;
    // `c` may be gone; runHooks_ is made again next frame.
    DropIfBaseFrameHook(i, c);
    RunFrameHooksFrom(i + 1, end);
    return;
  }
}

void Engine::EndOfFrame() {
  if (!destroyComponentQueue_.empty()) {
    auto list = std::move(destroyComponentQueue_);
    destroyComponentQueue_.clear();
    for (auto& r : list) {
      Component* c = r.Get();
      if (!c) continue;
      SceneObject* o = c->object_;
      DestroyComponentImmediate(c, true);
      auto& comps = o->components_;
      for (size_t k = 0; k < comps.size(); ++k)
        if (comps[k].get() == c) {
          comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(k));
          break;
        }
    }
  }
  if (!destroyQueue_.empty()) {
    auto list = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& r : list)
      if (SceneObject* o = r.Get()) DestroyImmediate(o, true);
  }
  CompactLists();
  scenes_->EndOfFrame();
  if (timersDirty_) {
    timersDirty_ = false;
    std::erase_if(routines_, [](const RoutineEntry& r) { return r.stopped && !r.running; });
    std::erase_if(invokes_, [](const InvokeEntry& i) { return i.cancelled; });
  }
  CompactLists();
}

void Engine::Frame(double realDelta) {
  if (realDelta < 0) realDelta = 0;
  inFrame_ = true;
  ++frame_;
  realDelta_ = static_cast<float>(realDelta);
  realTime_.store(RealTime() + realDelta, std::memory_order_relaxed);
  gameDelta_ = static_cast<float>(realDelta * timeScale_);
  gameTime_ += static_cast<double>(gameDelta_);

  // 1. Queued work and input.
  queue_.Drain(RealTime());
  if (!input_.empty()) {
    inputRunning_.clear();
    inputRunning_.swap(input_);
    for (auto& fn : inputRunning_) fn();
    inputRunning_.clear();
  }
  // 2. First-frame hooks.
  RunFirstFrames();
  // 3. Physics in fixed steps of game time.
  fixedAccumulator_ += gameDelta_;
  int steps = 0;
  while (fixedAccumulator_ + 1e-9 >= kFixedStep) {
    fixedAccumulator_ -= kFixedStep;
    if (physics_ && steps < kMaxFixedStepsPerFrame) physics_->Step(kFixedStep);
    ++steps;
  }
  if (steps > kMaxFixedStepsPerFrame) fixedAccumulator_ = 0;
  // 4. Per-frame hooks.
  RunFrameHooks();
  // 5. Routines, delayed calls, tweens; audio playback time.
  RunTimers();
  tweens_->Update(gameDelta_, realDelta_);
  audio_->Update(realDelta_);
  // 6. Render.
  if (renderer_) renderer_->Render(*this);
  // 7. End of frame; the player's data changed in this frame saved in one write.
  EndOfFrame();
  prefs_->SaveIfChanged();
  inFrame_ = false;
}

}  // namespace engine
