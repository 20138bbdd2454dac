// The pb decoder over the demo's message definitions (and the test fixture that holds every
// field kind): a script's pb.decode of a received payload. The descriptor sets are made by
// protoc at build time (FUZZ_PB_DIR).
//
// Input: one byte choosing the message type (in pb.types() order), then the payload.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "engine/lua/pb/pb.h"

namespace {

// One Lua state for the whole run, closed at exit (its memory is the VM's own, which the leak
// checker cannot see into).
struct State {
  lua_State* L = nullptr;
  std::vector<std::string> types;
  ~State() {
    if (L) lua_close(L);
  }
};

void Load(State& st) {
  st.L = luaL_newstate();
  luaL_openlibs(st.L);
  luaopen_pb(st.L);
  lua_setglobal(st.L, "pb");
  for (const char* file : {"all_kinds.pb", "login.pb", "map.pb"}) {
    std::ifstream in(std::string(FUZZ_PB_DIR) + "/" + file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lua_getglobal(st.L, "pb");
    lua_getfield(st.L, -1, "load");
    lua_pushlstring(st.L, bytes.data(), bytes.size());
    lua_call(st.L, 1, 0);
    lua_pop(st.L, 1);
  }
  const char* list = "local t = {} for name, _, kind in pb.types() do if kind == 'message' then t[#t + 1] = name end end "
                     "table.sort(t) return t";
  luaL_dostring(st.L, list);
  for (int i = 1; i <= int(lua_objlen(st.L, -1)); ++i) {
    lua_rawgeti(st.L, -1, i);
    st.types.emplace_back(lua_tostring(st.L, -1));
    lua_pop(st.L, 1);
  }
  lua_pop(st.L, 1);
}

State& Shared() {
  static State s;
  static const bool loaded = (Load(s), true);
  (void)loaded;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  State& s = Shared();
  if (s.types.empty()) return 0;
  fuzz::Input in(data, size);
  const std::string& type = s.types[in.Byte() % s.types.size()];
  const std::string payload = in.RestString();
  lua_State* L = s.L;
  lua_getglobal(L, "pb");
  lua_getfield(L, -1, "decode");
  lua_pushstring(L, type.c_str());
  lua_pushlstring(L, payload.data(), payload.size());
  // A decode failure is a result (nil and a message), never a raised error.
  if (lua_pcall(L, 2, 2, 0) != 0) __builtin_trap();
  lua_settop(L, 0);
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
