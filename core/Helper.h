// Helper: static helpers shared with the scripts (namespace VelHelper).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace VelHelper {

class Helper {
 public:
  // Filler byte count at the start of a content package file: lower-cased name's length in
  // UTF-16 units + UTF-16 code of its first character + a build-time addend, kept to 8 bits.
  static uint8_t GetAssetOffsetByName(std::string_view name);
  // XOR key byte of a script chunk: the same form with a second build-time addend.
  static uint8_t GetNameKey(std::string_view fileName);
};

// UTF-8 text as UTF-16 code units (invalid bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Lower-cases ASCII and the Latin-1/Greek/Cyrillic letters that change case in UTF-16.
std::string ToLowerText(std::string_view text);

}  // namespace VelHelper
