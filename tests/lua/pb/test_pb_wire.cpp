// pb.encode and pb.decode against protoc on messages with every field kind.

#include "pb_fixture.h"

#include <vector>

namespace pbtest {
namespace {

// Uses protoc as the reference for the Lua codec: a message is written once as a Lua table and
// once in text format, and the two routes must meet. The shared table from wire_cases() drives one
// test from table to bytes and another from protoc's bytes to table and back. The remaining tests
// hold small tables or hand-written bytes for number limits, varint forms, merging and skipped
// fields. The fixture loads the descriptors and defines the Lua function deep_eq before a test
// body runs. Binary input reaches scripts through the global wire, and an empty string from run()
// means the script raised nothing.
constexpr const char* kDeepEq = R"(
function deep_eq(a, b, path)
  path = path or "value"
  if type(a) ~= type(b) then
    error(path .. ": " .. type(a) .. " " .. tostring(a) .. " vs " .. type(b) .. " " .. tostring(b), 0)
  end
  if type(a) ~= "table" then
    if a ~= b then error(path .. ": " .. tostring(a) .. " vs " .. tostring(b), 0) end
    return
  end
  for k, v in pairs(a) do deep_eq(v, b[k], path .. "." .. tostring(k)) end
  for k, v in pairs(b) do
    if a[k] == nil then error(path .. "." .. tostring(k) .. ": missing, expected " .. tostring(v), 0) end
  end
end
)";

// One message in the forms the tests need. The lua and decoded members are Lua source that gets
// spliced into a script, so they must be valid table expressions, while text goes to protoc
// together with type and file.
struct WireCase {
  const char* name;
  const char* type;
  const char* file;
  const char* lua;      // table given to pb.encode
  const char* text;     // the same message in text format, for protoc
  const char* decoded;  // what pb.decode gives back (nullptr: the same as lua)
  bool exact_bytes;     // byte-for-byte equal to protoc's output (false when maps are unordered)
};

const std::vector<WireCase>& wire_cases() {
  // Integers that a Lua number cannot hold exactly are written as strings, such as
  // 18446744073709551615, while 12345678901 stays a number. Decoding normalizes enums, so a case
  // fed with numbers needs its own decoded table: 2 comes back as "GREEN", but 7 has no name and
  // stays 7. A zero in a plain proto3 field is dropped, so proto3_zeros_skipped decodes to {},
  // whereas opt_int32 = 0 tracks presence and survives.
  static const std::vector<WireCase> cases = {
      {"scalars", "test.kinds.AllKinds", "all_kinds.proto",
       R"({f_double = 1.5, f_float = -2.25, f_int64 = -42, f_uint64 = "18446744073709551615", f_int32 = -1,
           f_fixed64 = 12345678901, f_fixed32 = 4294967295, f_bool = true, f_string = "h\195\169llo",
           f_point = {x = 3, y = -4, label = "p"}, f_bytes = "a\0b\255", f_uint32 = 4294967295,
           f_color = "BLUE", f_sfixed32 = -7, f_sfixed64 = "-9223372036854775808",
           f_sint32 = -2147483648, f_sint64 = "9223372036854775807"})",
       R"(f_double: 1.5 f_float: -2.25 f_int64: -42 f_uint64: 18446744073709551615 f_int32: -1
          f_fixed64: 12345678901 f_fixed32: 4294967295 f_bool: true f_string: "héllo"
          f_point { x: 3 y: -4 label: "p" } f_bytes: "a\000b\377" f_uint32: 4294967295
          f_color: BLUE f_sfixed32: -7 f_sfixed64: -9223372036854775808
          f_sint32: -2147483648 f_sint64: 9223372036854775807)",
       nullptr, true},
      {"enum_by_number", "test.kinds.AllKinds", "all_kinds.proto", R"({f_color = 2, packed_color = {1, "BLUE", 7}})",
       "f_color: GREEN packed_color: [RED, BLUE, 7]", R"({f_color = "GREEN", packed_color = {"RED", "BLUE", 7}})",
       true},
      {"repeated", "test.kinds.AllKinds", "all_kinds.proto",
       R"({packed_int32 = {1, -1, 300}, packed_sint64 = {-1, 0, 1}, packed_double = {0.5, -8},
           unpacked_int32 = {7, 8}, unpacked_fixed32 = {1, 2}, names = {"a", ""},
           points = {{x = 1}, {y = 2}, {}}, blobs = {"\0", ""}})",
       R"(packed_int32: [1, -1, 300] packed_sint64: [-1, 0, 1] packed_double: [0.5, -8]
          unpacked_int32: [7, 8] unpacked_fixed32: [1, 2] names: ["a", ""]
          points { x: 1 } points { y: 2 } points { } blobs: ["\000", ""])",
       nullptr, true},
      {"oneof_and_presence", "test.kinds.AllKinds", "all_kinds.proto",
       R"({choice_point = {x = 5}, opt_int32 = 0, high_number = 5})",
       "choice_point { x: 5 } opt_int32: 0 high_number: 5", nullptr, true},
      {"proto3_zeros_skipped", "test.kinds.AllKinds", "all_kinds.proto",
       R"({f_int32 = 0, f_string = "", f_bool = false, f_color = "COLOR_NONE", f_double = 0, f_uint64 = "0"})", "",
       "{}", true},
      {"maps", "test.kinds.AllKinds", "all_kinds.proto",
       R"({scores = {a = 1, b = -2, [""] = 0}, by_id = {[5] = {x = 1}, ["9007199254740993"] = {y = 2}},
           flags = {[true] = "yes", [false] = "no"}, colors = {[1] = "RED", [2] = 2, [-1] = "COLOR_NONE"}})",
       R"(scores { key: "a" value: 1 } scores { key: "b" value: -2 } scores { key: "" value: 0 }
          by_id { key: 5 value { x: 1 } } by_id { key: 9007199254740993 value { y: 2 } }
          flags { key: true value: "yes" } flags { key: false value: "no" }
          colors { key: 1 value: RED } colors { key: 2 value: GREEN } colors { key: -1 value: COLOR_NONE })",
       R"({scores = {a = 1, b = -2, [""] = 0}, by_id = {[5] = {x = 1}, ["9007199254740993"] = {y = 2}},
           flags = {[true] = "yes", [false] = "no"}, colors = {[1] = "RED", [2] = "GREEN", [-1] = "COLOR_NONE"}})",
       false},
      {"proto2", "test.legacy.Defaults", "legacy.proto",
       R"({id = 1, level = 7, zero = 0, plain_list = {1, 2}, packed_list = {3, 4}, extra = {a = 1, b = "x"},
           mode = "MODE_IDLE", big = -5})",
       R"(id: 1 level: 7 mode: MODE_IDLE big: -5 plain_list: [1, 2] packed_list: [3, 4] zero: 0 Extra { a: 1 b: "x" })",
       nullptr, true},
  };
  return cases;
}

class PbWire : public PbTest {
 protected:
  void SetUp() override {
    PbTest::SetUp();
    // Both schema files go into one descriptor set, because wire_cases() mixes the proto3 type
    // test.kinds.AllKinds with the proto2 type test.legacy.Defaults.
    load_set(descriptor_set("all_kinds.proto legacy.proto"));
    // Defines deep_eq as a Lua global that later run() calls use. It walks a and then looks for
    // keys found only in b, so neither side can have extras. Types are compared before values, so
    // the number 1 and the string "1" differ. Its errors use level 0, which leaves out the script
    // position and starts the message with the path, for example value.f_point.x. A failure here
    // is fatal, and GoogleTest then skips the test body.
    ASSERT_EQ(run(kDeepEq), "");
  }
  // Splices the table expression into a pb.encode call and returns the bytes. pb.encode reports
  // failure as nil plus a message, and assert(b, e) turns that into a script error, so a failed
  // encode is not mistaken for an empty message.
  std::string encode(const std::string& type, const std::string& lua) {
    return eval_string("local b, e = pb.encode('" + type + "', " + lua + ") assert(b, e) return b");
  }
};

TEST_F(PbWire, EncodeAgreesWithProtoc) {
  for (const auto& c : wire_cases()) {
    SCOPED_TRACE(c.name);
    std::string ours = encode(c.type, c.lua);
    std::string theirs = protoc_encode(c.type, c.text, c.file);
    // Lua walks a table in no fixed order, so the entries of a map may be written in another order
    // than protoc's. Only cases without that freedom are compared as bytes; the text comparison
    // below runs for both kinds.
    if (c.exact_bytes) {
      EXPECT_EQ(hex(ours), hex(theirs));
    }
    // protoc prints map entries sorted by key, so the texts agree whatever the entry order.
    EXPECT_EQ(protoc_decode(c.type, ours, c.file), protoc_decode(c.type, theirs, c.file));
  }
}

TEST_F(PbWire, DecodeOfProtocBytes) {
  for (const auto& c : wire_cases()) {
    SCOPED_TRACE(c.name);
    // Passing the bytes as a global avoids having to escape zeros, quotes and line breaks inside
    // Lua source.
    set_string("wire", protoc_encode(c.type, c.text, c.file));
    // Falls back to the input table when decoding is expected to give back exactly what was
    // encoded.
    std::string expected = c.decoded ? c.decoded : c.lua;
    EXPECT_EQ(run("local t, e = pb.decode('" + std::string(c.type) + "', wire) assert(t, e) deep_eq(t, " + expected +
                  ")"),
              "");
    // Decoded tables encode back to the same message.
    EXPECT_EQ(run("local t = pb.decode('" + std::string(c.type) + "', wire) local b = assert(pb.encode('" + c.type +
                  "', t)) deep_eq(pb.decode('" + c.type + "', b), t)"),
              "");
  }
}

TEST_F(PbWire, SixtyFourBitEdges) {
  struct Edge {
    const char* field;
    const char* text;
    const char* lua;
  };
  // A double holds integers exactly up to 2^53 = 9007199254740992. That value decodes to a number,
  // and the next one, 9007199254740993, to a string; the negative side mirrors this. The choice
  // depends on the value and not on the field type, so -1 in f_sint64 is a number. The extremes of
  // the 32-bit types fit a double and stay numbers too.
  const Edge edges[] = {
      {"f_int64", "9007199254740992", "9007199254740992"},
      {"f_int64", "9007199254740993", "'9007199254740993'"},
      {"f_int64", "-9007199254740992", "-9007199254740992"},
      {"f_int64", "-9007199254740993", "'-9007199254740993'"},
      {"f_int64", "-9223372036854775808", "'-9223372036854775808'"},
      {"f_int64", "9223372036854775807", "'9223372036854775807'"},
      {"f_uint64", "9007199254740992", "9007199254740992"},
      {"f_uint64", "9007199254740993", "'9007199254740993'"},
      {"f_uint64", "18446744073709551615", "'18446744073709551615'"},
      {"f_sint64", "-9223372036854775808", "'-9223372036854775808'"},
      {"f_sint64", "-1", "-1"},
      {"f_sfixed64", "-9007199254740993", "'-9007199254740993'"},
      {"f_fixed64", "18446744073709551615", "'18446744073709551615'"},
      {"f_int32", "-2147483648", "-2147483648"},
      {"f_uint32", "4294967295", "4294967295"},
      {"f_sfixed32", "-2147483648", "-2147483648"},
      {"f_fixed32", "4294967295", "4294967295"},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(std::string(e.field) + " " + e.text);
    std::string bytes = protoc_encode("test.kinds.AllKinds", std::string(e.field) + ": " + e.text, "all_kinds.proto");
    set_string("wire", bytes);
    // The quotes inside e.lua matter: deep_eq compares types first, so a string where a number is
    // expected fails even if the digits match.
    EXPECT_EQ(run("local t = assert(pb.decode('test.kinds.AllKinds', wire)) deep_eq(t." + std::string(e.field) +
                  ", " + e.lua + ")"),
              "");
    // The same literal must encode back to protoc's bytes, which shows that a decimal string loses
    // no digits on the way in.
    EXPECT_EQ(hex(encode("test.kinds.AllKinds", "{" + std::string(e.field) + " = " + e.lua + "}")), hex(bytes));
  }
}

TEST_F(PbWire, VarintForms) {
  struct Form {
    const char* lua;
    const char* hex;
  };
  // Expected bytes are written out here because several inputs are Lua conversions that have no
  // text-format twin. An int32 of -1 is sign-extended to 64 bits before it becomes a varint, hence
  // its length. The sint types use zigzag instead, so small negatives stay short: -1 is sent as 1,
  // 1 as 2, -2 as 3. A string is accepted for a number, so '0x10' is sent as 16, and a number for
  // a string, so 12 is sent as the two characters "12".
  const Form forms[] = {
      {"{f_int32 = -1}", "28ffffffffffffffffff01"},  // negative int32: ten bytes
      {"{f_int32 = -2.7}", "28feffffffffffffffff01"},  // numbers truncate toward zero
      {"{f_int32 = '0x10'}", "2810"},
      {"{f_int64 = '-1'}", "18ffffffffffffffffff01"},
      {"{f_uint32 = -1}", "60ffffffff0f"},  // wraps to 32 bits
      {"{f_sint32 = -1}", "800101"},
      {"{f_sint32 = 1}", "800102"},
      {"{f_sint32 = -2147483648}", "8001ffffffff0f"},
      {"{f_sint64 = -2}", "880103"},
      {"{f_bool = 1}", "4001"},
      {"{f_fixed32 = 1}", "3d01000000"},
      {"{f_string = 12}", "4a023132"},
      {"{high_number = 1}", "80ea3001"},
      {"{f_float = 1e300}", "150000807f"},  // beyond float range: infinity
      {"{f_float = -1e300}", "15000080ff"},
      {"{f_double = -0.0, f_float = 0.0}", "090000000000000080"},  // -0 is not the zero value
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.lua);
    EXPECT_EQ(hex(encode("test.kinds.AllKinds", f.lua)), f.hex);
  }
}

TEST_F(PbWire, UnpackedAndPackedBothAccepted) {
  // packed_int32 sent unpacked, unpacked_int32 sent packed; the two forms mix into one list.
  std::string bytes = std::string("\xa0\x01\x05", 3) + std::string("\xa2\x01\x02\x06\x07", 5) +
                      std::string("\xc2\x01\x02\x01\x02", 5) + std::string("\xc0\x01\x03", 3);
  set_string("wire", bytes);
  // List order follows the wire order across both forms. The single 5 comes before the packed run
  // 6, 7, and for the other field the packed run 1, 2 comes before the single 3.
  EXPECT_EQ(run("local t = assert(pb.decode('test.kinds.AllKinds', wire))"
                " deep_eq(t, {packed_int32 = {5, 6, 7}, unpacked_int32 = {1, 2, 3}})"),
            "");
}

TEST_F(PbWire, OneofLastMemberWinsAndMessagesMerge) {
  // In protobuf, joining encoded messages end to end is the same as merging them, so three protoc
  // outputs make one input. The later choice_number must clear the earlier choice_text, while the
  // two f_point parts combine into {x = 1, y = 2} instead of the second replacing the first.
  std::string bytes = protoc_encode("test.kinds.AllKinds", "choice_text: \"a\"", "all_kinds.proto") +
                      protoc_encode("test.kinds.AllKinds", "choice_number: 9 f_point { x: 1 }", "all_kinds.proto") +
                      protoc_encode("test.kinds.AllKinds", "f_point { y: 2 }", "all_kinds.proto");
  set_string("wire", bytes);
  EXPECT_EQ(run("local t = assert(pb.decode('test.kinds.AllKinds', wire))"
                " deep_eq(t, {choice_number = 9, f_point = {x = 1, y = 2}})"),
            "");
}

TEST_F(PbWire, UnknownFieldsAreSkipped) {
  // Fields 60 (varint), 61 (fixed64), 62 (bytes), 63 (group with a nested field), 64 (fixed32), then f_int32.
  std::string bytes("\xe0\x03\x01"
                    "\xe9\x03\x01\x02\x03\x04\x05\x06\x07\x08"
                    "\xf2\x03\x02hi"
                    "\xfb\x03\x08\x01\xfc\x03"
                    "\x85\x04\x01\x02\x03\x04"
                    "\x28\x07",
                    32);
  set_string("wire", bytes);
  // The known field comes last on purpose. If the decoder skipped a wrong number of bytes for one
  // of the unknown fields, it would not be at the start of f_int32 and the 7 would be lost.
  EXPECT_EQ(run("local t = assert(pb.decode('test.kinds.AllKinds', wire)) deep_eq(t, {f_int32 = 7})"), "");
}

TEST_F(PbWire, DecodeIntoGivenTableAndEmptyInput) {
  set_string("wire", protoc_encode("test.kinds.Point", "x: 4", "all_kinds.proto"));
  // Covers three call forms: a type name with a leading dot, a target table as third argument, and
  // empty or absent data. The target itself is returned, and its other keys stay, so keep = true
  // survives next to x = 4. An empty string and a missing argument both give an empty table, not
  // an error.
  EXPECT_EQ(run("local mine = {keep = true} local t = pb.decode('.test.kinds.Point', wire, mine)"
                " assert(t == mine) deep_eq(t, {keep = true, x = 4})"
                " deep_eq(pb.decode('test.kinds.Point', ''), {}) deep_eq(pb.decode('test.kinds.Point'), {})"),
            "");
}

}  // namespace
}  // namespace pbtest
