// The layer name table (32 layers). Built-in: 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast",
// 4 "Water", 5 "UI", 8 "Walk", 9 "Monster", 10 "Player", 11 "Building". Content may name more.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

class LayerMask {
 public:
  static constexpr int kLayerCount = 32;
  // Index of a named layer; -1 for an unknown name.
  static int NameToLayer(std::string_view name);
  // Name of a layer; "" for an unnamed or out-of-range index.
  static std::string LayerToName(int layer);
  // Bit mask of the named layers; unknown names add nothing.
  static int GetMask(std::initializer_list<std::string_view> names);
  // Names (or renames) a layer; false for an index out of range.
  static bool SetLayerName(int layer, std::string name);
};

}  // namespace engine
