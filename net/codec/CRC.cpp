/*
 * Builds a table-driven 32-bit checksum and a linear congruential step from build constants. The
 * table is assembled at compile time, so the functions need no set-up call and keep no state
 * between calls.
 */
#include "net/codec/CRC.h"

#include <array>

#include "client_config.h"

namespace {

static_assert(sizeof(client_config::CRC_TABLE) == 1024, "CRC_TABLE must hold 256 words");

constexpr uint32_t kEmpty = static_cast<uint32_t>(client_config::CRC_EMPTY);
constexpr uint32_t kInit = static_cast<uint32_t>(client_config::CRC_INIT);
constexpr uint32_t kMask = static_cast<uint32_t>(client_config::CRC_MASK);
constexpr uint32_t kFinal = static_cast<uint32_t>(client_config::CRC_FINAL);
constexpr uint32_t kLcgA = static_cast<uint32_t>(client_config::DES_LCG_A);
constexpr uint32_t kLcgC = static_cast<uint32_t>(client_config::DES_LCG_C);

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (size_t i = 0; i < 256; ++i) {
    const auto* b = client_config::CRC_TABLE + 4 * i;
    t[i] = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  return t;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t CRC::TableWord(uint8_t i) { return kTable[i]; }

uint32_t CRC::GetCrc32(std::span<const uint8_t> data, uint32_t size) {
  if (size == 0) return kEmpty;
  uint32_t a = kInit, b = kInit;
  // The table index comes from the previous masked table word and the next byte.
  for (uint32_t i = 0; i < size; ++i) {
    const uint8_t c = i < data.size() ? data[i] : 0;
    // Only the low byte of a selects the next entry. The running value b never feeds back into the
    // index; it shifts right by 8 and folds in a.
    const uint32_t w = kTable[(a & 0xFFu) ^ c];
    a = w ^ kMask;
    b = a ^ (b >> 8);
  }
  return b ^ kFinal;
}

// Unsigned arithmetic wraps modulo 2^32, which is the step's modulus.
uint32_t CRC::Get_dval(uint32_t value) { return value * kLcgA + kLcgC; }
