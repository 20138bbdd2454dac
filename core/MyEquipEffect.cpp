/*
 * Reads an equipment-effect record from JSON, converts its colour texts on request and exposes the
 * record to scripts. FromJson starts from a default record and fills it key by key, so a missing
 * or refused member keeps its default. Colours stay as text in the record until GetColor is called
 * with one of them.
 */
#include "core/MyEquipEffect.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/LOG.h"
#include "engine/lua/Lua.h"

namespace VelGame {

engine::Color MyEquipEffect::GetColor(const std::string& color) const {
  if (color.empty()) return engine::Color(256, 256, 256, 256);
  // The parse result is not checked, so this starting value is what an unreadable text returns.
  engine::Color c = engine::Color::clear();
  engine::ParseHtmlColor(color, &c);
  return c;
}

std::optional<MyEquipEffect> MyEquipEffect::FromJson(const std::string& text) {
  // The last argument turns exceptions off: malformed text gives a discarded value, which the next
  // test catches together with arrays and plain values.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    VelHelper::LOG::LogError("MyEquipEffect: not a JSON object: " + text);
    return std::nullopt;
  }
  MyEquipEffect e;
  auto bad = [](const std::string& key) { VelHelper::LOG::LogError("MyEquipEffect: bad value of " + key); };
  auto text_ = [&](const char* key, std::string& out) {
    if (auto it = doc.find(key); it != doc.end()) {
      if (it->is_string()) out = it->get<std::string>();
      else bad(key);
    }
  };
  // Only JSON true and false are taken; a 1 or "true" is logged and the default stays.
  auto flag = [&](const char* key, bool& out) {
    if (auto it = doc.find(key); it != doc.end()) {
      if (it->is_boolean()) out = it->get<bool>();
      else bad(key);
    }
  };
  auto num = [&](const char* key, float& out) {
    if (auto it = doc.find(key); it != doc.end()) {
      // A value that is not a number becomes NAN, so one finite test refuses both wrong types and
      // numbers too large for a float, such as 1e39, which converts to infinity.
      float f = it->is_number() ? it->get<float>() : NAN;
      if (std::isfinite(f)) out = f;
      else bad(key);
    }
  };
  text_("name", e.name);
  flag("RimLight", e.RimLight);
  text_("RimColor", e.RimColor);
  num("RimPower", e.RimPower);
  num("RimVal", e.RimVal);
  flag("LG", e.LG);
  text_("LiuGuang", e.LiuGuang);
  num("LiuGuang_X", e.LiuGuang_X);
  num("LiuGuang_Y", e.LiuGuang_Y);
  text_("LiuGuang_Color", e.LiuGuang_Color);
  num("LiuGuang_ColorVal", e.LiuGuang_ColorVal);
  num("LiuGuang_Speed", e.LiuGuang_Speed);
  num("LiuGuang_Power", e.LiuGuang_Power);
  flag("SG", e.SG);
  text_("SaoGuang", e.SaoGuang);
  text_("SaoGuang_Color", e.SaoGuang_Color);
  num("SaoGuang_ColorVal", e.SaoGuang_ColorVal);
  num("SaoGuang_Speed", e.SaoGuang_Speed);
  num("SaoGuang_Power", e.SaoGuang_Power);
  text_("Effect", e.Effect);
  if (auto it = doc.find("pos"); it != doc.end()) {
    // The range is tested before narrowing, since a cast alone would turn 256 into 0. Only
    // non-negative integers pass: 255 is stored, while -1, 3.0 and 256 are logged and leave 0.
    if (it->is_number_unsigned() && it->get<unsigned long long>() <= 255) e.pos = static_cast<uint8_t>(it->get<unsigned>());
    else bad("pos");
  }
  return e;
}

// The property names match the JSON keys. Neither list is derived from the struct, so a new member
// needs a line here and one in FromJson.
void BindMyEquipEffect(lua_State* L) {
  using E = MyEquipEffect;
  engine::lua::Class<E>(L, "MyEquipEffect", "VelGame.BaseObject")
      .Ctor<>()
      .Property("name", &E::name)
      .Property("RimLight", &E::RimLight)
      .Property("RimColor", &E::RimColor)
      .Property("RimPower", &E::RimPower)
      .Property("RimVal", &E::RimVal)
      .Property("LG", &E::LG)
      .Property("LiuGuang", &E::LiuGuang)
      .Property("LiuGuang_X", &E::LiuGuang_X)
      .Property("LiuGuang_Y", &E::LiuGuang_Y)
      .Property("LiuGuang_Color", &E::LiuGuang_Color)
      .Property("LiuGuang_ColorVal", &E::LiuGuang_ColorVal)
      .Property("LiuGuang_Speed", &E::LiuGuang_Speed)
      .Property("LiuGuang_Power", &E::LiuGuang_Power)
      .Property("SG", &E::SG)
      .Property("SaoGuang", &E::SaoGuang)
      .Property("SaoGuang_Color", &E::SaoGuang_Color)
      .Property("SaoGuang_ColorVal", &E::SaoGuang_ColorVal)
      .Property("SaoGuang_Speed", &E::SaoGuang_Speed)
      .Property("SaoGuang_Power", &E::SaoGuang_Power)
      .Property("Effect", &E::Effect)
      .Property("pos", &E::pos)
      .Method("GetColor", [](E& e, const std::string& c) { return e.GetColor(c); });
}

}  // namespace VelGame
