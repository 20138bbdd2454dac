// Script call cost: the named call Network.OnMessage(byte, byte, byte, buffer) through a kept
// name and by name, against the same call written with the raw Lua C API, and a script calling
// a bound native method against a raw lua_CFunction. Goals: kept-name call within 1.1x of raw,
// bound method within 1.2x.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/Log.h"
#include "engine/lua/Lua.h"
#include "side_by_side.h"

using namespace engine::lua;

namespace {

const char* kNetworkScript = R"(
  Network = { count = 0 }
  function Network.OnMessage(cmd, param, kind, payload) Network.count = Network.count + #payload end
)";

std::shared_ptr<LuaState> MakeState() {
  engine::SetLogToStderr(false);
  auto s = LuaState::Create();
  s->Start();
  s->DoString(kNetworkScript);
  return s;
}

// The raw C API form of the same call: global table, field, four pushes, protected call with the
// same traceback handler (pushed once, below).
void RawOnMessage(lua_State* L, int handler, const std::vector<uint8_t>& payload) {
  lua_getglobal(L, "Network");
  lua_getfield(L, -1, "OnMessage");
  lua_remove(L, -2);
  lua_pushnumber(L, 3);
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  lua_pushlstring(L, reinterpret_cast<const char*>(payload.data()), payload.size());
  if (lua_pcall(L, 4, 0, handler) != 0) lua_pop(L, 1);
}

constexpr int kBatch = 1000;

// The named call through a kept name (resolved once, no name hashing per call). Counter `x_raw`:
// this divided by the raw form, medians of 15 batches side by side (goal: at most 1.1).
void BM_NamedCallCached(benchmark::State& st) {
  auto lua = MakeState();
  LuaByteBuffer payload(std::vector<uint8_t>(64, 7));
  NamedFunction onMessage("Network", "OnMessage");
  for (auto _ : st) {
    lua->Call(onMessage, uint8_t{3}, uint8_t{1}, uint8_t{2}, payload);
  }
  st.SetItemsProcessed(st.iterations());
  lua_State* L = lua->L();
  const int top = lua_gettop(L);
  lua->PushErrorHandler();
  const int handler = lua_gettop(L);
  lua_gc(L, LUA_GCCOLLECT, 0);
  const auto [raw, named] = bench::MedianPair([&] { RawOnMessage(L, handler, payload.buffer); },
                                              [&] { lua->Call(onMessage, uint8_t{3}, uint8_t{1}, uint8_t{2}, payload); },
                                              15, kBatch);
  lua_settop(L, top);
  st.counters["x_raw"] = named / raw;
}
BENCHMARK(BM_NamedCallCached);

// The call by module and function name (name cache lookup per call).
void BM_NamedCallByName(benchmark::State& st) {
  auto lua = MakeState();
  LuaByteBuffer payload(std::vector<uint8_t>(64, 7));
  for (auto _ : st) {
    lua->Call("Network", "OnMessage", uint8_t{3}, uint8_t{1}, uint8_t{2}, payload);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_NamedCallByName);

void BM_NamedCallRaw(benchmark::State& st) {
  auto lua = MakeState();
  lua_State* L = lua->L();
  std::vector<uint8_t> payload(64, 7);
  lua->PushErrorHandler();  // the same traceback handler, pushed once
  int handler = lua_gettop(L);
  for (auto _ : st) RawOnMessage(L, handler, payload);
  lua_settop(L, 0);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_NamedCallRaw);

struct Counter {
  double total = 0;
  void Add(double v) { total += v; }
};

const char* kLoop = R"(
  local obj = ...
  return function(n) for i = 1, n do obj:Add(1) end end
)";

constexpr int kCallsPerRun = 1000;

void RunLoop(benchmark::State& st, LuaState& lua) {
  LuaFunction loop = lua.GetFunction("Loop", false);
  for (auto _ : st) loop.Call(kCallsPerRun);
  st.SetItemsProcessed(st.iterations() * kCallsPerRun);
}

void MakeBoundLoop(LuaState& lua) {
  Class<Counter>(lua.L(), "Counter").Ctor<>().Method("Add", &Counter::Add);
  lua.DoString(std::string("Loop = (function(...) ") + kLoop + " end)(Counter.New())");
}

// The hand-written equivalent: a userdata with a metatable whose __index table holds a plain
// lua_CFunction that checks its self and argument.
int RawAdd(lua_State* L) {
  auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, "RawCounter"));
  c->Add(luaL_checknumber(L, 2));
  return 0;
}

void MakeRawLoop(LuaState& lua) {
  lua_State* L = lua.L();
  luaL_newmetatable(L, "RawCounter");
  lua_newtable(L);
  lua_pushcfunction(L, RawAdd);
  lua_setfield(L, -2, "Add");
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  lua_getglobal(L, "loadstring");
  lua_pushstring(L, kLoop);
  lua_call(L, 1, 1);
  new (lua_newuserdata(L, sizeof(Counter))) Counter();
  luaL_getmetatable(L, "RawCounter");
  lua_setmetatable(L, -2);
  lua_call(L, 1, 1);
  lua_setglobal(L, "Loop");
}

// Counter `x_raw`: a script loop over a bound method divided by the same loop over the raw
// lua_CFunction, medians of 15 side by side (goal: at most 1.2).
void BM_BoundMethod(benchmark::State& st) {
  auto lua = MakeState();
  MakeBoundLoop(*lua);
  RunLoop(st, *lua);
  auto rawLua = MakeState();
  MakeRawLoop(*rawLua);
  LuaFunction bound = lua->GetFunction("Loop", false), raw = rawLua->GetFunction("Loop", false);
  const auto [r, b] = bench::MedianPair([&] { raw.Call(kCallsPerRun); }, [&] { bound.Call(kCallsPerRun); });
  st.counters["x_raw"] = b / r;
}
BENCHMARK(BM_BoundMethod);

void BM_RawCFunction(benchmark::State& st) {
  auto lua = MakeState();
  MakeRawLoop(*lua);
  RunLoop(st, *lua);
}
BENCHMARK(BM_RawCFunction);

}  // namespace
