// Small parsing helpers shared by the Helper source files.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelHelper::detail {

// Integer text with optional surrounding white space and a leading sign, inside [lo, hi].
std::optional<long long> ParseInteger(std::string_view text, long long lo, long long hi);
std::optional<unsigned long long> ParseUnsigned(std::string_view text);
// Splits at every occurrence of `sep` (empty pieces kept).
std::vector<std::string> Split(std::string_view text, std::string_view sep);

}  // namespace VelHelper::detail
