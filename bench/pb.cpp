// Script protobuf module against libprotobuf's own dynamic messages, on the
// same 20-field message with a nested list: pb.encode / pb.decode from Lua
// versus DynamicMessage serialize / parse of the same bytes.

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/lua/pb/pb.h"

namespace {

namespace gpb = google::protobuf;

// The schema in protobuf text format, used by both sides. The field names must match the keys of
// the Lua table in kMessage, and its state = "FIGHT" relies on the enum value of that name.
constexpr const char* kFile = R"(
name: "bench.proto" package: "bench" syntax: "proto3"
enum_type { name: "State" value { name: "IDLE" number: 0 } value { name: "FIGHT" number: 1 } value { name: "DEAD" number: 2 } }
message_type {
  name: "Item"
  field { name: "id" number: 1 type: TYPE_INT32 label: LABEL_OPTIONAL }
  field { name: "count" number: 2 type: TYPE_INT32 label: LABEL_OPTIONAL }
  field { name: "name" number: 3 type: TYPE_STRING label: LABEL_OPTIONAL }
  field { name: "quality" number: 4 type: TYPE_INT32 label: LABEL_OPTIONAL }
}
message_type {
  name: "Player"
  field { name: "id" number: 1 type: TYPE_INT32 label: LABEL_OPTIONAL }
  field { name: "uid" number: 2 type: TYPE_INT64 label: LABEL_OPTIONAL }
  field { name: "name" number: 3 type: TYPE_STRING label: LABEL_OPTIONAL }
  field { name: "level" number: 4 type: TYPE_INT32 label: LABEL_OPTIONAL }
  field { name: "exp" number: 5 type: TYPE_UINT64 label: LABEL_OPTIONAL }
  field { name: "hp" number: 6 type: TYPE_INT32 label: LABEL_OPTIONAL }
  field { name: "mp" number: 7 type: TYPE_INT32 label: LABEL_OPTIONAL }
  field { name: "x" number: 8 type: TYPE_FLOAT label: LABEL_OPTIONAL }
  field { name: "y" number: 9 type: TYPE_FLOAT label: LABEL_OPTIONAL }
  field { name: "z" number: 10 type: TYPE_FLOAT label: LABEL_OPTIONAL }
  field { name: "online" number: 11 type: TYPE_BOOL label: LABEL_OPTIONAL }
  field { name: "guild" number: 12 type: TYPE_STRING label: LABEL_OPTIONAL }
  field { name: "state" number: 13 type: TYPE_ENUM type_name: ".bench.State" label: LABEL_OPTIONAL }
  field { name: "power" number: 14 type: TYPE_SINT32 label: LABEL_OPTIONAL }
  field { name: "gold" number: 15 type: TYPE_INT64 label: LABEL_OPTIONAL }
  field { name: "tag" number: 16 type: TYPE_FIXED32 label: LABEL_OPTIONAL }
  field { name: "ratio" number: 17 type: TYPE_DOUBLE label: LABEL_OPTIONAL }
  field { name: "avatar" number: 18 type: TYPE_BYTES label: LABEL_OPTIONAL }
  field { name: "buffs" number: 19 type: TYPE_INT32 label: LABEL_REPEATED }
  field { name: "items" number: 20 type: TYPE_MESSAGE type_name: ".bench.Item" label: LABEL_REPEATED }
}
)";

// Lua source that leaves its table in the global `player`, where Fixture looks it up; a local
// would be out of reach. The loop fills the nested list: i = 7 gives id 5007, count 21, name
// "item7" and quality 2. The avatar is 4 bytes repeated 8 times, 32 in all, and includes zero
// bytes.
constexpr const char* kMessage = R"(
  player = {
    id = 1001, uid = 8800000123, name = "Traveller", level = 57, exp = 123456789, hp = 35000, mp = 1200,
    x = 101.5, y = 3.25, z = -48.75, online = true, guild = "Northern Wind", state = "FIGHT", power = -4200,
    gold = 99999999, tag = 3735928559, ratio = 0.875, avatar = string.rep("\0\1\2\3", 8),
    buffs = {101, 102, 103, 2001, 2002, 30005},
    items = {}
  }
  for i = 1, 10 do
    player.items[i] = {id = 5000 + i, count = i * 3, name = "item" .. i, quality = i % 5}
  end
)";

// Everything both sides share: one Lua state with the module's functions and the message table,
// the libprotobuf descriptors, and the encoded bytes. Setup failures abort, since no benchmark
// here could run without it.
struct Fixture {
  lua_State* L = nullptr;
  // Registry references keep these values from being collected and let the loops fetch them by
  // integer, without a lookup by name in the timed part.
  int encode_ref = LUA_NOREF;
  int decode_ref = LUA_NOREF;
  int player_ref = LUA_NOREF;
  std::string bytes;
  gpb::DescriptorPool pool;
  // Declared after pool because it holds the pool's address; members are destroyed in reverse
  // order, so the factory goes first.
  gpb::DynamicMessageFactory factory{&pool};
  // Owned by the factory, so it is never deleted here; the benchmarks call New() on it and own the
  // results.
  const gpb::Message* prototype = nullptr;

  Fixture() {
    gpb::FileDescriptorProto file;
    if (!gpb::TextFormat::ParseFromString(kFile, &file)) std::abort();
    // pb.load is given a serialized descriptor set, so the one file is wrapped in a set. The pool
    // below is built from the same file, which keeps the two schemas identical.
    gpb::FileDescriptorSet set;
    *set.add_file() = file;
    std::string set_bytes = set.SerializeAsString();
    const gpb::FileDescriptor* fd = pool.BuildFile(file);
    if (!fd) std::abort();
    // The lookup is within the file, so the name has no package, unlike the "bench.Player" passed
    // to the Lua functions.
    prototype = factory.GetPrototype(fd->FindMessageTypeByName("Player"));

    L = luaL_newstate();
    luaL_openlibs(L);
    // Called directly as a C function, so the module table it pushes stays on top of this stack.
    // The field lookups at -1 below depend on that.
    luaopen_pb(L);
    lua_getfield(L, -1, "load");
    lua_pushlstring(L, set_bytes.data(), set_bytes.size());
    // An unprotected call: a Lua error raised here reaches the panic handler and ends the process.
    lua_call(L, 1, 1);
    if (!lua_toboolean(L, -1)) std::abort();
    lua_pop(L, 1);
    lua_getfield(L, -1, "encode");
    // luaL_ref pops the function, which brings the module table back to the top for the next
    // lookup.
    encode_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getfield(L, -1, "decode");
    decode_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    if (luaL_dostring(L, kMessage) != 0) std::abort();
    lua_getglobal(L, "player");
    player_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // Comes last, as it needs encode_ref and player_ref. The result is the input of the decode and
    // parse benchmarks, so both sides read the same bytes.
    bytes = encode();
  }
  // Closing the state frees the registry with it, so the references need no release of their own.
  ~Fixture() { lua_close(L); }

  std::string encode() {
    lua_rawgeti(L, LUA_REGISTRYINDEX, encode_ref);
    lua_pushliteral(L, "bench.Player");
    lua_rawgeti(L, LUA_REGISTRYINDEX, player_ref);
    lua_call(L, 2, 1);
    size_t len = 0;
    // The length is taken explicitly because the wire bytes contain zeros, at which a plain C
    // string would stop.
    const char* s = lua_tolstring(L, -1, &len);
    if (!s) std::abort();
    // Copied before the pop: Lua guarantees the pointer only while the string is still on the
    // stack.
    std::string out(s, len);
    lua_pop(L, 1);
    return out;
  }
};

// Built by the first benchmark that asks for it and shared by the rest, so each must leave the Lua
// stack as it found it.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PbEncode(benchmark::State& state) {
  Fixture& f = fixture();
  // The same call as Fixture::encode, but without copying the result into a std::string, which
  // would add to the time.
  for (auto _ : state) {
    lua_rawgeti(f.L, LUA_REGISTRYINDEX, f.encode_ref);
    lua_pushliteral(f.L, "bench.Player");
    lua_rawgeti(f.L, LUA_REGISTRYINDEX, f.player_ref);
    lua_call(f.L, 2, 1);
    benchmark::DoNotOptimize(lua_tostring(f.L, -1));
    // Without this, each iteration would leave one value behind and the Lua stack would overflow.
    lua_pop(f.L, 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_PbEncode);

void BM_PbDecode(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    lua_rawgeti(f.L, LUA_REGISTRYINDEX, f.decode_ref);
    lua_pushliteral(f.L, "bench.Player");
    // Pushed inside the loop because the call consumes its arguments, so handing the bytes to Lua
    // counts in the decode time.
    lua_pushlstring(f.L, f.bytes.data(), f.bytes.size());
    lua_call(f.L, 2, 1);
    benchmark::DoNotOptimize(lua_type(f.L, -1));
    lua_pop(f.L, 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_PbDecode);

void BM_DynamicMessageSerialize(benchmark::State& state) {
  Fixture& f = fixture();
  std::unique_ptr<gpb::Message> m(f.prototype->New());
  // Filled once from the Lua-made bytes, outside the timing; this also stops the run if
  // libprotobuf cannot parse them.
  if (!m->ParseFromString(f.bytes)) std::abort();
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later iterations can write without allocating
    // again.
    out.clear();
    m->SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_DynamicMessageSerialize);

// A new message per parse, as pb.decode makes a new table per call.
void BM_DynamicMessageParse(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Freed at the end of each pass, so allocation and destruction are both timed.
    std::unique_ptr<gpb::Message> m(f.prototype->New());
    if (!m->ParseFromString(f.bytes)) std::abort();
    benchmark::DoNotOptimize(m.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_DynamicMessageParse);

// One message reused across parses: libprotobuf's fastest form.
void BM_DynamicMessageParseReused(benchmark::State& state) {
  Fixture& f = fixture();
  std::unique_ptr<gpb::Message> m(f.prototype->New());
  for (auto _ : state) {
    // Clear keeps memory the message already holds, including its nested items, for the next parse
    // to fill.
    m->Clear();
    if (!m->ParseFromString(f.bytes)) std::abort();
    benchmark::DoNotOptimize(m.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_DynamicMessageParseReused);

}  // namespace
