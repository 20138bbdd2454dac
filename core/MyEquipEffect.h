// MyEquipEffect: one entry of the equipment-effect JSON (rim light, flowing light, sweeping
// light, attached effect, attachment group) that Helper.SetEquipMat applies to a material. It is
// BaseObject's nested record; BaseObject (world) names it as BaseObject::MyEquipEffect.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <lua.hpp>

#include "engine/Math.h"

namespace VelGame {

struct MyEquipEffect {
  std::string name;  // the material it applies to ("@" + model id)
  bool RimLight = false;
  std::string RimColor;
  float RimPower = 0.0f;
  float RimVal = 0.0f;
  bool LG = false;
  std::string LiuGuang;
  float LiuGuang_X = 0.0f;
  float LiuGuang_Y = 0.0f;
  std::string LiuGuang_Color;
  float LiuGuang_ColorVal = 0.0f;
  float LiuGuang_Speed = 0.0f;
  float LiuGuang_Power = 0.0f;
  bool SG = false;
  std::string SaoGuang;
  std::string SaoGuang_Color;
  float SaoGuang_ColorVal = 0.0f;
  float SaoGuang_Speed = 0.0f;
  float SaoGuang_Power = 0.0f;
  std::string Effect;
  uint8_t pos = 0;

  // An HTML colour text (engine::ParseHtmlColor); the empty text gives (256, 256, 256, 256) and
  // an unreadable one clear (0, 0, 0, 0).
  engine::Color GetColor(const std::string& color) const;
  // One record from JSON (members by their exact names); a member of the wrong type is skipped
  // with a log line. Null for text that is not a JSON object.
  static std::optional<MyEquipEffect> FromJson(const std::string& text);
};

// Exposes MyEquipEffect under VelGame.BaseObject. The binder of BaseObject replaces that table
// with the class table and then calls this again.
void BindMyEquipEffect(lua_State* L);

}  // namespace VelGame
