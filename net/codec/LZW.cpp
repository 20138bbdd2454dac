#include "net/codec/LZW.h"

#include <algorithm>
#include <cstring>

namespace VelHelper {

LZW::LZW() : decode_data(new uint8_t[DECODE_BUFLEN]()) {}

LZW& LZW::Instance() {
  static LZW instance;
  return instance;
}

void LZW::Init() {
  Prefix.fill(0);
  Suffix.fill(0);
  OutCode.fill(0);
  // Clear everything the previous decode wrote, also after a failed one.
  std::memset(decode_data.get(), 0, std::min<size_t>(dirty_, DECODE_BUFLEN));
  dirty_ = 0;
  curCodeBits = 9;
  curMaxCode = 512;
  emptySlot = 258;
  FinChar = 0;
  cur_addr_index = 0;
  cur_bits = 0;
}

void LZW::SetEncoderData(std::span<const uint8_t> entry, uint32_t insize) {
  // Bytes past the end of entry count as 0, and so do words past the input: reading only
  // the bytes that exist gives the same codes without sizing anything by insize.
  const size_t n = std::min<size_t>(insize, entry.size());
  cur_addr.assign((n + 3) / 4, 0);
  for (size_t i = 0; i < n; ++i) cur_addr[i / 4] |= static_cast<uint32_t>(entry[i]) << (8 * (i % 4));
  cur_addr_index = 0;
  cur_bits = 0;
}

uint32_t LZW::Get(uint32_t bits) {
  if (cur_addr_index >= cur_addr.size()) return 0;
  uint32_t v = cur_addr[cur_addr_index] >> cur_bits;
  const uint32_t end = cur_bits + bits;
  if (end >= 32) {
    ++cur_addr_index;
    if (end > 32 && cur_addr_index < cur_addr.size()) v |= cur_addr[cur_addr_index] << (32 - cur_bits);
    cur_bits = end - 32;
  } else {
    cur_bits = end;
  }
  return v & ((1u << bits) - 1u);
}

int32_t LZW::GetDecoder() {
  uint8_t* out = decode_data.get();
  int32_t i = 0;
  const auto emit = [&](uint32_t code) {
    out[i++] = static_cast<uint8_t>(code);
    dirty_ = std::max(dirty_, static_cast<size_t>(i));
  };

  uint32_t c = Get(9);
  emit(c);
  uint32_t p = c;
  FinChar = static_cast<uint8_t>(c);
  c = Get(curCodeBits);
  while (i < DECODE_BUFLEN) {
    if (c == CODE_CLEAR) {
      curCodeBits = 9;
      curMaxCode = 512;
      emptySlot = 258;
      FinChar = 0;
      c = Get(9);
      emit(c);
      FinChar = static_cast<uint8_t>(c);
    } else if (c == CODE_EOF) {
      break;
    } else if (c == 0 && cur_addr_index >= cur_addr.size()) {
      // Past the input every code is 0, one zero byte each, until the output area is full:
      // the rest of the area is still zero since Init, so it is taken as it stands instead
      // of decoding up to 131,070 codes one by one.
      i = DECODE_BUFLEN;
      dirty_ = DECODE_BUFLEN;
      break;
    } else {
      int pushes = 0;
      uint32_t code = c;
      if (c >= static_cast<uint32_t>(emptySlot)) {
        OutCode[pushes++] = FinChar;
        code = p;
      }
      while (code > 255) {
        if (pushes >= 4094) return kChainTooLong;
        OutCode[pushes++] = Suffix[code];
        code = static_cast<uint32_t>(Prefix[code]);
      }
      if (pushes >= 4094) return kChainTooLong;
      FinChar = static_cast<uint8_t>(code);
      OutCode[pushes++] = FinChar;
      if (i + pushes > DECODE_BUFLEN) return kOverflow;
      while (pushes > 0) out[i++] = OutCode[--pushes];
      dirty_ = std::max(dirty_, static_cast<size_t>(i));
      if (p != CODE_EOF) {
        if (emptySlot < kTableSize) {
          Prefix[emptySlot] = static_cast<int32_t>(p);
          Suffix[emptySlot] = FinChar;
          ++emptySlot;
        }
        if (emptySlot >= curMaxCode && curCodeBits <= 11) {
          ++curCodeBits;
          curMaxCode *= 2;
        }
      }
    }
    p = c;
    c = Get(curCodeBits);
  }
  return i;
}

std::span<const uint8_t> LZW::DecoderView(std::span<const uint8_t> entry, uint32_t insize) {
  Init();
  SetEncoderData(entry, insize);
  const int32_t count = GetDecoder();
  lastCount_ = count;
  if (count <= 0) return {};
  return std::span<const uint8_t>(decode_data.get(), static_cast<size_t>(count));
}

std::vector<uint8_t> LZW::Decoder(std::span<const uint8_t> entry, uint32_t insize) {
  const auto view = DecoderView(entry, insize);
  return std::vector<uint8_t>(view.begin(), view.end());
}

std::vector<uint8_t> LZW::Decoder(std::string_view entry, uint32_t insize) {
  return Decoder(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(entry.data()), entry.size()), insize);
}

}  // namespace VelHelper
