// The records of the equipment assembly: EquipHolder (one equipment piece as its package stores
// it: the mesh, the names of the bones it is skinned to and its material), EquipInfo (one piece
// of a world object's equipment, by model id) and TempJson (the equipment-effect JSON root).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/MyEquipEffect.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"

namespace VelGame {

// An equipment piece: in its package "eq." + name, the data record `name` {"Name": text,
// "bones": [bone names in the order of the mesh's bone indices], "mesh": mesh asset name,
// "subMesh": optional mesh name inside that model, "mat": optional material asset name}.
struct EquipHolder {
  std::string Name;
  std::vector<std::string> bones;
  std::shared_ptr<engine::render::Mesh> mesh;
  std::shared_ptr<engine::render::Material> mat;
  void Clear() {}
};

struct EquipInfo {
  std::string modeName;
  int mode_id = 0;
  std::shared_ptr<EquipHolder> eAsset;

  EquipInfo() = default;
  explicit EquipInfo(int modeID) { SetModel(modeID); }
  static EquipInfo Empty() { return EquipInfo(); }
  bool IsEmpty() const { return mode_id == 0; }
  // Ids of 0 or less are logged ("模型ID不对：" + id) and change nothing.
  void SetModel(int modeID);
  // The same without the log, only while the piece is empty.
  void TrySetModel(int modeID);
};

struct TempJson {
  std::vector<MyEquipEffect> data;
  std::string hello;
  bool has_fashion_wpn = true;
  bool has_fashion = true;

  // The first entry of that material name (null for none).
  const MyEquipEffect* GetEffect(const std::string& name) const;
  // The first entry of that attachment group (null for 0 or none).
  const MyEquipEffect* GetEffectByPos(uint8_t pos) const;
  // The whole document: {"data": [...], "hello", "has_fashion_wpn", "has_fashion"}; absent keys
  // keep their defaults. Null, with `error`, for text that is not such a document.
  static std::shared_ptr<TempJson> Parse(const std::string& text, std::string* error);
};

// EquipInfo, EquipHolder and BaseObject.TempJson for the scripts (after BaseObject is bound).
void BindEquipRecords(lua_State* L);

}  // namespace VelGame
