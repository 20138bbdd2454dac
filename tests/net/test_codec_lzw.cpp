// LZW decoder: hand-packed streams for the exact code rules, encoder round trips for the
// width steps, CLEAR and a full dictionary, and the limits of the shared output area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/codec/LZW.h"
#include "net/codec/LZWEncoder.h"

using VelHelper::LZW;
using VelHelper::LZWBitWriter;
using VelHelper::LZWEncoder;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Pack(const std::vector<std::pair<uint32_t, uint32_t>>& codes, bool wholeWords = true) {
  LZWBitWriter w;
  for (auto [code, bits] : codes) w.Put(code, bits);
  return w.Bytes(wholeWords);
}

Bytes Decode(const Bytes& in) { return LZW::Instance().Decoder(in, static_cast<uint32_t>(in.size())); }

// Deterministic bytes over a small alphabet, so that strings repeat and the dictionary fills.
Bytes Sample(size_t n, uint32_t seed, uint8_t alphabet) {
  Bytes out(n);
  uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>('a' + (x >> 16) % alphabet);
  }
  return out;
}

}  // namespace

TEST(CodecLzw, HandPackedStreams) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    Bytes out;
  };
  const std::vector<Case> cases = {
      {"defined code", {{65, 9}, {66, 9}, {258, 9}, {257, 9}}, {65, 66, 65, 66}},
      {"code being defined", {{65, 9}, {258, 9}, {257, 9}}, {65, 65, 65}},
      {"clear forgets the dictionary",
       {{65, 9}, {66, 9}, {256, 9}, {67, 9}, {258, 9}, {257, 9}},
       {65, 66, 67, 67, 67}},
      {"eof right away", {{65, 9}, {257, 9}}, {65}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(Pack(c.codes)), c.out) << c.name;
    EXPECT_EQ(LZW::Instance().lastCount(), static_cast<int32_t>(c.out.size())) << c.name;
  }
}

TEST(CodecLzw, WidthStepsAfter512Entries) {
  // 255 literal codes define entries 258..511; the next code is then read with 10 bits.
  std::vector<std::pair<uint32_t, uint32_t>> codes;
  Bytes expect;
  for (uint32_t i = 0; i < 255; ++i) {
    codes.push_back({i % 200, 9});
    expect.push_back(static_cast<uint8_t>(i % 200));
  }
  codes.push_back({258, 10});  // entry 258 = (0, 1)
  codes.push_back({257, 10});
  expect.push_back(0);
  expect.push_back(1);
  EXPECT_EQ(Decode(Pack(codes)), expect);

  // The same stream with the last two codes at 9 bits is read differently.
  codes[255].second = 9;
  codes[256].second = 9;
  EXPECT_NE(Decode(Pack(codes)), expect);
}

TEST(CodecLzw, EncoderRoundTrips) {
  struct Case {
    const char* name;
    Bytes input;
    LZWEncoder::Options options;
  };
  const Bytes many = Sample(60000, 7, 20);  // fills the dictionary: 10, 11 and 12-bit codes
  std::vector<Case> cases = {
      {"one byte", {42}, {}},
      {"short text", Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'c'}, {}},
      {"dictionary fills and stays full", many, {}},
      {"clear in the middle after the width grew", many, {true, 30000, false}},
      {"clear whenever full", many, {true, 0, true}},
      {"all byte values", {}, {}},
  };
  for (int i = 0; i < 256; ++i) cases.back().input.push_back(static_cast<uint8_t>(i));
  for (const auto& c : cases) {
    const Bytes enc = LZWEncoder::Encode(c.input, c.options);
    EXPECT_EQ(Decode(enc), c.input) << c.name;
  }
  // The mid-stream CLEAR is in the stream: without it the encoder's output differs.
  EXPECT_NE(LZWEncoder::Encode(many, {true, 30000, false}), LZWEncoder::Encode(many));
}

TEST(CodecLzw, InputWordsAndSizes) {
  // Four 9-bit codes: the fourth (EOF, 257) crosses from word 0 into the fifth byte.
  const Bytes five = Pack({{65, 9}, {66, 9}, {67, 9}, {257, 9}}, false);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(LZW::Instance().Decoder(five, 5), (Bytes{65, 66, 67}));
  // Bytes past the end of the data count as zero bytes: the same as the data alone.
  EXPECT_EQ(LZW::Instance().Decoder(five, 0xFFFFFFFFu), (Bytes{65, 66, 67}));
  // Without the fifth byte the fourth code keeps only its low 5 bits (1), and no EOF follows.
  const Bytes four = LZW::Instance().Decoder(five, 4);
  ASSERT_EQ(four.size(), static_cast<size_t>(LZW::DECODE_BUFLEN));
  EXPECT_EQ(Bytes(four.begin(), four.begin() + 5), (Bytes{65, 66, 67, 1, 0}));
}

TEST(CodecLzw, WithoutEofFillsTheOutputArea) {
  const Bytes in = LZWEncoder::Encode(Bytes{'x', 'y', 'z'}, {false, 0, false});
  const Bytes out = Decode(in);
  ASSERT_EQ(out.size(), static_cast<size_t>(LZW::DECODE_BUFLEN));
  EXPECT_EQ(LZW::Instance().lastCount(), LZW::DECODE_BUFLEN);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{'x', 'y', 'z'}));
  for (size_t i = 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(CodecLzw, WithoutEofAfterAFullAreaTheRestIsStillZero) {
  // The zero codes past the input give zero bytes even where the previous decode wrote others.
  Bytes full(LZW::DECODE_BUFLEN, 'b');
  ASSERT_EQ(Decode(LZWEncoder::Encode(full)), full);
  const Bytes out = Decode(Pack({{65, 9}, {66, 9}}, false));
  ASSERT_EQ(out.size(), static_cast<size_t>(LZW::DECODE_BUFLEN));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), (Bytes{65, 66}));
  for (size_t i = 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(CodecLzw, StringCrossingTheLimitFailsAndTheNextDecodeIsClean) {
  // Repeated bytes decode as strings of length 1, 2, 3, ...; 131328 = 512 * 513 / 2 bytes puts
  // the end of the 512th string past 131070.
  const Bytes in = LZWEncoder::Encode(Bytes(131328, 'a'));
  EXPECT_TRUE(Decode(in).empty());
  EXPECT_EQ(LZW::Instance().lastCount(), LZW::kOverflow);
  // Exactly 131070 bytes fit.
  Bytes fits(LZW::DECODE_BUFLEN, 'b');
  EXPECT_EQ(Decode(LZWEncoder::Encode(fits)), fits);
  // A short decode after a failed one holds nothing of the earlier output.
  EXPECT_TRUE(Decode(in).empty());
  EXPECT_EQ(Decode(Pack({{65, 9}, {257, 9}})), Bytes{65});
}

TEST(CodecLzw, CyclicChainGivesTheChainError) {
  // Entry 259 gets prefix 300 while 300 is undefined; entry 300 later gets prefix 259.
  std::vector<std::pair<uint32_t, uint32_t>> codes = {{65, 9}, {300, 9}, {259, 9}};
  for (int i = 0; i < 39; ++i) codes.push_back({65, 9});
  codes.push_back({259, 9});
  codes.push_back({65, 9});
  codes.push_back({300, 9});
  codes.push_back({257, 9});
  EXPECT_TRUE(Decode(Pack(codes)).empty());
  EXPECT_EQ(LZW::Instance().lastCount(), LZW::kChainTooLong);
}

TEST(CodecLzw, EmptyInputAndStringView) {
  // No input: every code reads as 0 until the area is full.
  EXPECT_EQ(LZW::Instance().Decoder(Bytes{}, 0).size(), static_cast<size_t>(LZW::DECODE_BUFLEN));
  const Bytes p = Pack({{104, 9}, {105, 9}, {257, 9}});
  EXPECT_EQ(LZW::Instance().Decoder(std::string_view(reinterpret_cast<const char*>(p.data()), p.size()),
                                    static_cast<uint32_t>(p.size())),
            (Bytes{'h', 'i'}));
}
