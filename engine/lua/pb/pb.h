#pragma once
// Script protobuf module: message definitions loaded from serialized
// FileDescriptorSets, encode and decode between Lua tables and wire bytes.

extern "C" {
#include <lua.h>
}

// Opens the module: leaves the `pb` table on the stack and stores it in
// package.loaded["pb"]. Returns 1.
extern "C" int luaopen_pb(lua_State* L);
