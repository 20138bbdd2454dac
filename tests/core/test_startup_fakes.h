// Stand-in managers for start-up tests: every hook appends "<Id>.<Hook>" to one trace, the
// script manager stand-in records named calls ("sdk.init(...)") and script files.
#pragma once
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/AppFacade.h"
#include "core/GameManager.h"
#include "core/Manager.h"
#include "engine/Input.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"
#include "engine/Time.h"

namespace startup_fakes {

using VelGame::Manager;

inline std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

// The names are indexed by the number of the id, so their order must follow the enumeration: 0 is
// Game, 5 is Data, 16 is Head. The index is not checked, so a new id needs a name here.
inline const char* IdName(Manager::Name id) {
  static const char* names[] = {"Game", "Lua",   "Resource",   "UI",           "Net",   "Data",
                                "Scene", "SDK",  "Sound",      "Effect",       "BaseObject",
                                "InputCtrl", "HUD", "ClientScript", "Notification", "Voice", "Head"};
  return names[static_cast<int>(id)];
}

inline std::string ArgText(const Manager::ScriptArg& a) {
  // One overload for each kind of argument. Strings are quoted so that the text '3' differs from
  // the number 3, and a double is written with six decimals: 0.5 becomes 0.500000.
  struct V {
    std::string operator()(std::monostate) const { return "nil"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(double d) const { return std::to_string(d); }
    std::string operator()(const std::string& s) const { return "'" + s + "'"; }
  };
  return std::visit(V{}, a);
}

inline std::string CallText(const std::string& module, const std::string& func,
                            const std::vector<Manager::ScriptArg>& args) {
  std::string s = module + "." + func + "(";
  // The comma goes in front of every argument but the first, with no space: module "sdk", function
  // "upload_Info" and the argument 3 give "sdk.upload_Info(3)". Expected strings in tests must use
  // this form.
  for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + ArgText(args[i]);
  return s + ")";
}

// The id is a template parameter, so each manager gets its own type and puts its own name before
// the hook in the trace.
template <Manager::Name Id>
class RecordingManager : public Manager {
 public:
  std::string P(const char* hook) const { return std::string(IdName(Id)) + "." + hook; }
  // The one hook that also runs the base version. The others only record, so no real work is done
  // behind them.
  void Awake() override {
    Trace().push_back(P("Awake"));
    Manager::Awake();
  }
  void MyInitialize() override { Trace().push_back(P("MyInitialize")); }
  void Init() override { Trace().push_back(P("Init")); }
  void InitBase() override { Trace().push_back(P("InitBase")); }
  void LoadPalfomBase(bool r) override { Trace().push_back(P("LoadPalfomBase") + std::string(r ? "(true)" : "(false)")); }
  void InitManifest(bool r) override { Trace().push_back(P("InitManifest") + std::string(r ? "(true)" : "(false)")); }
  void LoadLanguageBase() override { Trace().push_back(P("LoadLanguageBase")); }
  void OpenUIByName(const std::string& n) override { Trace().push_back(P("OpenUI") + "(" + n + ")"); }
  void Quit() override { Trace().push_back(P("Quit")); }
};

// Script manager stand-in: records calls; `onCall` lets a test act as the scripts.
class FakeLua : public RecordingManager<Manager::Name::Lua> {
 public:
  // Static, so a test can set it before any manager has been created.
  static inline std::function<void(const std::string&)> onCall;
  void CallScriptFunction(const std::string& module, const std::string& func,
                          const std::vector<ScriptArg>& args) override {
    std::string text = CallText(module, func, args);
    // Recorded before onCall runs, so whatever the callback sets off stands after the call that
    // caused it.
    Trace().push_back("script:" + text);
    if (onCall) onCall(text);
  }
  // Records the name only; no script file is opened or run.
  void DoScriptFile(const std::string& fileName) override { Trace().push_back("file:" + fileName); }
};

// SDK manager stand-in: the permission wait answers come from a counter.
class FakeSDK : public RecordingManager<Manager::Name::SDK> {
 public:
  static inline int waitingAnswers = 0;  // how many times IsCurrentSDKWaitingPermission says true
  void InitCurrentSDK() override {
    Trace().push_back("SDK.sdkInit");
    CallScript("sdk", "init");
  }
  bool IsCurrentSDKWaitingPermission() override {
    // Each question is recorded with its frame, including the last one answered no. With
    // waitingAnswers at 1 the answers are true, then false.
    Trace().push_back("SDK.IsWaitingPermission@" + std::to_string(engine::Time::frameCount()));
    if (waitingAnswers > 0) {
      --waitingAnswers;
      return true;
    }
    return false;
  }
};

// Derives from the real game manager, because its start-up sequence is what the tests examine;
// only MyInitialize is replaced by a trace entry.
class RecordingGame : public VelGame::GameManager {
 public:
  void Awake() override {
    // Recorded before the base call, which keeps this entry ahead of anything the real Awake sets
    // off.
    Trace().push_back("Game.Awake");
    GameManager::Awake();
  }
  void MyInitialize() override { Trace().push_back("Game.MyInitialize@" + std::to_string(engine::Time::frameCount())); }
};

template <class T>
void RegisterFake(Manager::Name id) {
  // Only a factory is stored here; the manager is created later, when the factory is called with a
  // facade. The id is captured by value because this call has ended by then.
  VelGame::ManagerFactories::Register(id, [id](::Facade& f) -> Manager* { return f.AddManager<T>(id); });
}

// Every manager a stand-in, except the real InputController.
inline void RegisterAllFakes() {
  using N = Manager::Name;
  RegisterFake<RecordingGame>(N::Game);
  RegisterFake<FakeLua>(N::Lua);
  RegisterFake<RecordingManager<N::Resource>>(N::Resource);
  RegisterFake<RecordingManager<N::UI>>(N::UI);
  RegisterFake<RecordingManager<N::Net>>(N::Net);
  RegisterFake<RecordingManager<N::Data>>(N::Data);
  RegisterFake<RecordingManager<N::Scene>>(N::Scene);
  RegisterFake<FakeSDK>(N::SDK);
  RegisterFake<RecordingManager<N::Sound>>(N::Sound);
  RegisterFake<RecordingManager<N::Effect>>(N::Effect);
  RegisterFake<RecordingManager<N::BaseObject>>(N::BaseObject);
  RegisterFake<RecordingManager<N::HUD>>(N::HUD);
  RegisterFake<RecordingManager<N::ClientScript>>(N::ClientScript);
  RegisterFake<RecordingManager<N::Notification>>(N::Notification);
  RegisterFake<RecordingManager<N::Voice>>(N::Voice);
  RegisterFake<RecordingManager<N::Head>>(N::Head);
}

// Fresh engine, facade, controller, registries and stand-in state.
inline void ResetAll() {
  // The engine is reset before the trace is cleared, so entries written while old objects are
  // taken down do not reach the next test.
  engine::ResetAllState();
  Trace().clear();
  // A callback may refer to local variables of the test that set it, so it must not stay in place
  // for the next one.
  FakeLua::onCall = nullptr;
  FakeSDK::waitingAnswers = 0;
}

}  // namespace startup_fakes
