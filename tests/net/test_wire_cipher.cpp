// RC5-32/12/16 against the published vectors, the XOR word cipher and CRC-32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/MyRC5.h"

using VelGame::CRC;
using VelHelper::MyRC5;
using VelHelper::MyRC5Key;

namespace {

std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size();) {
    if (s[i] == ' ') { ++i; continue; }
    out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

struct Rc5Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The RC5-32/12/16 examples published with the algorithm (each plaintext is the previous ciphertext).
const Rc5Vector kVectors[] = {
    {"00000000000000000000000000000000", "0000000000000000", "21A5DBEE154B8F6D"},
    {"915F4619BE41B2516355A50110A9CE91", "21A5DBEE154B8F6D", "F7C013AC5B2B8952"},
    {"783348E75AEB0F2FD7B169BB8DC16787", "F7C013AC5B2B8952", "2F42B3B70369FC92"},
    {"DC49DB1375A5584F6485B413B5F12BAF", "2F42B3B70369FC92", "65C178B284D197CC"},
    {"5269F149D41BA0152497574D7F153125", "65C178B284D197CC", "EB44E415DA319824"},
};

TEST(WireCipher, Rc5PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.key);
    const MyRC5Key key = MyRC5::RC5_32_set_key(Hex(v.key));
    EXPECT_EQ(key.rounds, 12);
    // The same block at index 8 of a longer array.
    std::vector<uint8_t> data(8, 0xEE);
    const auto plain = Hex(v.plain);
    data.insert(data.end(), plain.begin(), plain.end());
    ASSERT_TRUE(MyRC5::RC5_32_encrypt(data, 8, key));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.end()), Hex(v.cipher));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 8), std::vector<uint8_t>(8, 0xEE));
    ASSERT_TRUE(MyRC5::RC5_32_decrypt(data, 8, key));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8, data.end()), plain);
  }
}

TEST(WireCipher, Rc5KeyForms) {
  // A short key counts its missing bytes as 0; an empty one is the all-zero key.
  const auto zero = MyRC5::RC5_32_set_key(std::vector<uint8_t>(16, 0));
  const auto empty = MyRC5::RC5_32_set_key(std::vector<uint8_t>{});
  EXPECT_EQ(0, std::memcmp(zero.data, empty.data, sizeof zero.data));
  const auto full = MyRC5::RC5_32_set_key(Hex(kVectors[1].key));
  const auto explicitForm = MyRC5::RC5_32_set_key(Hex(kVectors[1].key), 16, 12);
  EXPECT_EQ(0, std::memcmp(full.data, explicitForm.data, sizeof full.data));
  struct { int in, out; } rounds[] = {{8, 8}, {12, 12}, {16, 16}, {0, 16}, {13, 16}, {-1, 16}};
  for (auto r : rounds) EXPECT_EQ(MyRC5::RC5_32_set_key(Hex(kVectors[1].key), 16, r.in).rounds, r.out);
  // Lengths past the data are clamped rather than read.
  EXPECT_NO_THROW(MyRC5::RC5_32_set_key(std::vector<uint8_t>(4, 1), 1000, 12));
  for (int rounds : {8, 16}) {
    const auto k = MyRC5::RC5_32_set_key(Hex(kVectors[2].key), 16, rounds);
    std::vector<uint8_t> d = Hex("0123456789ABCDEF");
    const auto orig = d;
    MyRC5::RC5_32_encrypt(d, 0, k);
    EXPECT_NE(d, orig);
    MyRC5::RC5_32_decrypt(d, 0, k);
    EXPECT_EQ(d, orig);
  }
}

TEST(WireCipher, Rc5RefusesBlocksOutsideTheData) {
  const auto key = MyRC5::RC5_32_set_key(std::vector<uint8_t>{});
  std::vector<uint8_t> d(12, 7);
  for (int index : {-1, 5, 12, 1 << 30}) {
    EXPECT_FALSE(MyRC5::RC5_32_encrypt(d, index, key));
    EXPECT_FALSE(MyRC5::RC5_32_decrypt(d, index, key));
  }
  EXPECT_EQ(d, std::vector<uint8_t>(12, 7));
  EXPECT_TRUE(MyRC5::RC5_32_encrypt(d, 4, key));
}

// The receive path deciphers many blocks at once (wide registers where the processor has
// them); it must agree with the one-block reference on every length, key and round count.
TEST(WireCipher, Rc5WideAndScalarDecipherAgree) {
  if (!MyRC5::WideDecryptAvailable()) std::puts("note: no AVX2 here; the wide path is the scalar one");
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  for (int rounds : {8, 12, 16}) {
    for (size_t len : {0u, 7u, 8u, 63u, 64u, 72u, 127u, 128u, 136u, 200u, 256u, 1000u, 4099u}) {
      SCOPED_TRACE(testing::Message() << rounds << " rounds, " << len << " bytes");
      std::vector<uint8_t> keyBytes(16);
      for (auto& b : keyBytes) b = next();
      const MyRC5Key key = MyRC5::RC5_32_set_key(keyBytes, 16, rounds);
      std::vector<uint8_t> data(len);
      for (auto& b : data) b = next();
      std::vector<uint8_t> wide = data, scalar = data;
      MyRC5::DecryptBlocks(wide.data(), wide.size(), key);
      MyRC5::DecryptBlocksScalar(scalar.data(), scalar.size(), key);
      ASSERT_EQ(wide, scalar);
      // Trailing bytes of a partial block are left alone; whole blocks round-trip.
      EXPECT_TRUE(std::equal(wide.begin() + long(len & ~size_t(7)), wide.end(), data.begin() + long(len & ~size_t(7))));
      MyRC5::EncryptBlocks(wide.data(), wide.size(), key);
      EXPECT_EQ(wide, data);
    }
  }
  // The published vectors, each ciphertext repeated over 33 blocks (wide groups and a tail).
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.key);
    const MyRC5Key key = MyRC5::RC5_32_set_key(Hex(v.key));
    std::vector<uint8_t> data, expect;
    for (int i = 0; i < 33; ++i) {
      const auto c = Hex(v.cipher), p = Hex(v.plain);
      data.insert(data.end(), c.begin(), c.end());
      expect.insert(expect.end(), p.begin(), p.end());
    }
    MyRC5::DecryptBlocks(data.data(), data.size(), key);
    EXPECT_EQ(data, expect);
  }
}

TEST(WireCipher, Rc5RoundCountsPastTheScheduleAreClamped) {
  // `rounds` is writable from the scripts; counts the 34-word schedule cannot drive run 16
  // rounds (or none) instead of reading past it.
  MyRC5Key big = MyRC5::RC5_32_set_key(Hex(kVectors[2].key), 16, 16);
  const MyRC5Key sixteen = big;
  big.rounds = 1000;
  MyRC5Key none = sixteen;
  none.rounds = -5;
  std::vector<uint8_t> a(136, 0x3C), b = a, c = a;
  MyRC5::DecryptBlocks(a.data(), a.size(), big);
  MyRC5::DecryptBlocks(b.data(), b.size(), sixteen);
  EXPECT_EQ(a, b);
  ASSERT_TRUE(MyRC5::RC5_32_encrypt(c, 0, big));
  std::vector<uint8_t> d(136, 0x3C);
  ASSERT_TRUE(MyRC5::RC5_32_encrypt(d, 0, sixteen));
  EXPECT_EQ(c, d);
  std::vector<uint8_t> e(8, 1);
  ASSERT_TRUE(MyRC5::RC5_32_decrypt(e, 0, none));  // zero rounds: only the two key words
}

TEST(WireCipher, XorWords) {
  struct Case { int len; const char* in; const char* out; };
  const Case cases[] = {
      {11, "0102030405060708090A0B", "BB45B0EABF41B4E6090A0B"},  // 2 words, 3 trailing bytes kept
      {3, "010203", "010203"},                                   // fewer than 4 bytes
      {8, "0000000000000000", "BA47B3EEBA47B3EE"},
      {4, "01020304AA", "BB45B0EAAA"},                           // only the first len bytes
      {-4, "01020304", "01020304"},
      {100, "01020304", "BB45B0EA"},                             // clamped to the data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto d = Hex(c.in);
    MyRC5::XOR4_encrypt(d, c.len, 0xEEB347BAu);
    EXPECT_EQ(d, Hex(c.out));
    MyRC5::XOR4_decrypt(d, c.len, 0xEEB347BAu);
    EXPECT_EQ(d, Hex(c.in));
  }
}

TEST(WireCipher, Crc32) {
  const std::string s = "123456789";
  EXPECT_EQ(CRC::DataCrc32(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0xCBF43926u);
  EXPECT_EQ(CRC::DataCrc32(nullptr, 0), 0u);
  EXPECT_EQ(CRC::DataCrc32(std::vector<uint8_t>{0}), 0xD202EF8Du);
}

}  // namespace
