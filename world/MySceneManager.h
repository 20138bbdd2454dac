// MySceneManager (manager Scene 6): moves the client from one engine scene to the next, directly
// or through the scene "loading"; keeps the client and server scene types and reports every
// change to the scripts (module MySceneCtrl); answers map-table lookups; and each physics step
// stops background downloads once the phone has left Wi-Fi. Its small scene components:
// TriggerEvent, ShadowLightControl and MyLight. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/DataManager.h"
#include "core/Manager.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "world/GameMaps.h"
#include "world/SceneInfo.h"

namespace VelGame {

enum class ClientSceneType : int32_t { SCENE_START = 1, SCENE_LOADING = 2, SCENE_LOGIN = 3, SCENE_MAP = 4 };
enum class ServerSceneType : int32_t { EMPTY = 0, REGIONAI_TYPE_NORMALCOPY = 101 };

const char* ClientSceneTypeName(ClientSceneType t);
// The enumeration name, or the number for a value without one.
std::string ServerSceneTypeName(ServerSceneType t);

class MySceneManager : public Manager {
 public:
  static constexpr const char* kLoadingScene = "loading";
  static constexpr const char* kLoginScene = "login";
  static constexpr double kLoadingPause = 0.5;  // seconds in the loading scene

  // ---- Instance field.
  engine::Ref<engine::render::Light> MainLight;

  // ---- Class-wide state.
  static inline bool NeedFindWayOnChangeScene = false;
  static inline std::map<std::string, std::shared_ptr<SceneInfo_Clinet>> sceneInfo;
  static inline std::shared_ptr<GameMaps> MapList;
  static inline uint32_t CurRegionID = 0;
  static inline uint32_t CurMapID = 0;
  static inline uint32_t LastMapID = 0;
  static inline int CurMapLine = 0;
  static inline int curAreaID = 0;
  static inline std::shared_ptr<MapRegion> CurMapInfo;
  static inline std::shared_ptr<SceneInfo> CurSceneInfo = std::make_shared<SceneInfo>();
  static inline float CurMapRotationY = 0.0f;
  static inline std::map<std::string, int> RegionValue;
  static inline ClientSceneType tempClientSceneType = ClientSceneType::SCENE_START;
  static inline ServerSceneType preServerSceneType = ServerSceneType::EMPTY;
  static inline bool NeedCheckTip = false;

  // Installs the scene-loaded hook of the script manager (before it starts).
  void Awake() override;
  // Replaces CurSceneInfo with a new empty grid (the script form returns true).
  void Init() override;
  void LoadScene(const std::string& name, bool bLoading);
  void GoLoginScene() override;
  bool IsInMapScene() const override { return curClientSceneType_ == ClientSceneType::SCENE_MAP; }
  static ClientSceneType GetClientSceneType(const std::string& sceneName);

  static ClientSceneType CurClientSceneType() { return curClientSceneType_; }
  static void SetCurClientSceneType(ClientSceneType cur);
  static ServerSceneType CurServerSceneType() { return curServerSceneType_; }
  static void SetCurServerSceneType(ServerSceneType cur);

  static bool GetMapAssetsIsAlready(const std::string& mapAssetName);
  void FirstEnterScene();
  // Stores the map table when the asset is one, else null.
  void OnMapConfigLoadEnd(const std::shared_ptr<engine::Asset>& text);
  void OnMapConfigLoadEnd(const std::shared_ptr<GameMaps>& maps) { MapList = maps; }
  void LoadMapList() {}

  // ---- Map lookups (a missing table answers "no entry").
  std::vector<MapRegion> getAllMapInfo() const;
  // The record, sharing ownership of the table; null after the error line when absent.
  static std::shared_ptr<MapRegion> GetMapInfoByID(int mapid);
  int GetReviveTypeByID(int mapID) const;
  std::string GetMapTextureName(int mapID) const;
  int GetMapType(int mapid) const;
  int GetMapFindWay(int mapid) const;
  bool GetMapShowTarget(int mapid) const;
  int GetMapName(int mapid) const;
  std::string GetMapTipName(int mapid) const;
  engine::Vector2 GetCurMapWH(int MapID) const;
  static int GetSceneRegionValue(const std::string& regionName);

  // The background-download guard.
  void FixedUpdate() override;

  // ---- Links to later layers (installed by them; absent links do nothing).
  // The hot-update manager's background downloads: whether any runs, and stopping them all.
  static void SetBackgroundDownloadControl(std::function<bool()> isDownloading, std::function<void()> stopAll);

  // Forgets the class-wide state (tests).
  static void ResetClassState();
  // The scene-load routine (Algorithms: loads `name`, then starts `nextName` when given).
  engine::Routine LoadSceneRoutine(std::string name, std::string nextName);

 private:
  static const MapRegion* FindMap(int mapid);
  static inline ClientSceneType curClientSceneType_ = ClientSceneType::SCENE_START;
  static inline ServerSceneType curServerSceneType_ = ServerSceneType::EMPTY;
};

// Trigger volumes in scene content that report the local player's entry and exit to the
// scripts (TriggerEvent.Call).
class TriggerEvent : public engine::Component, public engine::physics::TriggerListener {
 public:
  enum class ETriggerEvent : int32_t {
    Nothing = 0,
    ShowObject = 1,
    HideObject = 2,
    ClientScript = 3,
    ServerScript = 4,
    SimpleDialog = 5,
    AnimatorEnable = 6,
    AnimatorDisabled = 7,
  };

  engine::Ref<engine::SceneObject> obj;
  std::vector<uint32_t> MapID;  // empty: active on every map
  ETriggerEvent _Enter = ETriggerEvent::Nothing;
  ETriggerEvent _Exit = ETriggerEvent::Nothing;
  int _ScriptID = 0;
  bool hasEnter = false;

  void OnTriggerEnter(engine::physics::Collider* other) override;
  void OnTriggerExit(engine::physics::Collider* other) override;
  void _OnEvent(ETriggerEvent _event);
  // True when the trigger is not active on the current map (it has then switched itself off).
  bool GetMapList();

  // How a collider's object is known to be the local player's world object. Installed by the
  // world-object layer; without it no collider counts.
  using MainPlayerTest = std::function<bool(engine::SceneObject* colliderObject)>;
  static void SetMainPlayerTest(MainPlayerTest test) { MainTest() = std::move(test); }

 private:
  void Notify(engine::physics::Collider* other, const char* what);
  static MainPlayerTest& MainTest();
};

// The shadow mode and post-processing switch of a scene's shadow light ("shadowslight").
class ShadowLightControl : public ShadowLightControlBase {
 public:
  static constexpr const char* kQualityKey = "K_SQY";
  engine::Ref<engine::render::Light> shadowL;
  engine::Ref<engine::render::PostProcessing> ppb;

  void Init();
  void CheckShadowShow() override;
  void SetPostProcessingEnable(bool bOpen) override;
  // The quality the setting "K_SQY" stands for (the machine quality when empty or not a number).
  static int Quality();
};

// Registers a scene's main light with the scene manager when it wakes.
class MyLight : public engine::Component {
 public:
  void Awake() override;
};

// Registers TriggerEvent, ShadowLightControl and MyLight with the component factory.
void RegisterSceneComponents();
// Exposes the scene manager, the sound manager and the map records (binder "world.scene").
void RegisterSceneBindings();

// Registers the world library's managers with the start-up's manager table.
void RegisterWorldManagers();

}  // namespace VelGame
