// Shared set-up of the world-object tests: the core fixture's script manager with a VM whose
// BaseObjectCtrl and UIOtherCtrl functions write every call into the trace, the data manager
// (with the root "DynamicObject"), the resource manager with a live "empobj" pool (a root with
// a character controller and a child "Temp"), the object manager, one physics step per frame
// and a server clock the test moves by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/AppFacade.h"
#include "core/Global.h"
#include "core/Manager.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/physics/CharacterController.h"
#include "support/ScriptManagerFixture.h"
#include "world/BaseObject.h"
#include "world/ObjectManager.h"

namespace object_test {

using test_support::Trace;
using VelGame::BaseObject;
using VelGame::Manager;
using VelGame::ObjectManager;
using VelGame::ObjectType;

inline uint64_t& ClockMs() {
  static uint64_t ms = 0;
  return ms;
}

// Exposes the world objects in a VM that has the engine's classes (Manager as the base the
// object manager needs).
inline void BindObjectClasses(lua_State* L) {
  if (!engine::lua::IsBound<Manager>(L)) engine::lua::Class<Manager>(L, "Manager", "VelGame").Base<engine::Component>();
  VelGame::BindWorldObjects(L);
}

class ObjectTest : public test_support::ScriptManagerTest {
 protected:
  static constexpr uint64_t kStartMs = 1000000;

  void SetUp() override {
    ScriptManagerTest::SetUp();
    UseManualClock(0.02);  // one physics step per frame
    ClockMs() = 0;
    VelGame::Global::SetMonotonicClockForTests([] { return ClockMs(); });
    VelGame::Global::SetServerTime(kStartMs);
    VelGame::RegisterWorldObjects();
    AddScriptManager(BindObjectClasses);
    Run(test_support::kTraceRecorderLua);
    Run(R"lua(
      local rec = TraceRecorder
      BaseObjectCtrl = {}
      for _, n in ipairs({"DelRole", "ShepQuestRole", "ClearBuff", "UpdateAutoFight", "EndPlaySkill",
                          "UseNormalATK", "MainAutoUseDrug", "MainOneSecond", "AISelectTarget"}) do
        BaseObjectCtrl[n] = rec("BaseObjectCtrl", n)
      end
      UIOtherCtrl = { CancelSelectObject = rec("UIOtherCtrl", "CancelSelectObject") }
    )lua");
    data = AppFacade::Instance()->AddManager<VelGame::DataManager>(Manager::Name::Data);
    VelGame::DataManager::InitBaseObject(data->DynamicObject, "DynamicObject", true);
    res = AppFacade::Instance()->AddManager<VelGame::ResourceManager>(Manager::Name::Resource);
    res->InitPools();
    auto tmpl = engine::SceneObject::Create("empobj");
    tmpl->AddComponent<engine::physics::CharacterController>();
    engine::SceneObject::Create("Temp", tmpl);
    ASSERT_TRUE(res->CreatePool("empobj", tmpl.Get(), 1, true));
    engine::DestroyImmediate(tmpl.Get());
    objects = AppFacade::Instance()->AddManager<ObjectManager>(Manager::Name::BaseObject);
  }

  // A registered object of that kind and id at `pos`, alive.
  BaseObject* Make(ObjectType type, uint32_t id, const engine::Vector3& pos = {}) {
    BaseObject* b = objects->CreateBaseObject(static_cast<uint32_t>(type), id);
    EXPECT_NE(b, nullptr);
    b->transform()->SetPosition(pos);
    b->SetIsAlive(true);
    return b;
  }
  // The registered local player, set as the main player.
  BaseObject* MakeMain(uint32_t id = 1, const engine::Vector3& pos = {}) {
    BaseObject* b = Make(ObjectType::NTYPE_PLAYER, id, pos);
    b->SetIsMain(true);
    objects->SetMainPlayer(id);
    return b;
  }
  static void Steps(int n) { Frames(n); }
  static void AdvanceMs(uint64_t ms) { ClockMs() += ms; }
  // Trace lines that start with `prefix`.
  static std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& t : Trace())
      if (t.rfind(prefix, 0) == 0) out.push_back(t);
    return out;
  }

  VelGame::DataManager* data = nullptr;
  VelGame::ResourceManager* res = nullptr;
  ObjectManager* objects = nullptr;
};

}  // namespace object_test
