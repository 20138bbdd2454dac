// Typed crossing of values between C++ and the Lua stack: Stack<T>::Push / Get / Is.
//
//   bool            <-> boolean
//   integers        <-> number (Get checks the range of the C++ type; fractions truncate)
//   float, double   <-> number
//   std::string     <-> string (Get of nil gives "")
//   const char*      -> string, nullptr -> nil (Get: null for nil; valid while the value is on the stack)
//   std::nullptr_t   -> nil
//   enums           <-> number of the underlying type
//   LuaByteBuffer   <-> string of its bytes (embedded zero bytes kept)
//   ByteView         -> string of its bytes (no copy on the C++ side)
//   std::optional<T> -> T or nil
//   std::vector<T>  <-> array table (1-based)
//   LuaFunction, LuaTable (LuaState.h); bound classes (LuaObject.h, LuaClass.h)
#pragma once
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaObject.h"

namespace engine::lua {

// The scripts' byte buffer: a string of bytes on the Lua side.
struct LuaByteBuffer {
  std::vector<uint8_t> buffer;
  LuaByteBuffer() = default;
  explicit LuaByteBuffer(std::vector<uint8_t> b) : buffer(std::move(b)) {}
  size_t size() const { return buffer.size(); }
};

// Bytes pushed as a script string without copying them into a C++ buffer first.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  ByteView() = default;
  ByteView(const uint8_t* d, size_t n) : data(d), size(n) {}
  ByteView(std::span<const uint8_t> s) : data(s.data()), size(s.size()) {}  // NOLINT
};

// An out parameter of a bound function: the script passes nothing for it and receives its
// final value as an extra result after the function's own result.
template <class T>
struct Out {
  T value{};
  T& operator*() { return value; }
  T* operator->() { return &value; }
};

const char* TypeNameAt(lua_State* L, int idx);

// A value of the wrong type, worded as Lua words it: "number expected, got string". The call
// that reads the argument names its position ("bad argument #2 to 'Add' (...)").
inline ArgError TypeMismatch(std::string_view expected, lua_State* L, int idx) {
  std::string msg(expected);
  msg += " expected, got ";
  msg += TypeNameAt(L, idx);
  return ArgError(msg);
}

// Primary template: a bound class (see LuaClass.h). Get gives a reference to the object.
template <class T, class Enable = void>
struct Stack {
  static_assert(std::is_class_v<T>, "no Lua crossing for this type");
  static void Push(lua_State* L, const T& v) { PushValue(L, v); }
  static void Push(lua_State* L, T&& v) { PushValue(L, std::move(v)); }
  static T& Get(lua_State* L, int idx) {
    T* p = ToObject<T>(L, idx);
    if (!p) throw TypeMismatch(InfoOf<T>().name, L, idx);
    return *p;
  }
  static bool Is(lua_State* L, int idx) { return IsObject<T>(L, idx); }
};

template <class T>
concept ValueCrossing = requires { Stack<T>::kValue; };

template <>
struct Stack<bool> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
  static bool Get(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) {
      throw TypeMismatch("number", L, idx);
    }
    return FromNumber(lua_tonumber(L, idx));
  }
  static T FromNumber(lua_Number n) {
    double t = std::trunc(n);
    // Bounds as doubles: min is exact; max + 1 is a power of two and exact.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hiExclusive = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (!(t >= lo && t < hiExclusive)) {
      throw ArgError("number " + std::to_string(n) + " is out of range for " +
                     (std::is_signed_v<T> ? "a signed " : "an unsigned ") + std::to_string(sizeof(T) * 8) +
                     "-bit integer");
    }
    return static_cast<T>(t);
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T Get(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) {
      throw TypeMismatch("number", L, idx);
    }
    return static_cast<T>(lua_tonumber(L, idx));
  }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  static constexpr bool kValue = true;
  using U = std::underlying_type_t<T>;
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<U>(v))); }
  static T Get(lua_State* L, int idx) { return static_cast<T>(Stack<U>::Get(L, idx)); }
  static bool Is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
};

template <>
struct Stack<std::string> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TSTRING && t != LUA_TNUMBER) {
      throw TypeMismatch("string", L, idx);
    }
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string(s, n);
  }
  static bool Is(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNIL;
  }
};

template <>
struct Stack<std::string_view> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  // Valid while the value stays on the stack (bound function arguments).
  static std::string_view Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TSTRING) throw TypeMismatch("string", L, idx);
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string_view(s, n);
  }
  static bool Is(lua_State* L, int idx) { return Stack<std::string>::Is(L, idx); }
};

template <>
struct Stack<const char*> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const char* v) {
    if (v) lua_pushstring(L, v);
    else lua_pushnil(L);
  }
  static const char* Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) return nullptr;
    if (t != LUA_TSTRING) throw TypeMismatch("string", L, idx);
    return lua_tostring(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return Stack<std::string>::Is(L, idx); }
};
template <>
struct Stack<char*> : Stack<const char*> {};
template <size_t N>
struct Stack<char[N]> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
};

template <>
struct Stack<std::nullptr_t> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
  static std::nullptr_t Get(lua_State*, int) { return nullptr; }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx); }
};

template <>
struct Stack<LuaByteBuffer> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const LuaByteBuffer& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.buffer.data()), v.buffer.size());
  }
  static LuaByteBuffer Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TSTRING) throw TypeMismatch("byte string", L, idx);
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return LuaByteBuffer(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n));
  }
  static bool Is(lua_State* L, int idx) { return Stack<std::string>::Is(L, idx); }
};

template <>
struct Stack<ByteView> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const ByteView& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data), v.size);
  }
};

template <class T>
struct Stack<std::optional<T>> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) Stack<T>::Push(L, *v);
    else lua_pushnil(L);
  }
  static std::optional<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return Stack<T>::Get(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<T>::Is(L, idx); }
};

template <class T>
struct Stack<std::vector<T>> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      Stack<T>::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
  }
  static std::vector<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    if (!lua_istable(L, idx)) throw TypeMismatch("table", L, idx);
    int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
    size_t n = lua_objlen(L, abs);
    std::vector<T> out;
    out.reserve(n);
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, abs, static_cast<int>(i));
      try {
        out.push_back(Stack<T>::Get(L, -1));
      } catch (...) {
        lua_pop(L, 1);
        throw;
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static bool Is(lua_State* L, int idx) { return lua_istable(L, idx) || lua_isnil(L, idx); }
};

// Pointers to bound classes: nil <-> nullptr.
template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  using D = std::remove_cv_t<T>;
  static void Push(lua_State* L, T* v) { PushPointer(L, v); }
  static T* Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return nullptr;
    D* p = ToObject<D>(L, idx);
    if (!p) throw TypeMismatch(InfoOf<D>().name, L, idx);
    return p;
  }
  static bool Is(lua_State* L, int idx) { return lua_isnil(L, idx) || IsObject<D>(L, idx); }
};

template <class T>
struct Stack<engine::Ref<T>> {
  static constexpr bool kHandle = true;
  static void Push(lua_State* L, const engine::Ref<T>& v) { PushRef(L, v); }
  // nil gives a null handle; a destroyed object gives a dead one (no error until it is used).
  static engine::Ref<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    ObjectBox* box = detail::ToBox(L, idx);
    if (!box || !IsObject<T>(L, idx)) {
      throw TypeMismatch(InfoOf<T>().name, L, idx);
    }
    void* obj = box->Target();
    if (!obj) return {};
    return engine::Ref<T>(static_cast<T*>(detail::CastTo(box, &InfoOf<T>(), obj)));
  }
  static bool Is(lua_State* L, int idx) { return lua_isnil(L, idx) || IsObject<T>(L, idx); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  static constexpr bool kHandle = true;
  static void Push(lua_State* L, const std::shared_ptr<T>& v) { PushShared(L, v); }
  static bool Is(lua_State* L, int idx) { return lua_isnil(L, idx) || IsObject<T>(L, idx); }
};

// Push any value with its crossing.
template <class T>
void Push(lua_State* L, T&& v) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_array_v<D>) {
    Stack<const char*>::Push(L, v);
  } else {
    Stack<D>::Push(L, std::forward<T>(v));
  }
}

inline void PushAll(lua_State*) {}
template <class A, class... R>
void PushAll(lua_State* L, A&& a, R&&... rest) {
  Push(L, std::forward<A>(a));
  PushAll(L, std::forward<R>(rest)...);
}

// The result type's default for a missing function: 0, false, "", null.
template <class R>
R DefaultOf() {
  if constexpr (std::is_void_v<R>) return;
  else return R{};
}

}  // namespace engine::lua
