/*
 * Enciphers and recovers script payloads with an 8-byte block function and an XOR key stream.
 * EncryptDES pads the payload, settles the key, checksums the plain words, masks them with the
 * stream and block-enciphers only the header; RecoverPayload walks those steps backwards.
 * SecondEncryptDES instead puts the data itself through the block function, block by block. The
 * replaceable tick source for fresh keys is the only mutable state kept here.
 */
#include "net/codec/DES.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "client_config.h"
#include "engine/Random.h"
#include "engine/ResetHooks.h"
#include "net/codec/CRC.h"

namespace VelHelper {

namespace {

static_assert(sizeof(client_config::DES_SUBST_TABLE) == 256, "DES_SUBST_TABLE must hold 256 bytes");
static_assert(sizeof(client_config::DES_ENCRYPT_KEY) == 68, "DES_ENCRYPT_KEY must hold 17 words");
static_assert(client_config::DES_KEY_STEP >= 0 && client_config::DES_KEY_STEP < 65536,
              "DES_KEY_STEP must be below 65536");
static_assert(client_config::DES_FILL_BYTE >= 0 && client_config::DES_FILL_BYTE < 256,
              "DES_FILL_BYTE must be a byte");

// 256 entries without a repeat must cover 0..255, so looking for a duplicate is enough.
constexpr bool IsPermutation() {
  bool seen[256] = {};
  for (unsigned char v : client_config::DES_SUBST_TABLE) {
    if (seen[v]) return false;
    seen[v] = true;
  }
  return true;
}
static_assert(IsPermutation(), "DES_SUBST_TABLE must be a permutation of 0..255");

constexpr std::array<uint32_t, 17> MakeEncryptKey() {
  std::array<uint32_t, 17> k{};
  for (size_t i = 0; i < 17; ++i) {
    const auto* b = client_config::DES_ENCRYPT_KEY + 4 * i;
    k[i] = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  return k;
}
constexpr std::array<uint32_t, 17> kEncryptKey = MakeEncryptKey();
// Word i becomes word 16 - i, so even positions stay even and odd stay odd; each key word
// therefore meets the same kind of half-step in mydes when deciphering.
constexpr std::array<uint32_t, 17> MakeDecryptKey() {
  std::array<uint32_t, 17> k{};
  for (size_t i = 0; i < 17; ++i) k[i] = kEncryptKey[16 - i];
  return k;
}
constexpr std::array<uint32_t, 17> kDecryptKey = MakeDecryptKey();

constexpr uint8_t kFill = static_cast<uint8_t>(client_config::DES_FILL_BYTE);
constexpr uint32_t kStep = static_cast<uint32_t>(client_config::DES_KEY_STEP);
constexpr uint64_t kLcgA = static_cast<uint32_t>(client_config::DES_LCG_A);
constexpr uint64_t kLcgC = static_cast<uint32_t>(client_config::DES_LCG_C);

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t Rol8(uint32_t v) { return (v << 8) | (v >> 24); }

uint32_t ClockTick() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

uint32_t (*g_tick)() = nullptr;

uint32_t TickMilliseconds() { return g_tick ? g_tick() : ClockTick(); }

}  // namespace

void DES::SetTickSource(uint32_t (*tick)()) { g_tick = tick; }

const std::array<uint32_t, 17>& DES::encryptKey() { return kEncryptKey; }
const std::array<uint32_t, 17>& DES::decryptKey() { return kDecryptKey; }
uint8_t DES::FillByte() { return kFill; }
uint32_t DES::KeyStep() { return kStep; }

uint32_t DES::lookup(uint32_t w) {
  const auto& s = client_config::DES_SUBST_TABLE;
  return static_cast<uint32_t>(s[w & 0xFF]) | (static_cast<uint32_t>(s[(w >> 8) & 0xFF]) << 8) |
         (static_cast<uint32_t>(s[(w >> 16) & 0xFF]) << 16) | (static_cast<uint32_t>(s[w >> 24]) << 24);
}

// Each step XORs one half with a function of the other half, so running the steps with the keys
// reversed undoes them, and lookup never has to be inverted. The lone R step after the loop makes
// the sequence read the same from both ends.
void DES::mydes(uint8_t* block, const std::array<uint32_t, 17>& k) {
  uint32_t L = Load32(block), R = Load32(block + 4);
  for (int r = 0; r < 8; ++r) {
    R ^= lookup(L ^ k[2 * r]);
    // R's low byte is OR-ed into bits 8..15 of the key word. R does not change here, so
    // deciphering derives the same value.
    const uint32_t t = lookup(R ^ (k[2 * r + 1] | ((R & 0xFFu) << 8)));
    L ^= Rol8(t);
  }
  R ^= lookup(L ^ k[16]);
  Store32(block, L);
  Store32(block + 4, R);
}

// Bits 16..30 of x form v, which is placed at bit 0 and again at bit 10: v = 3 gives 3 | 3072 =
// 3075. The low 12 bits of x >> 16, moved to bits 20..31, are XOR-ed with the tick.
uint32_t DES::MakeKey(uint32_t tick, uint32_t r) {
  const uint64_t x = static_cast<uint64_t>(r) * kLcgA + kLcgC;
  const uint32_t v = static_cast<uint32_t>((x >> 16) & 0x7FFFu);
  return v | (v << 10) | (tick ^ static_cast<uint32_t>((x >> 16) << 20));
}

void DES::EncryptDES(std::vector<uint8_t>& data, uint32_t& key, uint16_t size) {
  // The format carries sizes in 16 bits: refuse what it cannot carry instead of enciphering
  // a wrapped length.
  if (size == 0) {
    if (data.size() > 0xFFFFu)
      throw CodecError("DES.EncryptDES: " + std::to_string(data.size()) +
                       " bytes do not fit the 16-bit size");
    size = static_cast<uint16_t>(data.size());
  }
  // 65532 is the largest size whose rounding to 4 stays in 16 bits; 65533 would become 65536.
  if (size > 0xFFFCu)
    throw CodecError("DES.EncryptDES: size " + std::to_string(size) + " does not round up within 16 bits");
  const size_t n = (static_cast<size_t>(size) + 3u) & ~size_t{3};
  // Only the rounded size must cover the data: size 5 gives n = 8 and accepts up to 8 bytes. A
  // size beyond the data adds fill bytes.
  if (n < data.size())
    throw CodecError("DES.EncryptDES: size " + std::to_string(size) + " is below the data's " +
                     std::to_string(data.size()) + " bytes");

  std::vector<uint8_t> out(8 + n, kFill);
  std::copy(data.begin(), data.end(), out.begin() + 8);

  // The key changes only after the size checks, so a refused call leaves the caller's key alone.
  // Passing the returned key back in steps the sequence on, while 0 starts a fresh one.
  key = key != 0 ? ::CRC::Get_dval(key)
                 : MakeKey(TickMilliseconds(), static_cast<uint32_t>(engine::Random::Range(1, 100)));

  // The checksum covers the padded plain payload, so it must be taken before the key stream is
  // applied; RecoverPayload checks it after removing the stream.
  const uint32_t checksum = ::CRC::GetCrc32(std::span<const uint8_t>(out).subspan(8), static_cast<uint32_t>(n));
  Store32(out.data(), checksum ^ key);
  Store32(out.data() + 4, key);

  uint32_t w = key;
  for (size_t off = 8; off < out.size(); off += 4) {
    Store32(out.data() + off, Load32(out.data() + off) ^ w);
    w += kStep;
  }
  mydes(out.data(), kEncryptKey);
  data = std::move(out);
}

void DES::SecondEncryptDES(std::vector<uint8_t>& data, uint32_t& /*key*/, uint16_t size) {
  if (size == 0) {
    if (data.size() > 0xFFFFu)
      throw CodecError("DES.SecondEncryptDES: " + std::to_string(data.size()) +
                       " bytes do not fit the 16-bit size");
    size = static_cast<uint16_t>(data.size());
  }
  const size_t total = (data.size() + 7u) & ~size_t{7};
  if (size > total)
    throw CodecError("DES.SecondEncryptDES: size " + std::to_string(size) + " is beyond the data's " +
                     std::to_string(total) + " rounded bytes");
  // With 10 data bytes and size 4, total is 16 and used is 8: the first block is enciphered, the
  // second stays zero and its input is dropped.
  const size_t used = (static_cast<size_t>(size) + 7u) & ~size_t{7};
  std::vector<uint8_t> out(total, 0);
  for (size_t off = 0; off < used; off += 8) {
    uint8_t block[8];
    for (size_t j = 0; j < 8; ++j) block[j] = off + j < data.size() ? data[off + j] : kFill;
    mydes(block, kEncryptKey);
    std::copy(block, block + 8, out.begin() + static_cast<ptrdiff_t>(off));
  }
  data = std::move(out);
}

void DES::DecryptDES(std::vector<uint8_t>& data) {
  if (data.size() < 8)
    throw CodecError("DES.DecryptDES: " + std::to_string(data.size()) + " bytes, a block needs 8");
  mydes(data.data(), kDecryptKey);
}

bool DES::RecoverPayload(std::span<const uint8_t> enciphered, std::vector<uint8_t>& payload, uint32_t& key) {
  // EncryptDES yields 8 header bytes plus whole words, so other lengths cannot be its output. Both
  // false returns leave payload and key untouched.
  if (enciphered.size() < 8 || (enciphered.size() - 8) % 4 != 0) return false;
  uint8_t head[8];
  std::copy(enciphered.begin(), enciphered.begin() + 8, head);
  mydes(head, kDecryptKey);
  const uint32_t k = Load32(head + 4);
  std::vector<uint8_t> body(enciphered.begin() + 8, enciphered.end());
  uint32_t w = k;
  for (size_t off = 0; off < body.size(); off += 4) {
    Store32(body.data() + off, Load32(body.data() + off) ^ w);
    w += kStep;
  }
  if ((::CRC::GetCrc32(body, static_cast<uint32_t>(body.size())) ^ k) != Load32(head)) return false;
  payload = std::move(body);
  key = k;
  return true;
}

}  // namespace VelHelper

namespace {
// The cipher's fill bytes come from the real tick count.
const engine::ResetHook kResetNetDes(engine::ResetLayer::Services, "net.des", [] {
  // Null sends TickMilliseconds back to ClockTick.
  VelHelper::DES::SetTickSource(nullptr);
});
}  // namespace
