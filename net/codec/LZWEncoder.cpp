/*
 * Turns bytes into LZW codes in one pass: Encode grows the current match w by one byte while dict
 * knows the longer string, otherwise emits w, records the new string if there is room and starts
 * again from that byte. Two counters run side by side, nextCode for the encoder's dictionary and
 * decoderSlot for the reader's, and the second alone decides the code width. LZWBitWriter collects
 * the variable-width codes.
 */
#include "net/codec/LZWEncoder.h"

#include <unordered_map>

#include "net/codec/LZW.h"

namespace VelHelper {

void LZWBitWriter::Put(uint32_t code, uint32_t bits) {
  for (uint32_t b = 0; b < bits; ++b, ++bitPos_) {
    const size_t byte = static_cast<size_t>(bitPos_ / 8);
    if (byte >= bytes_.size()) bytes_.push_back(0);
    if ((code >> b) & 1u) bytes_[byte] = static_cast<uint8_t>(bytes_[byte] | (1u << (bitPos_ % 8)));
  }
}

std::vector<uint8_t> LZWBitWriter::Bytes(bool wholeWords) const {
  std::vector<uint8_t> out = bytes_;
  if (wholeWords) out.resize((out.size() + 3) / 4 * 4, 0);
  return out;
}

std::vector<uint8_t> LZWEncoder::Encode(std::span<const uint8_t> input, const Options& options) {
  constexpr uint32_t kTable = 1u << LZW::BITS;
  LZWBitWriter out;
  // The decoder's view: its code width and next free code, which trail the encoder's own
  // dictionary by one code.
  uint32_t bits = 9, maxCode = 512, decoderSlot = 258;
  bool first = true;
  std::unordered_map<uint32_t, uint32_t> dict;
  uint32_t nextCode = 258;

  const auto emit = [&](uint32_t code) {
    out.Put(code, bits);
    if (first) {
      first = false;
      return;
    }
    // The first code after the start or a CLEAR adds no decoder entry, so the slot goes from 258
    // to 512 on the 255th code, and the 256th is the first written with 10 bits.
    if (decoderSlot < kTable) ++decoderSlot;
    if (decoderSlot >= maxCode && bits <= 11) {
      ++bits;
      maxCode *= 2;
    }
  };
  const auto clear = [&]() {
    out.Put(LZW::CODE_CLEAR, bits);
    bits = 9;
    maxCode = 512;
    decoderSlot = 258;
    first = true;
    dict.clear();
    nextCode = 258;
  };

  if (input.empty()) {
    if (options.eof) out.Put(LZW::CODE_EOF, bits);
    return out.Bytes();
  }
  uint32_t w = input[0];
  bool cleared = false;
  for (size_t i = 1; i < input.size(); ++i) {
    const uint32_t k = input[i];
    if (!cleared && options.clearAfter != 0 && i == options.clearAfter) {
      cleared = true;
      // Flushing w first makes the codes before the CLEAR cover exactly the first i bytes.
      emit(w);
      clear();
      w = k;
      continue;
    }
    const uint32_t key = (w << 8) | k;
    if (auto it = dict.find(key); it != dict.end()) {
      w = it->second;
      continue;
    }
    emit(w);
    if (nextCode < kTable) {
      dict.emplace(key, nextCode++);
    } else if (options.clearWhenFull) {
      clear();
    }
    w = k;
  }
  emit(w);
  if (options.eof) out.Put(LZW::CODE_EOF, bits);
  return out.Bytes();
}

}  // namespace VelHelper
