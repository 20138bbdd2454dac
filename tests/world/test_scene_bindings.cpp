// The scripts reach the scene manager, the map records, the height grid and the sound manager.
#include "world_test_util.h"

#include "world/GameMaps.h"

namespace {

using world_test::Trace;

// Adds the frame and scene bindings to the world fixture. The base SetUp has to run first, because
// the binders are run on the Lua state L that it leaves ready. Both Register calls come before
// RunBinders, so that the run finds their binders and the scripts below see the VelGame tables.
class SceneBindingsTest : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    VelGame::RegisterFrameBindings();
    VelGame::RegisterSceneBindings();
    engine::lua::RunBinders(L);
  }
};

// Assigning M.CurClientSceneType from a script goes through the reporting setter, so the change
// notice lands in the trace between the script's own lines. At the end each non-map argument is
// tried after a fresh store of the good table, so each "0 nil" shows a reset and not the leftover
// of the previous round.
TEST_F(SceneBindingsTest, ScriptsReadAndWriteTheSceneManager) {
  Run(R"(
    local M = VelGame.MySceneManager
    TraceLine(tostring(M.GetClientSceneType("map7")))
    M.CurMapID = 1001
    M.CurMapRotationY = 30
    M.CurClientSceneType = VelGame.ClientSceneType.SCENE_LOGIN
    TraceLine(tostring(M.CurClientSceneType))
    local mgr = VelGame.Manager.SceneMgr
    local maps = VelGame.GameMaps.FromText('{"MapsInfo": [{"MapID": 1001, "MapTexture": "t"}]}')
    mgr:OnMapConfigLoadEnd(maps)
    TraceLine(mgr:GetMapTextureName(1001) .. " " .. tostring(mgr:GetMapShowTarget(1001)))
    local rec = M.GetMapInfoByID(1001)
    TraceLine(rec.MapTexture .. " " .. rec.RoomOutDes .. " " .. rec.Rlist.regioninfo.AreaWidth)
    TraceLine(tostring(#mgr:getAllMapInfo()))
    TraceLine(tostring(mgr:Init()))
    -- Anything but a map table stores none.
    for _, other in ipairs({"text", 5, VelGame.NPCInfo.New()}) do
      mgr:OnMapConfigLoadEnd(maps)
      mgr:OnMapConfigLoadEnd(other)
      TraceLine(tostring(#mgr:getAllMapInfo()) .. " " .. tostring(M.GetMapInfoByID(1001)))
    end
  )");
  EXPECT_EQ(VelGame::MySceneManager::CurMapID, 1001u);
  EXPECT_FLOAT_EQ(VelGame::MySceneManager::CurMapRotationY, 30.0f);
  // "1 3 now 1" is the old type, the new type and what the property still reads during the notice.
  // In "t 150137 10" only the texture comes from the JSON; the other two are the values a record
  // has when its text leaves them out.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"4", "OnChangeClientSceneType 1 3 now 1", "3", "t true", "t 150137 10",
                                               "1", "true", "0 nil", "0 nil", "0 nil"}));
  EXPECT_EQ(VelGame::MySceneManager::MapList, nullptr);
}

// The grid is 3 wide and 2 high with cells of 2, stored row by row. GetPos(1, 1) reads height
// index 1*3+1 = 4, which is 5, at x = 100+1*2 = 102 and z = 200-1*2 = 198, so z falls as the row
// grows. GetY(2, 0) is column 2 of row 0, the value 3.
TEST_F(SceneBindingsTest, ScriptsUseTheHeightGrid) {
  Run(R"(
    local c = VelGame.SceneInfo_Clinet.FromText('{"walkSetting": {"HeightInfo": [1,2,3,4,5,6], "SceneWidth": 3, "SceneHeight": 2, "GridSize": 2, "TopLeft_X": 100, "TopLeft_Y": 0, "TopLeft_Z": 200}}')
    local s = VelGame.MySceneManager.CurSceneInfo
    TraceLine(tostring(s:Init(c)))
    local p = s:GetPos(1, 1)
    TraceLine(p.x .. " " .. p.y .. " " .. p.z)
    local i, j = s:GetIndex(Vector3.New(101, 0, 201))
    TraceLine(i .. " " .. j .. " " .. s:GetY(2, 0))
    TraceLine(tostring(s.NPC_Info) .. " " .. tostring(s.Portal_Info))
    local npc = VelGame.NPCInfo.New()
    npc.id = 3
    npc.pos = Vector3.New(7, 0, 9)
    s.NPC_Info = {[3] = npc}
    local portal = VelGame.ScenePortalInfo.New()
    portal.tomap = 1002
    s.Portal_Info = {[4] = portal}
    local monster = VelGame.MonsterInfo.New()
    monster.level = 12
    s.Monster_Info = {[8] = monster}
    TraceLine(tostring(s:GetPortalByID(4).tomap) .. " " .. s:GetNPCByID(3).x .. " " .. s.Monster_Info[8].level)
    local copy = s.NPC_Info
    copy[5] = npc
    TraceLine(tostring(s.NPC_Info[5]) .. " " .. s.NPC_Info[3].id)
    s.Monster_Info = nil
    TraceLine(tostring(s.Monster_Info))
    assert(not pcall(function() s.NPC_Info = {[3] = "not a record"} end))
    VelGame.MySceneManager.RegionValue = {boss = 3, gate = 1}
    local r = VelGame.MySceneManager.RegionValue
    TraceLine(r.boss .. " " .. VelGame.MySceneManager.GetSceneRegionValue("gate"))
  )");
  // "nil 3" shows that reading NPC_Info hands the script a separate table: the entry 5 put into
  // the copy never reaches the scene info, which keeps id 3. To change the records a script has to
  // assign a whole table.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"true", "102 5 198", "1 1 3", "nil nil", "1002 7 12", "nil 3", "nil",
                                               "3 1"}));
  ASSERT_TRUE(VelGame::MySceneManager::CurSceneInfo->NPC_Info);
  // Still one record: neither the write to the copy nor the refused assignment of a string changed
  // what is stored.
  EXPECT_EQ(VelGame::MySceneManager::CurSceneInfo->NPC_Info->size(), 1u);
  EXPECT_EQ(VelGame::MySceneManager::RegionValue.at("boss"), 3);
  EXPECT_TRUE(VelGame::MySceneManager::CurSceneInfo->bInit);
}

// Volume type 2 sets soundVolume. Muting pauses the listener and leaves the stored volume at 0.5,
// and so do the two per-source calls, one by name and one by number. No clip was started, so the
// query for 5 answers false.
TEST_F(SceneBindingsTest, ScriptsDriveTheSoundManager) {
  Run(R"(
    local s = VelGame.Manager.SoundMgr
    s:MyInitialize()
    s:SetVolumeByType(2, 0.5)
    s:MuteAllSound()
    s:SetAudioSourceVolume("none", 0.3)
    s:SetAudioSourceVolume(5, 0.3)
    TraceLine(tostring(s:AudioClipIsPlaying(5, false)))
  )");
  EXPECT_FLOAT_EQ(sound->soundVolume, 0.5f);
  EXPECT_TRUE(engine::AudioListener::pause());
  EXPECT_EQ(Trace(), std::vector<std::string>{"false"});
}

}  // namespace
