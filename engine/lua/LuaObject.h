// Bound objects in script userdata: the class records and the boxes that hold native objects.
#pragma once
#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/lua/LuaError.h"

namespace engine::lua {

// One exposed class. `base` and `toBase` walk a derived object up to a base it is used as.
struct ClassInfo {
  std::string name;       // "LuaManager"
  std::string fullName;   // "VelGame.LuaManager" (just the name in the global namespace)
  const ClassInfo* base = nullptr;
  void* (*toBase)(void*) = nullptr;
  bool bound = false;     // set by Class<T>
  // A value record (vectors, colours, placement records): fields and list elements of this
  // class reach the scripts as copies. Every other record is reached by reference.
  bool byValue = false;
  // Engine classes: pushes a live object of exactly this class (found by its run-time type).
  void (*pushObject)(lua_State*, engine::Object*) = nullptr;
};

// The bound class of an engine object's run-time type (null when that type is not exposed).
const ClassInfo* DynamicClassOf(const std::type_info& type);
void SetDynamicClass(const std::type_info& type, const ClassInfo* info);

template <class T>
ClassInfo& InfoOf() {
  static ClassInfo info{typeid(T).name(), typeid(T).name()};
  return info;
}

// The header of every bound userdata. `ptr` is the object itself for boxes that own a value or
// borrow a pointer; boxes of handles that can die (engine references) set `get`, which gives
// null once the object is gone.
struct ObjectBox {
  static constexpr uint64_t kMagic = 0x6f626a426f785f31ull;  // marks userdata made by this layer
  uint64_t magic = kMagic;
  const ClassInfo* cls = nullptr;
  void* ptr = nullptr;
  void* (*get)(ObjectBox*) = nullptr;
  void (*destroy)(ObjectBox*) = nullptr;
  void* Target() { return get ? get(this) : ptr; }
};

namespace detail {

// Registry key of the metatable of a class in a VM: the address of its ClassInfo.
inline void PushClassMetatable(lua_State* L, const ClassInfo* info) {
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(info));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// The box at `idx` when it is a userdata made by this layer, else null. Every such userdata is
// at least an ObjectBox and starts with its magic word (checked before anything else is read).
inline ObjectBox* ToBox(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return nullptr;
  if (lua_objlen(L, idx) < sizeof(ObjectBox)) return nullptr;
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, idx));
  return (box->magic == ObjectBox::kMagic && box->cls) ? box : nullptr;
}

// Walks the class chain of `box` up to `target`; null when the object is not of that class.
inline void* CastTo(ObjectBox* box, const ClassInfo* target, void* obj) {
  const ClassInfo* c = box->cls;
  while (c && c != target) {
    obj = c->toBase ? c->toBase(obj) : obj;
    c = c->base;
  }
  return c ? obj : nullptr;
}

template <class T>
struct ValueBox : ObjectBox {
  alignas(T) unsigned char storage[sizeof(T)];
};

template <class T>
struct SharedBox : ObjectBox {
  std::shared_ptr<T> value;
};

// Creates the userdata, sets the class metatable (error when T is not bound in this VM).
template <class Box, class... A>
Box* NewBox(lua_State* L, const ClassInfo* info, A&&... args) {
  void* mem = lua_newuserdata(L, sizeof(Box));
  Box* box = new (mem) Box(std::forward<A>(args)...);
  box->cls = info;
  PushClassMetatable(L, info);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    throw ArgError("native type " + info->name + " is not exposed to the scripts");
  }
  lua_setmetatable(L, -2);
  return box;
}

}  // namespace detail

// Pushes a copy (or the moved value) owned by the script.
template <class T>
void PushValue(lua_State* L, T&& value) {
  using D = std::decay_t<T>;
  auto* box = detail::NewBox<detail::ValueBox<D>>(L, &InfoOf<D>());
  D* obj = new (box->storage) D(std::forward<T>(value));
  box->ptr = obj;
  box->destroy = [](ObjectBox* b) {
    static_cast<D*>(b->ptr)->~D();
    static_cast<detail::ValueBox<D>*>(b)->~ValueBox();
  };
}

// Constructs the value in place inside the userdata.
template <class T, class... A>
T* EmplaceValue(lua_State* L, A&&... args) {
  auto* box = detail::NewBox<detail::ValueBox<T>>(L, &InfoOf<T>());
  T* obj = new (box->storage) T(std::forward<A>(args)...);
  box->ptr = obj;
  box->destroy = [](ObjectBox* b) {
    static_cast<T*>(b->ptr)->~T();
    static_cast<detail::ValueBox<T>*>(b)->~ValueBox();
  };
  return obj;
}

namespace detail {
template <class T>
struct RefBox : ObjectBox {
  engine::Ref<T> ref;
};
}  // namespace detail

// Pushes an engine handle: the script sees a destroyed object as null (IsNull(obj) is true) and
// gets "attempt to use a destroyed <Class>" when it calls into it. A null handle pushes nil.
template <class T>
void PushRefExact(lua_State* L, const engine::Ref<T>& ref) {
  auto* box = detail::NewBox<detail::RefBox<T>>(L, &InfoOf<T>());
  box->ref = ref;
  box->get = [](ObjectBox* b) -> void* { return static_cast<detail::RefBox<T>*>(b)->ref.Get(); };
  box->destroy = [](ObjectBox* b) { static_cast<detail::RefBox<T>*>(b)->~RefBox(); };
}

// An engine object is pushed as its run-time class when that class is exposed in this VM (a
// Manager* holding the script manager arrives as VelGame.LuaManager), else as T.
template <class T>
void PushRef(lua_State* L, const engine::Ref<T>& ref) {
  T* obj = ref.Get();
  if (!obj) {
    lua_pushnil(L);
    return;
  }
  if constexpr (std::is_polymorphic_v<T>) {
    const ClassInfo* dyn = DynamicClassOf(typeid(*obj));
    if (dyn && dyn != &InfoOf<T>() && dyn->pushObject) {
      detail::PushClassMetatable(L, dyn);
      bool bound = !lua_isnil(L, -1);
      lua_pop(L, 1);
      if (bound) {
        dyn->pushObject(L, static_cast<engine::Object*>(obj));
        return;
      }
    }
  }
  PushRefExact(L, ref);
}

// Pushes a pointer (nil for null). Engine objects (scene objects, components) are held through
// a generation-checked handle; any other object is borrowed and must outlive the script's use
// of it (process-long objects such as singletons).
template <class T>
void PushPointer(lua_State* L, T* obj) {
  if (!obj) {
    lua_pushnil(L);
    return;
  }
  using D = std::remove_cv_t<T>;
  if constexpr (std::is_base_of_v<engine::Object, D>) {
    PushRef(L, engine::Ref<D>(const_cast<D*>(obj)));
  } else {
    auto* box = detail::NewBox<ObjectBox>(L, &InfoOf<D>());
    box->ptr = const_cast<D*>(obj);
  }
}

namespace detail {

// A record reached through its owner (a field of it, or an element of one of its lists): the
// owner's box and a projection from the owner to the record, applied on every use. The owner's
// userdata is kept alive by the record's environment table, so a script-owned owner is not
// collected while the record is in use; an engine owner that has been destroyed, or an element
// index past the end of its list, makes the record read as dead (IsNull, "attempt to use a
// destroyed ...").
template <class T, class V, class P>
struct MemberBox : ObjectBox {
  explicit MemberBox(P p) : project(std::move(p)) {}
  ObjectBox* owner = nullptr;
  P project;  // V* (T&); null when the record is gone
};

// A record reached through a process-long variable (a static field, an element of a static list).
template <class V, class P>
struct StaticMemberBox : ObjectBox {
  explicit StaticMemberBox(P p) : project(std::move(p)) {}
  P project;  // V* (); null when the record is gone
};

}  // namespace detail

// Pushes the record that `project` finds in the owner at `ownerIdx` (a bound object of class T
// or of a class derived from it).
template <class T, class V, class P>
void PushMember(lua_State* L, int ownerIdx, P project) {
  if (ownerIdx < 0 && ownerIdx > LUA_REGISTRYINDEX) ownerIdx = lua_gettop(L) + ownerIdx + 1;
  ObjectBox* owner = detail::ToBox(L, ownerIdx);
  if (!owner) throw ArgError("the owner of a record is not a bound object");
  using Box = detail::MemberBox<T, V, P>;
  auto* box = detail::NewBox<Box>(L, &InfoOf<V>(), std::move(project));
  box->owner = owner;
  box->get = [](ObjectBox* b) -> void* {
    auto* m = static_cast<Box*>(b);
    void* o = m->owner->Target();
    if (!o) return nullptr;
    T* t = static_cast<T*>(detail::CastTo(m->owner, &InfoOf<T>(), o));
    if (!t) return nullptr;
    try {
      return static_cast<void*>(m->project(*t));
    } catch (const std::exception&) {
      return nullptr;  // a getter that can no longer give the record: it reads as gone
    }
  };
  box->destroy = [](ObjectBox* b) { static_cast<Box*>(b)->~Box(); };
  lua_createtable(L, 1, 0);  // the environment: keeps the owner's userdata alive
  lua_pushvalue(L, ownerIdx);
  lua_rawseti(L, -2, 1);
  lua_setfenv(L, -2);
}

// Pushes the record that `project` finds in process-long storage.
template <class V, class P>
void PushStaticMember(lua_State* L, P project) {
  using Box = detail::StaticMemberBox<V, P>;
  auto* box = detail::NewBox<Box>(L, &InfoOf<V>(), std::move(project));
  box->get = [](ObjectBox* b) -> void* {
    try {
      return static_cast<void*>(static_cast<Box*>(b)->project());
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  box->destroy = [](ObjectBox* b) { static_cast<Box*>(b)->~Box(); };
}

// Pushes a shared object; the script keeps it alive.
template <class T>
void PushShared(lua_State* L, std::shared_ptr<T> obj) {
  if (!obj) {
    lua_pushnil(L);
    return;
  }
  auto* box = detail::NewBox<detail::SharedBox<T>>(L, &InfoOf<T>());
  box->value = std::move(obj);
  box->ptr = box->value.get();
  box->destroy = [](ObjectBox* b) { static_cast<detail::SharedBox<T>*>(b)->~SharedBox(); };
}

// The object of class T (or a class derived from it) at `idx`; null for nil or another type.
// Throws ArgError when it is a destroyed engine object.
template <class T>
T* ToObject(lua_State* L, int idx) {
  ObjectBox* box = detail::ToBox(L, idx);
  if (!box) return nullptr;
  void* obj = box->Target();
  if (!obj) throw ArgError("attempt to use a destroyed " + box->cls->name);
  return static_cast<T*>(detail::CastTo(box, &InfoOf<T>(), obj));
}

// True when the value at `idx` is a bound object of T or of a class derived from T.
template <class T>
bool IsObject(lua_State* L, int idx) {
  ObjectBox* box = detail::ToBox(L, idx);
  if (!box) return false;
  const ClassInfo* c = box->cls;
  while (c && c != &InfoOf<T>()) c = c->base;
  return c != nullptr;
}

// True for nil, for a destroyed engine object, and for false: what the scripts' IsNull tests.
bool IsNullValue(lua_State* L, int idx);

}  // namespace engine::lua
