// ByteBuffer, BinarySerializer and SerializerHelper: byte images, round trips, misuse and
// out-of-range reads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/LOG.h"
#include "engine/Log.h"
#include "net/codec/BinarySerializer.h"
#include "net/codec/ByteBuffer.h"
#include "net/codec/SerializerHelper.h"

using VelHelper::BinarySerializer;
using VelHelper::ByteBuffer;
using VelHelper::CodecError;
using VelHelper::SerializerHelper;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks the byte-level behaviour of three codec classes with fixed images, round trips and bad
// input. Written runs one write action on a new ByteBuffer and returns its bytes, which the image
// table compares whole. ByteBuffer and BinarySerializer report a bad read by throwing CodecError
// and keep their position, while SerializerHelper returns an empty value, sets the next index to 0
// and logs an error. The helper tests therefore capture the log and inspect its lines as well as
// the results.
Bytes Written(const std::function<void(ByteBuffer&)>& write) {
  ByteBuffer b;
  write(b);
  return b.ToBytes();
}

// One row of the image table: the write action, the exact bytes it must leave, and a name printed
// when they differ.
struct ImageCase {
  const char* name;
  std::function<void(ByteBuffer&)> write;
  Bytes image;
};

}  // namespace

// Integers and counts go low byte first, but float and double go high byte first. Counts are in
// bytes, not characters: the single character E4 BD A0 has count 3. WriteString replaces the
// invalid byte FF with the three bytes EF BF BD, so "a\xFF" has count 1 + 3 = 4, whereas
// WriteBuffer stores FF as it is.
TEST(CodecByteBuffer, WritesTheExpectedByteImages) {
  const std::vector<ImageCase> cases = {
      {"short", [](ByteBuffer& b) { b.WriteShort(0x1234); }, {0x34, 0x12}},
      {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
      {"int", [](ByteBuffer& b) { b.WriteInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"uint", [](ByteBuffer& b) { b.WriteUInt(0x01020304u); }, {4, 3, 2, 1}},
      {"long", [](ByteBuffer& b) { b.WriteLong(0x0102030405060708LL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"float big-endian", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
      {"double big-endian", [](ByteBuffer& b) { b.WriteDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"string", [](ByteBuffer& b) { b.WriteString("ab"); }, {2, 0, 0, 0, 0x61, 0x62}},
      {"utf-8 string", [](ByteBuffer& b) { b.WriteString("\xE4\xBD\xA0"); }, {3, 0, 0, 0, 0xE4, 0xBD, 0xA0}},
      {"invalid utf-8 replaced", [](ByteBuffer& b) { b.WriteString("a\xFF"); }, {4, 0, 0, 0, 0x61, 0xEF, 0xBF, 0xBD}},
      {"empty string", [](ByteBuffer& b) { b.WriteString(""); }, {0, 0, 0, 0}},
      {"bytes", [](ByteBuffer& b) { b.WriteBytes(Bytes{0, 0xFF}); }, {2, 0, 0, 0, 0, 0xFF}},
      {"buffer keeps every byte", [](ByteBuffer& b) { b.WriteBuffer(std::string("\xFF\x00", 2)); }, {2, 0, 0, 0, 0xFF, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.image) << c.name;
}

// The format carries no type tags, so the reads below must follow the order of the writes exactly.
TEST(CodecByteBuffer, ReadsBackWhatWasWritten) {
  ByteBuffer w;
  w.WriteByte(7);
  w.WriteShort(0xBEEF);
  w.WriteInt(std::numeric_limits<int32_t>::min());
  w.WriteUInt(0xFFFFFFFFu);
  w.WriteLong(-5);
  w.WriteFloat(-2.5f);
  w.WriteDouble(3.25);
  w.WriteString("héllo");
  w.WriteBytes(Bytes{1, 2, 3});
  // The length is given because the first byte is 0 and would end a plain C string at once.
  w.WriteBuffer(std::string("\x00z", 2));
  const std::string lua = w.ToLuaBytes();
  const Bytes bytes = w.ToBytes();
  // Both exports must hold the same bytes, and taking one must not use up the buffer for the
  // other.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), lua);

  // Constructing from data puts the buffer in read mode with the cursor at 0.
  ByteBuffer r(bytes);
  EXPECT_EQ(r.ReadByte(), 7);
  // Shorts read back unsigned: 0xBEEF is 48879 here, not -16657.
  EXPECT_EQ(r.ReadShort(), 0xBEEF);
  EXPECT_EQ(r.ReadInt(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.ReadUInt(), 0xFFFFFFFFu);
  EXPECT_EQ(r.ReadLong(), -5);
  EXPECT_EQ(r.ReadFloat(), -2.5f);
  EXPECT_EQ(r.ReadDouble(), 3.25);
  EXPECT_EQ(r.ReadString(), "héllo");
  EXPECT_EQ(r.ReadBytes(), (Bytes{1, 2, 3}));
  EXPECT_EQ(r.ReadBuffer(), std::string("\x00z", 2));
  // The last field ended exactly at the end of the data, so even a single byte more must raise.
  EXPECT_THROW(r.ReadByte(), CodecError);
}

// The round trip above would still pass if writing and reading shared the same wrong order. This
// fixed input ties the reader itself to 0x3F800000, which is 1.0.
TEST(CodecByteBuffer, ReadFloatReversesTheBytes) {
  ByteBuffer r(Bytes{0x3F, 0x80, 0x00, 0x00});
  EXPECT_EQ(r.ReadFloat(), 1.0f);
}

TEST(CodecByteBuffer, NullDataGivesWriteMode) {
  // The cast selects the constructor that takes a pointer.
  ByteBuffer b(static_cast<const Bytes*>(nullptr));
  EXPECT_TRUE(b.IsWriteMode());
  b.WriteByte(1);
  EXPECT_EQ(b.ToBytes(), Bytes{1});
}

TEST(CodecByteBuffer, MisuseAndShortDataRaise) {
  ByteBuffer reader(Bytes{1, 2, 3});
  EXPECT_THROW(reader.WriteByte(1), CodecError);
  EXPECT_THROW(reader.ToBytes(), CodecError);
  // An int needs 4 bytes and there are 3. The length is checked before the cursor moves, so the
  // following ReadShort still starts at byte 0 and gives 0x0201.
  EXPECT_THROW(reader.ReadInt(), CodecError);
  EXPECT_EQ(reader.Position(), 0u) << "a failed read leaves the cursor";
  EXPECT_EQ(reader.ReadShort(), 0x0201);

  ByteBuffer writer;
  EXPECT_THROW(writer.ReadByte(), CodecError);

  // Counts: negative, beyond the data, and exactly fitting.
  const std::vector<std::pair<Bytes, bool>> counts = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, false},
      {{5, 0, 0, 0, 'a', 'b'}, false},
      {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, false},
      {{2, 0, 0, 0, 'a', 'b'}, true},
  };
  // The bad counts are -1, 5 with two bytes left, and 2147483647 with one byte left. In the last,
  // 4 + 2147483647 doesn't fit a signed 32-bit sum, so a bounds check done that way could wrap.
  for (const auto& [data, ok] : counts) {
    // Each reader moves its own cursor, so the three read methods need separate buffers over the
    // same data.
    ByteBuffer s(data), y(data), z(data);
    if (ok) {
      EXPECT_EQ(s.ReadString(), "ab");
      EXPECT_EQ(y.ReadBytes().size(), 2u);
      EXPECT_EQ(z.ReadBuffer(), "ab");
    } else {
      EXPECT_THROW(s.ReadString(), CodecError);
      EXPECT_THROW(y.ReadBytes(), CodecError);
      EXPECT_THROW(z.ReadBuffer(), CodecError);
      // The count itself was readable, yet the cursor is back before it and not at 4.
      EXPECT_EQ(s.Position(), 0u);
    }
  }

  writer.WriteInt(1);
  writer.Close();
  EXPECT_TRUE(writer.IsClosed());
  EXPECT_THROW(writer.WriteByte(1), CodecError);
  EXPECT_THROW(writer.ToBytes(), CodecError);
  EXPECT_THROW(writer.Flush(), CodecError);
  // One of the three bytes is still unread, so the exception below comes from closing and not from
  // reaching the end.
  reader.Close();
  EXPECT_THROW(reader.ReadByte(), CodecError);
}

TEST(CodecBinarySerializer, ReadsLittleEndianNumbers) {
  // Offsets: float at 0, one byte at 4, short at 5, eight mixed bytes at 7, eight FF bytes at 15,
  // 23 in total. The length is explicit because the data contains zero bytes.
  const std::string data("\x00\x00\x80\x3F"            // float 1.0
                         "\xFF"                        // byte / sbyte
                         "\xFE\xFF"                    // short -2
                         "\x01\x00\x00\x00\x00\x00\xF0\x3F"  // long, then double 1.0
                         "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                         4 + 1 + 2 + 8 + 8);
  BinarySerializer s(data, 0);
  EXPECT_EQ(s.ReadFloat(), 1.0f);
  EXPECT_EQ(s.index(), 4);
  EXPECT_EQ(s.ReadSbyte(), -1);
  EXPECT_EQ(s.ReadShort(), -2);
  EXPECT_EQ(s.index(), 7);
  BinarySerializer d(data, 15);
  EXPECT_EQ(d.ReadULong(), 0xFFFFFFFFFFFFFFFFull);
  // Starting at 4 rereads the bytes that gave -1 and -2 above, now unsigned: 255 and 0xFFFE.
  BinarySerializer b(data, 4);
  EXPECT_EQ(b.ReadByte(), 0xFF);
  EXPECT_EQ(b.ReadUshort(), 0xFFFE);
  BinarySerializer u(std::string("\x01\x00\x00\x00\x00\x00\xF0\x3F", 8), 0);
  EXPECT_EQ(u.ReadUInt(), 1u);
  BinarySerializer l(std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8), 0);
  EXPECT_EQ(l.ReadDouble(), 1.0);
  BinarySerializer i(std::string("\x01\x00\x00\x00\x00\x00\xF0\x3F", 8), 0);
  // The first byte, 01, is the lowest and the last, 3F, the highest.
  EXPECT_EQ(i.ReadLong(), 0x3FF0000000000001LL);
  // This is the length of the whole data, not what remains: all 8 bytes are already read.
  EXPECT_EQ(i.size(), 8);
}

TEST(CodecBinarySerializer, ReadStringCases) {
  // index_after counts source bytes. For "hi" it is 4 + 2 = 6, leaving the "!" unread. The invalid
  // byte C3 turns into three bytes of text but moves the index by one, to 5. A negative count
  // consumes just its own 4 bytes.
  struct Case {
    const char* name;
    std::string data;
    std::string text;
    int32_t index_after;
  };
  const std::vector<Case> cases = {
      {"negative count", std::string("\xFF\xFF\xFF\xFF", 4), "", 4},
      {"zero count", std::string("\0\0\0\0x", 5), "", 4},
      {"two letters", std::string("\x02\0\0\0hi!", 7), "hi", 6},
      {"invalid utf-8", std::string("\x01\0\0\0\xC3", 5), "\xEF\xBF\xBD", 5},
  };
  for (const auto& c : cases) {
    BinarySerializer s(c.data, 0);
    EXPECT_EQ(s.ReadString(), c.text) << c.name;
    EXPECT_EQ(s.index(), c.index_after) << c.name;
  }
}

TEST(CodecBinarySerializer, ReadsPastTheEndAndBadStartsRaise) {
  const std::string data("\x05\0\0\0ab", 6);
  BinarySerializer s(data, 0);
  EXPECT_THROW(s.ReadString(), CodecError);
  // Two bytes follow a count of 5; the failed read also gives back the 4 bytes of the count.
  EXPECT_EQ(s.index(), 0);
  BinarySerializer t(data, 4);
  EXPECT_THROW(t.ReadInt(), CodecError);
  // The failed ReadInt left the index at 4, so "a" (0x61) and "b" (0x62) are still there, low byte
  // first.
  EXPECT_EQ(t.ReadShort(), 0x6261);
  EXPECT_THROW(t.ReadByte(), CodecError);
  // A start equal to the size is accepted and fails at the first read; -1 and 7 are refused by the
  // constructor.
  BinarySerializer end(data, 6);
  EXPECT_THROW(end.ReadByte(), CodecError);
  EXPECT_THROW(BinarySerializer(data, -1), CodecError);
  EXPECT_THROW(BinarySerializer(data, 7), CodecError);
}

TEST(CodecSerializerHelper, ReadIntAndReadString) {
  const Bytes data{2, 0, 0, 0, 0x68, 0x69};
  // An impossible start value shows that the call really sets next. It is an absolute index: 4
  // after the count, then 4 + 2 = 6.
  int32_t next = -1;
  EXPECT_EQ(SerializerHelper::ReadInt(&data, 0, next), 2);
  EXPECT_EQ(next, 4);
  EXPECT_EQ(SerializerHelper::ReadString(&data, 0, next), "hi");
  EXPECT_EQ(next, 6);

  engine::LogCapture log;
  // The count at index 3 would end at 3 + 4 = 7 of 6 bytes, which logs the first line. That leaves
  // count 0 and index 0, which the string check then rejects with 0-0-0, so one bad call gives two
  // lines.
  EXPECT_EQ(SerializerHelper::ReadString(&data, 3, next), "");
  EXPECT_EQ(next, 0);
  const auto lines = log.Entries();
  // The lines below index the list, so a wrong count must stop the test here.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].message.find("数据溢出：7,6"), std::string::npos) << lines[0].message;
  EXPECT_NE(lines[1].message.find("数据溢出:0-0-0,6"), std::string::npos) << lines[1].message;
  EXPECT_EQ(lines[0].level, engine::LogLevel::Error);
}

TEST(CodecSerializerHelper, OutOfRangeAndNullInputs) {
  struct Case {
    const char* name;
    Bytes data;
    int32_t index;
    const char* line;  // expected error text of the ReadInt, nullptr for none
  };
  // The logged numbers are index + 4 and the data size. Index -4 gives 0, which isn't past the
  // end, so a negative index needs a check of its own. The largest index gives 2147483651, which
  // shows that the sum is wider than 32 bits.
  const std::vector<Case> cases = {
      {"negative index", {1, 0, 0, 0}, -4, "数据溢出：0,4"},
      {"index near the i32 limit", {1, 0, 0, 0}, std::numeric_limits<int32_t>::max(), "数据溢出：2147483651,4"},
      {"empty data", {}, 0, "数据溢出：4,0"},
  };
  for (const auto& c : cases) {
    engine::LogCapture log;
    // A value other than 0 proves that the failure resets next.
    int32_t next = 99;
    EXPECT_EQ(SerializerHelper::ReadInt(&c.data, c.index, next), 0) << c.name;
    EXPECT_EQ(next, 0) << c.name;
    EXPECT_TRUE(log.Contains(c.line, engine::LogLevel::Error)) << c.name;
  }
  {
    engine::LogCapture log;
    int32_t next = 99;
    EXPECT_EQ(SerializerHelper::ReadInt(static_cast<const Bytes*>(nullptr), 0, next), 0);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(SerializerHelper::ReadString(static_cast<const Bytes*>(nullptr), 0, next), "");
    EXPECT_TRUE(log.Entries().empty()) << "null data is not logged";
  }
  // Strings: zero, negative and overlong counts are reported with the count and positions.
  const std::vector<std::pair<Bytes, const char*>> strings = {
      {{0, 0, 0, 0, 'x'}, "数据溢出:0-4-4,5"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 'x'}, "数据溢出:-1-4-3,5"},
      {{0xFF, 0xFF, 0xFF, 0x7F, 'x'}, "数据溢出:2147483647-4-2147483651,5"},
      {{3, 0, 0, 0, 'x', 'y'}, "数据溢出:3-4-7,6"},
  };
  // The text lists count, position after the count, end, then size: 3-4-7,6 is a count of 3 ending
  // at 7 in 6 bytes. A zero count is an error here, unlike in BinarySerializer, where it gives
  // empty text and index 4.
  for (const auto& [data, line] : strings) {
    engine::LogCapture log;
    int32_t next = 99;
    EXPECT_EQ(SerializerHelper::ReadString(&data, 0, next), "") << line;
    EXPECT_EQ(next, 0) << line;
    EXPECT_TRUE(log.Contains(line, engine::LogLevel::Error)) << line;
  }
  int32_t next = 0;
  EXPECT_EQ(SerializerHelper::ReadString(std::string_view("\x01\0\0\0z", 5), 0, next), "z");
  EXPECT_EQ(next, 5);
}

TEST(CodecSerializerHelper, ErrorLinesFollowTheErrorSwitch) {
  const Bytes data{1, 0};
  int32_t next = 5;
  engine::LogCapture log;
  VelHelper::LOG::SetUseError(false);
  EXPECT_EQ(SerializerHelper::ReadString(&data, 0, next), "");
  // The switch is global, so it goes back on before the checks. The ReadInt below then logs again,
  // which shows that the silence came from the switch.
  VelHelper::LOG::SetUseError(true);
  EXPECT_EQ(next, 0);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(SerializerHelper::ReadInt(&data, 0, next), 0);
  ASSERT_EQ(log.Entries().size(), 1u);
  // rfind with position 0 can match at the very start of the line and nowhere else.
  EXPECT_EQ(log.Entries()[0].message.rfind("[U][", 0), 0u) << "the native line format";
}
