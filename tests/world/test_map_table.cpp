// The map records with their codec, the scene manager's map lookups, and the height grid.
#include "world_test_util.h"

#include <cmath>
#include <limits>

#include "engine/Asset.h"
#include "world/GameMaps.h"
#include "world/SceneInfo.h"

namespace {

using VelGame::GameMaps;
using VelGame::MySceneManager;
using VelGame::SceneInfo;
using VelGame::SceneInfo_Clinet;
using engine::Vector3;

// ID 1001 appears twice with different ReviveType values, so a lookup that took the last match
// would give 9 instead of 2. Record 1002 leaves out most keys, which is what the default checks
// need.
constexpr const char* kMaps = R"({"MapsInfo": [
  {"MapID": 1001, "ReviveType": 2, "MapTexture": "m1", "MapName": 3001, "Maptipid": 4001, "RotationY": 45.5,
   "Rlist": {"regioninfo": {"MapType": 3, "bAutoFindWay": 1, "bShowTarget": 0}}},
  {"MapID": 1002, "Rlist": {"regioninfo": {"bShowTarget": 1}}},
  {"MapID": 1001, "ReviveType": 9}
]})";

std::shared_ptr<engine::Asset> DataAssetOf(const std::string& name, const std::string& text) {
  std::string error;
  return engine::Asset::Create(name, engine::AssetKind::Data, std::vector<uint8_t>(text.begin(), text.end()), &error);
}

// Heights are listed row by row: a 3 by 2 grid with {1, 2, 3, 4, 5, 6} has 1, 2, 3 in row 0 and 4,
// 5, 6 in row 1. The list length is not compared with w * h here, and the rejection cases rely on
// that.
SceneInfo_Clinet Grid(int w, int h, std::vector<float> heights, float grid = 1, Vector3 tl = {0, 0, 0}) {
  SceneInfo_Clinet c;
  c.walkSetting.SceneWidth = w;
  c.walkSetting.SceneHeight = h;
  c.walkSetting.HeightInfo = std::move(heights);
  c.walkSetting.GridSize = grid;
  c.walkSetting.TopLeft_X = tl.x;
  c.walkSetting.TopLeft_Y = tl.y;
  c.walkSetting.TopLeft_Z = tl.z;
  return c;
}

class MapTableTest : public world_test::WorldTest {};

TEST_F(MapTableTest, RecordDefaultsAndAreaEdges) {
  VelGame::MapRegion m;
  EXPECT_EQ(m.RoomOutDes, 150137);
  EXPECT_EQ(m.MapTexture, "");
  VelGame::Region r;
  EXPECT_EQ(r.AreaWidth(), 10);
  EXPECT_EQ(r.AreaHigth(), 10);
  r.SetAreaWidth(12);
  EXPECT_EQ(r.AreaWidth(), 12);
  EXPECT_EQ(r.nAreaWidth, 12);
  // The codec keeps defaults for missing keys and round-trips.
  auto maps = GameMaps::FromText(kMaps);
  ASSERT_NE(maps, nullptr);
  ASSERT_EQ(maps->MapsInfo.size(), 3u);
  // The text of record 1002 has no RoomOutDes, so this number can only come from the record's
  // default.
  EXPECT_EQ(maps->MapsInfo[1].RoomOutDes, 150137);
  EXPECT_FLOAT_EQ(maps->MapsInfo[0].RotationY, 45.5f);
  // The parsed table is written out and read again, so a nested value such as MapType 3 must
  // survive both directions of the codec.
  auto again = GameMaps::FromText(VelHelper::record::RecordToText(*maps));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->MapsInfo[0].Rlist.regioninfo.MapType, 3);
}

TEST_F(MapTableTest, LookupsBeforeTheTableAnswerNoEntry) {
  engine::LogCapture log;
  EXPECT_TRUE(scene->getAllMapInfo().empty());
  EXPECT_EQ(MySceneManager::GetMapInfoByID(1001), nullptr);
  EXPECT_TRUE(log.Contains("Not found this map ID: 1001", engine::LogLevel::Error));
  // Without a table the numeric lookups answer 0, the text lookups an empty string and the flag
  // false.
  EXPECT_EQ(scene->GetReviveTypeByID(1001), 0);
  EXPECT_EQ(scene->GetMapTextureName(1001), "");
  EXPECT_EQ(scene->GetMapType(1001), 0);
  EXPECT_EQ(scene->GetMapFindWay(1001), 0);
  EXPECT_FALSE(scene->GetMapShowTarget(1001));
  EXPECT_EQ(scene->GetMapName(1001), 0);
  EXPECT_EQ(scene->GetMapTipName(1001), "");
}

TEST_F(MapTableTest, LookupsTakeTheFirstMatchingRecord) {
  scene->OnMapConfigLoadEnd(DataAssetOf("GameMaps", kMaps));
  ASSERT_NE(MySceneManager::MapList, nullptr);
  (*data->LanguageData)[4001] = "Harbour";
  // Loading keeps both records for 1001, so duplicates are resolved at lookup and not by merging
  // them here.
  EXPECT_EQ(scene->getAllMapInfo().size(), 3u);
  auto rec = MySceneManager::GetMapInfoByID(1001);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->ReviveType, 2);
  EXPECT_EQ(scene->GetReviveTypeByID(1001), 2);
  EXPECT_EQ(scene->GetMapTextureName(1001), "m1");
  EXPECT_EQ(scene->GetMapType(1001), 3);
  EXPECT_EQ(scene->GetMapFindWay(1001), 1);
  // The answer is the reverse of the stored flag: 1001 holds bShowTarget 0 and gives true, 1002
  // holds 1 and gives false. An ID with no record, such as 5, gives false as well.
  EXPECT_TRUE(scene->GetMapShowTarget(1001));
  EXPECT_FALSE(scene->GetMapShowTarget(1002));
  EXPECT_FALSE(scene->GetMapShowTarget(5));
  EXPECT_EQ(scene->GetMapName(1001), 3001);
  // The tip goes one step further than the name: Maptipid 4001 is looked up in LanguageData, while
  // GetMapName returns the number 3001 itself.
  EXPECT_EQ(scene->GetMapTipName(1001), "Harbour");
  // The record stays usable after the table is replaced.
  scene->OnMapConfigLoadEnd(DataAssetOf("other", R"({"Something": 1})"));
  // A table text without MapsInfo clears the previous list instead of leaving the old maps in
  // place.
  EXPECT_EQ(MySceneManager::MapList, nullptr);
  EXPECT_EQ(rec->MapTexture, "m1");
  scene->OnMapConfigLoadEnd(std::shared_ptr<engine::Asset>());
  EXPECT_EQ(MySceneManager::MapList, nullptr);
}

TEST_F(MapTableTest, CurrentMapSizeComesFromTheClientRecord) {
  engine::LogCapture log;
  EXPECT_EQ(scene->GetCurMapWH(1), engine::Vector2(0, 0));
  EXPECT_TRUE(log.Contains("高度信息错误:", engine::LogLevel::Error));
  MySceneManager::sceneInfo["_client"] = std::make_shared<SceneInfo_Clinet>(Grid(3, 2, {1, 2, 3, 4, 5, 6}));
  // The map ID passed in does not select the record: 99 still gives width 3 and height 2 from the
  // "_client" entry.
  EXPECT_EQ(scene->GetCurMapWH(99), engine::Vector2(3, 2));
}

TEST_F(MapTableTest, GridExamples) {
  SceneInfo s;
  ASSERT_TRUE(s.Init(Grid(3, 2, {1, 2, 3, 4, 5, 6})));
  EXPECT_TRUE(s.bInit);
  // The height index is row * width + column: (2, 0) reads index 2, which holds 3, and (0, 1)
  // reads index 3, which holds 4. Column 3 equals the width, so it answers 0 and must not run on
  // into index 3 of the next row.
  EXPECT_FLOAT_EQ(s.GetY(2, 0), 3);
  EXPECT_FLOAT_EQ(s.GetY(0, 1), 4);
  EXPECT_FLOAT_EQ(s.GetY(3, 0), 0);
  EXPECT_FALSE(s.CanWalk(0, 0));
  EXPECT_FALSE(s.CanWalk(-1, 0));

  SceneInfo t;
  ASSERT_TRUE(t.Init(Grid(3, 2, {1, 2, 3, 4, 5, 6}, 2, {100, 0, 200})));
  // Here x grows with the column and z falls with the row: x = 100 + 1 * 2 = 102, z = 200 - 1 * 2
  // = 198, and the height is index 1 * 3 + 1 = 4, which holds 5.
  EXPECT_EQ(t.GetPos(1, 1), Vector3(102, 5, 198));
  // The offset from the left edge is rounded up and not divided by the grid size of 2: 2.5 gives 3
  // and -0.5 gives 0. GetPos does multiply by the grid size, so the two are not inverses of each
  // other.
  EXPECT_EQ(t.GetI(Vector3(102.5f, 0, 0)), 3);
  EXPECT_EQ(t.GetI(Vector3(99.5f, 0, 0)), 0);
  int i = 7, j = 7;
  // The row is z minus TopLeft_Z, so 201 gives 1. Both outputs start at 7 to show that the call
  // writes them.
  t.GetIndex(Vector3(101, 0, 201), i, j);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 1);
  EXPECT_FLOAT_EQ(t.GetY(Vector3(101, 0, 201)), 5);
  // x and z pass through unchanged and only the height is looked up: column 102 - 100 = 2 in row 0
  // holds 3.
  EXPECT_EQ(t.GetRealVec(102, 200), Vector3(102, 3, 200));
  EXPECT_FLOAT_EQ(t.GetY(Vector3(101, 0, 199)), 0);  // positions on the map give negative rows

  engine::LogCapture log;
  EXPECT_EQ(t.GetPos(-1, 0), Vector3(0, 0, 0));
  EXPECT_TRUE(log.Contains("i,j is error: -1,0", engine::LogLevel::Error));
}

TEST_F(MapTableTest, EmptyGridAndNonFinitePositionsAreOutside) {
  SceneInfo s;
  EXPECT_EQ(s.SceneWidth, 100);
  // A fresh object reports a width of 100 but has no heights, so the range check cannot rely on
  // the width alone.
  EXPECT_FLOAT_EQ(s.GetY(0, 0), 0);
  EXPECT_EQ(s.GetPos(0, 0), Vector3(0, 0, 0));
  // With 7 in every cell, a bad position that landed anywhere inside the grid would show up as 7
  // instead of 0.
  ASSERT_TRUE(s.Init(Grid(2, 2, {7, 7, 7, 7})));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Converting a NaN or an infinity to int is undefined in C++, so such positions have to be
  // caught before the conversion and turned into an index outside the grid.
  for (Vector3 p : {Vector3(nan, 0, 0), Vector3(0, 0, nan), Vector3(inf, 0, 0), Vector3(-inf, 0, -inf)}) {
    EXPECT_FLOAT_EQ(s.GetY(p), 0);
    EXPECT_TRUE(s.IsOutside(s.GetI(p), s.GetJ(p)));
  }
  EXPECT_FLOAT_EQ(s.GetY(Vector3(0, 0, 0)), 7);
}

TEST_F(MapTableTest, BadHeightAssetsKeepThePreviousGrid) {
  SceneInfo s;
  ASSERT_TRUE(s.Init(Grid(2, 1, {5, 6})));
  struct Case {
    const char* what;
    SceneInfo_Clinet asset;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row breaks one condition. 3 * 2 needs six heights and gets three. 65536 * 65536 is 2^32,
  // which becomes 0 in 32 bits and would then match the empty list. A NaN grid size makes ordered
  // comparisons false, so a plain "<= 0" test would let it through.
  const Case cases[] = {
      {"short list", Grid(3, 2, {1, 2, 3})},
      {"negative width", Grid(-1, 2, {})},
      {"huge", Grid(1 << 16, 1 << 16, {})},
      {"nan grid size", Grid(1, 1, {1}, nan)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::LogCapture log;
    EXPECT_FALSE(s.Init(c.asset));
    EXPECT_TRUE(log.Contains("height grid rejected", engine::LogLevel::Error));
    // The width and a height are both checked, because a rejected asset must not leave a
    // half-replaced grid behind.
    EXPECT_EQ(s.SceneWidth, 2);
    EXPECT_FLOAT_EQ(s.GetY(1, 0), 6);
  }
  // A plain string is accepted with true but changes nothing, so the true result does not prove
  // that a grid was loaded.
  EXPECT_TRUE(s.Init(std::string("anything")));
  EXPECT_FLOAT_EQ(s.GetY(1, 0), 6);
}

TEST_F(MapTableTest, HeightAssetFromADataAssetSharesItsAreas) {
  auto asset = SceneInfo_Clinet::FromAsset(DataAssetOf("_client", R"({"walkSetting": {"HeightInfo": [1.5, 2.5],
      "SceneHeight": 1, "SceneWidth": 2, "GridSize": 1, "TopLeft_X": 0, "TopLeft_Y": 0, "TopLeft_Z": 0},
      "areaSetting": [{"AreaID": 3, "AreaLeft": 1, "AreaTop": 2, "AreaHeight": 3, "AreaWidth": 4}]})"));
  ASSERT_NE(asset, nullptr);
  SceneInfo s;
  ASSERT_TRUE(s.Init(asset));
  EXPECT_FLOAT_EQ(s.GetY(1, 0), 2.5f);
  // The grid refers to the same area list as the asset and does not copy it.
  EXPECT_EQ(s.areainfo, asset->areaSetting);
  ASSERT_EQ(s.areainfo->size(), 1u);
  EXPECT_EQ((*s.areainfo)[0].AreaID, 3);
  // A value of the wrong type and a root that is not an object both give null, not a partly filled
  // record.
  EXPECT_EQ(SceneInfo_Clinet::FromText(R"({"walkSetting": {"SceneWidth": "wide"}})"), nullptr);
  EXPECT_EQ(SceneInfo_Clinet::FromText("[]"), nullptr);
}

TEST_F(MapTableTest, PlacementsOfNpcsAndPortals) {
  SceneInfo s;
  engine::LogCapture log;
  // Neither placement table exists yet, so the lookups must cope with an unset table. The zero
  // position is the "not found" answer, and only the warning tells it from an NPC placed at the
  // origin.
  EXPECT_EQ(s.GetNPCByID(5), Vector3(0, 0, 0));
  EXPECT_TRUE(log.Contains("This Map No NPC 5", engine::LogLevel::Warning));
  VelGame::ScenePortalInfo none = s.GetPortalByID(8);
  EXPECT_EQ(none.tomap, 0);
  EXPECT_TRUE(log.Contains("This Map No portal 8", engine::LogLevel::Warning));
  s.NPC_Info = std::make_shared<std::map<int, VelGame::NPCInfo>>();
  (*s.NPC_Info)[5] = VelGame::NPCInfo{5, Vector3(1, 2, 3), engine::Quaternion::identity()};
  s.Portal_Info = std::make_shared<std::map<int, VelGame::ScenePortalInfo>>();
  (*s.Portal_Info)[8] = VelGame::ScenePortalInfo{8, 1002, 3, Vector3(4, 5, 6)};
  EXPECT_EQ(s.GetNPCByID(5), Vector3(1, 2, 3));
  EXPECT_EQ(s.GetPortalByID(8).tomap, 1002);
}

}  // namespace
