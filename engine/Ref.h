// Generation-checked handles to engine objects. A Ref reads as dead (Get() == nullptr) once its
// object has been destroyed, even when the memory is reused. Every reference to a scene object or
// component held outside the engine (fields, lists, statics, script userdata, routines) is a Ref.
// Refs are made and read on the main thread only.
#pragma once
#include <cstdint>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace engine {

class Object;

namespace detail {
// One slot per live object; the generation changes whenever the slot's object dies.
struct RefSlot {
  Object* object = nullptr;
  uint32_t generation = 1;
};
// Slot 0 is never used, so a default Ref (index 0) is always null.
inline std::vector<RefSlot> g_refSlots(1);
inline Object* LookupRef(uint32_t index, uint32_t generation) {
  if (index == 0 || index >= g_refSlots.size()) return nullptr;
  const RefSlot& s = g_refSlots[index];
  return s.generation == generation ? s.object : nullptr;
}
}  // namespace detail

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT
  // From a pointer to a live engine object (null gives a null Ref).
  Ref(T* p);  // NOLINT: implicit on purpose, Ref<X> r = ptr;
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& o) : index_(o.index_), generation_(o.generation_) {}  // NOLINT

  bool IsAlive() const { return detail::LookupRef(index_, generation_) != nullptr; }
  T* Get() const { return static_cast<T*>(detail::LookupRef(index_, generation_)); }
  T* operator->() const {
    T* p = Get();
    if (!p) throw std::logic_error("object was destroyed");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return IsAlive(); }
  // Same object (or both null / never set). Two refs to the same dead object stay equal.
  template <class U>
  bool operator==(const Ref<U>& o) const {
    return index_ == o.index_ && generation_ == o.generation_;
  }
  bool operator==(std::nullptr_t) const { return !IsAlive(); }
  void Reset() { index_ = 0; generation_ = 0; }
  // Opaque identity for hashing and maps.
  uint64_t Key() const { return (static_cast<uint64_t>(index_) << 32) | generation_; }

 private:
  template <class U>
  friend class Ref;
  template <class U, class V>
  friend Ref<U> RefCast(const Ref<V>& r);
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

template <class T>
Ref<T> MakeRef(T* p) {
  return Ref<T>(p);
}

// Converts between component (or object) refs by run-time type; null when the object is dead
// or of another type.
template <class U, class V>
Ref<U> RefCast(const Ref<V>& r) {
  Ref<U> out;
  if (auto* p = dynamic_cast<U*>(r.Get())) {
    out.index_ = r.index_;
    out.generation_ = r.generation_;
  }
  return out;
}

}  // namespace engine

template <class T>
struct std::hash<engine::Ref<T>> {
  size_t operator()(const engine::Ref<T>& r) const noexcept { return std::hash<uint64_t>()(r.Key()); }
};

// The constructor from a pointer needs the Object definition.
#include "engine/Object.h"
