// Bad input to pb.decode and pb.encode gives nil plus a message, never a crash.

#include "pb_fixture.h"

#include <vector>

namespace pbtest {
namespace {

// Feeds damaged wire data and wrong Lua values to the module and checks that it answers with nil
// and a useful message. Hand-made byte strings and bad calls are paired with a fragment of the
// expected message, while systematic damage to a valid message only asks for a clean result of
// either kind. The nesting tests bound the recursion of both decode and encode. Messages are
// matched by fragment, so their wording may change around it.
class PbMalformed : public PbTest {
 protected:
  void SetUp() override {
    PbTest::SetUp();
    load_set(descriptor_set("all_kinds.proto legacy.proto"));
  }
  // Decodes `bytes` as AllKinds and returns the error text ("" when it decoded).
  std::string decode_error(const std::string& type, const std::string& bytes) {
    // Passing the bytes as a global avoids escaping them into Lua source. The chunk insists on a
    // non-empty message when decoding fails, so "" can only mean success.
    set_string("wire", bytes);
    return eval_string("local t, e = pb.decode('" + type +
                       "', wire) if t == nil then assert(type(e) == 'string' and #e > 0) return e end"
                       " assert(type(t) == 'table') return ''");
  }
};

// Encodes seven bits per byte, lowest first, with the top bit set on all but the last. For 300 the
// first byte is 0x2C | 0x80 = 0xAC and the rest is 2, giving AC 02. Zero skips the loop and still
// yields one byte.
std::string varint(uint64_t v) {
  std::string s;
  while (v >= 0x80) {
    s += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  s += static_cast<char>(v);
  return s;
}

TEST_F(PbMalformed, BadBytesGiveNilAndMessage) {
  struct Bad {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // A tag is the field number times 8 plus the wire type: 0x28 is field 5 as a varint, 0x4a is
  // field 9 with a length, and 9b 06 opens a group for the unknown field 99. Strings containing a
  // zero byte need the explicit length, or they would end at it. Literals are split before "abc"
  // and "a" because those letters would otherwise be read as part of the hex escape.
  const std::vector<Bad> bad = {
      {"tag without value", "\x28", "truncated varint"},
      {"truncated varint", "\x28\xff", "truncated varint"},
      {"eleven-byte varint", std::string("\x28").append(10, '\xff').append("\x01"), "longer than 10"},
      {"truncated tag", "\xff", "truncated varint"},
      {"string past the end", "\x4a\x05" "abc", "past the end"},
      {"huge length", "\x4a\xff\xff\xff\xff\x0f", "past the end"},
      {"length near 2^64", std::string("\x4a").append(9, '\xff').append("\x01"), "past the end"},
      {"int32 sent as bytes", std::string("\x2a\x01\x00", 3), "wire type mismatch"},
      {"string sent as varint", "\x48\x01", "wire type mismatch"},
      {"message sent as fixed32", "\x55\x01\x02\x03\x04", "wire type mismatch"},
      {"wire type 6 on a known field", std::string("\x0e\x00", 2), "wire type"},
      {"wire type 7 on unknown field", std::string("\xe7\x03\x00", 3), "invalid wire type"},
      {"field number 0", std::string("\x00\x01", 2), "invalid field number"},
      {"unexpected end group", "\x0c", "unexpected end group"},
      {"unterminated unknown group", "\x9b\x06", "unterminated group"},
      {"mismatched end group", "\x9b\x06\xa4\x06", "mismatched end group"},
      {"nested message past the end", "\x52\x05\x08\x01", "past the end"},
      {"nested message bad inside", "\x52\x02\x08\xff", "truncated varint"},
      {"packed list truncated", "\xa2\x01\x02\xff\xff", "truncated varint"},
      {"packed fixed32 ragged", "\xca\x01\x03\x01\x02\x03", "truncated fixed32"},
      {"map key past the end", "\xf2\x01\x03\x0a\x05" "a", "past the end"},
      {"map sent as varint", "\xf0\x01\x01", "wire type mismatch"},
      {"fixed32 truncated", "\x3d\x01\x02", "truncated fixed32"},
      {"double truncated", "\x09\x01\x02\x03", "truncated fixed64"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    std::string err = decode_error("test.kinds.AllKinds", b.bytes);
    EXPECT_NE(err.find(b.message), std::string::npos) << err;
    // The message must also name the type being decoded, including when the damage sits inside a
    // nested message.
    EXPECT_NE(err.find("test.kinds.AllKinds"), std::string::npos) << err;
  }
}

TEST_F(PbMalformed, DeepNesting) {
  auto nested = [](int levels) {
    std::string inner = "\x08\x01";
    // Builds from the inside out: each round puts tag 0x12 (field 2, with a length) and the
    // current size in front. One level turns 08 01 into 12 02 08 01.
    for (int i = 0; i < levels; ++i) inner = std::string("\x12").append(varint(inner.size())).append(inner);
    return inner;
  };
  EXPECT_EQ(decode_error("test.kinds.Tree", nested(90)), "");
  // Together with the line above this pins the limit only loosely: 90 levels must pass and 5000
  // must fail.
  EXPECT_NE(decode_error("test.kinds.Tree", nested(5000)).find("nesting too deep"), std::string::npos);
  // Unknown groups nested deeply are bounded the same way.
  std::string groups;
  // Repeats the start tag of group 99 and never closes it, so the depth limit has to trigger
  // before the end of the data is reached.
  for (int i = 0; i < 5000; ++i) groups += "\x9b\x06";
  EXPECT_NE(decode_error("test.kinds.AllKinds", groups).find("nesting too deep"), std::string::npos);
  // Encoding a table that contains itself stops at the same limit.
  EXPECT_EQ(run("local t = {value = 1} t.child = t local b, e = pb.encode('test.kinds.Tree', t)"
                " assert(b == nil and e:find('too deep'), e)"),
            "");
}

// Tries all prefixes of a valid message, from empty to complete, then replaces one byte at a time
// with eight chosen values and with its own value plus one. Either outcome is fine, but a table
// that decodes must also encode again, and a failure must carry a message. The final check that
// both counts are above zero shows that the damage really reached both paths.
TEST_F(PbMalformed, MutatedBytesNeverCrash) {
  std::string good = protoc_encode("test.kinds.AllKinds",
                                   R"(f_double: 1.5 f_int64: -42 f_string: "abc" f_point { x: 3 label: "p" }
                                      packed_int32: [1, 300] unpacked_fixed32: [1, 2] points { y: 2 }
                                      scores { key: "a" value: 1 } by_id { key: 5 value { x: 1 } }
                                      choice_text: "c" f_color: BLUE high_number: 9)",
                                   "all_kinds.proto");
  set_string("good", good);
  EXPECT_EQ(run(R"(
    local decoded, failed = 0, 0
    local function try(bytes)
      local t, e = pb.decode("test.kinds.AllKinds", bytes)
      if t then
        assert(type(t) == "table")
        assert(pb.encode("test.kinds.AllKinds", t))
        decoded = decoded + 1
      else
        assert(type(e) == "string")
        failed = failed + 1
      end
    end
    for n = 0, #good do try(good:sub(1, n)) end
    for i = 1, #good do
      for _, v in ipairs({0, 0x7f, 0x80, 0xff, 0x08, 0x0a, 0x0b, 0x0c}) do
        try(good:sub(1, i - 1) .. string.char(v) .. good:sub(i + 1))
      end
      try(good:sub(1, i - 1) .. string.char((good:byte(i) + 1) % 256) .. good:sub(i + 1))
    end
    assert(decoded > 0 and failed > 0)
  )"),
            "");
}

TEST_F(PbMalformed, BadArgumentsAndValues) {
  struct Bad {
    const char* call;
    const char* message;
  };
  // The numbers sit just past or far outside the 64-bit ranges: -9223372036854775809 is one below
  // the smallest int64, and 2^64 is one above the largest uint64. Errors inside a map entry name
  // its part, 'key' or 'value', instead of the map field alone.
  const Bad bad[] = {
      {"pb.encode('nope.Type', {})", "unknown message type"},
      {"pb.encode(nil, {})", "type name expected"},
      {"pb.encode('test.kinds.AllKinds', 5)", "table expected"},
      {"pb.encode('test.kinds.Color', {})", "unknown message type"},
      {"pb.encode('test.kinds.AllKinds', {f_int32 = 'abc'})", "f_int32"},
      {"pb.encode('test.kinds.AllKinds', {f_int32 = {}})", "integer expected"},
      {"pb.encode('test.kinds.AllKinds', {f_int64 = 1/0})", "out of range"},
      {"pb.encode('test.kinds.AllKinds', {f_int64 = 0/0})", "out of range"},
      {"pb.encode('test.kinds.AllKinds', {f_uint64 = '99999999999999999999'})", "out of range"},
      {"pb.encode('test.kinds.AllKinds', {f_int64 = '-9223372036854775809'})", "out of range"},
      {"pb.encode('test.kinds.AllKinds', {f_int64 = 2^64})", "out of range"},
      {"pb.encode('test.kinds.AllKinds', {f_int64 = '12x'})", "malformed"},
      {"pb.encode('test.kinds.AllKinds', {f_double = 'x'})", "number expected"},
      {"pb.encode('test.kinds.AllKinds', {f_string = {}})", "string expected"},
      {"pb.encode('test.kinds.AllKinds', {f_bool = 'yes'})", "boolean expected"},
      {"pb.encode('test.kinds.AllKinds', {f_point = 5})", "table expected"},
      {"pb.encode('test.kinds.AllKinds', {f_color = 'PURPLE'})", "unknown enum name"},
      {"pb.encode('test.kinds.AllKinds', {f_color = true})", "enum name or number"},
      {"pb.encode('test.kinds.AllKinds', {packed_int32 = 5})", "repeated"},
      {"pb.encode('test.kinds.AllKinds', {packed_int32 = {1, 'x'}})", "packed_int32"},
      {"pb.encode('test.kinds.AllKinds', {points = {{x = 'bad'}}})", "field 'x'"},
      {"pb.encode('test.kinds.AllKinds', {scores = 1})", "map"},
      {"pb.encode('test.kinds.AllKinds', {scores = {a = 'x'}})", "field 'value'"},
      {"pb.encode('test.kinds.AllKinds', {by_id = {[1.5e300] = {}}})", "field 'key'"},
      {"pb.decode('nope.Type', '')", "unknown message type"},
      {"pb.decode('test.kinds.AllKinds', {})", "string expected"},
      {"pb.decode('test.kinds.AllKinds', '', 5)", "table expected"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.call);
    // The call text is pasted in as source, so it must be a single expression that returns the
    // result and the message.
    std::string err = eval_string(std::string("local r, e = ") + b.call +
                                  " assert(r == nil, 'expected nil') return e");
    EXPECT_NE(err.find(b.message), std::string::npos) << err;
  }
  // The module state is still usable after every failure.
  EXPECT_EQ(run("assert(pb.encode('test.kinds.Point', {x = 1}) == '\\8\\1')"), "");
}

}  // namespace
}  // namespace pbtest
