// LZW: the shared decoder of 9- to 12-bit LZW streams (codes read least-significant bit first
// from little-endian 32-bit words; 256 clears the dictionary, 257 ends the stream).
// The decoded bytes go to one shared output area of DECODE_BUFLEN bytes; Decoder returns a copy.
// Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace VelHelper {

class LZW {
 public:
  static constexpr int BITS = 12;
  static constexpr int CODE_CLEAR = 256;
  static constexpr int CODE_EOF = 257;
  static constexpr int DECODE_BUFLEN = 131070;
  // Encoder-side constants, kept for the format's record; the decoder does not use them.
  static constexpr int SHIFT = 4;
  static constexpr int THELIMIT = 4095;
  static constexpr int HSIZE = 5003;
  static constexpr int CODEMASK = 255;

  // Results besides a byte count.
  static constexpr int kOverflow = -1;   // output over DECODE_BUFLEN bytes
  static constexpr int kChainTooLong = -3;  // a code chain longer than 4094 bytes

  LZW();
  // The shared decoder, made on first use.
  static LZW& Instance();

  // Decodes the first insize bytes of entry (bytes beyond entry read as 0) and returns the
  // decoded bytes; a failed decode gives an empty result.
  std::vector<uint8_t> Decoder(std::span<const uint8_t> entry, uint32_t insize);
  std::vector<uint8_t> Decoder(std::string_view entry, uint32_t insize);
  // The same without a copy: a view of the shared output area, valid until the next decode.
  std::span<const uint8_t> DecoderView(std::span<const uint8_t> entry, uint32_t insize);

  // The result of the previous decode: its byte count, or kOverflow / kChainTooLong.
  int32_t lastCount() const { return lastCount_; }

 private:
  void Init();
  void SetEncoderData(std::span<const uint8_t> entry, uint32_t insize);
  uint32_t Get(uint32_t bits);
  int32_t GetDecoder();

  static constexpr int kTableSize = 1 << BITS;

  std::array<int32_t, kTableSize> Prefix{};
  std::array<uint8_t, kTableSize> Suffix{};
  std::array<uint8_t, kTableSize> OutCode{};
  std::unique_ptr<uint8_t[]> decode_data;
  uint32_t curCodeBits = 9;
  int32_t curMaxCode = 512;
  int32_t emptySlot = 258;
  uint8_t FinChar = 0;
  std::vector<uint32_t> cur_addr;
  uint32_t cur_bits = 0;
  size_t cur_addr_index = 0;
  int32_t lastCount_ = 0;
  size_t dirty_ = 0;  // bytes of decode_data written since the last clearing
};

}  // namespace VelHelper
