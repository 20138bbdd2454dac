// Script block cipher and checksum under the build's constants: layout, key succession,
// block round trips, checksum recovery and the size checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_config.h"
#include "engine/Random.h"
#include "net/codec/CRC.h"
#include "net/codec/DES.h"

using VelHelper::CodecError;
using VelHelper::DES;
using Bytes = std::vector<uint8_t>;

namespace {

// Pins down the encrypted message format and its block cipher with known values, layout checks and
// refused sizes. EncryptDES puts an 8-byte enciphered header before a padded payload XORed with a
// key stream; the header holds the checksum XOR the key, then the key. The tests open the header
// with DecryptDES and read its words low byte first with Load32, while RecoverPayload undoes and
// verifies the whole message. SecondEncryptDES is tested apart, as it enciphers plain blocks
// without a header.
uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Leaves out the terminating zero, so "hello" is 5 bytes.
Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// Replaces the running tick, so that a fresh key depends on nothing but the random draw.
uint32_t FixedTick() { return 123456789u; }

}  // namespace

// Round trips can't notice changed constants, since both directions would change together; these
// literal results can.
TEST(CodecDes, GoldenValuesOfTheChosenConstants) {
  // Computed independently from config/settings.json; a change of the constants must be
  // shared with every sender and receiver of this format.
  EXPECT_EQ(CRC::GetCrc32(Text("hello"), 5), 0x8f5b4ba2u);
  // Standard CRC-32 gives 0xcbf43926 for these nine digits, so a stock CRC routine can't stand in
  // for this one.
  EXPECT_EQ(CRC::GetCrc32(Text("123456789"), 9), 0x50f837bbu);
  uint8_t block[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  DES::mydes(block, DES::encryptKey());
  EXPECT_EQ(Bytes(block, block + 8), (Bytes{0x4D, 0x9A, 0x70, 0xEE, 0x50, 0xF1, 0x54, 0x7B}));
  Bytes data = Text("hello");
  uint32_t key = 0x12345678u;
  // The key goes in as a seed and comes back as the key actually used, which is also the seed for
  // the next message.
  DES::EncryptDES(data, key);
  EXPECT_EQ(key, 0xbe3628a1u);
  EXPECT_EQ(data, (Bytes{0x41, 0x12, 0xFA, 0x78, 0x78, 0x48, 0xCA, 0xC8, 0xC9, 0x4D, 0x5A, 0xD2, 0xB5,
                         0x17, 0x03, 0x8A}));
  EXPECT_EQ(DES::MakeKey(123456789u, 42), 0x13affd57u);
}

TEST(CodecDes, EncryptLayoutAndRecovery) {
  const Bytes plain{1, 2, 3, 4, 5};
  Bytes data = plain;
  uint32_t key = 0xCAFEF00Du;
  DES::EncryptDES(data, key);
  ASSERT_EQ(data.size(), 16u);
  EXPECT_EQ(key, CRC::Get_dval(0xCAFEF00Du));

  // DecryptDES works in place, and the enciphered original is still needed for RecoverPayload.
  Bytes head = data;
  DES::DecryptDES(head);
  EXPECT_EQ(Load32(head.data() + 4), key) << "bytes 4..7 hold the key";
  EXPECT_TRUE(std::equal(head.begin() + 8, head.end(), data.begin() + 8)) << "payload untouched";

  // Undo the key stream by hand: the 5 data bytes and 3 fill bytes.
  Bytes payload(data.begin() + 8, data.end());
  uint32_t w = key;
  // Each 4-byte word is XORed with w, low byte first, and w grows by KeyStep per word. The payload
  // length is a multiple of 4, so off + j stays in range.
  for (size_t off = 0; off < payload.size(); off += 4, w += DES::KeyStep())
    for (int j = 0; j < 4; ++j) payload[off + j] ^= static_cast<uint8_t>(w >> (8 * j));
  const uint8_t f = DES::FillByte();
  EXPECT_EQ(payload, (Bytes{1, 2, 3, 4, 5, f, f, f}));
  // The checksum covers the plain payload including its fill, so the length is 8 and not 5, and it
  // must be computed before the key stream is applied.
  EXPECT_EQ(Load32(head.data()) ^ key, CRC::GetCrc32(payload, 8));

  Bytes recovered;
  uint32_t got = 0;
  ASSERT_TRUE(DES::RecoverPayload(data, recovered, got));
  EXPECT_EQ(recovered, payload);
  EXPECT_EQ(got, key);
  // Bytes 0 and 5 lie in the header, 9 in the data and 15 in the fill, so a change in padding is
  // caught too.
  for (size_t i : {size_t{0}, size_t{5}, size_t{9}, size_t{15}}) {
    Bytes bad = data;
    bad[i] ^= 0x01;
    EXPECT_FALSE(DES::RecoverPayload(bad, recovered, got)) << "tampered byte " << i;
  }
  // Seven bytes are less than a header, and ten leave a payload of 2, not a whole word.
  // RecoverPayload answers false where DecryptDES throws.
  EXPECT_FALSE(DES::RecoverPayload(Bytes(7, 0), recovered, got));
  EXPECT_FALSE(DES::RecoverPayload(Bytes(10, 0), recovered, got));
}

TEST(CodecDes, EncryptSizesAndEmptyData) {
  struct Case {
    size_t length;
    uint16_t size;
    size_t out;
  };
  // Size 0 means the data's own length. The output is that size rounded up to a multiple of 4,
  // plus 8: size 10 gives 12 + 8 = 20, and 65532 is already a multiple, giving 65540.
  for (const auto& c : {Case{0, 0, 8}, Case{4, 0, 12}, Case{5, 0, 16}, Case{5, 10, 20}, Case{5, 5, 16},
                        Case{3, 4, 12}, Case{65532, 0, 65540}}) {
    Bytes data(c.length, 0x5A);
    uint32_t key = 1;
    DES::EncryptDES(data, key, c.size);
    EXPECT_EQ(data.size(), c.out) << c.length << "/" << c.size;
    Bytes payload;
    uint32_t got = 0;
    EXPECT_TRUE(DES::RecoverPayload(data, payload, got)) << c.length << "/" << c.size;
  }
  // Empty payload: the checksum is the empty-input value.
  Bytes empty;
  uint32_t key = 7;
  DES::EncryptDES(empty, key);
  DES::DecryptDES(empty);
  EXPECT_EQ(Load32(empty.data()) ^ key, static_cast<uint32_t>(client_config::CRC_EMPTY));
}

// Rounded sizes must fit 16 bits: 65533 would round to 65536, so 65532 is the largest that passes.
// The checks come before any change, so a caller that catches the error keeps its data and key.
TEST(CodecDes, SizesTheFormatCannotCarryRaise) {
  struct Case {
    const char* name;
    size_t length;
    uint16_t size;
  };
  for (const auto& c : {Case{"size below the data", 5, 4}, Case{"size rounds past 16 bits", 0, 65533},
                        Case{"size 65535", 10, 65535}, Case{"data over 65535 bytes", 65536, 0},
                        Case{"data rounds past 16 bits", 65533, 0}}) {
    Bytes data(c.length, 1);
    uint32_t key = 3;
    EXPECT_THROW(DES::EncryptDES(data, key, c.size), CodecError) << c.name;
    EXPECT_EQ(data.size(), c.length) << c.name << ": data unchanged";
    EXPECT_EQ(key, 3u) << c.name << ": key unchanged";
  }
  Bytes d13(13, 1);
  uint32_t key = 0;
  // 13 bytes pad to two blocks of 8, so 16 is the largest size allowed.
  EXPECT_THROW(DES::SecondEncryptDES(d13, key, 17), CodecError);
  Bytes big(65536, 1);
  EXPECT_THROW(DES::SecondEncryptDES(big, key), CodecError);
  Bytes seven(7, 0);
  EXPECT_THROW(DES::DecryptDES(seven), CodecError);
}

TEST(CodecDes, KeySuccessionAndFreshKeys) {
  Bytes a{9};
  uint32_t key = 0x1000u;
  DES::EncryptDES(a, key);
  const uint32_t first = key;
  Bytes b{9};
  DES::EncryptDES(b, key);
  EXPECT_EQ(first, CRC::Get_dval(0x1000u));
  EXPECT_EQ(key, CRC::Get_dval(first));
  // The step is multiply and add on uint32_t, so it wraps modulo 2^32.
  EXPECT_EQ(CRC::Get_dval(5u), 5u * static_cast<uint32_t>(client_config::DES_LCG_A) +
                                    static_cast<uint32_t>(client_config::DES_LCG_C));

  // Key 0 draws a fresh key from the tick and a draw r in 1..99, each time.
  DES::SetTickSource(&FixedTick);
  engine::Random::InitState(99);
  const int r1 = engine::Random::Range(1, 100);
  const int r2 = engine::Random::Range(1, 100);
  // With a fixed tick, equal draws would give equal keys and make the last key comparison
  // meaningless.
  ASSERT_NE(r1, r2);
  // Reseeding replays the two draws for the calls below, so nothing else may draw in between.
  engine::Random::InitState(99);
  uint32_t k1 = 0, k2 = 0;
  Bytes x{1}, y{1};
  DES::EncryptDES(x, k1);
  DES::EncryptDES(y, k2);
  // The tick source is shared, so it is reset before the checks and doesn't stay for later tests.
  DES::SetTickSource(nullptr);
  // A fresh key is used as made, without the Get_dval step that a nonzero key goes through.
  EXPECT_EQ(k1, DES::MakeKey(FixedTick(), static_cast<uint32_t>(r1)));
  EXPECT_EQ(k2, DES::MakeKey(FixedTick(), static_cast<uint32_t>(r2)));
  EXPECT_NE(k1, k2);
  Bytes head = x;
  DES::DecryptDES(head);
  EXPECT_EQ(Load32(head.data() + 4), k1);
}

TEST(CodecDes, SecondEncryptBlocks) {
  Bytes plain(13);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(0x10 + i);
  const uint8_t f = DES::FillByte();
  // The second block holds the last 5 data bytes and 3 fill bytes.
  Bytes block1(plain.begin() + 8, plain.end());
  block1.insert(block1.end(), {f, f, f});

  Bytes all = plain;
  uint32_t key = 0xABCDu;
  DES::SecondEncryptDES(all, key);
  EXPECT_EQ(key, 0xABCDu) << "the key is neither read nor changed";
  ASSERT_EQ(all.size(), 16u);
  // DecryptDES opens just the first 8 bytes it is given, so the blocks are split first.
  Bytes first(all.begin(), all.begin() + 8), second(all.begin() + 8, all.end());
  DES::DecryptDES(first);
  DES::DecryptDES(second);
  EXPECT_EQ(first, Bytes(plain.begin(), plain.begin() + 8));
  EXPECT_EQ(second, block1);

  Bytes part = plain;
  // The output length follows the data, 13 to 16, while the size limits which blocks are
  // enciphered.
  DES::SecondEncryptDES(part, key, 8);
  ASSERT_EQ(part.size(), 16u);
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + 8, all.begin()));
  EXPECT_EQ(Bytes(part.begin() + 8, part.end()), Bytes(8, 0)) << "blocks beyond the size stay zero";

  Bytes sixteen = plain;
  DES::SecondEncryptDES(sixteen, key, 16);
  EXPECT_EQ(sixteen, all);
  Bytes empty;
  DES::SecondEncryptDES(empty, key);
  // No header is added, so empty data stays empty, where EncryptDES would return 8 bytes.
  EXPECT_TRUE(empty.empty());
}

TEST(CodecDes, BlockFunctionInvertsUnderTheReversedKeys) {
  // The schedule has 17 entries and entry 8 is its own mirror. Reversed keys let the same mydes
  // run both ways.
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(DES::decryptKey()[i], DES::encryptKey()[16 - i]);
  uint32_t x = 1;
  for (int n = 0; n < 200; ++n) {
    uint8_t block[8], orig[8];
    // The top byte is taken because the low bits of such a generator repeat after a few steps.
    for (auto& b : block) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    std::copy(block, block + 8, orig);
    DES::mydes(block, DES::encryptKey());
    // Without this, a function that changed nothing would pass the inverse check.
    EXPECT_FALSE(std::equal(block, block + 8, orig));
    DES::mydes(block, DES::decryptKey());
    ASSERT_TRUE(std::equal(block, block + 8, orig)) << n;
  }
}

TEST(CodecCrc, ChecksumRules) {
  EXPECT_EQ(CRC::GetCrc32(Text("anything"), 0), static_cast<uint32_t>(client_config::CRC_EMPTY));
  EXPECT_EQ(CRC::GetCrc32(Bytes{}, 0), static_cast<uint32_t>(client_config::CRC_EMPTY));
  // A length beyond the data reads zeros instead of failing, so the two calls agree.
  EXPECT_EQ(CRC::GetCrc32(Bytes{1, 2}, 4), CRC::GetCrc32(Bytes{1, 2, 0, 0}, 4)) << "bytes past the end are 0";
  EXPECT_EQ(CRC::GetCrc32(Bytes{1, 2, 3}, 2), CRC::GetCrc32(Bytes{1, 2}, 2));
  EXPECT_NE(CRC::GetCrc32(Bytes{1, 2}, 2), CRC::GetCrc32(Bytes{2, 1}, 2));
}
