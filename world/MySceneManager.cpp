/*
 * Takes the client from scene to scene and tells the scripts about each step. LoadScene starts a
 * routine that loads one scene, records its type and, on a trip through the loading scene, calls
 * LoadScene again for the real destination. Scene types, the map table and the region values are
 * class-wide, so they stay set until they are replaced or ResetClassState clears them. The trigger
 * and light components find the managers themselves and report to them or to the scripts.
 * RegisterWorldManagers ties it all to the start-up.
 */
#include "world/MySceneManager.h"

#include <charconv>
#include <exception>

#include "content/AssetUpdateState.h"
#include "content/ResourceManager.h"
#include "core/Facade.h"
#include "core/Helper.h"
#include "core/JoystickInput.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "core/script/LuaManager.h"
#include "engine/Application.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/ResetHooks.h"
#include "engine/scene/SceneManager.h"
#include "net/NetManager.h"
#include "world/CameraController.h"
#include "world/Companion.h"
#include "world/EffectManager.h"
#include "world/ModelBindings.h"
#include "world/MyDropGoods.h"
#include "world/MyScriptController.h"
#include "world/ObjectManager.h"
#include "world/RoleController.h"
#include "world/SoundManager.h"

namespace VelGame {

namespace {

constexpr const char* kCtrl = "MySceneCtrl";

struct DownloadControl {
  std::function<bool()> isDownloading;
  std::function<void()> stopAll;
};
// Built on first use and shared by the class, so the links can be installed before a scene manager
// exists.
DownloadControl& Downloads() {
  static DownloadControl c;
  return c;
}

void Notify(const char* func, std::vector<Manager::ScriptArg> args = {}) { Manager::CallScript(kCtrl, func, args); }

// Answers 0 when there is no script manager, which GetMapList then compares like an ordinary map
// id.
int CurMapIdFromScripts() {
  LuaManager* lua = Manager::LuaMgr();
  return lua ? lua->Invoke<int>(kCtrl, "GetCurMapID") : 0;
}

// The scene-loaded notices, as the script manager subscribes to them.
void InstallSceneLoadedHook() {
  // The script manager gets a function that subscribes its callback and hands back another that
  // undoes exactly that subscription, which is why the id is captured by value. The scene is
  // reduced to its build index and the load mode to an int.
  LuaManager::SetSceneLoadedSubscribe([](LuaManager::SceneLoadedCallback cb) -> std::function<void()> {
    auto id = engine::SceneManager::SubscribeSceneLoaded(
        [cb](const engine::Scene& s, engine::LoadSceneMode mode) { cb(s.buildIndex, static_cast<int>(mode)); });
    return [id] { engine::SceneManager::UnsubscribeSceneLoaded(id); };
  });
}

}  // namespace

const char* ClientSceneTypeName(ClientSceneType t) {
  switch (t) {
    case ClientSceneType::SCENE_START: return "SCENE_START";
    case ClientSceneType::SCENE_LOADING: return "SCENE_LOADING";
    case ClientSceneType::SCENE_LOGIN: return "SCENE_LOGIN";
    case ClientSceneType::SCENE_MAP: return "SCENE_MAP";
  }
  return "";
}

std::string ServerSceneTypeName(ServerSceneType t) {
  switch (t) {
    case ServerSceneType::EMPTY: return "EMPTY";
    case ServerSceneType::REGIONAI_TYPE_NORMALCOPY: return "REGIONAI_TYPE_NORMALCOPY";
  }
  // A value without a name is printed as its number, so 7 gives "7" while 101 gives its
  // enumeration name.
  return std::to_string(static_cast<int32_t>(t));
}

// ---- MySceneManager ---------------------------------------------------------------------------

void MySceneManager::Awake() {
  Manager::Awake();
  InstallSceneLoadedHook();
}

void MySceneManager::Init() { CurSceneInfo = std::make_shared<SceneInfo>(); }

ClientSceneType MySceneManager::GetClientSceneType(const std::string& sceneName) {
  // rfind with position 0 tests only the start of the name, so "map12" is a map scene and "newmap"
  // is not. Names that match none of the tests count as SCENE_START.
  if (sceneName.rfind("map", 0) == 0) return ClientSceneType::SCENE_MAP;
  if (sceneName == kLoginScene) return ClientSceneType::SCENE_LOGIN;
  if (sceneName == kLoadingScene) return ClientSceneType::SCENE_LOADING;
  return ClientSceneType::SCENE_START;
}

// With bLoading the trip has two legs. GoLoginScene, for example, starts the routine with
// "loading" and "login"; when the first leg is done, the routine calls LoadScene("login", false),
// which starts it again with "login" and no next scene.
void MySceneManager::LoadScene(const std::string& name, bool bLoading) {
  Notify("OnLoadingMap", {1});
  std::string now = name;
  std::string next;
  if (bLoading) {
    // The assets nothing uses any more go before the next scene comes in. Native memory is
    // freed as it is released, so there is no separate collection step.
    if (ResourceManager* res = Manager::ResMgr()) res->UnloadUnusedAssets();
    next = name;
    now = kLoadingScene;
  }
  StartRoutine(LoadSceneRoutine(std::move(now), std::move(next)));
}

void MySceneManager::GoLoginScene() { LoadScene(kLoginScene, true); }

// The names are taken by value because the routine is suspended while the caller's strings go
// away. tempClientSceneType changes at the start of the load, the current type only once the scene
// is in, so after a failed load the two can differ.
engine::Routine MySceneManager::LoadSceneRoutine(std::string name, std::string nextName) {
  const ClientSceneType type = GetClientSceneType(name);
  tempClientSceneType = type;
  if (VelHelper::LOG::UseLog())
    VelHelper::LOG::Log(std::string("quit scene ") + ClientSceneTypeName(curClientSceneType_));

  std::shared_ptr<engine::LoadSceneOperation> op;
  if (!engine::SceneManager::IsBuiltIn(name)) {
    // A downloaded scene: its scene package (with dependencies) carries it.
    ResourceManager* res = Manager::ResMgr();
    std::shared_ptr<engine::Package> pkg;
    if (res) {
      try {
        ResourceManager::BundlePtr bundle = res->LoadLevel(name, name, false);
        pkg = bundle ? bundle->ABundle() : nullptr;
      } catch (const std::exception& e) {
        // A package that fails to load is only logged here. The scene load is still tried, and its
        // own failure ends the routine below.
        VelHelper::LOG::LogError(std::string("scene package of ") + name + " not loaded: " + e.what());
      }
    }
    if (pkg) engine::SceneManager::AddScenePackage(pkg);
    op = engine::SceneManager::LoadSceneAsync(name);
    co_await engine::WaitAsync(op);
  } else {
    op = engine::SceneManager::LoadSceneAsync(name);
    while (!op->isDone()) co_yield nullptr;
  }
  // A failed load still sends OnLoadingMap 0 to match the 1 from LoadScene. It returns before the
  // type change and before the next leg, so a failed loading scene also ends the trip.
  if (op->failed()) {
    VelHelper::LOG::LogError("scene " + name + " cannot be loaded");
    Notify("OnLoadingMap", {0});
    co_return;
  }

  SetCurClientSceneType(type);
  if (type == ClientSceneType::SCENE_LOADING) co_await engine::WaitSeconds(kLoadingPause);
  // The second leg sends its OnLoadingMap 1 inside this call, before the 0 of the first leg goes
  // out below.
  if (!nextName.empty()) LoadScene(nextName, false);
  Notify("OnLoadingMap", {0});
}

void MySceneManager::SetCurClientSceneType(ClientSceneType cur) {
  const ClientSceneType pre = curClientSceneType_;
  if (cur == ClientSceneType::SCENE_LOGIN || cur == ClientSceneType::SCENE_MAP) {
    if (SoundManager* sound = Manager::SoundMgr()) sound->InitRoot();
  }
  // The scripts are told before curClientSceneType_ changes, so a script that asks for the current
  // type during this call still gets the old one. The new type reaches it as the second argument.
  Notify("OnChangeClientSceneType", {static_cast<int>(pre), static_cast<int>(cur)});
  if (cur == ClientSceneType::SCENE_LOADING) JoystickInput::forceEnd = true;  // ends an active drag
  // The light belongs to the scene, so it is searched for again at each change; the control is
  // added if the scene content does not carry it.
  if (engine::SceneObject* o = engine::SceneObject::Find("shadowslight")) {
    ShadowLightControl* c = o->GetComponent<ShadowLightControl>();
    if (!c) c = o->AddComponent<ShadowLightControl>();
    c->Init();
  }
  curClientSceneType_ = cur;
}

void MySceneManager::SetCurServerSceneType(ServerSceneType cur) {
  const ServerSceneType pre = curServerSceneType_;
  if (VelHelper::LOG::UseLog())
    VelHelper::LOG::Log("------- OnChangeServerSceneType : " + ServerSceneTypeName(pre) + "->" +
                        ServerSceneTypeName(cur));
  // As with the client type, the notice goes out first and the stored type follows. A call with
  // the unchanged type is reported too.
  Notify("OnChangeServerSceneType", {static_cast<int>(pre), static_cast<int>(cur)});
  curServerSceneType_ = cur;
}

bool MySceneManager::GetMapAssetsIsAlready(const std::string& mapAssetName) {
  // Built-in scenes need no download, so only the others are looked up among the updated files.
  if (engine::SceneManager::IsBuiltIn(mapAssetName)) return true;
  return AssetUpdateState::Get().FileIsExist(mapAssetName);
}

void MySceneManager::FirstEnterScene() {
  NetManager* net = Manager::NetMgr();
  if (!net) return;
  net->StartSendPing();
  net->StartHeartbeat();
}

void MySceneManager::OnMapConfigLoadEnd(const std::shared_ptr<engine::Asset>& text) {
  std::string error;
  // The old table is replaced even when the new asset cannot be read, and lookups then find no
  // entry. The warning is kept for an asset that was given but rejected.
  MapList = GameMaps::FromAsset(text, &error);
  if (!MapList && text) VelHelper::LOG::LogWarning("map table not stored: " + error);
}

// Scans the table in order and returns the first record with the id. The pointer leads into
// MapList, so it must not be kept across a reload of the table; GetMapInfoByID gives a handle that
// may be.
const MapRegion* MySceneManager::FindMap(int mapid) {
  if (!MapList) return nullptr;
  for (const MapRegion& m : MapList->MapsInfo)
    if (m.MapID == mapid) return &m;
  return nullptr;
}

std::vector<MapRegion> MySceneManager::getAllMapInfo() const {
  return MapList ? MapList->MapsInfo : std::vector<MapRegion>{};
}

std::shared_ptr<MapRegion> MySceneManager::GetMapInfoByID(int mapid) {
  const MapRegion* m = FindMap(mapid);
  if (!m) {
    VelHelper::LOG::LogError("Not found this map ID: " + std::to_string(mapid));
    return nullptr;
  }
  // The aliasing constructor points at the record but shares ownership of the whole table, so the
  // record stays valid after MapList is replaced. It is not a copy: writing through it changes the
  // table.
  return std::shared_ptr<MapRegion>(MapList, const_cast<MapRegion*>(m));
}

int MySceneManager::GetReviveTypeByID(int mapID) const {
  const MapRegion* m = FindMap(mapID);
  // 0 stands for an unknown map as well as for a stored 0; callers that must tell them apart need
  // GetMapInfoByID.
  return m ? m->ReviveType : 0;
}

std::string MySceneManager::GetMapTextureName(int mapID) const {
  const MapRegion* m = FindMap(mapID);
  return m ? m->MapTexture : std::string();
}

int MySceneManager::GetMapType(int mapid) const {
  const MapRegion* m = FindMap(mapid);
  return m ? m->Rlist.regioninfo.MapType : 0;
}

int MySceneManager::GetMapFindWay(int mapid) const {
  const MapRegion* m = FindMap(mapid);
  return m ? m->Rlist.regioninfo.bAutoFindWay : 0;
}

bool MySceneManager::GetMapShowTarget(int mapid) const {
  const MapRegion* m = FindMap(mapid);
  // The stored number is read inverted: 0 answers true and other values answer false. An unknown
  // map answers false.
  return m ? m->Rlist.regioninfo.bShowTarget == 0 : false;
}

int MySceneManager::GetMapName(int mapid) const {
  const MapRegion* m = FindMap(mapid);
  return m ? m->MapName : 0;
}

std::string MySceneManager::GetMapTipName(int mapid) const {
  const MapRegion* m = FindMap(mapid);
  if (!m) return {};
  DataManager* data = Manager::DataMgr();
  // The record holds only a text id, which the data manager turns into the string; without a data
  // manager the result is empty.
  return data ? data->GetString(m->Maptipid) : std::string();
}

// The map id is ignored: the size comes from the "_client" entry of sceneInfo, whichever map that
// was filled for. Without that entry an error is logged and the size is 0 by 0.
engine::Vector2 MySceneManager::GetCurMapWH(int) const {
  auto it = sceneInfo.find("_client");
  if (it != sceneInfo.end() && it->second)
    return engine::Vector2(static_cast<float>(it->second->walkSetting.SceneWidth),
                           static_cast<float>(it->second->walkSetting.SceneHeight));
  VelHelper::LOG::LogError("高度信息错误:");
  return engine::Vector2(0, 0);
}

int MySceneManager::GetSceneRegionValue(const std::string& regionName) {
  // find is used rather than operator[], so asking for an unknown region does not add it to the
  // map.
  auto it = RegionValue.find(regionName);
  return it == RegionValue.end() ? 0 : it->second;
}

// The running check comes first, so the setting and the network state are read only during a
// download. A setting of 1 allows any network. Otherwise only the local network lets downloads go
// on; mobile data and no connection both stop them.
void MySceneManager::FixedUpdate() {
  DownloadControl& d = Downloads();
  if (!d.isDownloading || !d.isDownloading()) return;
  if (VelBase::LocalSetting::GetInt("CAN_DOWNLOAD_NO_WIFI") == 1) return;
  if (engine::Application::internetReachability() == engine::NetworkReachability::ReachableViaLocalAreaNetwork)
    return;
  if (d.stopAll) d.stopAll();
}

void MySceneManager::SetBackgroundDownloadControl(std::function<bool()> isDownloading, std::function<void()> stopAll) {
  Downloads() = {std::move(isDownloading), std::move(stopAll)};
}

// The types are assigned directly instead of through their setters, so the scripts get no change
// notice. CurSceneInfo receives a fresh grid rather than null, as after Init.
void MySceneManager::ResetClassState() {
  NeedFindWayOnChangeScene = false;
  sceneInfo.clear();
  MapList.reset();
  CurRegionID = CurMapID = LastMapID = 0;
  CurMapLine = curAreaID = 0;
  CurMapInfo.reset();
  CurSceneInfo = std::make_shared<SceneInfo>();
  CurMapRotationY = 0.0f;
  RegionValue.clear();
  tempClientSceneType = ClientSceneType::SCENE_START;
  preServerSceneType = ServerSceneType::EMPTY;
  NeedCheckTip = false;
  curClientSceneType_ = ClientSceneType::SCENE_START;
  curServerSceneType_ = ServerSceneType::EMPTY;
}

// ---- TriggerEvent -----------------------------------------------------------------------------

TriggerEvent::MainPlayerTest& TriggerEvent::MainTest() {
  static MainPlayerTest test;
  return test;
}

// An empty list means every map. With MapID {3, 5}, map 5 answers false and leaves the trigger on,
// while map 7 switches the object off and answers true.
bool TriggerEvent::GetMapList() {
  const int cur = CurMapIdFromScripts();
  if (MapID.empty()) return false;
  for (uint32_t id : MapID)
    if (static_cast<int64_t>(id) == static_cast<int64_t>(cur)) return false;
  if (gameObject()) gameObject()->SetActive(false);
  return true;
}

void TriggerEvent::Notify(engine::physics::Collider* other, const char* what) {
  if (!other || !other->gameObject()) return;
  // The player test runs before the map check, so other colliders entering the volume cannot
  // switch the trigger off.
  if (!MainTest() || !MainTest()(other->gameObject())) return;
  if (GetMapList()) return;
  if (LuaManager* lua = Manager::LuaMgr())
    lua->Call("TriggerEvent", "Call", static_cast<int>(_Enter), static_cast<int>(_Exit), _ScriptID, hasEnter,
              std::string(what), obj.Get(), std::string());
  // Set after the call, so the scripts see false on the first report and true on later ones. Exits
  // and _OnEvent set the flag too.
  hasEnter = true;
}

void TriggerEvent::OnTriggerEnter(engine::physics::Collider* other) { Notify(other, "OnTriggerEnter"); }
void TriggerEvent::OnTriggerExit(engine::physics::Collider* other) { Notify(other, "OnTriggerExit"); }

// Raised by code rather than by a collider, so there is no player test. The last argument is the
// event number in place of the object and text that Notify passes.
void TriggerEvent::_OnEvent(ETriggerEvent _event) {
  if (GetMapList()) return;
  if (LuaManager* lua = Manager::LuaMgr())
    lua->Call("TriggerEvent", "Call", static_cast<int>(_Enter), static_cast<int>(_Exit), _ScriptID, hasEnter,
              std::string("_OnEvent"), static_cast<int>(_event));
  hasEnter = true;
}

// ---- ShadowLightControl -----------------------------------------------------------------------

int ShadowLightControl::Quality() {
  std::string text = VelBase::LocalSetting::GetString(kQualityKey);
  // An empty setting is normal and falls back without a warning; text that cannot be read falls
  // back with one.
  if (text.empty()) return VelHelper::Helper::CheckMachineQuality();
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  int value = 0;
  if (b != std::string::npos) {
    const char* first = text.data() + b;
    const char* last = text.data() + e + 1;
    // from_chars does not accept a leading plus, so it is skipped by hand. The whole trimmed text
    // must be used up: " +2 " gives 2, while "2x" and "2.5" fall back to the machine quality.
    if (*first == '+') ++first;
    auto [p, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && p == last) return value;
  }
  VelHelper::LOG::LogWarning("K_SQY is not a number: \"" + text + "\", the machine quality is used");
  return VelHelper::Helper::CheckMachineQuality();
}

// Runs at each client scene change. The light has to be found before CheckShadowShow, which writes
// to it through shadowL.
void ShadowLightControl::Init() {
  if (DataManager* data = Manager::DataMgr()) data->shadowLightC = engine::Ref<ShadowLightControlBase>(this);
  shadowL = GetComponent<engine::render::Light>();
  if (shadowL) shadowL->SetEnabled(true);
  else VelHelper::LOG::LogWarning("shadowslight has no light");
  CheckShadowShow();
  if (engine::SceneObject* cam = engine::SceneObject::FindWithTag("MainCamera"))
    ppb = cam->GetComponent<engine::render::PostProcessing>();
}

void ShadowLightControl::CheckShadowShow() {
  const int quality = Quality();
  // Only quality 2 gives hard shadows; lower and higher values both turn them off.
  if (engine::render::Light* l = shadowL.Get())
    l->shadows = quality == 2 ? engine::render::LightShadows::Hard : engine::render::LightShadows::None;
}

void ShadowLightControl::SetPostProcessingEnable(bool bOpen) {
  if (engine::render::PostProcessing* p = ppb.Get()) p->SetEnabled(bOpen);
}

// ---- MyLight ----------------------------------------------------------------------------------

void MyLight::Awake() {
  MySceneManager* scene = Manager::SceneMgr();
  if (!scene) return;
  // The light is stored before SetLight is called, so the script can already read it from the
  // scene manager.
  scene->MainLight = GetComponent<engine::render::Light>();
  Manager::CallScript(kCtrl, "SetLight");
}

// ---- registration -----------------------------------------------------------------------------

void RegisterSceneComponents() {
  using engine::ComponentFactory;
  // The IsRegistered checks make repeated calls harmless. A TriggerEvent field must be listed here
  // to be filled from scene content; hasEnter is not, so it starts false.
  if (!ComponentFactory::Instance().IsRegistered("TriggerEvent"))
    engine::Fields<TriggerEvent>()
        .Ref("obj", &TriggerEvent::obj)
        .List("MapID", &TriggerEvent::MapID)
        .Enum("_Enter", &TriggerEvent::_Enter, TriggerEvent::ETriggerEvent::Nothing,
              TriggerEvent::ETriggerEvent::AnimatorDisabled)
        .Enum("_Exit", &TriggerEvent::_Exit, TriggerEvent::ETriggerEvent::Nothing,
              TriggerEvent::ETriggerEvent::AnimatorDisabled)
        .Plain("_ScriptID", &TriggerEvent::_ScriptID)
        .Register("TriggerEvent");
  if (!ComponentFactory::Instance().IsRegistered("ShadowLightControl"))
    ComponentFactory::Register<ShadowLightControl>("ShadowLightControl");
  if (!ComponentFactory::Instance().IsRegistered("MyLight")) ComponentFactory::Register<MyLight>("MyLight");
}

void RegisterWorldManagers() {
  // Only factories are stored here; each manager is created when its function is called with the
  // facade.
  ManagerFactories::Register(Manager::Name::Scene,
                             [](::Facade& f) -> Manager* { return f.AddManager<MySceneManager>(Manager::Name::Scene); });
  ManagerFactories::Register(Manager::Name::BaseObject,
                             [](::Facade& f) -> Manager* { return f.AddManager<ObjectManager>(Manager::Name::BaseObject); });
  ManagerFactories::Register(Manager::Name::Sound,
                             [](::Facade& f) -> Manager* { return f.AddManager<SoundManager>(Manager::Name::Sound); });
  ManagerFactories::Register(Manager::Name::Effect,
                             [](::Facade& f) -> Manager* { return f.AddManager<EffectManager>(Manager::Name::Effect); });
  ManagerFactories::Register(Manager::Name::ClientScript,
                             [](::Facade& f) -> Manager* { return f.AddManager<MyScriptController>(Manager::Name::ClientScript); });
  // Installed here as well as in Awake, so the script manager can subscribe even if it starts
  // before the scene manager exists.
  InstallSceneLoadedHook();
  RegisterSceneComponents();
  RegisterSceneBindings();
  RegisterWorldObjects();
  RegisterWorldModels();
  RegisterCameraController();
  RegisterEffects();
  RegisterCutScene();
  RegisterDrops();
  RegisterCompanion();
  RegisterRoleController();
}

}  // namespace VelGame

namespace {
// The scene manager's class state and the hooks the wiring installs.
const engine::ResetHook kResetWorldScenes(engine::ResetLayer::Game, "world.scenes", [] {
  VelGame::MySceneManager::ResetClassState();
  VelGame::MySceneManager::SetBackgroundDownloadControl(nullptr, nullptr);
  VelGame::TriggerEvent::SetMainPlayerTest(nullptr);
});
}  // namespace
