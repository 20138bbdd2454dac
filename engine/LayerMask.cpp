/*
 * Translates between layer names and indices through one shared table, filled with the built-in
 * names on first use and changed afterwards by SetLayerName.
 */
#include "engine/LayerMask.h"

#include <array>

namespace engine {

namespace {
std::array<std::string, LayerMask::kLayerCount>& Names() {
  static std::array<std::string, LayerMask::kLayerCount> names = [] {
    std::array<std::string, LayerMask::kLayerCount> n;
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    n[8] = "Walk";
    n[9] = "Monster";
    n[10] = "Player";
    n[11] = "Building";
    return n;
  }();
  return names;
}
}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
  // Unnamed slots hold empty strings, so without this check an empty name would match the first of
  // them, slot 3 in the built-in table.
  if (name.empty()) return -1;
  auto& n = Names();
  // If two layers share a name, the lowest index wins.
  for (int i = 0; i < kLayerCount; ++i)
    if (n[static_cast<size_t>(i)] == name) return i;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer >= kLayerCount) return {};
  return Names()[static_cast<size_t>(layer)];
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  unsigned mask = 0;
  for (auto name : names) {
    int i = NameToLayer(name);
    // "UI" and "Player" give 32 + 1024 = 1056. The shift is unsigned so that layer 31 can use the
    // top bit.
    if (i >= 0) mask |= 1u << i;
  }
  return static_cast<int>(mask);
}

bool LayerMask::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer >= kLayerCount) return false;
  Names()[static_cast<size_t>(layer)] = std::move(name);
  return true;
}

}  // namespace engine
