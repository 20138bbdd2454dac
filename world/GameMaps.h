// The map table (`GameMaps`, one `MapRegion` per map) and the client height asset
// (`SceneInfo_Clinet`): plain records read from data assets with the data-record codec.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/DataRecord.h"

namespace engine {
class Asset;
}

namespace VelGame {

struct Region {
  static constexpr int AreaW_H = 10;
  int CountryID = 0;
  // Spelling kept: the data tables use this key.
  int QusetGroupID = 0;
  int QusetID = 0;
  int DescStrID = 0;
  int LevelLimitStrID = 0;
  int nAreaWidth = 0;
  // Spelling kept: the data tables use this key.
  int nAreaHigth = 0;
  int MapHeight = 0;
  int MapWidth = 0;
  int MapType = 0;
  int MapLifeTime = 0;
  int MapSecurity = 0;
  int IsShow = 0;
  int IsShowNum = 0;
  int bAutoFindWay = 0;
  int bShowTarget = 0;

  // 0 stands for the default area edge of 10.
  int AreaWidth() const { return nAreaWidth == 0 ? AreaW_H : nAreaWidth; }
  void SetAreaWidth(int v) { nAreaWidth = v; }
  int AreaHigth() const { return nAreaHigth == 0 ? AreaW_H : nAreaHigth; }
  void SetAreaHigth(int v) { nAreaHigth = v; }

  template <class V>
  void Fields(V& v) {
    v("CountryID", CountryID); v("QusetGroupID", QusetGroupID); v("QusetID", QusetID);
    v("DescStrID", DescStrID); v("LevelLimitStrID", LevelLimitStrID); v("nAreaWidth", nAreaWidth);
    v("nAreaHigth", nAreaHigth); v("MapHeight", MapHeight); v("MapWidth", MapWidth); v("MapType", MapType);
    v("MapLifeTime", MapLifeTime); v("MapSecurity", MapSecurity); v("IsShow", IsShow);
    v("IsShowNum", IsShowNum); v("bAutoFindWay", bAutoFindWay); v("bShowTarget", bShowTarget);
  }
};

struct RegionList {
  Region regioninfo;
  template <class V>
  void Fields(V& v) { v("regioninfo", regioninfo); }
};

struct LeftSpecialShowInfo {
  int LabNum = 0;
  int LabDes1 = 0;
  int LabDes2 = 0;
  template <class V>
  void Fields(V& v) { v("LabNum", LabNum); v("LabDes1", LabDes1); v("LabDes2", LabDes2); }
};

struct MapScoreShowInfo {
  int score = 0;
  int scoreDes = 0;
  template <class V>
  void Fields(V& v) { v("score", score); v("scoreDes", scoreDes); }
};

struct PreViewGoods {
  int Index = 0;
  std::string OrigName;
  template <class V>
  void Fields(V& v) { v("Index", Index); v("OrigName", OrigName); }
};

struct MapGoodsPreview {
  std::vector<PreViewGoods> preViewList;
  template <class V>
  void Fields(V& v) { v("preViewList", preViewList); }
};

struct MapRegion {
  int MapID = 0;
  // Spelling kept: the data tables use this key.
  int MapRouseID = 0;
  int BattleHelpID = 0;
  // Spelling kept: the data tables use this key.
  int Maptipid = 0;
  int UnLockLv = 0;
  int SpecialFunctionLimit = 0;
  int SpecialFlyLV = 0;
  std::string UnlockElder;
  int ElderNameIndex = 0;
  std::string MapTexture;
  int EnterLevel = 0;
  int MapName = 0;
  int MapNameDesc = 0;
  int SoundID = 0;
  int CostGem = 0;
  int CostBindGem = 0;
  float rotationy = 0.0f;
  float RotationY = 0.0f;
  LeftSpecialShowInfo LeftSpeShowInfo;
  RegionList Rlist;
  std::vector<MapScoreShowInfo> MapScoreShowInfoList;
  int ReviveType = 0;
  int RoomOutDes = 150137;
  float MapShowX = 0.0f;
  float MapShowY = 0.0f;
  MapGoodsPreview goodsPreview;

  template <class V>
  void Fields(V& v) {
    v("MapID", MapID); v("MapRouseID", MapRouseID); v("BattleHelpID", BattleHelpID); v("Maptipid", Maptipid);
    v("UnLockLv", UnLockLv); v("SpecialFunctionLimit", SpecialFunctionLimit); v("SpecialFlyLV", SpecialFlyLV);
    v("UnlockElder", UnlockElder); v("ElderNameIndex", ElderNameIndex); v("MapTexture", MapTexture);
    v("EnterLevel", EnterLevel); v("MapName", MapName); v("MapNameDesc", MapNameDesc); v("SoundID", SoundID);
    v("CostGem", CostGem); v("CostBindGem", CostBindGem); v("rotationy", rotationy); v("RotationY", RotationY);
    v("LeftSpeShowInfo", LeftSpeShowInfo); v("Rlist", Rlist); v("MapScoreShowInfoList", MapScoreShowInfoList);
    v("ReviveType", ReviveType); v("RoomOutDes", RoomOutDes); v("MapShowX", MapShowX); v("MapShowY", MapShowY);
    v("goodsPreview", goodsPreview);
  }
};

// The map table asset.
struct GameMaps {
  std::vector<MapRegion> MapsInfo;
  template <class V>
  void Fields(V& v) { v("MapsInfo", MapsInfo); }

  // The table held by a data asset: a JSON object with a "MapsInfo" list. Null (with `error`)
  // for any other asset or a record that does not decode.
  static std::shared_ptr<GameMaps> FromAsset(const std::shared_ptr<engine::Asset>& asset, std::string* error = nullptr);
  static std::shared_ptr<GameMaps> FromText(const std::string& json, std::string* error = nullptr);
};

struct AreaSetting {
  int AreaID = 0;
  float AreaLeft = 0.0f;
  float AreaTop = 0.0f;
  float AreaHeight = 0.0f;
  float AreaWidth = 0.0f;
  template <class V>
  void Fields(V& v) {
    v("AreaID", AreaID); v("AreaLeft", AreaLeft); v("AreaTop", AreaTop); v("AreaHeight", AreaHeight);
    v("AreaWidth", AreaWidth);
  }
};

// Spelling kept: scripts use this class name.
struct WalkSetting_Clinet {
  std::vector<float> HeightInfo;
  int SceneHeight = 0;
  int SceneWidth = 0;
  float GridSize = 0.0f;
  float TopLeft_X = 0.0f;
  float TopLeft_Y = 0.0f;
  float TopLeft_Z = 0.0f;
  template <class V>
  void Fields(V& v) {
    v("HeightInfo", HeightInfo); v("SceneHeight", SceneHeight); v("SceneWidth", SceneWidth);
    v("GridSize", GridSize); v("TopLeft_X", TopLeft_X); v("TopLeft_Y", TopLeft_Y); v("TopLeft_Z", TopLeft_Z);
  }
};

// The client height asset of a map.
// Spelling kept: scripts use this class name.
struct SceneInfo_Clinet {
  WalkSetting_Clinet walkSetting;
  std::shared_ptr<std::vector<AreaSetting>> areaSetting = std::make_shared<std::vector<AreaSetting>>();

  // The codec sees the area list as a plain list.
  struct Form {
    WalkSetting_Clinet walkSetting;
    std::vector<AreaSetting> areaSetting;
    template <class V>
    void Fields(V& v) { v("walkSetting", walkSetting); v("areaSetting", areaSetting); }
  };
  static std::shared_ptr<SceneInfo_Clinet> FromAsset(const std::shared_ptr<engine::Asset>& asset,
                                                     std::string* error = nullptr);
  static std::shared_ptr<SceneInfo_Clinet> FromText(const std::string& json, std::string* error = nullptr);
};

}  // namespace VelGame
