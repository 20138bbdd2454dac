/*
 * Decodes little-endian integers and length-prefixed text from raw bytes. The public overloads
 * reduce a vector pointer or a string view to a pointer, a length and a present flag, then share
 * ReadIntAt and ReadStringAt, the second of which reads its count through the first. A null vector
 * clears the flag, which yields the failure result without a log line.
 */
#include "net/codec/SerializerHelper.h"

#include "net/codec/ByteBuffer.h"
#include "core/LOG.h"

namespace VelHelper {

int32_t SerializerHelper::ReadIntAt(const uint8_t* data, size_t length, bool present, int32_t index,
                                    int32_t& next) {
  // 64-bit sums: an index near the i32 limit must not wrap into range.
  const int64_t end = static_cast<int64_t>(index) + 4;
  if (present && index >= 0 && static_cast<uint64_t>(end) <= length) {
    next = static_cast<int32_t>(end);
    const uint8_t* p = data + index;
    // Shifting unsigned bytes keeps the result independent of the host's byte order, and a top
    // byte of 0x80 or more gives a negative value.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
  next = 0;
  if (present && LOG::UseError())
    LOG::LogError("数据溢出：" + std::to_string(end) + "," + std::to_string(length));
  return 0;
}

std::string SerializerHelper::ReadStringAt(const uint8_t* data, size_t length, bool present,
                                           int32_t index, int32_t& next) {
  int32_t p = 0;
  const int32_t n = ReadIntAt(data, length, present, index, p);
  // A failed count read leaves n and p at 0, so the n > 0 test below rejects it as well. With 10
  // bytes and index 0, a count of 6 gives p 4 and end 10, which fits; 7 gives 11 and fails.
  const int64_t end = static_cast<int64_t>(p) + n;
  if (present && n > 0 && static_cast<uint64_t>(end) <= length) {
    next = static_cast<int32_t>(end);
    return ToValidUtf8(std::string_view(reinterpret_cast<const char*>(data) + p, static_cast<size_t>(n)));
  }
  next = 0;
  if (present && LOG::UseError())
    LOG::LogError("数据溢出:" + std::to_string(n) + "-" + std::to_string(p) + "-" +
                  std::to_string(end) + "," + std::to_string(length));
  return "";
}

int32_t SerializerHelper::ReadInt(const std::vector<uint8_t>* data, int32_t index, int32_t& next) {
  return ReadIntAt(data ? data->data() : nullptr, data ? data->size() : 0, data != nullptr, index, next);
}
int32_t SerializerHelper::ReadInt(std::string_view data, int32_t index, int32_t& next) {
  return ReadIntAt(reinterpret_cast<const uint8_t*>(data.data()), data.size(), true, index, next);
}
std::string SerializerHelper::ReadString(const std::vector<uint8_t>* data, int32_t index, int32_t& next) {
  return ReadStringAt(data ? data->data() : nullptr, data ? data->size() : 0, data != nullptr, index, next);
}
std::string SerializerHelper::ReadString(std::string_view data, int32_t index, int32_t& next) {
  return ReadStringAt(reinterpret_cast<const uint8_t*>(data.data()), data.size(), true, index, next);
}

}  // namespace VelHelper
