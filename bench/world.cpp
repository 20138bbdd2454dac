// Cost of one physics step of the world as the number of registered world objects grows: the
// object manager's area sweep and every object's sixteen behaviours. Mixed kinds (players, AI
// players, monsters with and without client AI, drops, pets), half of them moving, spread over
// a 60 x 60 area around the local player, so the sweep reports some of them. Native work only:
// there is no script manager, so the scripts answer nothing.
// Items processed = objects; `ns_per_object` should stay flat from 100 to 10,000 objects
// (`x_100` is the cost per object at this size divided by its cost at 100, side by side).
// Goal: 2,000 objects within 1 ms per step.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/AppFacade.h"
#include "core/Manager.h"
#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"
#include "side_by_side.h"
#include "world/BaseObject.h"
#include "world/ObjectManager.h"

namespace {

using VelGame::BaseObject;
using VelGame::ObjectManager;
using VelGame::ObjectType;

void Populate(int count) {
  engine::SetLogToStderr(false);
  engine::ResetAllState();
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.02));  // one step a frame
  auto* om = AppFacade::Instance()->AddManager<ObjectManager>(VelGame::Manager::Name::BaseObject);
  auto make = [&](ObjectType type, uint32_t id, float x, float z) {
    auto root = engine::SceneObject::Create("obj");
    root->transform()->SetPosition(engine::Vector3(x, 0, z));
    auto* b = root->AddComponent<BaseObject>();
    b->Init(id, type);
    b->SetIsAlive(true);
    om->AddRole(b);
    return b;
  };
  BaseObject* main = make(ObjectType::NTYPE_PLAYER, 1, 0, 0);
  main->SetIsMain(true);
  main->UseNormalAtk = true;
  om->SetMainPlayer(1);
  om->SetCurSelectObj(300, 3);
  const ObjectType kinds[] = {ObjectType::NTYPE_PLAYER, ObjectType::NTYPE_AI_PLAYER, ObjectType::NTYPE_MONSTER,
                              ObjectType::NTYPE_MONSTER, ObjectType::NTYPE_GOODS, ObjectType::NTYPE_PET};
  for (int i = 1; i < count; ++i) {
    const float x = static_cast<float>((i * 37) % 60) - 30.0f;
    const float z = static_cast<float>((i * 53) % 60) - 30.0f;
    BaseObject* b = make(kinds[i % 6], static_cast<uint32_t>(i + 1), x, z);
    if (b->Type() == ObjectType::NTYPE_MONSTER && i % 4 == 2)
      b->SetMonsterAIInfo(1, 8.0f, 15.0f, 3000.0f, engine::Vector3(x, 0, z));
    if (b->IsTypePlayer()) b->SetSkillCamBom(100 + i % 3, 1, 1e9f);
    if (i % 2) {
      b->isMoving = true;
      b->moveDir = engine::Vector3(1, 0, 0);
      b->MoveSpeed = 3000.0f;
    }
    if (i % 7 == 0) b->SetAutoFight(true);
  }
  engine::Runtime::Instance().RunFrames(3);
}

double StepSecondsPerObject(int objects) {
  Populate(objects);
  const int inner = std::max(1, 20000 / objects);
  const double t = bench::MedianSeconds([] { engine::Runtime::Instance().Frame(); }, 15, inner);
  engine::ResetAllState();
  return t / objects;
}

void BM_WorldPhysicsStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Populate(n);
  for (auto _ : state) engine::Runtime::Instance().Frame();
  state.SetItemsProcessed(state.iterations() * n);
  engine::ResetAllState();
  if (n > 100) {
    const double small = StepSecondsPerObject(100);
    const double large = StepSecondsPerObject(n);
    state.counters["ns_per_object_at_100"] = small * 1e9;
    state.counters["ns_per_object"] = large * 1e9;
    state.counters["x_100"] = large / small;
  }
}
BENCHMARK(BM_WorldPhysicsStep)->Arg(100)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
