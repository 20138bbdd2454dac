// The engine runtime, in this order:
//   Instance and reset      - the one instance, Reset, clock and catch-up settings
//   Guarded calls           - callbacks run with exceptions caught and logged; the graveyard
//   Objects and components  - creation, registration in the phase lists, activation, destroy
//   Application events      - pause and quit
//   Hooks                   - other layers' per-phase callbacks
//   The frame               - Frame() and its phases (the order is in Runtime.h)
//   Routines                - start, per-phase waiting lists, resumption, stop
//   Invokes                 - delayed and repeating calls
#include "engine/Runtime.h"

#include <algorithm>
#include <cmath>

#include "client_config.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Time.h"
#include "engine/Transform.h"

namespace engine {

namespace {
constexpr double kMicro = 1e-6;
// Delays often arrive as floats (0.1f is slightly above 0.1); a microsecond of slack keeps them
// on the frame they name.
constexpr double kTimeTolerance = 1e-6;

// Rethrows the captured exception, because an exception_ptr can be read only by catching what it
// holds. Anything not derived from std::exception gets a fixed text.
std::string DescribeException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Returns a reference, so the fallback is a static string that outlives the call. This lets error
// paths name a component that its own callback may just have destroyed.
const std::string& NameOf(const Ref<Component>& r) {
  static const std::string kGone = "(destroyed)";
  Component* c = r.Get();
  return c ? c->Name() : kGone;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Instance and reset

Runtime& Runtime::Instance() {
  static Runtime* instance = new Runtime();  // never destroyed: objects may outlive static teardown
  return *instance;
}

// Construction and Reset share ResetState, so a fresh runtime and a reset one start from the same
// values.
Runtime::Runtime() { ResetState(); }
Runtime::~Runtime() = default;

void Runtime::Reset() { Instance().ResetState(); }

// Teardown runs first because OnDisable and OnDestroy callbacks still use the clock, the lists and
// the counters that the second half resets. nextHookId_ and nextRoutineId_ are not restarted here,
// so an id handed out before a reset does not match a hook or routine made after it.
void Runtime::ResetState() {
  // Tear down every object with its callbacks, then drop everything else.
  std::vector<Ref<SceneObject>> roots;
  // Roots are collected as Refs before any is destroyed: a callback run for one root may destroy
  // another or change objects_, which would break a live iteration.
  for (auto& [id, o] : objects_)
    if (!o->transform_ || !o->transform_->parent_) roots.emplace_back(o.get());
  for (auto& r : roots)
    if (SceneObject* o = r.Get()) DestroyObjectNow(o);
  // Anything left (created during teardown callbacks) goes without callbacks.
  while (!objects_.empty()) {
    auto it = objects_.begin();
    auto obj = std::move(it->second);
    // The entry leaves the map before its references are released, so the loop shrinks objects_ on
    // every pass and ends.
    objects_.erase(it);
    for (auto& c : obj->components_) c->ReleaseRef();
    obj->ReleaseRef();
    graveyard_.push_back(std::move(obj));
  }
  // The waiting lists hold raw pointers into routines_, so they are emptied before the stacks they
  // point to are destroyed.
  for (auto& l : routineLists_) l = RoutineList{};
  routines_.clear();  // destroys remaining coroutine frames
  retiredRoutines_ = 0;
  // FlushGraveyard does nothing while the depth is above zero, so the depth is cleared first. The
  // flush also has to come before the phase lists are cleared below only in the sense that it
  // reads them while the buried components still exist.
  callbackDepth_ = 0;
  FlushGraveyard();

  clock_ = std::make_unique<ManualClock>(1.0 / 30.0);
  maxCatchUpMicros_ = static_cast<int64_t>(client_config::ENGINE_MAX_PHYSICS_CATCHUP_MS) * 1000;
  nextSequence_ = 1;
  fixedList_.clear();
  updateList_.clear();
  lateList_.clear();
  pendingStart_.clear();
  invokes_.clear();
  deferred_.clear();
  hooks_.clear();
  quitRequested_ = quitting_ = paused_ = inFrame_ = false;
  deadEntries_ = 0;
  accumulatorMicros_ = unscaledMicros_ = scaledMicros_ = fixedMicros_ = levelLoadMicros_ = 0;
  deltaMicros_ = unscaledDeltaMicros_ = 0;
  frameCount_ = 0;
  stepCount_ = 0;
  timeScale_ = 1.0f;
  inFixed_ = false;
}

void Runtime::SetClock(std::unique_ptr<Clock> clock) {
  if (clock) clock_ = std::move(clock);
}

void Runtime::SetTargetFrameRate(int fps) { Application::SetTargetFrameRate(fps); }
int Runtime::targetFrameRate() const { return Application::targetFrameRate(); }

// Sets the most physics time that one frame may work off, held between 0 and 10 seconds; NaN and
// infinity count as 0. For example 0.1 becomes 100000 microseconds. A cap shorter than one fixed
// step keeps the accumulator from ever reaching a step, so no physics steps run.
void Runtime::SetMaxPhysicsCatchUp(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
  if (seconds > 10.0) seconds = 10.0;
  maxCatchUpMicros_ = std::llround(seconds * 1e6);
}

// ---------------------------------------------------------------------------------------------
// Guarded calls

template <class F>
void Runtime::Guard(const Component* c, const char* what, F&& f) {
  // The Ref is taken before the call, so the handlers can still ask for the name if the callback
  // destroyed its own component. The raised depth keeps FlushGraveyard from freeing that
  // component's memory while its method is on the stack.
  Ref<Component> ref(const_cast<Component*>(c));
  ++callbackDepth_;
  try {
    f();
  } catch (const std::exception& e) {
    LogError(std::string("exception in ") + what + ": " + e.what(), NameOf(ref));
  } catch (...) {
    LogError(std::string("unknown exception in ") + what, NameOf(ref));
  }
  --callbackDepth_;
}

// Takes ownership and delays deletion until FlushGraveyard finds no callback running.
void Runtime::Bury(std::unique_ptr<Object> o) {
  if (!o) return;
  graveyard_.push_back(std::move(o));
}

// Called after each stretch of callbacks. Inside a callback it returns at once, and the dead
// objects wait for a later flush made at depth zero.
void Runtime::FlushGraveyard() {
  if (callbackDepth_ > 0) return;
  // The phase lists hold components themselves: the dead ones leave before their memory does.
  if (!graveyard_.empty()) DropDeadEntries();
  // The batch is moved out before it is destroyed, so a destructor that buries something else
  // appends to graveyard_ and not to the vector being cleared. The loop then picks up that new
  // batch.
  while (!graveyard_.empty()) {
    auto dead = std::move(graveyard_);
    graveyard_.clear();
    dead.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Objects and components

SceneObject* Runtime::NewObject(std::string name, SceneObject* parent) {
  // Builds the object together with its Transform, which is wired by hand. It takes a sequence
  // number like other components but has no per-phase callbacks, so it does not need
  // RegisterComponent or a place in the phase lists.
  std::unique_ptr<SceneObject> o(new SceneObject());
  o->name = std::move(name);
  SceneObject* raw = o.get();
  auto t = std::make_unique<Transform>();
  Transform* tr = t.get();
  tr->owner_ = raw;
  tr->callbacks_ = kCallbackNone;
  tr->sequence_ = nextSequence_++;
  raw->transform_ = tr;
  raw->components_.push_back(std::move(t));
  if (parent && parent->transform_) {
    tr->parent_ = parent->transform_;
    parent->transform_->children_.push_back(tr);
  }
  // A child starts with its parent's effective state, so one created under an inactive parent
  // stays asleep until RefreshActive reaches it.
  raw->activeInHierarchy_ = parent ? parent->activeInHierarchy_ : true;
  objects_.emplace(raw->GetInstanceID(), std::move(o));
  // Activation comes last, once the object is in objects_ and linked to its parent, so the
  // callbacks find it complete.
  if (raw->activeInHierarchy_) ActivateComponent(tr);
  return raw;
}

// Enters a component in the list of each phase it implements. The lists hold raw pointers and keep
// registration order, which is the calling order within a phase; the sequence number gives the
// same order to Start.
void Runtime::RegisterComponent(Component* c) {
  c->sequence_ = nextSequence_++;
  if (c->callbacks_ & kCallbackFixedUpdate) fixedList_.push_back(c);
  if (c->callbacks_ & kCallbackUpdate) updateList_.push_back(c);
  if (c->callbacks_ & kCallbackLateUpdate) lateList_.push_back(c);
}

// Brings a component as far as its state allows: Awake once, even if the component is disabled,
// then OnEnable if it is enabled and its object is active. Start is left to RunPendingStarts.
// Objects being torn down are refused, so nothing wakes inside a dying subtree.
void Runtime::ActivateComponent(Component* c) {
  if (c->destroyed_ || (c->owner_ && c->owner_->tearingDown_)) return;
  Ref<Component> ref(c);
  if (!c->awoken_) {
    c->awoken_ = true;
    Guard(c, "Awake", [c] { c->Awake(); });
    // Awake may have destroyed the component, so it is checked before any of its fields is used
    // again.
    if (!ref.IsAlive() || c->destroyed_) return;
  }
  SceneObject* o = c->owner_;
  if (c->enabled_ && !c->enableCalled_ && o && o->activeInHierarchy_ && !c->destroyed_) {
    // Set before the callback, so a nested activation from within OnEnable does not call OnEnable
    // a second time.
    c->enableCalled_ = true;
    Guard(c, "OnEnable", [c] { c->OnEnable(); });
    if (!ref.IsAlive()) return;
    // A component disabled and enabled again before its Start is queued twice; RunPendingStarts
    // skips the second entry because started_ is set by then.
    if (!c->started_) pendingStart_.push_back({ref, c});
  }
}

// Pairs OnDisable with an earlier OnEnable: without one it does nothing. The flag is cleared
// first, so a callback that leads back here does not run OnDisable twice.
void Runtime::DisableComponent(Component* c) {
  if (!c->enableCalled_) return;
  c->enableCalled_ = false;
  Guard(c, "OnDisable", [c] { c->OnDisable(); });
}

void Runtime::RefreshActive(SceneObject* root, bool parentActive) {
  // First settle the flags of the whole subtree, then run the callbacks, so every callback sees
  // the final state of the hierarchy.
  std::vector<Ref<SceneObject>> changed;
  bool target = parentActive && root->activeSelf_;
  std::function<void(SceneObject*, bool)> walk = [&](SceneObject* o, bool pa) {
    bool now = pa && o->activeSelf_;
    // If this object's state does not change, nothing below it can change either, so the walk
    // stops. For example, when a parent is switched on, a child whose own activeSelf_ is false
    // stays inactive, and so do its descendants.
    if (now == o->activeInHierarchy_) return;
    o->activeInHierarchy_ = now;
    changed.emplace_back(o);
    for (Transform* ch : o->transform_->children_) walk(ch->owner_, now);
  };
  walk(root, parentActive);
  for (auto& r : changed) {
    SceneObject* o = r.Get();
    if (!o || o->tearingDown_) continue;
    bool now = o->activeInHierarchy_;
    if (now != target) continue;  // flipped again by a callback
    std::vector<Ref<Component>> comps;
    comps.reserve(o->components_.size());
    // Components are copied to Refs because a callback may add or remove some and so invalidate
    // the object's own vector.
    for (auto& c : o->components_) comps.emplace_back(c.get());
    for (auto& cref : comps) {
      Component* c = cref.Get();
      if (!c || c->destroyed_) continue;
      if (now) {
        ActivateComponent(c);
      } else {
        DisableComponent(c);
        // Deactivating an object ends its components' routines for good; activating it again does
        // not restart them. Pending invokes are left in place.
        if (cref.IsAlive()) KillRoutinesOf(c);
      }
      // Stops with this object if a callback destroyed it or flipped its state. In the second case
      // the nested RefreshActive has already handled its components.
      if (!r.IsAlive() || o->activeInHierarchy_ != now) break;
    }
  }
}

void Runtime::RequestDestroy(Object* obj, float delay) {
  if (auto* t = dynamic_cast<Transform*>(obj); t && t->owner_ && t->owner_->transform_ == t) {
    LogError("a Transform cannot be destroyed; destroy its object instead", t->Name());
    return;
  }
  obj->destroyRequested_ = true;
  // A NaN, infinite or negative delay counts as zero, which makes the target due at the next pass
  // over deferred_, at the end of a frame.
  double d = std::isfinite(delay) && delay > 0.0f ? static_cast<double>(delay) : 0.0;
  // The due time is in scaled seconds: a request at 2.0 with a delay of 0.5 falls due at 2.5, and
  // it waits for as long as the time scale is 0.
  deferred_.push_back({Ref<Object>(obj), static_cast<double>(scaledMicros_) * kMicro + d});
}

void Runtime::DestroyNow(Object* obj) {
  if (auto* o = dynamic_cast<SceneObject*>(obj)) {
    DestroyObjectNow(o);
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    // An object reaches its own Transform through the raw pointer transform_, and hierarchy walks
    // follow it without a check, so the Transform may go only together with its object.
    if (auto* t = dynamic_cast<Transform*>(c); t && t->owner_ && t->owner_->transform_ == t) {
      LogError("a Transform cannot be destroyed; destroy its object instead", t->Name());
      return;
    }
    DestroyComponentNow(c);
  }
  // Called from outside any callback this frees the memory at once; from inside one, the memory
  // stays until the callbacks have returned.
  FlushGraveyard();
}

// Tears down a whole subtree in passes, so every OnDisable in it has run before the first
// OnDestroy. Refs are used throughout the callback passes, since any callback may destroy other
// things.
void Runtime::DestroyObjectNow(SceneObject* root) {
  // A callback that destroys the same object again ends here, as the outer call is already
  // finishing the work.
  if (root->tearingDown_) return;
  root->destroyRequested_ = true;
  std::vector<Ref<SceneObject>> subtree;
  root->VisitSubtree(true, [&](const SceneObject* o) {
    subtree.emplace_back(const_cast<SceneObject*>(o));
    return true;
  });
  // The whole subtree is marked before the first callback, so ActivateComponent refuses to wake
  // anything in it from then on.
  for (auto& r : subtree) r.Get()->tearingDown_ = true;
  auto componentsOf = [](SceneObject* o) {
    std::vector<Ref<Component>> v;
    v.reserve(o->components_.size());
    for (auto& c : o->components_) v.emplace_back(c.get());
    return v;
  };
  // 1. disable and stop routines
  for (auto& r : subtree) {
    SceneObject* o = r.Get();
    if (!o) continue;
    for (auto& cref : componentsOf(o)) {
      Component* c = cref.Get();
      if (!c) continue;
      DisableComponent(c);
      if (cref.IsAlive()) KillRoutinesOf(c);
    }
  }
  // 2. OnDestroy for every component that woke
  for (auto& r : subtree) {
    SceneObject* o = r.Get();
    if (!o) continue;
    for (auto& cref : componentsOf(o)) {
      Component* c = cref.Get();
      if (!c || c->destroyed_) continue;
      // Set before OnDestroy, so a nested destroy of this component returns early and the callback
      // runs once.
      c->destroyed_ = true;
      if (c->awoken_) Guard(c, "OnDestroy", [c] { c->OnDestroy(); });
      KillRoutinesOf(c);  // a routine started from OnDisable/OnDestroy goes too
      CancelInvokes(c, nullptr);
    }
  }
  // 3. unlink from the parent and release (children too, also those added meanwhile)
  if (root->transform_->parent_) {
    root->transform_->parent_->RemoveChild(root->transform_);
    root->transform_->parent_ = nullptr;
  }
  // The tree is walked again because the callbacks may have attached objects that the first list
  // does not hold.
  std::vector<SceneObject*> all;
  root->VisitSubtree(true, [&](const SceneObject* o) {
    all.push_back(const_cast<SceneObject*>(o));
    return true;
  });
  for (SceneObject* o : all) {
    for (auto& c : o->components_) {
      KillRoutinesOf(c.get());
      // References are released before the object is buried: from here on Refs read as dead, while
      // the memory stays valid for calls still on the stack and for the raw pointers in the phase
      // lists.
      c->ReleaseRef();
    }
    o->ReleaseRef();
    auto it = objects_.find(o->GetInstanceID());
    if (it != objects_.end()) {
      Bury(std::move(it->second));
      objects_.erase(it);
    }
  }
  // This counts objects, not list entries. Compact tests only whether it is above zero, and
  // DropDeadEntries resets it.
  deadEntries_ += all.size();
}

// Follows the same order as the teardown of an object: disable, stop routines, OnDestroy, release,
// bury.
void Runtime::DestroyComponentNow(Component* c) {
  if (c->destroyed_) return;
  c->destroyRequested_ = true;
  Ref<Component> ref(c);
  DisableComponent(c);
  KillRoutinesOf(c);
  // OnDisable may itself have destroyed this component. The nested call then did the rest, so this
  // one must not go on.
  if (!ref.IsAlive() || c->destroyed_) return;
  c->destroyed_ = true;
  if (c->awoken_) Guard(c, "OnDestroy", [c] { c->OnDestroy(); });
  if (!ref.IsAlive()) return;
  // A second pass catches routines and invokes that OnDestroy started.
  KillRoutinesOf(c);
  CancelInvokes(c, nullptr);
  SceneObject* o = c->owner_;
  c->ReleaseRef();
  if (o) {
    auto& v = o->components_;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it->get() == c) {
        // Ownership moves to the graveyard before the slot is erased, so erasing removes an empty
        // pointer and does not delete the component under a running callback.
        Bury(std::move(*it));
        v.erase(it);
        break;
      }
    }
  }
  ++deadEntries_;
}

void Runtime::DestroyAllNotKept() {
  std::vector<Ref<SceneObject>> roots;
  // RootObjects returns raw pointers that are good only until something is destroyed, so they are
  // turned into Refs before the first teardown.
  for (SceneObject* o : RootObjects())
    if (!o->kept_) roots.emplace_back(o);
  for (auto& r : roots)
    if (SceneObject* o = r.Get()) DestroyObjectNow(o);
  FlushGraveyard();
}

void Runtime::MarkSceneLoaded() { levelLoadMicros_ = scaledMicros_; }

std::vector<SceneObject*> Runtime::RootObjects() const {
  std::vector<SceneObject*> out;
  for (auto& [id, o] : objects_)
    if (!o->transform_->parent_) out.push_back(o.get());
  return out;
}

std::vector<SceneObject*> Runtime::AllObjects() const {
  std::vector<SceneObject*> out;
  out.reserve(objects_.size());
  for (auto& [id, o] : objects_) out.push_back(o.get());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Application events

void Runtime::SetPaused(bool paused) {
  // Repeating the current state sends nothing, so components see pause and resume alternate.
  if (paused == paused_) return;
  paused_ = paused;
  // The targets are gathered first because the callbacks may create or destroy objects, which
  // would change the containers being walked. One destroyed along the way is skipped through its
  // dead Ref.
  std::vector<Ref<Component>> targets;
  for (auto& [id, o] : objects_)
    if (o->activeInHierarchy_)
      for (auto& c : o->components_)
        if (c->awoken_ && !c->destroyed_) targets.emplace_back(c.get());
  for (auto& r : targets)
    if (Component* c = r.Get()) Guard(c, "OnApplicationPause", [c, paused] { c->OnApplicationPause(paused); });
  FlushGraveyard();
}

// Tells every awake component on an active object about the quit before any object is destroyed,
// then destroys all roots. Both flags are set first, so a Quit made from a callback returns at
// once and RunSeconds stops after the current frame.
void Runtime::Quit() {
  if (quitting_) return;
  quitting_ = true;
  quitRequested_ = true;
  std::vector<Ref<Component>> targets;
  for (auto& [id, o] : objects_)
    if (o->activeInHierarchy_)
      for (auto& c : o->components_)
        if (c->awoken_ && !c->destroyed_) targets.emplace_back(c.get());
  for (auto& r : targets)
    if (Component* c = r.Get()) Guard(c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
  std::vector<Ref<SceneObject>> roots;
  for (SceneObject* o : RootObjects()) roots.emplace_back(o);
  for (auto& r : roots)
    if (SceneObject* o = r.Get()) DestroyObjectNow(o);
  FlushGraveyard();
}

// ---------------------------------------------------------------------------------------------
// Hooks

Runtime::HookId Runtime::AddFrameHook(FramePhase phase, std::function<void()> fn) {
  // An empty function is not stored and gets id 0.
  if (!fn) return 0;
  HookId id = nextHookId_++;
  hooks_.push_back({id, phase, std::move(fn)});
  return id;
}

// Only empties the entry. RunHooks may be walking hooks_ by index at this moment, so the erasing
// is left to Compact at the end of the frame.
void Runtime::RemoveFrameHook(HookId id) {
  for (auto& h : hooks_)
    if (h.id == id) h.fn = nullptr;
}

void Runtime::RunHooks(FramePhase phase) {
  // The count is fixed at the start, so a hook added by another hook first runs the next time its
  // phase comes round.
  size_t n = hooks_.size();
  for (size_t i = 0; i < n; ++i) {
    if (hooks_[i].phase != phase || !hooks_[i].fn) continue;
    // The copy also keeps the function alive if the hook removes itself while it runs.
    auto fn = hooks_[i].fn;  // the list may grow while it runs
    ++callbackDepth_;
    try {
      fn();
    } catch (const std::exception& e) {
      LogError(std::string("exception in frame hook: ") + e.what());
    } catch (...) {
      LogError("unknown exception in frame hook");
    }
    --callbackDepth_;
  }
}

// ---------------------------------------------------------------------------------------------
// The frame

void Runtime::RunPendingStarts() {
  // Repeats until the queue stays empty, because a Start may enable further components; those
  // start in the same call.
  while (!pendingStart_.empty()) {
    auto list = std::move(pendingStart_);
    pendingStart_.clear();
    // Dead entries must go before the sort, since its comparison reads through the raw pointers.
    list.erase(std::remove_if(list.begin(), list.end(), [](const ComponentEntry& e) { return !e.ref.IsAlive(); }),
               list.end());
    // Start follows creation order, not the order of enabling: if component 9 was enabled before
    // component 5, component 5 still starts first.
    std::stable_sort(list.begin(), list.end(), [](const ComponentEntry& a, const ComponentEntry& b) {
      return a.ptr->sequence_ < b.ptr->sequence_;
    });
    for (auto& e : list) {
      Component* c = e.ref.Get();
      // Passes over duplicates and components disabled since they were queued. A disabled one is
      // queued again by ActivateComponent when it is next enabled.
      if (!c || c->started_ || !c->enableCalled_ || c->destroyed_) continue;
      c->started_ = true;
      Guard(c, "Start", [c] { c->Start(); });
    }
  }
}

void Runtime::RunPhaseList(unsigned flag) {
  std::vector<Component*>& list =
      flag == kCallbackFixedUpdate ? fixedList_ : (flag == kCallbackUpdate ? updateList_ : lateList_);
  const char* what = flag == kCallbackFixedUpdate ? "FixedUpdate" : (flag == kCallbackUpdate ? "Update" : "LateUpdate");
  // Components added meanwhile wait for the next frame. The list may grow (and move) during
  // the walk, so it is indexed afresh each time; entries are only dropped between walks.
  const size_t n = list.size();
  constexpr size_t kAhead = 16;  // components fetched ahead of their call (two cache lines each)
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      __builtin_prefetch(list[i + kAhead]);
      __builtin_prefetch(reinterpret_cast<const char*>(list[i + kAhead]) + 64);
    }
    Component* c = list[i];
    // The raw pointer may belong to a destroyed component, yet it can still be read:
    // FlushGraveyard takes dead entries out of the lists before it frees their memory.
    if (c->refReleased_ || !c->enableCalled_ || !c->started_) continue;
    // Does the work of Guard by hand, without making a Ref for each call. The raised depth keeps
    // both the component and the list entries in place while the method runs.
    ++callbackDepth_;
    try {
      switch (flag) {
        case kCallbackFixedUpdate: c->FixedUpdate(); break;
        case kCallbackUpdate: c->Update(); break;
        default: c->LateUpdate(); break;
      }
    } catch (const std::exception& e) {
      LogError(std::string("exception in ") + what + ": " + e.what(), c->refReleased_ ? NameOf(nullptr) : c->Name());
    } catch (...) {
      LogError(std::string("unknown exception in ") + what, c->refReleased_ ? NameOf(nullptr) : c->Name());
    }
    --callbackDepth_;
  }
}

// Runs one physics step. Pending starts come first so that a component enabled since the last step
// can take part, and routines waiting for a fixed step resume after the FixedUpdate calls and
// hooks.
void Runtime::RunFixedStep() {
  inFixed_ = true;
  RunPendingStarts();
  RunPhaseList(kCallbackFixedUpdate);
  RunHooks(FramePhase::FixedStep);
  ResumeRoutines(detail::WaitKind::FixedStep);
  inFixed_ = false;
  FlushGraveyard();
}

void Runtime::Frame() {
  // A nested frame would advance the clocks and walk the lists in the middle of the outer walk, so
  // it is refused.
  if (inFrame_) {
    LogError("Runtime::Frame called from inside a frame");
    return;
  }
  inFrame_ = true;
  // 1. time, native messages, input
  int64_t unscaled = clock_->BeginFrame(targetFrameRate());
  // A clock that goes backwards counts as standing still, so the running totals never decrease.
  if (unscaled < 0) unscaled = 0;
  // Scaled time is rounded to whole microseconds per frame: 33333 at a scale of 0.5 gives 16667.
  int64_t scaled = std::llround(static_cast<double>(unscaled) * static_cast<double>(timeScale_));
  ++frameCount_;
  unscaledDeltaMicros_ = unscaled;
  deltaMicros_ = scaled;
  unscaledMicros_ += unscaled;
  scaledMicros_ += scaled;

  MainThreadQueue::Instance().Drain();
  try {
    Input::BeginFrame();
  } catch (const std::exception& e) {
    LogError(std::string("exception in input: ") + e.what());
  }
  RunHooks(FramePhase::BeginFrame);
  FlushGraveyard();

  // 2. physics steps
  RunPendingStarts();
  accumulatorMicros_ += scaled;
  // Limits the steps after a long frame. With a cap of 100 ms and a step of 20 ms, a frame of 400
  // ms runs five steps, and the remaining physics time is dropped; scaledMicros_ has still
  // advanced by the full amount.
  if (accumulatorMicros_ > maxCatchUpMicros_) accumulatorMicros_ = maxCatchUpMicros_;
  while (accumulatorMicros_ >= Time::kFixedStepMicros) {
    // The counters move before the step runs, so its callbacks and routines see the new step
    // number and time. What is left below one step carries over to the next frame.
    accumulatorMicros_ -= Time::kFixedStepMicros;
    fixedMicros_ += Time::kFixedStepMicros;
    ++stepCount_;
    RunFixedStep();
  }

  // 3. updates
  RunPendingStarts();
  RunPhaseList(kCallbackUpdate);
  RunHooks(FramePhase::Update);
  FlushGraveyard();

  // 4. invokes and routines
  RunInvokes();
  ResumeRoutines(detail::WaitKind::Frame);
  FlushGraveyard();

  // 5. animators
  RunHooks(FramePhase::Animators);

  // 6. late updates
  RunPendingStarts();
  RunPhaseList(kCallbackLateUpdate);
  RunHooks(FramePhase::LateUpdate);
  FlushGraveyard();

  // 7. end of frame
  ResumeRoutines(detail::WaitKind::EndOfFrame);
  RunHooks(FramePhase::EndOfFrame);
  FlushGraveyard();

  // 8. deferred destroys
  double now = static_cast<double>(scaledMicros_) * kMicro;
  std::vector<Ref<Object>> due;
  std::vector<DeferredDestroy> keep;
  for (auto& d : deferred_) {
    if (!d.target.IsAlive()) continue;
    if (d.due <= now + kTimeTolerance)
      due.push_back(d.target);
    else
      keep.push_back(d);
  }
  // The list is replaced before anything is destroyed, so a destroy requested from an OnDestroy
  // lands in the new list and is handled in the next frame.
  deferred_ = std::move(keep);
  for (auto& r : due)
    if (Object* o = r.Get()) DestroyNow(o);

  Compact();
  FlushGraveyard();
  inFrame_ = false;
}

void Runtime::RunFrames(int n) {
  for (int i = 0; i < n; ++i) Frame();
}

// Runs whole frames until the given unscaled time has passed, so it can overshoot: with frames of
// 30 ms, 0.1 seconds takes four frames, or 120 ms. A requested quit ends it early.
void Runtime::RunSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) return;
  int64_t target = unscaledMicros_ + std::llround(seconds * 1e6);
  int64_t lastProgress = unscaledMicros_;
  int stalled = 0;
  while (unscaledMicros_ < target && !quitRequested_) {
    Frame();
    if (unscaledMicros_ == lastProgress) {
      // Frames without progress are counted in a row; one that moves the clock resets the count.
      if (++stalled > 1000) break;  // a clock that does not advance
    } else {
      stalled = 0;
      lastProgress = unscaledMicros_;
    }
  }
}

// Keeps the order of the remaining components, which is their calling order. It must not run
// during a walk of a phase list, because the walk relies on fixed positions.
void Runtime::DropDeadEntries() {
  auto dropDead = [](std::vector<Component*>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](const Component* c) { return c->refReleased_; }), v.end());
  };
  dropDead(fixedList_);
  dropDead(updateList_);
  dropDead(lateList_);
  deadEntries_ = 0;
}

// Erases what the frame only marked: dead components, finished routines, cancelled invokes and
// emptied hooks. It belongs at the end of the frame, when none of these lists is being walked.
void Runtime::Compact() {
  if (deadEntries_ > 0) DropDeadEntries();
  if (retiredRoutines_ > 0) {
    // Finished routines leave the waiting lists before their stacks are freed.
    for (auto& l : routineLists_)
      for (auto* v : {&l.waiting, &l.arrivals})  // (spare holds nothing between walks)
        v->erase(std::remove_if(v->begin(), v->end(), [](const detail::RoutineStack* s) { return s->finished(); }),
                 v->end());
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const std::unique_ptr<detail::RoutineStack>& s) {
                                     // A stack that is still running is kept even if it counts as
                                     // finished, since its code is still on the call stack.
                                     return !s->running && s->finished();
                                   }),
                    routines_.end());
    retiredRoutines_ = 0;
  }
  if (!invokes_.empty())
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                  [](const InvokeEntry& e) { return e.cancelled || !e.host.IsAlive(); }),
                   invokes_.end());
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](const Hook& h) { return !h.fn; }), hooks_.end());
}

// ---------------------------------------------------------------------------------------------
// Routines

RoutineHandle Runtime::StartRoutine(Component* host, Routine r) {
  // The routine runs at once, inside this call, up to its first wait. An invalid routine, a
  // missing host or an inactive object gives an empty handle.
  if (!r.valid() || !host) return {};
  SceneObject* o = host->owner_;
  if (!o || !o->activeInHierarchy_ || host->destroyed_) {
    LogWarning("routine not started: its object is inactive", host->Name());
    return {};
  }
  auto s = std::make_unique<detail::RoutineStack>();
  s->id = nextRoutineId_++;
  // A second copy of the id, because RetireRoutine sets id to 0 while the waiting lists still sort
  // by start order.
  s->order = s->id;
  s->host = Ref<Component>(host);
  // Release hands the coroutine frame over to the stack, which destroys it from now on.
  Routine::Handle h = r.Release();
  h.promise().stack = s.get();
  s->frames.push_back(h);
  detail::RoutineStack* raw = s.get();
  // Stored before the first step, so the routine can be found and stopped by what it calls. The
  // raw pointer stays good when routines_ grows, since the vector moves only the owning pointers.
  routines_.push_back(std::move(s));
  ++host->routineCount_;
  // The handle is made before stepping, because a routine that finishes at once has its id set to
  // 0.
  RoutineHandle handle{raw->id};
  StepRoutine(*raw);  // may finish (and retire) the routine at once
  ListWaiting(raw);
  return handle;
}

// Ends a routine and gives back its place in the host's count. The stack itself stays in routines_
// until Compact, because the waiting lists may still point to it.
void Runtime::RetireRoutine(detail::RoutineStack& s) {
  // A coroutine frame cannot be destroyed while it is executing, as when a routine stops itself.
  // It is only marked here, and StepRoutine retires it once control returns.
  if (s.running) {
    s.stopped = true;
    return;
  }
  s.DestroyFrames();
  ++retiredRoutines_;
  if (s.host.IsAlive() && s.id != 0) {
    Component* c = s.host.Get();
    if (c->routineCount_ > 0) --c->routineCount_;
  }
  s.id = 0;  // retired: never counted again
}

void Runtime::StepRoutine(detail::RoutineStack& s) {
  if (s.finished() || s.running) return;
  s.running = true;
  ++callbackDepth_;
  std::exception_ptr err;
  try {
    err = detail::StepStack(s);
  } catch (...) {
    err = std::current_exception();
  }
  --callbackDepth_;
  // Must be cleared before RetireRoutine is called below, which would otherwise only mark the
  // routine again and leave its frames alive.
  s.running = false;
  if (err) LogError("exception in routine: " + DescribeException(err), NameOf(s.host));
  if (s.stopped || s.finished()) RetireRoutine(s);
}

namespace {
// Maps a wait to an index in routineLists_: 0 for fixed steps, 1 for the waits checked once per
// frame, 2 for the end of the frame. -1 means that no list takes it.
int RoutinePhaseOf(detail::WaitKind kind) {
  using detail::WaitKind;
  switch (kind) {
    case WaitKind::FixedStep: return 0;
    case WaitKind::EndOfFrame: return 2;
    case WaitKind::Frame:
    case WaitKind::Seconds:
    case WaitKind::Realtime:
    case WaitKind::Until: return 1;
    case WaitKind::None: break;  // suspended on something else: never resumed by the frame
  }
  return -1;
}
bool ByStart(const detail::RoutineStack* a, const detail::RoutineStack* b) { return a->order < b->order; }
}  // namespace

// Puts the routine among the arrivals and not in the waiting list, because ResumeRoutines may be
// rebuilding that list. The next walk of the phase merges it in.
void Runtime::ListWaiting(detail::RoutineStack* s) {
  if (s->finished() || s->stopped) return;
  const int phase = RoutinePhaseOf(s->wait.kind);
  if (phase >= 0) routineLists_[phase].arrivals.push_back(s);
}

void Runtime::ResumeRoutines(detail::WaitKind phase) {
  using detail::WaitKind;
  const int p = RoutinePhaseOf(phase);
  RoutineList& list = routineLists_[p];
  // One walk over the routines this phase resumes, in start order: the arrivals are merged in
  // (they are mostly in order already), and the list is rebuilt as the walk goes.
  // The walk's storage is reused from frame to frame: no allocation in the steady state.
  std::vector<detail::RoutineStack*> work = std::move(list.waiting);
  // Takes over the spare buffer for the rebuilt list; the old one comes back as the spare at the
  // end of the walk.
  list.waiting = std::move(list.spare);
  list.waiting.clear();
  if (!list.arrivals.empty()) {
    if (!std::is_sorted(list.arrivals.begin(), list.arrivals.end(), ByStart))
      std::stable_sort(list.arrivals.begin(), list.arrivals.end(), ByStart);
    list.waiting.reserve(work.size() + list.arrivals.size());
    // Both inputs are sorted by start order, so one merge is enough: 1, 4, 7 with arrivals 3, 5
    // gives 1, 3, 4, 5, 7.
    std::merge(work.begin(), work.end(), list.arrivals.begin(), list.arrivals.end(), std::back_inserter(list.waiting),
               ByStart);
    work.swap(list.waiting);
    list.waiting.clear();
    list.arrivals.clear();
  }
  list.waiting.reserve(work.size());
  const double now = static_cast<double>(scaledMicros_) * kMicro;
  const size_t n = work.size();
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(work[i + kAhead]);
    detail::RoutineStack* s = work[i];
    if (s->finished() || s->stopped) continue;
    if (s->running || RoutinePhaseOf(s->wait.kind) != p) {  // not this phase's (cannot happen)
      ListWaiting(s);
      continue;
    }
    // The host died without its routine being stopped, so the routine is retired and not resumed.
    if (!s->host.IsAlive()) {
      RetireRoutine(*s);
      continue;
    }
    const detail::WaitState& w = s->wait;
    bool ready = false;
    if (phase == WaitKind::FixedStep) {
      // The mark is the step count when the wait began, so a wait begun at step 5 ends in step 6.
      ready = static_cast<int64_t>(stepCount_) > w.mark;
    } else if (phase == WaitKind::EndOfFrame) {
      // Unlike the other waits this one may end in the frame where it began. A routine that waits
      // for the end of the frame again goes into the rebuilt list, outside this walk, and so
      // resumes once per frame.
      ready = frameCount_ >= w.mark;
    } else if (frameCount_ > w.mark) {
      switch (w.kind) {
        case WaitKind::Frame: ready = true; break;
        // Seconds compares with scaled time, so a time scale of 0 holds the routine; Realtime
        // below is not affected by the scale.
        case WaitKind::Seconds: ready = now + kTimeTolerance >= w.until; break;
        case WaitKind::Realtime: ready = Time::realtimeSinceStartupAsDouble() + kTimeTolerance >= w.until; break;
        case WaitKind::Until: {
          if (!w.predicate) {
            ready = true;
            break;
          }
          ++callbackDepth_;
          try {
            ready = w.predicate();
          } catch (const std::exception& e) {
            LogError(std::string("exception in routine wait: ") + e.what(), NameOf(s->host));
            // A condition that throws ends its routine; otherwise it would be tested, and might
            // throw, again every frame.
            s->stopped = true;
          } catch (...) {
            LogError("unknown exception in routine wait", NameOf(s->host));
            s->stopped = true;
          }
          --callbackDepth_;
          if (s->stopped) {
            RetireRoutine(*s);
            continue;
          }
          break;
        }
        default: break;
      }
    }
    if (!ready) {
      // Still waiting, so it keeps its place; the rebuilt list stays sorted because the walk goes
      // in start order.
      list.waiting.push_back(s);
      continue;
    }
    StepRoutine(*s);
    // A routine that waits for this phase again stays in start order among the rest.
    if (!s->finished() && !s->stopped) {
      if (RoutinePhaseOf(s->wait.kind) == p) list.waiting.push_back(s);
      else ListWaiting(s);
    }
  }
  // Emptied but with its capacity kept, the buffer becomes the spare for the next walk.
  work.clear();
  list.spare = std::move(work);
}

// The count on the component spares a search through all routines for the common case of a host
// that has none.
void Runtime::KillRoutinesOf(const Component* c) {
  if (!c || c->routineCount_ == 0) return;
  for (auto& s : routines_)
    if (s->id != 0 && s->host.Get() == c) RetireRoutine(*s);
}

// Host and id must both match, so a component cannot stop another's routine through its handle. A
// finished routine has id 0 and is no longer found.
void Runtime::StopRoutine(const Component* host, RoutineHandle h) {
  if (!h) return;
  for (auto& s : routines_)
    if (s->id == h.id && s->host.Get() == host) {
      RetireRoutine(*s);
      return;
    }
}

bool Runtime::IsRoutineRunning(const Component* host, RoutineHandle h) const {
  if (!h) return false;
  for (auto& s : routines_)
    if (s->id == h.id && s->host.Get() == host) return !s->finished() && !s->stopped;
  return false;
}

// Leaves out retired stacks that Compact has not yet erased, and running ones already marked to
// stop.
size_t Runtime::RoutineCount() const {
  size_t n = 0;
  for (auto& s : routines_)
    if (s->id != 0 && !s->finished() && !s->stopped) ++n;
  return n;
}

namespace detail {
// Records what a routine waits for; ResumeRoutines reads it to decide when to go on. Bad or
// negative durations become 0, and since frame waits also need a later frame than the mark, a wait
// of 0 seconds still lasts until the next one.
void BeginWait(RoutineStack* stack, WaitKind kind, double seconds, std::function<bool()> pred) {
  if (!stack) return;
  Runtime& r = Runtime::Instance();
  WaitState& w = stack->wait;
  w.kind = kind;
  // Also clears a predicate left from an earlier wait, and skips the assignment when both are
  // empty.
  if (pred || w.predicate) w.predicate = std::move(pred);
  if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
  switch (kind) {
    case WaitKind::Seconds: w.until = static_cast<double>(r.scaledMicros_) * kMicro + seconds; break;
    case WaitKind::Realtime: w.until = Time::realtimeSinceStartupAsDouble() + seconds; break;
    default: w.until = 0.0; break;
  }
  // The mark comes from the counter that ResumeRoutines compares with: steps for a fixed-step
  // wait, frames for the rest.
  w.mark = kind == WaitKind::FixedStep ? static_cast<int64_t>(r.stepCount_) : r.frameCount_;
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Invokes

void Runtime::AddInvoke(Component* c, std::string name, std::function<void()> fn, double delay, double rate) {
  if (!c || c->destroyed_) return;
  if (!std::isfinite(delay) || delay < 0.0) delay = 0.0;
  InvokeEntry e;
  e.host = Ref<Component>(c);
  e.name = std::move(name);
  e.fn = std::move(fn);
  e.due = static_cast<double>(scaledMicros_) * kMicro + delay;
  // Any rate that is not a positive finite number is stored as -1, which means a single call.
  e.rate = std::isfinite(rate) && rate > 0.0 ? rate : -1.0;
  invokes_.push_back(std::move(e));
  ++c->invokeCount_;
}

// Marks the entry and does not erase it, because RunInvokes may be walking the vector by index.
// The early return keeps the host's count from dropping twice.
void Runtime::RetireInvoke(InvokeEntry& e) {
  if (e.cancelled) return;
  e.cancelled = true;
  if (Component* c = e.host.Get())
    if (c->invokeCount_ > 0) --c->invokeCount_;
}

void Runtime::RunInvokes() {
  double now = static_cast<double>(scaledMicros_) * kMicro;
  // Calls added during the walk wait for the next frame, even with a delay of 0. Entries are
  // indexed afresh each time since an added call may move the vector.
  size_t n = invokes_.size();
  for (size_t i = 0; i < n; ++i) {
    if (invokes_[i].cancelled) continue;
    Component* c = invokes_[i].host.Get();
    if (!c) {
      invokes_[i].cancelled = true;
      continue;
    }
    if (invokes_[i].due > now + kTimeTolerance) continue;
    // The function and name are copied because the call may add invokes and move the entry they
    // came from.
    auto fn = invokes_[i].fn;
    std::string name = invokes_[i].name;
    // The entry is settled before the call, so the callee can cancel or schedule the same name
    // cleanly. A repeat advances from its due time, not from now, and runs at most once per frame:
    // due at 1.0 with a rate of 0.1, a frame at 1.25 calls it once and leaves 1.1, so later frames
    // catch up.
    if (invokes_[i].rate > 0.0)
      invokes_[i].due += invokes_[i].rate;
    else
      RetireInvoke(invokes_[i]);
    Guard(c, "Invoke", [&] {
      if (fn) {
        fn();
      } else if (!c->CallMethodByName(name)) {
        LogWarning("Invoke: no method named " + name, c->Name());
      }
    });
  }
}

// A null name cancels every pending call of the component. The entries stay, marked, until Compact
// erases them.
void Runtime::CancelInvokes(const Component* c, const std::string* name) {
  if (!c || c->invokeCount_ == 0) return;
  for (auto& e : invokes_)
    if (!e.cancelled && e.host.Get() == c && (!name || e.name == *name)) RetireInvoke(e);
}

bool Runtime::HasInvoke(const Component* c, const std::string* name) const {
  if (!c || c->invokeCount_ == 0) return false;
  for (auto& e : invokes_)
    if (!e.cancelled && e.host.Get() == c && (!name || e.name == *name)) return true;
  return false;
}

}  // namespace engine
