// Script bindings of the scene manager, the trigger component, the sound manager, the map records
// and the height grid (binder "world.scene").
#include <map>
#include <memory>

#include "content/ScriptMaps.h"
#include "engine/audio/Audio.h"
#include "engine/lua/Lua.h"
#include "world/MySceneManager.h"
#include "world/SoundManager.h"

namespace VelGame {

namespace {

using engine::lua::Class;
using engine::lua::Enum;
using engine::lua::LuaTable;
using engine::lua::Out;

// Builds a new script table from a placement map. A null map gives an empty handle instead of a
// table, so a script can tell a map that was not set from one that has no entries.
template <class V>
LuaTable PlacementsOf(lua_State* S, const std::shared_ptr<std::map<int, V>>& map) {
  return map ? script_maps::TableOf(S, *map) : LuaTable();
}
// Counterpart of PlacementsOf for writing. It builds a whole new map and then swaps the pointer,
// so other holders of the old map keep their entries, and a script cannot change a single
// placement without writing the full table.
template <class V>
void SetPlacements(lua_State* S, std::shared_ptr<std::map<int, V>>& map, const LuaTable& t) {
  // An empty table still creates a map, with no entries; only a missing table stores null.
  map = t ? std::make_shared<std::map<int, V>>(script_maps::MapOf<std::map<int, V>>(S, t)) : nullptr;
}

// Binds the data records that scripts read, fill and pass to the scene manager. The quoted names
// are what scripts use, so a C++ member can be renamed freely while its string stays the same.
// Entries given as member pointers read and write the field directly; lambdas stand where a value
// needs converting or an overload has to be chosen.
void BindRecords(lua_State* L) {
  // AreaWidth and AreaHigth go through the accessor methods of the record, while nAreaWidth and
  // nAreaHigth reach the fields directly. Both pairs are visible to scripts, so a rule added to an
  // accessor does not cover writes to the plain fields.
  Class<Region>(L, "Region", "VelGame")
      .Ctor<>()
      .Constant("AreaW_H", Region::AreaW_H)
      .Property("CountryID", &Region::CountryID)
      .Property("QusetGroupID", &Region::QusetGroupID)
      .Property("QusetID", &Region::QusetID)
      .Property("DescStrID", &Region::DescStrID)
      .Property("LevelLimitStrID", &Region::LevelLimitStrID)
      .Property("nAreaWidth", &Region::nAreaWidth)
      .Property("nAreaHigth", &Region::nAreaHigth)
      .Property("MapHeight", &Region::MapHeight)
      .Property("MapWidth", &Region::MapWidth)
      .Property("MapType", &Region::MapType)
      .Property("MapLifeTime", &Region::MapLifeTime)
      .Property("MapSecurity", &Region::MapSecurity)
      .Property("IsShow", &Region::IsShow)
      .Property("IsShowNum", &Region::IsShowNum)
      .Property("bAutoFindWay", &Region::bAutoFindWay)
      .Property("bShowTarget", &Region::bShowTarget)
      .Property("AreaWidth", [](Region& r) { return r.AreaWidth(); }, [](Region& r, int v) { r.SetAreaWidth(v); })
      .Property("AreaHigth", [](Region& r) { return r.AreaHigth(); }, [](Region& r, int v) { r.SetAreaHigth(v); });
  Class<RegionList>(L, "RegionList", "VelGame").Ctor<>().Property("regioninfo", &RegionList::regioninfo);
  Class<LeftSpecialShowInfo>(L, "LeftSpecialShowInfo", "VelGame")
      .Ctor<>()
      .Property("LabNum", &LeftSpecialShowInfo::LabNum)
      .Property("LabDes1", &LeftSpecialShowInfo::LabDes1)
      .Property("LabDes2", &LeftSpecialShowInfo::LabDes2);
  Class<MapScoreShowInfo>(L, "MapScoreShowInfo", "VelGame")
      .Ctor<>()
      .Property("score", &MapScoreShowInfo::score)
      .Property("scoreDes", &MapScoreShowInfo::scoreDes);
  Class<PreViewGoods>(L, "PreViewGoods", "VelGame")
      .Ctor<>()
      .Property("Index", &PreViewGoods::Index)
      .Property("OrigName", &PreViewGoods::OrigName);
  Class<MapGoodsPreview>(L, "MapGoodsPreview", "VelGame").Ctor<>().Property("preViewList", &MapGoodsPreview::preViewList);
  // This is also the record type of CurMapInfo on the scene manager. A script can build one with
  // the constructor, fill it and assign it there, where a copy is stored.
  Class<MapRegion>(L, "MapRegion", "VelGame")
      .Ctor<>()
      .Property("MapID", &MapRegion::MapID)
      .Property("MapRouseID", &MapRegion::MapRouseID)
      .Property("BattleHelpID", &MapRegion::BattleHelpID)
      .Property("Maptipid", &MapRegion::Maptipid)
      .Property("UnLockLv", &MapRegion::UnLockLv)
      .Property("SpecialFunctionLimit", &MapRegion::SpecialFunctionLimit)
      .Property("SpecialFlyLV", &MapRegion::SpecialFlyLV)
      .Property("UnlockElder", &MapRegion::UnlockElder)
      .Property("ElderNameIndex", &MapRegion::ElderNameIndex)
      .Property("MapTexture", &MapRegion::MapTexture)
      .Property("EnterLevel", &MapRegion::EnterLevel)
      .Property("MapName", &MapRegion::MapName)
      .Property("MapNameDesc", &MapRegion::MapNameDesc)
      .Property("SoundID", &MapRegion::SoundID)
      .Property("CostGem", &MapRegion::CostGem)
      .Property("CostBindGem", &MapRegion::CostBindGem)
      .Property("RotationY", &MapRegion::RotationY)
      .Property("LeftSpeShowInfo", &MapRegion::LeftSpeShowInfo)
      .Property("Rlist", &MapRegion::Rlist)
      .Property("MapScoreShowInfoList", &MapRegion::MapScoreShowInfoList)
      .Property("ReviveType", &MapRegion::ReviveType)
      .Property("RoomOutDes", &MapRegion::RoomOutDes)
      .Property("MapShowX", &MapRegion::MapShowX)
      .Property("MapShowY", &MapRegion::MapShowY)
      .Property("goodsPreview", &MapRegion::goodsPreview);
  // FromText is static, so a script needs no GameMaps object to parse text into one. The lambda
  // limits the script call to a single string argument.
  Class<GameMaps>(L, "GameMaps", "VelGame")
      .Ctor<>()
      .Property("MapsInfo", &GameMaps::MapsInfo)
      .Static("FromText", [](const std::string& text) { return GameMaps::FromText(text); });

  // The same record serves as the element of areaSetting in SceneInfo_Clinet and of areainfo in
  // SceneInfo, so a field added here shows up in both lists.
  Class<AreaSetting>(L, "AreaSetting", "VelGame")
      .Ctor<>()
      .Property("AreaID", &AreaSetting::AreaID)
      .Property("AreaLeft", &AreaSetting::AreaLeft)
      .Property("AreaTop", &AreaSetting::AreaTop)
      .Property("AreaHeight", &AreaSetting::AreaHeight)
      .Property("AreaWidth", &AreaSetting::AreaWidth);
  Class<WalkSetting_Clinet>(L, "WalkSetting_Clinet", "VelGame")
      .Ctor<>()
      .Property("HeightInfo", &WalkSetting_Clinet::HeightInfo)
      .Property("SceneHeight", &WalkSetting_Clinet::SceneHeight)
      .Property("SceneWidth", &WalkSetting_Clinet::SceneWidth)
      .Property("GridSize", &WalkSetting_Clinet::GridSize)
      .Property("TopLeft_X", &WalkSetting_Clinet::TopLeft_X)
      .Property("TopLeft_Y", &WalkSetting_Clinet::TopLeft_Y)
      .Property("TopLeft_Z", &WalkSetting_Clinet::TopLeft_Z);
  // The area list sits behind a shared pointer but crosses to scripts as a plain list. A null
  // pointer reads as an empty list, so scripts cannot tell the two apart. The getter returns a
  // copy: after adding an area to it, a script has to assign the list back.
  Class<SceneInfo_Clinet>(L, "SceneInfo_Clinet", "VelGame")
      .Ctor<>()
      .Property("walkSetting", &SceneInfo_Clinet::walkSetting)
      .Property(
          "areaSetting", [](SceneInfo_Clinet& c) { return c.areaSetting ? *c.areaSetting : std::vector<AreaSetting>{}; },
          [](SceneInfo_Clinet& c, std::vector<AreaSetting> v) {
            // Allocates a new list instead of writing into the old one. This works when none was
            // set before and leaves other holders of the old list unaffected.
            c.areaSetting = std::make_shared<std::vector<AreaSetting>>(std::move(v));
          })
      .Static("FromText", [](const std::string& text) { return SceneInfo_Clinet::FromText(text); });

  Class<NPCInfo>(L, "NPCInfo", "VelGame")
      .ValueRecord()  // placements are plain values: fields and lists of them copy
      .Ctor<>()
      .Property("id", &NPCInfo::id)
      .Property("pos", &NPCInfo::pos)
      .Property("rotation", &NPCInfo::rotation);
  // Copied like NPCInfo: a script that changes a record taken from a list has to write it back for
  // the change to reach the list.
  Class<MonsterInfo>(L, "MonsterInfo", "VelGame")
      .ValueRecord()
      .Ctor<>()
      .Property("id", &MonsterInfo::id)
      .Property("level", &MonsterInfo::level)
      .Property("num", &MonsterInfo::num)
      .Property("pos", &MonsterInfo::pos);
  Class<ScenePortalInfo>(L, "ScenePortalInfo", "VelGame")
      .ValueRecord()
      .Ctor<>()
      .Property("id", &ScenePortalInfo::id)
      .Property("tomap", &ScenePortalInfo::tomap)
      .Property("toIndex", &ScenePortalInfo::toIndex)
      .Property("pos", &ScenePortalInfo::pos);

  // Init and GetY are each bound twice under one name, for the different arguments they accept:
  // Init takes a client scene record or a name, GetY two cell indices or a position. The lambdas
  // pick the C++ overload, which a bare member pointer could not do by itself. A null record is
  // passed on as an empty shared pointer. GetIndex hands its two results back through Out, because
  // Lua numbers cannot be changed by reference.
  Class<SceneInfo>(L, "SceneInfo", "VelGame")
      .Ctor<>()
      .Property("SceneHeight", &SceneInfo::SceneHeight)
      .Property("SceneWidth", &SceneInfo::SceneWidth)
      .Property(
          "areainfo", [](SceneInfo& s) { return s.areainfo ? *s.areainfo : std::vector<AreaSetting>{}; },
          [](SceneInfo& s, std::vector<AreaSetting> v) {
            // Even an empty list from a script leaves a pointer that is not null, so this property
            // cannot return areainfo to its unset state.
            s.areainfo = std::make_shared<std::vector<AreaSetting>>(std::move(v));
          })
      .Property("topLeft", &SceneInfo::topLeft)
      .Property("guidSize", &SceneInfo::guidSize)
      .Property("bInit", &SceneInfo::bInit)
      // The placement maps (id -> record) cross as tables: nil while unset, a copy when read; a
      // table written replaces the map (nil clears it).
      .Property("NPC_Info", [](lua_State* S, SceneInfo& s) { return PlacementsOf(S, s.NPC_Info); },
                [](lua_State* S, SceneInfo& s, LuaTable t) { SetPlacements(S, s.NPC_Info, t); })
      .Property("Monster_Info", [](lua_State* S, SceneInfo& s) { return PlacementsOf(S, s.Monster_Info); },
                [](lua_State* S, SceneInfo& s, LuaTable t) { SetPlacements(S, s.Monster_Info, t); })
      .Property("Portal_Info", [](lua_State* S, SceneInfo& s) { return PlacementsOf(S, s.Portal_Info); },
                [](lua_State* S, SceneInfo& s, LuaTable t) { SetPlacements(S, s.Portal_Info, t); })
      .Method("Init", [](SceneInfo& s, SceneInfo_Clinet* c) { return c ? s.Init(*c) : s.Init(std::shared_ptr<SceneInfo_Clinet>()); })
      .Method("Init", [](SceneInfo& s, const std::string& name) { return s.Init(name); })
      .Method("GetPos", &SceneInfo::GetPos)
      .Method("GetY", [](SceneInfo& s, int i, int j) { return s.GetY(i, j); })
      .Method("GetY", [](SceneInfo& s, engine::Vector3 p) { return s.GetY(p); })
      .Method("GetI", &SceneInfo::GetI)
      .Method("GetJ", &SceneInfo::GetJ)
      .Method("GetIndex",
              [](SceneInfo& s, engine::Vector3 p, Out<int>& i, Out<int>& j) { s.GetIndex(p, i.value, j.value); })
      .Method("GetRealVec", &SceneInfo::GetRealVec)
      .Method("CanWalk", &SceneInfo::CanWalk)
      .Method("GetNPCByID", &SceneInfo::GetNPCByID)
      .Method("GetPortalByID", &SceneInfo::GetPortalByID);
}

// The function behind the binder "world.scene". It binds the records first, then the scene enums,
// the scene manager, the trigger component and the sound manager. A class added to this group
// belongs here or in BindRecords, since nothing else is called when the binder runs.
void BindScene(lua_State* L) {
  BindRecords(L);
  {
    // Scripts use these values by name. An enumerator added in C++ stays without a name on the
    // script side until it gets a line here.
    Enum<ClientSceneType>(L, "ClientSceneType", "VelGame")
        .Value("SCENE_START", ClientSceneType::SCENE_START)
        .Value("SCENE_LOADING", ClientSceneType::SCENE_LOADING)
        .Value("SCENE_LOGIN", ClientSceneType::SCENE_LOGIN)
        .Value("SCENE_MAP", ClientSceneType::SCENE_MAP);
    Enum<ServerSceneType>(L, "ServerSceneType", "VelGame")
        .Value("EMPTY", ServerSceneType::EMPTY)
        .Value("REGIONAI_TYPE_NORMALCOPY", ServerSceneType::REGIONAI_TYPE_NORMALCOPY);
  }
  using M = MySceneManager;
  // Static properties are state of the class, so a change made by a script is seen by all C++ code
  // that reads the same member. Writing CurMapInfo or CurSceneInfo stores a copy, and later edits
  // to the script's own record do not reach it. They differ on nil: CurMapInfo becomes null, while
  // CurSceneInfo gets a fresh default SceneInfo. The two current scene types are written through
  // their setter functions, not straight into a variable.
  Class<M>(L, "MySceneManager", "VelGame")
      .Base<Manager>()
      .Method("LoadMapList", &M::LoadMapList)
      .Method("getAllMapInfo", &M::getAllMapInfo)
      // A map table is stored (as a copy); any other value stores none.
      .Method("OnMapConfigLoadEnd",
              [](lua_State* S, M& m) {
                // Index 1 on the Lua stack is the manager itself, so the map table is at 2. It is
                // tested by hand because the lambda declares no such parameter; nil or another
                // type then ends up as null.
                GameMaps* maps = engine::lua::IsObject<GameMaps>(S, 2) ? engine::lua::ToObject<GameMaps>(S, 2) : nullptr;
                // The copy gives the manager its own data, independent of how long the script
                // keeps its object or what it changes in it. The call is made without maps too, so
                // the manager still learns that loading has ended.
                m.OnMapConfigLoadEnd(maps ? std::make_shared<GameMaps>(*maps) : std::shared_ptr<GameMaps>());
              })
      .Static("GetMapInfoByID", &M::GetMapInfoByID)
      .Method("GetReviveTypeByID", &M::GetReviveTypeByID)
      .Method("GetMapTextureName", &M::GetMapTextureName)
      .Method("GetMapType", &M::GetMapType)
      .Method("GetMapFindWay", &M::GetMapFindWay)
      .Method("GetMapShowTarget", &M::GetMapShowTarget)
      .Method("GetMapName", &M::GetMapName)
      .Method("GetMapTipName", &M::GetMapTipName)
      .Method("GetCurMapWH", &M::GetCurMapWH)
      .Static("GetSceneRegionValue", &M::GetSceneRegionValue)
      .Method("GoLoginScene", &M::GoLoginScene)
      .Method("Init", [](M& m) {
        m.Init();
        // A fixed result for the script, which does not depend on anything Init did.
        return true;
      })
      .Method("LoadScene", &M::LoadScene)
      .Static("GetMapAssetsIsAlready", &M::GetMapAssetsIsAlready)
      .Static("GetClientSceneType", &M::GetClientSceneType)
      .Method("FirstEnterScene", &M::FirstEnterScene)
      .Property("MainLight", &M::MainLight)
      .StaticProperty("NeedFindWayOnChangeScene", &M::NeedFindWayOnChangeScene)
      .StaticProperty("CurRegionID", &M::CurRegionID)
      .StaticProperty("CurMapID", &M::CurMapID)
      .StaticProperty("LastMapID", &M::LastMapID)
      .StaticProperty("CurMapLine", &M::CurMapLine)
      .StaticProperty("curAreaID", &M::curAreaID)
      .StaticProperty(
          "CurMapInfo", [] { return M::CurMapInfo; },
          [](MapRegion* m) { M::CurMapInfo = m ? std::make_shared<MapRegion>(*m) : nullptr; })
      .StaticProperty(
          "CurSceneInfo", [] { return M::CurSceneInfo; },
          [](SceneInfo* s) { M::CurSceneInfo = s ? std::make_shared<SceneInfo>(*s) : std::make_shared<SceneInfo>(); })
      .StaticProperty("CurMapRotationY", &M::CurMapRotationY)
      // Region name -> value (a table; writing one replaces the values).
      .StaticProperty(
          "RegionValue", [](lua_State* S) { return script_maps::TableOf(S, M::RegionValue); },
          [](lua_State* S, LuaTable t) { M::RegionValue = script_maps::MapOf<std::map<std::string, int>>(S, t); })
      .StaticProperty("preServerSceneType", &M::preServerSceneType)
      .StaticProperty("NeedCheckTip", &M::NeedCheckTip)
      .StaticProperty("CurClientSceneType", [] { return M::CurClientSceneType(); },
                      [](ClientSceneType t) { M::SetCurClientSceneType(t); })
      .StaticProperty("CurServerSceneType", [] { return M::CurServerSceneType(); },
                      [](ServerSceneType t) { M::SetCurServerSceneType(t); });
  // Adds two properties with getters only, so scripts can fetch these managers but not replace
  // them. The getter runs at each access and returns whatever manager is current at that moment.
  Class<Manager>(L, "Manager", "VelGame")
      .StaticProperty("SceneMgr", [] { return Manager::SceneMgr(); })
      .StaticProperty("SoundMgr", [] { return Manager::SoundMgr(); });

  using T = TriggerEvent;
  // Naming Component as the base lets scripts use a trigger wherever the binding expects a
  // component. The leading underscores are part of the script names and have to stay.
  Class<T>(L, "TriggerEvent", "VelGame")
      .Base<engine::Component>()
      .Property("obj", &T::obj)
      .Property("MapID", &T::MapID)
      .Property("_Enter", &T::_Enter)
      .Property("_Exit", &T::_Exit)
      .Property("_ScriptID", &T::_ScriptID)
      .Method("_OnEvent", &T::_OnEvent)
      .Method("GetMapList", &T::GetMapList);
  // Bound under the class name, as it is nested in C++, so scripts find it at
  // VelGame.TriggerEvent.ETriggerEvent.
  Enum<T::ETriggerEvent>(L, "ETriggerEvent", "VelGame.TriggerEvent")
      .Value("Nothing", T::ETriggerEvent::Nothing)
      .Value("ShowObject", T::ETriggerEvent::ShowObject)
      .Value("HideObject", T::ETriggerEvent::HideObject)
      .Value("ClientScript", T::ETriggerEvent::ClientScript)
      .Value("ServerScript", T::ETriggerEvent::ServerScript)
      .Value("SimpleDialog", T::ETriggerEvent::SimpleDialog)
      .Value("AnimatorEnable", T::ETriggerEvent::AnimatorEnable)
      .Value("AnimatorDisabled", T::ETriggerEvent::AnimatorDisabled);

  using S = SoundManager;
  // SetAudioSourceVolume is bound twice, and a script names the source either by number or by
  // string. Each lambda settles which C++ overload is called. The one for MyInitialize takes no
  // arguments and passes no result back.
  Class<S>(L, "SoundManager", "VelGame")
      .Base<Manager>()
      .Method("MyInitialize", [](S& s) { s.MyInitialize(); })
      .Method("InitRoot", &S::InitRoot)
      .Method("PlayBgm", &S::PlayBgm)
      .Method("PlayFootSound", &S::PlayFootSound)
      .Method("PlaySound", &S::PlaySound)
      .Method("StopPlay", &S::StopPlay)
      .Method("StopBgmPlay", &S::StopBgmPlay)
      .Method("ChangeAllSoundState", &S::ChangeAllSoundState)
      .Method("CancelMuteAllSound", &S::CancelMuteAllSound)
      .Method("MuteAllSound", &S::MuteAllSound)
      .Method("MuteSound", &S::MuteSound)
      .Method("CancelMuteSound", &S::CancelMuteSound)
      .Method("ClearAllSound", &S::ClearAllSound)
      .Method("AudioClipIsPlaying", &S::AudioClipIsPlaying)
      .Method("PlayClickSound", &S::PlayClickSound)
      .Method("ClearSoundEffect", &S::ClearSoundEffect)
      .Method("SetAllSoundVolume", &S::SetAllSoundVolume)
      .Method("SetAudioSourceVolume", [](S& s, int id, float v) { s.SetAudioSourceVolume(id, v); })
      .Method("SetAudioSourceVolume", [](S& s, const std::string& name, float v) { s.SetAudioSourceVolume(name, v); })
      .Method("SetVolumeByType", &S::SetVolumeByType);
}

}  // namespace

// Only hands over the BindScene function under its name. No Lua state is involved yet, so no class
// is bound by this call.
void RegisterSceneBindings() {
  // The name check makes repeated calls harmless: the binder is added once.
  if (!engine::lua::HasBinder("world.scene")) engine::lua::RegisterBinder("world.scene", BindScene);
}

}  // namespace VelGame
