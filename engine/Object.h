// Base of every engine-owned object (scene objects and components): an instance id, a name for
// logs, and the slot that makes Ref<T> handles generation-checked.
#pragma once
#include <cstdint>
#include <string>

#include "engine/Ref.h"

namespace engine {

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Unique among all objects created in this process (never reused).
  int GetInstanceID() const { return instanceId_; }
  // The name used in logs: a scene object's name; a component's object name.
  virtual const std::string& Name() const = 0;
  // True once Destroy or DestroyImmediate has been asked for this object.
  bool IsDestroyRequested() const { return destroyRequested_; }

  uint32_t RefIndex() const { return refIndex_; }
  uint32_t RefGeneration() const { return refGeneration_; }

 private:
  friend class Runtime;
  friend class SceneObject;
  // Makes every Ref to this object read as dead now (memory may live a little longer).
  void ReleaseRef();
  int instanceId_;
  uint32_t refIndex_;
  uint32_t refGeneration_;
  bool destroyRequested_ = false;
  bool refReleased_ = false;
};

// Destroys a scene object (with its children and components) or a component at the end of the
// current frame, or once `delay` scaled seconds have passed. Destroying twice, or a null or dead
// handle, does nothing. The Transform of an object cannot be destroyed on its own.
void Destroy(Object* obj, float delay = 0.0f);
// Destroys at once (OnDisable and OnDestroy run before it returns).
void DestroyImmediate(Object* obj);
template <class T>
void Destroy(const Ref<T>& r, float delay = 0.0f) {
  if (T* p = r.Get()) Destroy(static_cast<Object*>(p), delay);
}
template <class T>
void DestroyImmediate(const Ref<T>& r) {
  if (T* p = r.Get()) DestroyImmediate(static_cast<Object*>(p));
}

template <class T>
Ref<T>::Ref(T* p) {
  if (p) {
    const Object* o = p;
    index_ = o->RefIndex();
    generation_ = o->RefGeneration();
  }
}

}  // namespace engine
