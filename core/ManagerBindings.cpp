// Script view of the application frame: the manager base with its accessors, the message ids,
// the game manager and the input manager.
#include <utility>

#include "core/Command.h"
#include "core/GameManager.h"
#include "core/InputController.h"
#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"

namespace VelGame {

namespace {

struct ConstCMDScript {};  // the script class ConstCMD: constants and a constructor

void BindFrame(lua_State* L) {
  using engine::lua::Class;
  // Accessors of the later libraries' managers are added to this class by their own binders.
  Class<Manager>(L, "Manager", "VelGame")
      .Method("Initialize", [](Manager& m) { m.Initialize(); })
      .StaticProperty("GameMgr", [] { return Manager::GameMgr(); })
      .StaticProperty("LuaMgr", [] { return Manager::LuaMgr(); });
  // The manager ids as VelGame.Manager.Name.
  {
    using N = Manager::Name;
    engine::lua::Enum<N> ids(L, "Name", "VelGame.Manager");
    const std::pair<const char*, N> names[] = {
        {"Game", N::Game},       {"Lua", N::Lua},           {"Resource", N::Resource},
        {"UI", N::UI},           {"Net", N::Net},           {"Data", N::Data},
        {"Scene", N::Scene},     {"SDK", N::SDK},           {"Sound", N::Sound},
        {"Effect", N::Effect},   {"BaseObject", N::BaseObject}, {"InputCtrl", N::InputCtrl},
        {"HUD", N::HUD},         {"ClientScript", N::ClientScript}, {"Notification", N::Notification},
        {"Voice", N::Voice},     {"Head", N::Head}};
    for (const auto& [name, id] : names) ids.Value(name, id);
  }
  Class<GameManager>(L, "GameManager", "VelGame")
      .Base<Manager>()
      .Method("MyInitialize", [](GameManager& g) { g.MyInitialize(); })
      .Method("OnUpdateOver", &GameManager::OnUpdateOver)
      .Property("UpdateSuccess", &GameManager::UpdateSuccess);
  Class<InputController>(L, "InputController", "VelGame").Base<Manager>();
  Class<ConstCMDScript>(L, "ConstCMD")
      .Ctor<>()
      .Constant("AppStart", ConstCMD::AppStart)
      .Constant("NetMessage", ConstCMD::NetMessage)
      .Constant("UPDATE_MESSAGE", ConstCMD::UPDATE_MESSAGE)
      .Constant("UPDATE_EXTRACT", ConstCMD::UPDATE_EXTRACT)
      .Constant("UPDATE_DOWNLOAD", ConstCMD::UPDATE_DOWNLOAD)
      .Constant("UPDATE_PROGRESS", ConstCMD::UPDATE_PROGRESS)
      .Constant("UPDATE_OVER", ConstCMD::UPDATE_OVER);
}

}  // namespace

void RegisterFrameBindings() { engine::lua::RegisterBinder("core.frame", BindFrame); }

}  // namespace VelGame
