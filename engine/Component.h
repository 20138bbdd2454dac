// Behaviour attached to a SceneObject. The engine owns components; hold them as Ref<T> outside.
//
// Lifecycle: Awake (inside AddComponent when the object is active in hierarchy, else at its first
// activation), OnEnable, Start (once, before the first FixedUpdate/Update after it was enabled),
// FixedUpdate per physics step, Update, LateUpdate, OnDisable, OnDestroy (only after Awake),
// OnApplicationPause and OnApplicationQuit. Only components that override Update, FixedUpdate or
// LateUpdate are visited in those phases. An exception thrown in any hook is logged with the
// object's name and ends only that call.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class SceneObject;
class Transform;

// Which per-frame hooks a component type overrides (computed by AddComponent).
enum ComponentCallbacks : unsigned {
  kCallbackNone = 0,
  kCallbackFixedUpdate = 1u << 0,
  kCallbackUpdate = 1u << 1,
  kCallbackLateUpdate = 1u << 2,
  kCallbackAll = 7u,
};

class Component : public Object {
 public:
  Component();
  ~Component() override;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) { (void)paused; }
  virtual void OnApplicationQuit() {}

  // Null only while the component is being constructed.
  SceneObject* gameObject() const { return owner_; }
  Transform* transform() const;
  const std::string& Name() const override;

  bool enabled() const { return enabled_; }
  // Disabling calls OnDisable (and stops per-frame hooks) but leaves routines and invokes running.
  void SetEnabled(bool on);
  // Enabled and its object active in hierarchy.
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;

  // Routines ----------------------------------------------------------------------------------
  // Runs the first step at once. On an inactive object nothing starts (a warning is logged) and
  // an empty handle comes back.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();
  bool IsRoutineRunning(RoutineHandle handle) const;

  // Delayed and repeating calls (scaled time). They keep running while the component is disabled
  // or its object inactive, and end when it is destroyed. A repeat rate <= 0 calls once.
  void Invoke(const std::string& methodName, float delay);
  void Invoke(std::function<void()> fn, float delay, std::string name = {});
  void InvokeRepeating(const std::string& methodName, float delay, float rate);
  void InvokeRepeating(std::function<void()> fn, float delay, float rate, std::string name = {});
  void CancelInvoke();
  void CancelInvoke(const std::string& name);
  bool IsInvoking() const;
  bool IsInvoking(const std::string& name) const;

  // Methods callable by name (Invoke by name). Script-driven components override
  // CallMethodByName instead; it returns false when there is no such method.
  void RegisterMethod(std::string name, std::function<void()> fn);
  virtual bool CallMethodByName(const std::string& name);

  bool awoken() const { return awoken_; }
  bool started() const { return started_; }
  unsigned callbacks() const { return callbacks_; }
  // Creation order among components; the frame visits components in this order.
  uint64_t sequence() const { return sequence_; }

 private:
  friend class SceneObject;
  friend class Runtime;
  // Kept small, flags first (they fill the end of the engine object's fields): the frame loop
  // reads a component's flags and calls it, and a subclass's own first fields then share that
  // cache line. Methods registered by name live beside the component (Component.cpp).
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool destroyed_ = false;     // OnDestroy ran / being torn down
  bool hasMethods_ = false;    // RegisterMethod was called
  uint8_t callbacks_ = kCallbackAll;
  SceneObject* owner_ = nullptr;
  uint64_t sequence_ = 0;
  int routineCount_ = 0;
  int invokeCount_ = 0;
};

// Marks a scene object (its root, in practice) to survive Runtime::DestroyAllNotKept.
void DontDestroyOnLoad(SceneObject* obj);
void DontDestroyOnLoad(Component* c);

}  // namespace engine

// SceneObject.h defines Component::GetComponent.
#include "engine/SceneObject.h"
