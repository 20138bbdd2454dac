// SerializerHelper: static readers over byte arrays that report the next read position.
// Out-of-range reads log an error line and give 0 or "" with next position 0; nothing is raised.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VelHelper {

class SerializerHelper {
 public:
  // The i32 LE at index; next := index + 4. Out of range (or null data): 0 and next 0.
  static int32_t ReadInt(const std::vector<uint8_t>* data, int32_t index, int32_t& next);
  static int32_t ReadInt(std::string_view data, int32_t index, int32_t& next);
  // An i32 LE count n at index, then n bytes as UTF-8; next := after the text.
  // A count of 0 or less, or one that runs past the data: "" and next 0.
  static std::string ReadString(const std::vector<uint8_t>* data, int32_t index, int32_t& next);
  static std::string ReadString(std::string_view data, int32_t index, int32_t& next);

 private:
  static int32_t ReadIntAt(const uint8_t* data, size_t length, bool present, int32_t index,
                           int32_t& next);
  static std::string ReadStringAt(const uint8_t* data, size_t length, bool present, int32_t index,
                                  int32_t& next);
};

}  // namespace VelHelper
