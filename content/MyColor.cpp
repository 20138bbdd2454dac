#include "content/MyColor.h"

#include "core/Helper.h"
#include "engine/ResetHooks.h"

namespace VelHelper {

void MyColor::Init(int id, const std::string& _value) { MyColors[id] = _value; }

std::string MyColor::GetColor(const std::string& strBase, int color, bool shortFormat) {
  if (color == 1) return strBase;
  auto it = MyColors.find(color);
  if (it == MyColors.end()) return {};
  // Plain concatenation: braces inside the text must not be read as format items.
  if (shortFormat) return "<#" + it->second + ">" + strBase;
  return "<color=#" + it->second + ">" + strBase + "</color>";
}

std::string MyColor::GetColor(int strid, int color) { return GetColor(Helper::GetStringText(strid), color, false); }

}  // namespace VelHelper

namespace {
// The colour table is loaded again.
const engine::ResetHook kResetContentColors(engine::ResetLayer::Services, "content.colors", [] {
  VelHelper::MyColor::MyColors.clear();
});
}  // namespace
