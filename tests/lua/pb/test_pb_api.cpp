// Loading definitions, introspection, defaults and options of the pb module.

#include "pb_fixture.h"

#include <google/protobuf/descriptor.pb.h>

namespace pbtest {
namespace {

// Checks what the pb module knows about its loaded definitions and how loading, clearing and
// options change that. The fixture loads two descriptor sets' worth of types first; the tests then
// mostly run Lua chunks whose own asserts do the checking, so an empty error text means success.
// Definitions and options belong to the Lua state, which is new for each test, so changes made by
// one test do not reach the next. Some tests edit a descriptor set through the C++ protobuf
// classes before handing it to the module.
class PbApi : public PbTest {
 protected:
  void SetUp() override {
    PbTest::SetUp();
    load_set(descriptor_set("all_kinds.proto legacy.proto"));
  }
};

TEST_F(PbApi, ModuleIsRegisteredAndRequireable) {
  EXPECT_EQ(run("assert(package.loaded.pb == pb) assert(require('pb') == pb)"), "");
  // A second open on the same state shares the loaded definitions.
  ASSERT_EQ(luaopen_pb(L), 1);
  // The new table gets its own global, and the type lookup through it proves that it sees
  // definitions loaded through the first one.
  lua_setglobal(L, "pb2");
  EXPECT_EQ(run("assert(pb2.type('test.kinds.Point') == '.test.kinds.Point')"), "");
  // Opened as a loader through package.preload, as a binding layer may do.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, luaopen_pb);
  lua_setfield(L, -2, "pb_again");
  lua_pop(L, 2);
  // The expected bytes are 8, the tag of field 1 as a varint (1 * 8 + 0), and then the value 1.
  // The backslashes are doubled so that Lua, not C++, reads the escapes.
  EXPECT_EQ(run("local m = require('pb_again') assert(m.encode('test.kinds.Point', {x = 1}) == '\\8\\1')"), "");
}

TEST_F(PbApi, CallsFromFinalizersWhileClosing) {
  // Finalizers that run while the state closes may still call the module, before or after
  // the module's own state is released; either way they get a value or nil, never a crash.
  lua_State* s = luaL_newstate();
  luaL_openlibs(s);
  // Each proxy is stored as a global, so it stays reachable and its finalizer does not run before
  // lua_close. The pb table arrives as the chunk's argument because this state has no pb global.
  const char* make = "local pb = ... for i = 1, 3 do local p = newproxy(true)"
                     " getmetatable(p).__gc = function() local r = pb.types() end"
                     " _G['keep' .. tostring(p)] = p end";
  luaopen_pb(s);
  ASSERT_EQ(luaL_loadstring(s, make), 0);
  // The stack holds the module and then the chunk, so index -2 is the module, copied here as the
  // chunk's argument.
  lua_pushvalue(s, -2);
  ASSERT_EQ(lua_pcall(s, 1, 0, 0), 0);
  lua_pop(s, 1);
  // Opening again and making three more proxies puts finalizers on both sides of this call in
  // creation order, which affects the order in which closing runs them.
  luaopen_pb(s);
  ASSERT_EQ(luaL_loadstring(s, make), 0);
  lua_pushvalue(s, -2);
  ASSERT_EQ(lua_pcall(s, 1, 0, 0), 0);
  lua_close(s);
}

// The same types under another file name are a conflict, whereas the same file name with changed
// content counts as a new version (see NewVersionOfAFileReplacesTheOld). The refused load must
// also leave the existing Point usable.
TEST_F(PbApi, ConflictingDefinitionsFail) {
  google::protobuf::FileDescriptorSet set;
  ASSERT_TRUE(set.ParseFromString(descriptor_set("all_kinds.proto", false)));
  set.mutable_file(0)->set_name("copy_of_all_kinds.proto");
  set_string("copy", set.SerializeAsString());
  EXPECT_EQ(run("local ok, e = pb.load(copy) assert(ok == false and e:find('already defined'), e)"
                " assert(pb.encode('test.kinds.Point', {x = 1}) == '\\8\\1')"),
            "");
}

TEST_F(PbApi, LoadTwiceIsHarmlessAndGarbageFails) {
  std::string set = descriptor_set("all_kinds.proto legacy.proto");
  set_string("again", set);
  EXPECT_EQ(run("assert(pb.load(again) == true) assert(pb.load(again) == true)"
                " assert(pb.encode('test.kinds.Point', {x = 1}) == '\\8\\1')"),
            "");
  // Three 0xFF bytes are a varint that never ends, so they cannot parse as a descriptor set. The
  // nil argument must likewise give false and a message instead of raising an error.
  EXPECT_EQ(run("local ok, e = pb.load('\\255\\255\\255') assert(ok == false and e:find('FileDescriptorSet'), e)"
                " ok, e = pb.load(nil) assert(ok == false and type(e) == 'string')"
                " assert(pb.type('test.kinds.Point'))"),
            "");
}

// A file whose import is not loaded yet is accepted, but its types stay unknown until the import
// arrives. No second load of importer.proto is needed after that.
TEST_F(PbApi, ImportsMayArriveLater) {
  // Starts from an empty state, since SetUp has already loaded all_kinds.proto. The new state is
  // put into L so that TearDown closes it.
  lua_close(L);
  L = luaL_newstate();
  luaL_openlibs(L);
  luaopen_pb(L);
  lua_setglobal(L, "pb");
  load_set(descriptor_set("importer.proto", false));  // without its import
  EXPECT_EQ(run("assert(pb.type('test.imp.Holder') == nil)"
                " local b, e = pb.encode('test.imp.Holder', {}) assert(b == nil and e:find('unknown'), e)"),
            "");
  load_set(descriptor_set("all_kinds.proto", false));
  EXPECT_EQ(run("local b = assert(pb.encode('test.imp.Holder', {where = {x = 2}, tint = 'RED'}))"
                " local t = assert(pb.decode('test.imp.Holder', b)) assert(t.where.x == 2 and t.tint == 'RED')"),
            "");
}

TEST_F(PbApi, NewVersionOfAFileReplacesTheOld) {
  google::protobuf::FileDescriptorSet set;
  ASSERT_TRUE(set.ParseFromString(descriptor_set("all_kinds.proto", false)));
  auto* point = set.mutable_file(0)->mutable_message_type(0);
  // Guards the index: the rename below must hit Point's first field, x.
  ASSERT_EQ(point->name(), "Point");
  point->mutable_field(0)->set_name("px");
  set_string("changed", set.SerializeAsString());
  // After the change field 1 is called px, so px = 3 makes the round trip, while x = 9 is no
  // longer a known key and is dropped without an error. The type from legacy.proto shows that
  // replacing one file leaves the other alone.
  EXPECT_EQ(run("assert(pb.load(changed) == true)"
                " local t = pb.decode('test.kinds.Point', pb.encode('test.kinds.Point', {px = 3, x = 9}))"
                " assert(t.px == 3 and t.x == nil)"
                " assert(pb.type('test.legacy.Defaults'))"),
            "");
}

// Names work with or without the leading dot but come back with it. Map fields show up as entry
// types of kind "map", and a lookup that finds nothing gives nil instead of raising an error.
TEST_F(PbApi, TypesAndFields) {
  EXPECT_EQ(run(R"(
    local n1, n2, kind = pb.type("test.kinds.AllKinds")
    assert(n1 == ".test.kinds.AllKinds" and n2 == "AllKinds" and kind == "message")
    n1, n2, kind = pb.type(".test.kinds.Color")
    assert(n1 == ".test.kinds.Color" and n2 == "Color" and kind == "enum")
    n1, n2, kind = pb.type("test.kinds.AllKinds.ScoresEntry")
    assert(kind == "map")
    assert(pb.type("no.Such") == nil)

    local seen = {}
    for name, base, k in pb.types() do seen[name] = k end
    assert(seen[".test.kinds.Point"] == "message" and seen[".test.kinds.Color"] == "enum")
    assert(seen[".test.legacy.Mode"] == "enum" and seen[".test.kinds.AllKinds.ByIdEntry"] == "map")
    assert(seen[".test.legacy.Defaults.Extra"] == "message")

    local order = {}
    for name, number, t in pb.fields("test.kinds.Point") do order[#order + 1] = name .. "=" .. number .. ":" .. t end
    assert(table.concat(order, " ") == "x=1:int32 y=2:int32 label=3:string", table.concat(order, " "))

    local name, number, t, def, label, packed, oneof = pb.field("test.kinds.AllKinds", "packed_int32")
    assert(name == "packed_int32" and number == 20 and t == "int32" and def == nil)
    assert(label == "repeated" and packed == true and oneof == nil)
    name, number, t, def, label, packed, oneof = pb.field("test.kinds.AllKinds", "choice_point")
    assert(t == ".test.kinds.Point" and label == "optional" and packed == false and oneof == "choice")
    name, number, t, def, label = pb.field("test.legacy.Defaults", 1)
    assert(name == "id" and label == "required" and def == 0)
    name, number, t, def = pb.field("test.legacy.Defaults", "mode")
    assert(t == ".test.legacy.Mode" and def == "MODE_RUN")
    name, number, t, def, label, packed = pb.field("test.kinds.AllKinds", "unpacked_int32")
    assert(packed == false)
    assert(pb.field("test.kinds.AllKinds", "nope") == nil)
    assert(pb.field("test.kinds.AllKinds", 999) == nil)
    assert(pb.fields("no.Such") == nil)
  )"),
            "");
}

// The lookup goes both ways, by name or by number. An unknown value in a known enum is nil, and so
// is 1.5, which must not be rounded to a value; an unknown enum also gives a message.
TEST_F(PbApi, EnumLookups) {
  EXPECT_EQ(run(R"(
    assert(pb.enum("test.kinds.Color", "BLUE") == -3)
    assert(pb.enum(".test.kinds.Color", 2) == "GREEN")
    assert(pb.enum("test.kinds.Color", -3) == "BLUE")
    assert(pb.enum("test.kinds.Color", "PURPLE") == nil)
    assert(pb.enum("test.kinds.Color", 99) == nil)
    assert(pb.enum("test.kinds.Color", 1.5) == nil)
    local r, e = pb.enum("no.Such", 1) assert(r == nil and e:find("unknown enum"))
  )"),
            "");
}

// Defaults are always available through pb.defaults, but decode fills them in only while
// use_default_values is set. Repeated, message and oneof fields stay absent even then, so a script
// can still tell that they were not sent. The field big is 2^53 + 1, which a Lua number cannot
// hold exactly, and so it comes back as a string.
TEST_F(PbApi, DefaultsAndDefaultOptions) {
  EXPECT_EQ(run(R"(
    local d = pb.defaults("test.legacy.Defaults")
    assert(d.id == 0 and d.level == 7 and d.title == "hello" and d.mode == "MODE_RUN")
    assert(d.on == true and d.big == "9007199254740993" and d.ratio == 0.5 and d.zero == 0)
    assert(d.plain_list == nil and d.extra == nil)
    local p = pb.defaults("test.kinds.AllKinds")
    assert(p.f_int32 == 0 and p.f_string == "" and p.f_color == "COLOR_NONE" and p.f_bool == false)
    assert(p.choice_text == nil and p.points == nil and p.f_point == nil)

    local bytes = assert(pb.encode("test.legacy.Defaults", {id = 4}))
    local t = pb.decode("test.legacy.Defaults", bytes)
    assert(t.id == 4 and t.level == nil, "defaults stay absent by default")

    assert(pb.option("use_default_values") == true)
    t = pb.decode("test.legacy.Defaults", bytes)
    assert(t.id == 4 and t.level == 7 and t.title == "hello" and t.mode == "MODE_RUN" and t.on == true)
    assert(t.plain_list == nil and t.extra == nil)
    local k = pb.decode("test.kinds.AllKinds", pb.encode("test.kinds.AllKinds", {f_point = {}}))
    assert(k.f_point.x == 0 and k.f_point.label == "" and k.f_int64 == 0 and k.choice_text == nil)

    assert(pb.option("no_default_values") == true)
    t = pb.decode("test.legacy.Defaults", bytes)
    assert(t.level == nil)
  )"),
            "");
}

// Options take effect on the next call, so the same bytes b are decoded again after each switch.
// With int64_as_string the decoded table must encode back to the same bytes, which shows that
// encode takes the string form too. A zero in Point normally encodes to nothing and gives the
// bytes 8 and 0 only under encode_default_values.
TEST_F(PbApi, EnumAndInt64Options) {
  EXPECT_EQ(run(R"(
    local b = assert(pb.encode("test.kinds.AllKinds", {f_color = "GREEN", f_int64 = 5, f_uint64 = 7}))
    assert(pb.option("enum_as_value"))
    local t = pb.decode("test.kinds.AllKinds", b)
    assert(t.f_color == 2)
    assert(pb.defaults("test.legacy.Defaults").mode == 2)
    assert(pb.option("enum_as_name"))
    assert(pb.decode("test.kinds.AllKinds", b).f_color == "GREEN")

    assert(pb.option("int64_as_string"))
    t = pb.decode("test.kinds.AllKinds", b)
    assert(t.f_int64 == "5" and t.f_uint64 == "7")
    assert(pb.encode("test.kinds.AllKinds", t) == b)
    assert(pb.option("int64_as_number"))
    t = pb.decode("test.kinds.AllKinds", b)
    assert(t.f_int64 == 5 and t.f_uint64 == 7)

    assert(pb.option("encode_default_values"))
    assert(pb.encode("test.kinds.Point", {x = 0}) == "\8\0")
    assert(pb.option("no_encode_default_values"))
    assert(pb.encode("test.kinds.Point", {x = 0}) == "")

    local ok, e = pb.option("no_such_option") assert(ok == false and e:find("unknown option"))
    ok, e = pb.option(3) assert(ok == false and type(e) == "string")
  )"),
            "");
}

TEST_F(PbApi, Clear) {
  std::string set = descriptor_set("all_kinds.proto legacy.proto");
  // Kept as a global because the chunk loads the same bytes again after each clear. That load has
  // to bring the types back, even though loading an already known file is otherwise harmless
  // repetition.
  set_string("again", set);
  EXPECT_EQ(run(R"(
    assert(pb.clear("test.kinds.Point") == true)
    assert(pb.type("test.kinds.Point") == nil)
    local b, e = pb.encode("test.kinds.Point", {}) assert(b == nil and e:find("unknown"))
    for name in pb.types() do assert(name ~= ".test.kinds.Point") end
    assert(pb.type("test.kinds.AllKinds"))
    local ok, err = pb.clear("no.Such") assert(ok == false and err:find("unknown type"))
    assert(pb.load(again))
    assert(pb.type("test.kinds.Point"))
    assert(pb.clear() == true)
    assert(pb.type("test.kinds.AllKinds") == nil and pb.type("test.legacy.Defaults") == nil)
    for name in pb.types() do error("types left after clear: " .. name) end
    assert(pb.load(again))
    assert(pb.encode("test.kinds.Point", {x = 1}) == "\8\1")
  )"),
            "");
}

}  // namespace
}  // namespace pbtest
