// The byte serializer: images of the system messages, text and array rules, order errors.
#include <gtest/gtest.h>

#include <thread>

#include "engine/Log.h"
#include "net/SystemMessages.h"

using namespace VelHelper;
using Bytes = std::vector<uint8_t>;

namespace {

// Test classes: a fixed-length text, and two fields sharing one order number.
class TextMsg : public NullCmd {
 public:
  static constexpr int32_t kClassLevel = 2;
  std::string name;
  std::string rest;
  template <typename Self>
  static void DescribeFields(FieldDecls& d) {
    // The base class's fields have to be declared as well: the expected images start with its two
    // bytes, command and parameter, before the text.
    NullCmd::DescribeFields<Self>(d);
    // The second argument fixes the text at four bytes on the wire, whatever its real length.
    d.push_back(MakeField<Self>("name", &TextMsg::name, MemberAttribute(0, 4)));
    // Without a length the text takes all the bytes that remain, so it has to be the last field.
    d.push_back(MakeField<Self>("rest", &TextMsg::rest, MemberAttribute(1)));
  }
};

class SameOrder : public NullCmd {
 public:
  static constexpr int32_t kClassLevel = 2;
  uint8_t a = 1, b = 2;
  template <typename Self>
  static void DescribeFields(FieldDecls& d) {
    NullCmd::DescribeFields<Self>(d);
    d.push_back(MakeField<Self>("a", &SameOrder::a, MemberAttribute(3)));
    d.push_back(MakeField<Self>("b", &SameOrder::b, MemberAttribute(3)));
  }
};

// Holds one field for most of the plain widths and a counted array of four-byte elements, so a
// full image checks both the sizes and the array limit.
class Wide : public NullCmd {
 public:
  static constexpr int32_t kClassLevel = 2;
  bool flag = false;
  int16_t s16 = 0;
  char16_t ch = 0;
  float f = 0;
  double d = 0;
  int64_t i64 = 0;
  int32_t n = 0;
  // Empty when the count in the data can't be met, so a refused array can be told from one that
  // was read.
  std::optional<std::vector<uint32_t>> words;
  template <typename Self>
  static void DescribeFields(FieldDecls& dd) {
    NullCmd::DescribeFields<Self>(dd);
    dd.push_back(MakeField<Self>("flag", &Wide::flag, MemberAttribute(0)));
    dd.push_back(MakeField<Self>("s16", &Wide::s16, MemberAttribute(1)));
    dd.push_back(MakeField<Self>("ch", &Wide::ch, MemberAttribute(2)));
    dd.push_back(MakeField<Self>("f", &Wide::f, MemberAttribute(3)));
    dd.push_back(MakeField<Self>("d", &Wide::d, MemberAttribute(4)));
    dd.push_back(MakeField<Self>("i64", &Wide::i64, MemberAttribute(5)));
    // Names words as the array this field counts. It needs a lower order number than the array,
    // since the reader must know the count before it reaches the elements.
    dd.push_back(MakeField<Self>("n", &Wide::n, MemberAttribute(6, "words")));
    dd.push_back(MakeField<Self>("words", &Wide::words, MemberAttribute(7)));
  }
};

TEST(WireSerializer, ImagesOfTheSystemMessages) {
  GameTimeTimerUserCmd t;
  t.qwGameTime = 0x0102030405060708ull;
  t.dwTempID = 9;
  // Low byte first: command and parameter, four bytes of timestamp, eight of game time from 08
  // down to 01, then four for the ID, 18 bytes in all.
  EXPECT_EQ(MySerializer::Serialize(t), (Bytes{2, 1, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0}));
  EXPECT_EQ(MySerializer::Serialize(NullUserCmd()), Bytes(6, 0));

  struct Case { Bytes image; size_t size; uint8_t cmd, param; };
  MSGC2LOGIC c2l(7);
  c2l.crc32 = 0x11223344;
  c2l.crclen = 17;
  stPingTimeTimerUserCmd ping;
  ping.dwTime = 5;
  MsgC2S c2s;
  c2s.num = 2;
  c2s.protobuf = Bytes{0xAA, 0xBB};
  // The checks below pick rows by index (1, 3 and 6), so new rows belong at the end. The sizes add
  // up field by field: row 3 is 6 + 8 + 1 + 4 and two payload bytes, 21. MsgS2C without a payload
  // is just 6 + 1 + 4.
  const Case cases[] = {
      {MySerializer::Serialize(NullCmd()), 2, 0, 0},
      {MySerializer::Serialize(c2l), 14, 21, 7},
      {MySerializer::Serialize(MSGLOGIC2C(3)), 6, 20, 3},
      {MySerializer::Serialize(c2s), 21, 21, 0},
      {MySerializer::Serialize(MsgS2C()), 11, 20, 0},
      {MySerializer::Serialize(stTimerUserCmd()), 6, 2, 0},
      {MySerializer::Serialize(ping), 14, 2, 4},
      {MySerializer::Serialize(TimerUserCmd()), 6, 2, 0},
      {MySerializer::Serialize(RequestUserGameTimeTimerUserCmd()), 6, 2, 2},
      {MySerializer::Serialize(UserGameTimeTimerUserCmd()), 14, 2, 3},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.image.size(), c.size);
    EXPECT_EQ(c.image[0], c.cmd);
    EXPECT_EQ(c.image[1], c.param);
  }
  EXPECT_EQ(cases[1].image, (Bytes{21, 7, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 17, 0, 0, 0}));
  EXPECT_EQ(cases[3].image, (Bytes{21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB}));
  EXPECT_EQ(cases[6].image, (Bytes{2, 4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
  auto stream = MySerializer::SerializeStream(ping);
  // The stream is returned closed, yet its bytes can still be taken with ToArray.
  EXPECT_TRUE(stream->IsClosed());
  EXPECT_EQ(stream->ToArray(), cases[6].image);
}

TEST(WireSerializer, ShortAndLongBodies) {
  Bytes body = {2, 4, 1, 0, 0, 0, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9};  // 14 + padding
  // The class needs 14 bytes and the body has 20; the padding behind the last field is ignored.
  const auto ping = MySerializer::Deserialize<stPingTimeTimerUserCmd>(body);
  EXPECT_EQ(ping.byCmd, 2);
  EXPECT_EQ(ping.byParam, 4);
  EXPECT_EQ(ping.dwTimestamp, 1u);
  EXPECT_EQ(ping.dwTime, 0x2010u);
  const auto t = MySerializer::Deserialize<GameTimeTimerUserCmd>(Bytes{2, 1, 0, 0, 0, 0, 1, 2, 3, 4});
  // Only four of the eight bytes are there. The missing ones count as zero, so 1, 2, 3, 4 gives
  // 0x04030201, and the field after it is 0.
  EXPECT_EQ(t.qwGameTime, 0x04030201u);
  EXPECT_EQ(t.dwTempID, 0u);
  // The offset form keeps inside the data.
  const Bytes framed = {0xFF, 0xFF, 2, 1, 0, 0, 0, 0, 5};
  // The count of 100 is cut to the seven bytes left after offset 2, and the last of these becomes
  // the low byte of the game time.
  EXPECT_EQ(MySerializer::Deserialize<GameTimeTimerUserCmd>(framed, 2, 100).qwGameTime, 5u);
  // An offset past the end or a negative count reads as empty data and does not throw.
  EXPECT_EQ(MySerializer::Deserialize<GameTimeTimerUserCmd>(framed, 500, -3).byCmd, 0);
  // The constructor's values are overwritten by what is read.
  EXPECT_EQ(MySerializer::Deserialize<MSGC2LOGIC>(Bytes{}).byCmd, 0);
}

TEST(WireSerializer, ArrayLengthFromTheData) {
  engine::SetLogToStderr(false);
  engine::LogCapture log;
  // Six header bytes, the type 7, a count of 3 and then four bytes. The last one, 0xD, lies
  // outside the count and must not be delivered.
  const Bytes three = {20, 0, 0, 0, 0, 0, 7, 3, 0, 0, 0, 0xA, 0xB, 0xC, 0xD};
  const auto m = MySerializer::Deserialize<MsgS2C>(three);
  EXPECT_EQ(m.msgType, 7);
  EXPECT_EQ(m.num, 3);
  ASSERT_TRUE(m.protobuf.has_value());
  EXPECT_EQ(*m.protobuf, (Bytes{0xA, 0xB, 0xC}));
  Bytes big = three;
  // Byte 7 is the low byte of the count. Five elements are asked for and four bytes are left, so
  // the array is refused and not shortened.
  big[7] = 5;
  const auto over = MySerializer::Deserialize<MsgS2C>(big);
  EXPECT_FALSE(over.protobuf.has_value());
  EXPECT_TRUE(log.Contains("数组溢出: 5", engine::LogLevel::Error));
  Bytes huge = three;
  huge[10] = 0x7F;  // a count far past the data is refused without allocating it
  EXPECT_FALSE(MySerializer::Deserialize<MsgS2C>(huge).protobuf.has_value());
  Bytes none = three;
  none[7] = 0;
  // A count of zero leaves the optional without a value; it does not hold an empty vector.
  EXPECT_FALSE(MySerializer::Deserialize<MsgS2C>(none).protobuf.has_value());
  // Wider elements: the count is bounded by the bytes left too.
  Wide w;
  w.flag = true;
  w.s16 = -2;
  w.ch = u'Ω';
  w.f = 1.5f;
  w.d = -2.25;
  w.i64 = -7;
  w.n = 2;
  w.words = std::vector<uint32_t>{0x01020304, 5};
  const Bytes img = MySerializer::Serialize(w);
  EXPECT_EQ(img.size(), 2 + 1 + 2 + 2 + 4 + 8 + 8 + 4 + 8u);
  const Wide back = MySerializer::Deserialize<Wide>(img);
  EXPECT_TRUE(back.flag);
  EXPECT_EQ(back.s16, -2);
  EXPECT_EQ(back.ch, u'Ω');
  EXPECT_EQ(back.f, 1.5f);
  EXPECT_EQ(back.d, -2.25);
  EXPECT_EQ(back.i64, -7);
  EXPECT_EQ(back.words, w.words);
  // With one byte gone, seven are left for two elements that need eight. Comparing the count with
  // the bytes left, 2 against 7, would wrongly let this pass.
  Bytes cut(img.begin(), img.end() - 1);
  EXPECT_FALSE(MySerializer::Deserialize<Wide>(cut).words.has_value());
}

TEST(WireSerializer, TextRules) {
  TextMsg m;
  m.name = "abcdef";
  m.rest = "xyz";
  // The fixed field cuts "abcdef" to four bytes, and the rest text follows at once with no
  // terminator.
  EXPECT_EQ(MySerializer::Serialize(m), (Bytes{0, 0, 'a', 'b', 'c', 'd', 'x', 'y', 'z'}));
  m.name = "ab";
  const Bytes img = MySerializer::Serialize(m);
  EXPECT_EQ(img, (Bytes{0, 0, 'a', 'b', 0, 0, 'x', 'y', 'z'}));
  const TextMsg back = MySerializer::Deserialize<TextMsg>(img);
  // The zero bytes that fill up the fixed field are dropped on reading, so the text comes back as
  // it was set.
  EXPECT_EQ(back.name, "ab");
  EXPECT_EQ(back.rest, "xyz");
  // The rest text ends at its first NUL.
  const Bytes withNul = {0, 0, 'q', 0, 0, 0, 'h', 'i', 0, 'z'};
  EXPECT_EQ(MySerializer::Deserialize<TextMsg>(withNul).rest, "hi");
}

TEST(WireSerializer, SameOrderFailsBothWays) {
  EXPECT_THROW(MySerializer::Serialize(SameOrder()), SerializerError);
  // Eight bytes are more than the four this class needs, so the failure comes from the repeated
  // order number and not from short data.
  EXPECT_THROW(MySerializer::Deserialize<SameOrder>(Bytes(8, 0)), SerializerError);
  try {
    MySerializer::Serialize(SameOrder());
  } catch (const SerializerError& e) {
    EXPECT_EQ(std::string(e.what()), "not found this order member: 3");
  }
}

TEST(WireSerializer, ReaderAndWriter) {
  auto s = std::make_shared<MemoryStream>();
  SerializeWriter w(s);
  // The stream holds no type marks, so the reads below must follow the same order and widths as
  // these writes.
  w.Write(true);
  w.Write(uint8_t(200));
  w.Write(int8_t(-3));
  w.Write(int16_t(-300));
  w.Write(uint16_t(60000));
  w.Write(int32_t(-70000));
  w.Write(uint32_t(4000000000u));
  w.Write(1.25f);
  w.Write(3.5);
  w.Write(int64_t(-1));
  w.Write(uint64_t(1) << 40);
  // Three bytes for two letters: the third is a zero, which ReadString(3) drops again.
  w.Write(std::string("ab"), 3);
  w.Write(std::string("tail"));
  // Writer and reader share this stream and its position, which stands at the end after the
  // writes.
  s->SetPosition(0);
  SerializeReader r(s);
  EXPECT_TRUE(r.ReadBool());
  EXPECT_EQ(r.ReadByte(), 200);
  EXPECT_EQ(r.ReadSbyte(), -3);
  EXPECT_EQ(r.ReadInt16(), -300);
  EXPECT_EQ(r.ReadUInt16(), 60000);
  EXPECT_EQ(r.ReadInt32(), -70000);
  EXPECT_EQ(r.ReadUInt32(), 4000000000u);
  EXPECT_EQ(r.ReadFloat(), 1.25f);
  EXPECT_EQ(r.ReadDouble(), 3.5);
  EXPECT_EQ(r.ReadInt64(), -1);
  EXPECT_EQ(r.ReadUInt64(), uint64_t(1) << 40);
  EXPECT_EQ(r.ReadString(3), "ab");
  EXPECT_EQ(r.ReadString(), "tail");
  EXPECT_EQ(r.ReadUInt32(), 0u);  // past the end: zeros
  s->SetPosition(0);
  EXPECT_EQ(r.ReadBytes(-5).size(), 0u);
  // The huge count is cut to what is left. Getting the full length also shows that the negative
  // read before it did not move the position.
  EXPECT_EQ(r.ReadBytes(1 << 30).size(), s->Length());
  const Bytes all = w.bytes();
  EXPECT_EQ(all.size(), s->Length());
  r.Clear();
  EXPECT_EQ(r.ReadByte(), 0);
  w.Clear();
  EXPECT_TRUE(w.bytes().empty());
}

TEST(WireSerializer, ConcurrentCallsKeepTheirOwnArrayLength) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      MsgS2C m;
      // Each thread uses its own count, from 1 to 4. If calls shared the array length, one thread
      // would read with another's count and get a payload of the wrong size.
      m.num = t + 1;
      m.protobuf = Bytes(size_t(t + 1), uint8_t(t));
      const Bytes img = MySerializer::Serialize(m);
      for (int i = 0; i < 500; ++i) {
        const auto back = MySerializer::Deserialize<MsgS2C>(img);
        // Failures are only counted here, in an atomic since all threads write to it, and checked
        // once after the threads have ended.
        if (!back.protobuf || back.protobuf->size() != size_t(t + 1)) ++bad;
      }
    });
  }
  // Every thread must be joined before bad is read, and also before the vector goes away:
  // destroying a std::thread that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
