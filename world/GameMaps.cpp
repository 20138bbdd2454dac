/*
 * Turns the JSON text of a data asset into the map table or the client height record. Both take
 * the same path: copy the asset's bytes out as text, check for the key that marks the kind of
 * record, then decode with the record codec. A step that fails ends the load with null and puts
 * its reason in `error` when the caller passed one.
 */
#include "world/GameMaps.h"

#include "engine/Asset.h"

namespace VelGame {

namespace {

// The JSON text of a data asset; false for any other kind of asset.
bool DataText(const std::shared_ptr<engine::Asset>& asset, std::string& text, std::string* error) {
  // A null asset also casts to null, so one test covers no asset, another kind and an unloaded
  // one.
  auto data = std::dynamic_pointer_cast<engine::DataAsset>(asset);
  if (!data || data->unloaded()) {
    if (error) *error = asset ? "not a data asset: " + asset->name() : "no asset";
    return false;
  }
  text.assign(data->bytes().begin(), data->bytes().end());
  return true;
}

// True when the text is a JSON object holding `key`.
bool HasMember(const std::string& text, const char* key) {
  // Malformed text parses to a value that is not an object, so it gives false without throwing.
  auto j = VelHelper::record::Json::parse(text, nullptr, false);
  return j.is_object() && j.contains(key);
}

}  // namespace

std::shared_ptr<GameMaps> GameMaps::FromText(const std::string& json, std::string* error) {
  if (!HasMember(json, "MapsInfo")) {
    if (error) *error = "not a map table (no \"MapsInfo\")";
    return nullptr;
  }
  VelHelper::record::DecodeError e;
  auto rec = VelHelper::record::DecodeRecord<GameMaps>(json, &e);
  if (!rec) {
    if (error) *error = e.message;
    return nullptr;
  }
  return std::make_shared<GameMaps>(std::move(*rec));
}

std::shared_ptr<GameMaps> GameMaps::FromAsset(const std::shared_ptr<engine::Asset>& asset, std::string* error) {
  std::string text;
  if (!DataText(asset, text, error)) return nullptr;
  return FromText(text, error);
}

std::shared_ptr<SceneInfo_Clinet> SceneInfo_Clinet::FromText(const std::string& json, std::string* error) {
  if (!HasMember(json, "walkSetting")) {
    if (error) *error = "not a height asset (no \"walkSetting\")";
    return nullptr;
  }
  VelHelper::record::DecodeError e;
  auto rec = VelHelper::record::DecodeRecord<Form>(json, &e);
  if (!rec) {
    if (error) *error = e.message;
    return nullptr;
  }
  // The new record already owns an empty area list; the decoded list is moved into it, so the
  // pointer is never null here.
  auto out = std::make_shared<SceneInfo_Clinet>();
  out->walkSetting = std::move(rec->walkSetting);
  *out->areaSetting = std::move(rec->areaSetting);
  return out;
}

std::shared_ptr<SceneInfo_Clinet> SceneInfo_Clinet::FromAsset(const std::shared_ptr<engine::Asset>& asset,
                                                             std::string* error) {
  std::string text;
  if (!DataText(asset, text, error)) return nullptr;
  return FromText(text, error);
}

}  // namespace VelGame
