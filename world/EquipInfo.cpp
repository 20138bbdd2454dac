/*
 * Fills equipment pieces from model ids, reads the equipment-effect JSON and binds these records
 * for scripts. A piece takes its resource name from the data manager in the same step that stores
 * its id. Parsing builds a new TempJson entry by entry and hands it out only if every entry reads.
 * Lookups then scan that list in order and return pointers into it, which the script bindings turn
 * into copies.
 */
#include "world/EquipInfo.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "content/DataManager.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/lua/Lua.h"

namespace VelGame {

void EquipInfo::SetModel(int modeID) {
  if (modeID <= 0) {
    VelHelper::LOG::LogError("模型ID不对：" + std::to_string(modeID));
    return;
  }
  // Without a data manager the name becomes empty but the id is still stored, so the piece counts
  // as filled and TrySetModel then leaves it alone.
  DataManager* dm = Manager::DataMgr();
  modeName = dm ? dm->GetResName(modeID) : std::string();
  mode_id = modeID;
}

void EquipInfo::TrySetModel(int modeID) {
  // A piece holding 1001 keeps it when offered 1002, where SetModel would replace it.
  if (!IsEmpty() || modeID <= 0) return;
  DataManager* dm = Manager::DataMgr();
  modeName = dm ? dm->GetResName(modeID) : std::string();
  mode_id = modeID;
}

const MyEquipEffect* TempJson::GetEffect(const std::string& name) const {
  // The result points into `data`, so it is valid only until that list changes.
  for (const MyEquipEffect& e : data)
    if (e.name == name) return &e;
  return nullptr;
}

const MyEquipEffect* TempJson::GetEffectByPos(uint8_t pos) const {
  if (pos == 0) return nullptr;
  for (const MyEquipEffect& e : data)
    if (e.pos == pos) return &e;
  return nullptr;
}

std::shared_ptr<TempJson> TempJson::Parse(const std::string& text, std::string* error) {
  auto fail = [error](std::string why) -> std::shared_ptr<TempJson> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
  auto out = std::make_shared<TempJson>();
  if (auto it = doc.find("data"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return fail("\"data\" is not a list");
    for (const auto& entry : *it) {
      if (!entry.is_object()) return fail("an entry of \"data\" is not an object");
      // FromJson takes text, so the entry is written out again first. One bad entry rejects the
      // whole document, including entries already read.
      auto e = MyEquipEffect::FromJson(entry.dump());
      if (!e) return fail("an entry of \"data\" does not read");
      out->data.push_back(std::move(*e));
    }
  }
  // A value of the wrong type counts as absent: "has_fashion": 0 is a number, not a boolean, so
  // the flag stays true.
  if (auto it = doc.find("hello"); it != doc.end() && it->is_string()) out->hello = it->get<std::string>();
  if (auto it = doc.find("has_fashion_wpn"); it != doc.end() && it->is_boolean()) out->has_fashion_wpn = it->get<bool>();
  if (auto it = doc.find("has_fashion"); it != doc.end() && it->is_boolean()) out->has_fashion = it->get<bool>();
  return out;
}

namespace {
std::optional<MyEquipEffect> Copy(const MyEquipEffect* e) {
  if (!e) return std::nullopt;
  return *e;
}
}  // namespace

void BindEquipRecords(lua_State* L) {
  using engine::lua::Class;
  Class<EquipHolder>(L, "EquipHolder", "VelGame")
      .Ctor<>()
      .Property("Name", &EquipHolder::Name)
      .Property("bones", &EquipHolder::bones)
      .Property("mesh", [](EquipHolder& h) { return h.mesh; })
      .Property("mat", [](EquipHolder& h) { return h.mat; })
      .Method("Clear", &EquipHolder::Clear);
  Class<EquipInfo>(L, "EquipInfo", "VelGame")
      .Ctor<>()
      .Ctor<int>()
      .Static("Empty", [] { return EquipInfo::Empty(); })
      .Property("modeName", &EquipInfo::modeName)
      .Property("mode_id", &EquipInfo::mode_id)
      .Property("eAsset", [](EquipInfo& e) { return e.eAsset; })
      .Method("IsEmpty", &EquipInfo::IsEmpty)
      .Method("SetModel", &EquipInfo::SetModel)
      .Method("TrySetModel", &EquipInfo::TrySetModel);
  Class<TempJson>(L, "TempJson", "VelGame.BaseObject")
      .Ctor<>()
      .Property("data", &TempJson::data)
      .Property("hello", &TempJson::hello)
      .Property("has_fashion_wpn", &TempJson::has_fashion_wpn)
      .Property("has_fashion", &TempJson::has_fashion)
      // Copies of the entries (none when there is no such entry).
      .Method("GetEffect",
              [](const TempJson& t, const std::string& name) { return Copy(t.GetEffect(name)); })
      .Method("GetEffectByPos", [](const TempJson& t, uint8_t pos) { return Copy(t.GetEffectByPos(pos)); });
}

}  // namespace VelGame
