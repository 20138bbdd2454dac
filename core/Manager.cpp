/*
 * Keeps two process-wide stores: one reference per manager id for the accessors, and a table of
 * factories that add managers to the facade. A fetch asks the facade only when its slot holds no
 * live manager. Factory registration and lookup first make sure that core's own entries are in
 * place. Script calls go to whichever manager is fetched under the Lua id.
 */
#include "core/Manager.h"

#include <array>
#include <map>

#include "core/AppFacade.h"
#include "core/LOG.h"

namespace VelGame {
namespace {

// Built at the first call, so code that runs during the static initialisation of another file can
// already use it.
std::array<engine::Ref<Manager>, Manager::kNameCount>& Caches() {
  static std::array<engine::Ref<Manager>, Manager::kNameCount> caches;
  return caches;
}

struct FactoryTable {
  std::map<Manager::Name, ManagerFactories::Factory> factories;
  ManagerFactories::ComponentFactory updateManager;
  bool coreRegistered = false;
};

FactoryTable& Table() {
  static FactoryTable table;
  return table;
}

void EnsureCoreRegistered() {
  if (!Table().coreRegistered) {
    // Raised before the call because RegisterCoreManagers goes through Register, which comes back
    // here; raised afterwards, the two would call each other without end.
    Table().coreRegistered = true;
    RegisterCoreManagers();
  }
}

}  // namespace

void Manager::Awake() { Initialize(); }

Manager* Manager::Fetch(Name id) {
  const int index = static_cast<int>(id);
  if (index < 0 || index >= kNameCount) return nullptr;
  engine::Ref<Manager>& cache = Caches()[index];
  // A destroyed manager reads as null here, which sends the call on to the facade for its
  // replacement.
  if (Manager* cached = cache.Get()) return cached;
  Manager* fetched = AppFacade::Instance()->GetManager<Manager>(id);
  cache = fetched;
  // Runs whenever the slot is refilled, so also after ResetAccessorCaches or for a replacement
  // manager. The slot is assigned first, so a Head lookup made inside Init finds the manager and
  // does not start Init again.
  if (fetched != nullptr && id == Name::Head) fetched->Init();
  return fetched;
}

void Manager::ResetAccessorCaches() {
  for (auto& c : Caches()) c.Reset();
}

void Manager::CallScript(const std::string& module, const std::string& func, const std::vector<ScriptArg>& args) {
  Manager* lua = Fetch(Name::Lua);
  if (lua == nullptr) return;
  lua->CallScriptFunction(module, func, args);
}

void Manager::RunScriptFile(const std::string& fileName) {
  Manager* lua = Fetch(Name::Lua);
  if (lua == nullptr) return;
  lua->DoScriptFile(fileName);
}

void ManagerFactories::Register(Manager::Name id, Factory factory) {
  // Core's factories go in before the caller's, so a caller that registers Game replaces core's
  // entry. In the reverse order core's later registration would overwrite the caller's.
  EnsureCoreRegistered();
  Table().factories[id] = std::move(factory);
}

bool ManagerFactories::Has(Manager::Name id) {
  EnsureCoreRegistered();
  return Table().factories.count(id) != 0;
}

Manager* ManagerFactories::Create(Manager::Name id, ::Facade& facade) {
  EnsureCoreRegistered();
  auto it = Table().factories.find(id);
  if (it == Table().factories.end()) {
    if (VelHelper::LOG::UseError())
      VelHelper::LOG::LogError("no manager registered for id " + std::to_string(static_cast<int>(id)));
    return nullptr;
  }
  return it->second(facade);
}

void ManagerFactories::RegisterUpdateManager(ComponentFactory factory) {
  Table().updateManager = std::move(factory);
}

// The result tells only whether a factory was there to run, not what it added.
bool ManagerFactories::CreateUpdateManager(::Facade& facade) {
  if (!Table().updateManager) return false;
  Table().updateManager(facade);
  return true;
}

void ManagerFactories::Clear() {
  Table().factories.clear();
  Table().updateManager = nullptr;
  // Lowering the flag makes the next Register, Has or Create install core's entries again. The
  // accessor caches are a separate store and keep their references until ResetAccessorCaches.
  Table().coreRegistered = false;
}

}  // namespace VelGame

#include "core/GameManager.h"
#include "core/InputController.h"
#include "core/CoreBindings.h"
#include "core/HelperComponents.h"
#include "core/script/LuaManager.h"
#include "core/script/ScriptBehaviours.h"
#include "engine/ResetHooks.h"
#include "engine/anim/AnimComponents.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/TweenComponents.h"
#include "engine/ui/UiComponents.h"

namespace VelGame {

void RegisterCoreManagers() {
  RegisterLuaManager();
  RegisterFrameBindings();
  VelHelper::RegisterCoreBindings();
  engine::ui::RegisterUiComponents();
  engine::render::RegisterRenderComponents();
  engine::anim::RegisterAnimComponents();
  engine::tween::RegisterTweenComponents();
  VelHelper::RegisterHelperComponents();
  RegisterScriptBehaviours();
  ManagerFactories::Register(Manager::Name::Game,
                             [](::Facade& f) -> Manager* { return f.AddManager<GameManager>(Manager::Name::Game); });
  ManagerFactories::Register(Manager::Name::InputCtrl, [](::Facade& f) -> Manager* {
    return f.AddManager<InputController>(Manager::Name::InputCtrl);
  });
}

}  // namespace VelGame

namespace {
// Manager factories are installed by each library's wiring (and by tests); core's own come back on next use.
const engine::ResetHook kResetCoreManagerFactories(engine::ResetLayer::Core, "core.manager-factories", [] {
  VelGame::ManagerFactories::Clear();
});
}  // namespace
