// LZWEncoder: writes the LZW streams that LZW::Decoder reads (9- to 12-bit codes, least
// significant bit first in little-endian 32-bit words, 256 = CLEAR, 257 = EOF). For the tools,
// the development server, tests and benchmarks; not exposed to the scripts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace VelHelper {

class LZWEncoder {
 public:
  struct Options {
    bool eof = true;          // end the stream with EOF
    size_t clearAfter = 0;    // when nonzero: a CLEAR after this many input bytes (once)
    bool clearWhenFull = false;  // a CLEAR whenever the dictionary is full
  };

  static std::vector<uint8_t> Encode(std::span<const uint8_t> input, const Options& options);
  static std::vector<uint8_t> Encode(std::span<const uint8_t> input) { return Encode(input, Options{}); }
};

// Packs codes of given widths the way the decoder reads them.
class LZWBitWriter {
 public:
  void Put(uint32_t code, uint32_t bits);
  // The packed bytes, the last word completed with zero bytes when `wholeWords`, else cut to
  // the bytes that hold bits.
  std::vector<uint8_t> Bytes(bool wholeWords = true) const;

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bitPos_ = 0;
};

}  // namespace VelHelper
