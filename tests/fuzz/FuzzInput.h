// A small reader of fuzz inputs: takes fixed-size values from the front of the input and
// leaves the rest as the payload. Missing bytes read as 0, so every input is usable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/Log.h"

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return uint16_t(Byte() | Byte() << 8); }
  uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
  // The next n bytes (fewer at the end of the input).
  std::span<const uint8_t> Take(size_t n) {
    n = n < size_ - pos_ ? n : size_ - pos_;
    std::span<const uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  std::span<const uint8_t> Rest() { return Take(size_ - pos_); }
  std::vector<uint8_t> RestVector() {
    auto r = Rest();
    return {r.begin(), r.end()};
  }
  std::string RestString() {
    auto r = Rest();
    return {r.begin(), r.end()};
  }
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline std::string AsString(const uint8_t* data, size_t size) {
  return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// Decoders log what they refuse; the fuzzers run millions of inputs, so lines stay off stderr.
inline void Quiet() { engine::SetLogToStderr(false); }

}  // namespace fuzz
