// The native Lua modules of the client and their opening helpers.
#pragma once
#include <lua.hpp>

extern "C" {
int luaopen_pb(lua_State* L);             // engine/lua/pb
int luaopen_cjson(lua_State* L);          // lua-cjson
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);           // LPeg
int luaopen_socket_core(lua_State* L);    // LuaSocket
int luaopen_bit(lua_State* L);            // LuaJIT
// Stand-ins: module tables whose every function raises "<module> is not part of this client".
int luaopen_sproto_core(lua_State* L);
int luaopen_protobuf_c(lua_State* L);
}

namespace engine::lua {

// Runs an opener and stores its module in package.loaded[name] (the registry's "_LOADED").
void OpenLib(lua_State* L, const char* name, lua_CFunction open);
// Registers `open` as package.preload[name], the loader `require` uses.
void PreloadModule(lua_State* L, const char* name, lua_CFunction open);
// Opens the client's native modules in the client's order: pb, sproto.core, protobuf.c,
// lpeg, bit, socket.core; then (with `debugSocket`) preloads "socket.core"; then stores
// cjson and cjson.safe into "_LOADED". Leaves the stack empty.
void OpenNativeModules(lua_State* L, bool debugSocket = true);

}  // namespace engine::lua
