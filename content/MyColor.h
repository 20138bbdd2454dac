// MyColor: the colour-id table that wraps texts in rich-text colour tags. Colour id 1 means no
// colour; an id the table does not hold gives the empty text.
#pragma once
#include <string>
#include <unordered_map>

namespace VelHelper {

class MyColor {
 public:
  MyColor() = default;  // scripts may construct one; members are static

  static inline std::unordered_map<int, std::string> MyColors;
  static constexpr const char* colorformat = "<color=#{0}>{1}</color>";
  static constexpr const char* colorshortformat = "<#{0}>{1}";

  // A later value of the same id replaces the earlier one.
  static void Init(int id, const std::string& _value);
  static std::string GetColor(const std::string& strBase, int color, bool shortFormat);
  // The long form over the string-table text of the id.
  static std::string GetColor(int strid, int color);
};

}  // namespace VelHelper
