/*
 * Opens the client's native Lua modules in one state and records each in the registry's _LOADED
 * table. The openers for sproto.core and protobuf.c load no library: OpenStandIn fills a table
 * with the listed names, and its metatable answers other keys, so a call raises an error naming
 * module and function. OpenNativeModules runs the openers through OpenLib in a fixed order, and
 * both helpers restore the stack height they found.
 */
#include "engine/lua/NativeModules.h"

namespace {

// Any field of a stand-in module is a function that raises the module's error.
int StandInCall(lua_State* L) {
  return luaL_error(L, "%s.%s: the %s module is not part of this client", lua_tostring(L, lua_upvalueindex(1)),
                    lua_tostring(L, lua_upvalueindex(2)), lua_tostring(L, lua_upvalueindex(1)));
}

// Reached only for fields the table lacks. A key that is neither string nor number returns
// nothing, which Lua reads as nil.
int StandInIndex(lua_State* L) {
  if (!lua_isstring(L, 2)) return 0;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, StandInCall, 2);
  return 1;
}

int OpenStandIn(lua_State* L, const char* name, const char* const* functions) {
  lua_newtable(L);
  for (const char* const* f = functions; *f; ++f) {
    lua_pushstring(L, name);
    lua_pushstring(L, *f);
    lua_pushcclosure(L, StandInCall, 2);
    lua_setfield(L, -2, *f);
  }
  lua_newtable(L);
  lua_pushstring(L, name);
  lua_pushcclosure(L, StandInIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  return 1;
}

}  // namespace

extern "C" int luaopen_sproto_core(lua_State* L) {
  static const char* const fns[] = {"newproto", "deleteproto", "dumpproto", "querytype", "decode", "encode",
                                    "pack", "unpack", "protocol", "loadproto", "saveproto", "default", nullptr};
  return OpenStandIn(L, "sproto.core", fns);
}

extern "C" int luaopen_protobuf_c(lua_State* L) {
  static const char* const fns[] = {"_env_new", "_env_register", "_rmessage_new", "_rmessage_delete",
                                    "_wmessage_new", "_wmessage_delete", "_decode", nullptr};
  return OpenStandIn(L, "protobuf.c", fns);
}

namespace engine::lua {

void OpenLib(lua_State* L, const char* name, lua_CFunction open) {
  int top = lua_gettop(L);
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 1);
  if (lua_isnil(L, -1)) {  // an opener that only registers globals
    lua_pop(L, 1);
    lua_pushboolean(L, 1);
  }
  // Pushing _LOADED moves the module to -2, so that slot is copied for the store.
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, name);
  lua_settop(L, top);
}

void PreloadModule(lua_State* L, const char* name, lua_CFunction open) {
  int top = lua_gettop(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, open);
  lua_setfield(L, -2, name);
  lua_settop(L, top);
}

void OpenNativeModules(lua_State* L, bool debugSocket) {
  OpenLib(L, "pb", luaopen_pb);
  OpenLib(L, "sproto.core", luaopen_sproto_core);
  OpenLib(L, "protobuf.c", luaopen_protobuf_c);
  OpenLib(L, "lpeg", luaopen_lpeg);
  OpenLib(L, "bit", luaopen_bit);
  OpenLib(L, "socket.core", luaopen_socket_core);
  // _LOADED already holds socket.core here, and require looks there before it tries a preload
  // loader.
  if (debugSocket) PreloadModule(L, "socket.core", luaopen_socket_core);
  OpenLib(L, "cjson", luaopen_cjson);
  OpenLib(L, "cjson.safe", luaopen_cjson_safe);
  // Clears the whole stack, including anything the caller had on it.
  lua_settop(L, 0);
}

}  // namespace engine::lua
