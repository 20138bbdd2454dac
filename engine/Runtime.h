// The one process-wide engine instance: owns every scene object, the clock and the frame.
//
// One frame, in order:
//   1. clock (pacing, frame time), MainThreadQueue drain, input, BeginFrame hooks
//   2. pending Start calls, then 0..n physics steps of 0.02 s (scaled-time accumulator, catch-up
//      capped per frame): FixedUpdate, FixedStep hooks, routines waiting for the physics step
//   3. pending Start calls, Update, Update hooks
//   4. due Invoke calls, routines waiting a frame, seconds or a condition
//   5. Animators hooks
//   6. LateUpdate, LateUpdate hooks
//   7. routines waiting for the end of the frame, EndOfFrame hooks
//   8. deferred destroys that are due
// Components are visited in creation order; hooks in registration order.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"

namespace engine {

enum class FramePhase { BeginFrame, FixedStep, Update, Animators, LateUpdate, EndOfFrame };

class Runtime {
 public:
  static Runtime& Instance();
  // Destroys every object (their OnDisable/OnDestroy run), drops routines, invokes and hooks,
  // and starts over with fresh time and a manual clock. Tests call it in SetUp.
  static void Reset();

  void SetClock(std::unique_ptr<Clock> clock);
  Clock& clock() { return *clock_; }
  // Frame rate the real clock paces to (<= 0: unpaced); the same value as
  // Application::targetFrameRate.
  void SetTargetFrameRate(int fps);
  int targetFrameRate() const;
  // Most physics catch-up per frame, in seconds of scaled time (default: build setting).
  void SetMaxPhysicsCatchUp(double seconds);

  void Frame();
  void RunFrames(int n);
  // Runs frames until the clock has advanced at least `seconds` of unscaled time.
  void RunSeconds(double seconds);

  void RequestQuit() { quitRequested_ = true; }
  bool IsQuitRequested() const { return quitRequested_; }
  // OnApplicationQuit on every component of an active object, then destroys everything.
  void Quit();
  bool IsQuitting() const { return quitting_; }
  // OnApplicationPause(paused) on every awake component of an active object, when it changes.
  void SetPaused(bool paused);
  bool IsPaused() const { return paused_; }

  using HookId = int;
  // Hooks for other layers (animators, scene loading, network pumps). Exceptions are logged.
  HookId AddFrameHook(FramePhase phase, std::function<void()> fn);
  void RemoveFrameHook(HookId id);

  // Destroys at once every root object not marked DontDestroyOnLoad (for scene loads).
  void DestroyAllNotKept();
  // Restarts timeSinceLevelLoad.
  void MarkSceneLoaded();

  // Root objects in creation order.
  std::vector<SceneObject*> RootObjects() const;
  // Every live scene object in creation order.
  std::vector<SceneObject*> AllObjects() const;
  size_t ObjectCount() const { return objects_.size(); }
  size_t RoutineCount() const;
  uint64_t physicsStepCount() const { return stepCount_; }

  // Internal: used by SceneObject, Component and Transform.
  struct Internal;

 private:
  friend struct Internal;
  friend class SceneObject;
  friend class Component;
  friend class Transform;
  friend void Destroy(Object*, float);
  friend void DestroyImmediate(Object*);
  friend void detail::BeginWait(detail::RoutineStack*, detail::WaitKind, double, std::function<bool()>);
  friend class Time;

  struct InvokeEntry;
  Runtime();
  ~Runtime();
  void ResetState();

  // Objects and lifecycle
  SceneObject* NewObject(std::string name, SceneObject* parent);
  void RegisterComponent(Component* c);
  void RefreshActive(SceneObject* o, bool parentActive);
  void ActivateComponent(Component* c);
  void DisableComponent(Component* c);
  void DestroyNow(Object* obj);
  void DestroyObjectNow(SceneObject* o);
  void DestroyComponentNow(Component* c);
  void RequestDestroy(Object* obj, float delay);

  // Callbacks and routines
  template <class F>
  void Guard(const Component* c, const char* what, F&& f);
  void RunPendingStarts();
  void RunFixedStep();
  void RunPhaseList(unsigned flag);
  void RunHooks(FramePhase phase);
  void RunInvokes();
  void ResumeRoutines(detail::WaitKind phase);
  void StepRoutine(detail::RoutineStack& s);
  // Files a routine that has begun a wait under the walk of that wait's phase.
  void ListWaiting(detail::RoutineStack* s);
  void DropDeadEntries();
  void KillRoutinesOf(const Component* c);
  void Compact();
  void FlushGraveyard();
  void Bury(std::unique_ptr<Object> o);
  void RetireRoutine(detail::RoutineStack& s);
  void RetireInvoke(InvokeEntry& e);

  RoutineHandle StartRoutine(Component* host, Routine r);
  void StopRoutine(const Component* host, RoutineHandle h);
  bool IsRoutineRunning(const Component* host, RoutineHandle h) const;

  struct InvokeEntry {
    Ref<Component> host;
    std::string name;
    std::function<void()> fn;  // empty: call by name
    double due = 0.0;
    double rate = -1.0;  // < 0: once
    bool cancelled = false;
  };
  void AddInvoke(Component* c, std::string name, std::function<void()> fn, double delay, double rate);
  void CancelInvokes(const Component* c, const std::string* name);
  bool HasInvoke(const Component* c, const std::string* name) const;

  struct DeferredDestroy {
    Ref<Object> target;
    double due = 0.0;  // scaled time
  };
  struct Hook {
    HookId id;
    FramePhase phase;
    std::function<void()> fn;
  };
  struct ComponentEntry {
    Ref<Component> ref;
    Component* ptr;
  };
  // Routines by the phase that resumes them (the physics step; the frame: a frame, seconds, real
  // seconds or a condition; the end of the frame), each in start order. Routines that begin a
  // wait outside that phase's own walk arrive in `arrivals` and are merged in at its next walk.
  enum RoutinePhase { kStepRoutines, kFrameRoutines, kEndRoutines, kRoutinePhases };
  struct RoutineList {
    std::vector<detail::RoutineStack*> waiting, arrivals;
    std::vector<detail::RoutineStack*> spare;  // storage reused by the next walk
  };

  std::unique_ptr<Clock> clock_;
  int64_t maxCatchUpMicros_;
  std::map<int, std::unique_ptr<SceneObject>> objects_;  // by instance id = creation order
  uint64_t nextSequence_ = 1;
  // Per-phase lists of the components that override the phase's callback, in creation order.
  // Entries are the components themselves: a destroyed one is skipped by its flag and dropped
  // before its memory goes (FlushGraveyard), so the walk reads no handle slot.
  std::vector<Component*> fixedList_, updateList_, lateList_;
  std::vector<ComponentEntry> pendingStart_;
  std::vector<std::unique_ptr<detail::RoutineStack>> routines_;  // every routine, in start order
  RoutineList routineLists_[kRoutinePhases];
  uint64_t nextRoutineId_ = 1;
  size_t retiredRoutines_ = 0;  // routine stacks waiting for Compact
  std::vector<InvokeEntry> invokes_;
  std::vector<DeferredDestroy> deferred_;
  std::vector<Hook> hooks_;
  HookId nextHookId_ = 1;
  bool quitRequested_ = false;
  bool quitting_ = false;
  bool paused_ = false;
  bool inFrame_ = false;
  size_t deadEntries_ = 0;
  int callbackDepth_ = 0;
  // Destroyed objects whose Refs already read dead; freed once no callback is running.
  std::vector<std::unique_ptr<Object>> graveyard_;

  // Time state (read through engine::Time)
  int64_t accumulatorMicros_ = 0;
  int64_t unscaledMicros_ = 0;      // sum of unscaled frame lengths
  int64_t scaledMicros_ = 0;        // sum of scaled frame lengths
  int64_t fixedMicros_ = 0;         // scaled time of the latest physics step
  int64_t levelLoadMicros_ = 0;     // scaled time at the last scene load
  int64_t deltaMicros_ = 0, unscaledDeltaMicros_ = 0;
  int frameCount_ = 0;
  uint64_t stepCount_ = 0;
  float timeScale_ = 1.0f;
  bool inFixed_ = false;
};

}  // namespace engine
