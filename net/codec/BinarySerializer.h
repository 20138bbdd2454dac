// BinarySerializer: a cursor reader over the bytes of a script byte buffer. Every number is
// little-endian (floats and doubles as IEEE, not reversed). A read that would run past the end
// of the bytes raises CodecError and leaves the cursor where it was.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/codec/CodecError.h"

namespace VelHelper {

class BinarySerializer {
 public:
  // Cursor over a copy of buffer, starting at index (0 .. the buffer's length, else CodecError).
  BinarySerializer(std::string_view buffer, int32_t index);
  BinarySerializer(const std::vector<uint8_t>& buffer, int32_t index);

  uint8_t ReadByte();
  int8_t ReadSbyte();
  int16_t ReadShort();
  uint16_t ReadUshort();
  int32_t ReadInt();
  uint32_t ReadUInt();
  float ReadFloat();
  int64_t ReadLong();
  uint64_t ReadULong();
  double ReadDouble();
  // i32 count n; n <= 0 gives "" with the cursor after the count; else n bytes as UTF-8.
  std::string ReadString();

  int32_t index() const { return index_; }
  int32_t size() const { return size_; }

 private:
  const uint8_t* Take(size_t n, const char* op);

  std::vector<uint8_t> data_;
  int32_t size_ = 0;
  int32_t index_ = 0;
};

}  // namespace VelHelper
