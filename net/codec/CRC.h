// CRC: the program's own table-driven 32-bit checksum of the script block cipher, and the
// 32-bit linear congruential step that derives the cipher's next key. Unrelated to the
// standard CRC-32 of the server connections. Its table and constants are build settings.
// Not exposed to the scripts.
#pragma once
#include <cstdint>
#include <span>

class CRC {
 public:
  // Checksum of the first `size` bytes of data (bytes past its end count as 0); size 0 gives
  // the empty-input value whatever the data.
  static uint32_t GetCrc32(std::span<const uint8_t> data, uint32_t size);
  // One congruential step: value * A + C, in 32-bit arithmetic.
  static uint32_t Get_dval(uint32_t value);

  // Word i of the checksum table (the build setting's 1024 bytes as 256 little-endian words).
  static uint32_t TableWord(uint8_t i);
};
