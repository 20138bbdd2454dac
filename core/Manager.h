// Manager: base component of the seventeen application managers and their shared accessors.
#pragma once
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/View.h"

// The one operation every manager (and the hot-update component) offers.
class IManager {
 public:
  virtual ~IManager() = default;
  virtual void Initialize() = 0;
};

class Facade;

namespace VelGame {

class GameManager;
class LuaManager;
class ResourceManager;
class UIManager;
class NetManager;
class DataManager;
class MySceneManager;
class SDKManager;
class SoundManager;
class EffectManager;
class ObjectManager;
class HUDManager;
class MyScriptController;
class NotificationManager;
class VoiceManager;
class HeadManager;

class Manager : public ::Base, public ::IManager {
 public:
  enum class Name : int {
    Game = 0,
    Lua = 1,
    Resource = 2,
    UI = 3,
    Net = 4,
    Data = 5,
    Scene = 6,
    SDK = 7,
    Sound = 8,
    Effect = 9,
    BaseObject = 10,
    InputCtrl = 11,
    HUD = 12,
    ClientScript = 13,
    Notification = 14,
    Voice = 15,
    Head = 16,
  };
  static constexpr int kNameCount = 17;

  // Wake runs Initialize, which is empty for every manager.
  void Awake() override;
  void Initialize() override {}

  // ---- Start-up hooks. The start-up sequence (which lives below the later libraries) reaches
  // the later managers only through these; each manager overrides those its role needs. The
  // defaults do nothing.
  virtual void MyInitialize() {}
  virtual void Init() {}
  // Resource manager: base packages, the platform manifest, script package registration.
  virtual void InitBase() {}
  virtual void LoadPalfomBase(bool /*reload*/) {}
  virtual void InitManifest(bool /*reload*/) {}
  // Data manager: the base language table.
  virtual void LoadLanguageBase() {}
  // Panel manager: open the panel of that name with no callback.
  virtual void OpenUIByName(const std::string& /*panelName*/) {}
  // Scene manager: load the login scene through the loading scene.
  virtual void GoLoginScene() {}
  // Scene manager: whether the client scene type is the map scene.
  virtual bool IsInMapScene() const { return false; }
  // Network manager: close both connections, heartbeat off.
  virtual void Quit() {}
  // SDK manager: `Init` of its current SDK object, and its permission wait.
  virtual void InitCurrentSDK() {}
  virtual bool IsCurrentSDKWaitingPermission() { return false; }
  // Sound manager: play an interface click sound by name (the click-sound widget).
  virtual void PlayClickSound(const std::string& /*soundName*/) {}
  // Head-label manager: re-project every label (the follow camera's last late-phase act).
  virtual void UpdateItemPos() {}
  // Object manager: the world object that `obj` carries (its type, id, whether it is the local
  // player and whether a tap may select it); false when it carries none. World taps use it.
  struct WorldObjectFacts {
    int type = 0;
    uint32_t id = 0;
    bool isMain = false;
    bool canClick = false;
  };
  virtual bool WorldObjectOf(const engine::SceneObject* /*obj*/, WorldObjectFacts* /*facts*/) const { return false; }

  // ---- Named script calls made by the frame's own code. They go to the registered script
  // manager (manager Lua 1); a missing manager or function makes no call. A script error
  // reaches the caller as an exception.
  using ScriptArg = std::variant<std::monostate, bool, int, double, std::string>;
  static void CallScript(const std::string& module, const std::string& func,
                         const std::vector<ScriptArg>& args = {});
  // Runs a script file by name through the script manager.
  static void RunScriptFile(const std::string& fileName);
  // How the script manager serves the two calls above (LuaManager overrides them; so do the
  // stand-ins of tests).
  virtual void CallScriptFunction(const std::string& /*module*/, const std::string& /*func*/,
                                  const std::vector<ScriptArg>& /*args*/) {}
  virtual void DoScriptFile(const std::string& /*fileName*/) {}

  // ---- Accessors: fetch the manager from the facade registry on first use and cache it.
  // A destroyed or not yet registered manager is fetched again on the next read (null while
  // absent, or when the registered manager is not a T). They are templates only so that this
  // header needs the manager classes just declared; call them where the manager's header is
  // included.
  template <class T = GameManager> static T* GameMgr() { return dynamic_cast<T*>(Fetch(Name::Game)); }
  template <class T = LuaManager> static T* LuaMgr() { return dynamic_cast<T*>(Fetch(Name::Lua)); }
  template <class T = ResourceManager> static T* ResMgr() { return dynamic_cast<T*>(Fetch(Name::Resource)); }
  template <class T = UIManager> static T* UIMgr() { return dynamic_cast<T*>(Fetch(Name::UI)); }
  template <class T = NetManager> static T* NetMgr() { return dynamic_cast<T*>(Fetch(Name::Net)); }
  template <class T = DataManager> static T* DataMgr() { return dynamic_cast<T*>(Fetch(Name::Data)); }
  template <class T = MySceneManager> static T* SceneMgr() { return dynamic_cast<T*>(Fetch(Name::Scene)); }
  template <class T = SDKManager> static T* SDKMgr() { return dynamic_cast<T*>(Fetch(Name::SDK)); }
  template <class T = SoundManager> static T* SoundMgr() { return dynamic_cast<T*>(Fetch(Name::Sound)); }
  template <class T = EffectManager> static T* EffectMgr() { return dynamic_cast<T*>(Fetch(Name::Effect)); }
  template <class T = ObjectManager> static T* ObjectMgr() { return dynamic_cast<T*>(Fetch(Name::BaseObject)); }
  template <class T = HUDManager> static T* HUDMgr() { return dynamic_cast<T*>(Fetch(Name::HUD)); }
  template <class T = MyScriptController> static T* MyScript() { return dynamic_cast<T*>(Fetch(Name::ClientScript)); }
  template <class T = NotificationManager> static T* NotificationMgr() { return dynamic_cast<T*>(Fetch(Name::Notification)); }
  template <class T = VoiceManager> static T* VoiceMgr() { return dynamic_cast<T*>(Fetch(Name::Voice)); }
  // The first fetch also runs the head-label manager's Init.
  template <class T = HeadManager> static T* HeadMgr() { return dynamic_cast<T*>(Fetch(Name::Head)); }

  // The cached manager of an id as the base type (the accessors' common step). InputCtrl has
  // no accessor and is not cached here.
  static Manager* Fetch(Name id);
  // Forgets every cached manager (tests start from a fresh runtime).
  static void ResetAccessorCaches();
};

// Factories that add a manager of a given id to the facade. Core cannot name the managers of
// later libraries, so each library registers its own (see RegisterXxxManagers functions) and
// the start-up command adds managers through this table.
class ManagerFactories {
 public:
  using Factory = std::function<Manager*(::Facade&)>;
  static void Register(Manager::Name id, Factory factory);
  static bool Has(Manager::Name id);
  // Adds the manager of that id through its factory; null (and an error line) when none.
  static Manager* Create(Manager::Name id, ::Facade& facade);
  // Factory of the hot-update component added before the managers.
  using ComponentFactory = std::function<void(::Facade&)>;
  static void RegisterUpdateManager(ComponentFactory factory);
  static bool CreateUpdateManager(::Facade& facade);
  // Drops every factory (tests); core's own managers are registered again on next use.
  static void Clear();
};

// Registers core's own managers (Game, InputCtrl, Lua) and the frame's script bindings.
void RegisterCoreManagers();
// Exposes Manager (with the accessors core can name), GameManager, InputController, ConstCMD.
void RegisterFrameBindings();

}  // namespace VelGame
