// Maps the scripts read and write as plain tables: reading a map property gives a table of its
// entries (a copy), writing one replaces the map with the entries of the table given. Keys and
// values cross by their usual rules (numbers, texts, bound records as copies); nil clears.
#pragma once
#include <lua.hpp>

#include <utility>

#include "engine/lua/Lua.h"

namespace VelGame::script_maps {

namespace L = engine::lua;

// Pushes a value as the map's values cross (the default: the value's own crossing).
struct PushPlain {
  template <class V>
  void operator()(lua_State* S, const V& v) const {
    L::Push(S, v);
  }
};
// Reads a value at idx (the default: the value's own crossing, a bound record copied).
template <class V>
struct GetPlain {
  V operator()(lua_State* S, int idx) const { return V(L::Stack<V>::Get(S, idx)); }
};

// The map as a new table; the table handle is returned for the binding to push.
template <class M, class PushV = PushPlain>
L::LuaTable TableOf(lua_State* S, const M& map, PushV pushValue = {}) {
  lua_createtable(S, 0, static_cast<int>(map.size()));
  for (const auto& [key, value] : map) {
    L::Push(S, key);
    pushValue(S, value);
    lua_rawset(S, -3);
  }
  L::LuaTable t(S, -1);
  lua_pop(S, 1);
  return t;
}

// The entries of a table (null: none) into a map of the given kind.
template <class M, class GetV = GetPlain<typename M::mapped_type>>
M MapOf(lua_State* S, const L::LuaTable& table, GetV getValue = {}) {
  M out;
  if (!table) return out;
  const int top = lua_gettop(S);
  table.Push(S);
  const int t = lua_gettop(S);
  lua_pushnil(S);
  try {
    while (lua_next(S, t) != 0) {
      lua_pushvalue(S, -2);  // the key is read from a copy: lua_next must see it unchanged
      typename M::key_type key = L::Stack<typename M::key_type>::Get(S, -1);
      lua_pop(S, 1);
      out.insert_or_assign(std::move(key), getValue(S, lua_gettop(S)));
      lua_pop(S, 1);
    }
  } catch (...) {
    lua_settop(S, top);
    throw;
  }
  lua_settop(S, top);
  return out;
}

}  // namespace VelGame::script_maps
