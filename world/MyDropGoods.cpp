/*
 * Carries a dropped item from its appearance to its pick-up: a curved flight to the landing point,
 * a wait until it can be picked, and a shrinking glide into the picker. Init must come first, as
 * Update does nothing before it. ShowByBesier and SetMove set up the flight and the glide, which
 * Update advances frame by frame; during the flight the other timers stand still. Scripts hear
 * through DropCtrl when the wait ends and when the drop should be removed.
 */
#include "world/MyDropGoods.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ComponentFactory.h"
#include "engine/Random.h"
#include "engine/Smoothing.h"
#include "engine/Time.h"
#include "engine/lua/Lua.h"
#include "world/ObjectManager.h"
#include "world/WorldScriptCalls.h"

namespace VelGame {

using engine::Vector3;

namespace {

engine::lua::NamedFunction& SetPickTimeCall() {
  static engine::lua::NamedFunction f("DropCtrl", "SetPickTime");
  return f;
}

engine::lua::NamedFunction& TryDestroyCall() {
  static engine::lua::NamedFunction f("DropCtrl", "TryDestroy");
  return f;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

MyDropGoods* MyDropGoods::TryAdd(engine::SceneObject* go, uint32_t id, bool NeedAddObjectM) {
  if (!go) return nullptr;
  MyDropGoods* drop = go->GetComponent<MyDropGoods>();
  if (!drop) drop = go->AddComponent<MyDropGoods>();
  // Id 0 skips Init, so a newly added component stays idle until Init is called.
  if (drop && id != 0) drop->Init(id, NeedAddObjectM);
  return drop;
}

void MyDropGoods::Init(uint32_t drop_id, bool NeedAddObjectM) {
  SetID(drop_id);
  bInit = true;
  canPickTime = kPickDelay;
  MoveTime = kGlideTime;
  // A pooled drop used again starts without the glide of its last use.
  bMove = false;
  tran = nullptr;
  // SmoothDamp carries its velocity here between frames; a leftover value would push the next
  // glide off course.
  moveV = Vector3();
  SetType(ObjectType::NTYPE_GOODS);
  if (NeedAddObjectM)
    if (ObjectManager* om = Manager::ObjectMgr()) om->AddRole(this);
}

void MyDropGoods::ShowByBesier(const Vector3& StarPoint, const Vector3& endPoint) {
  // One NaN or infinite coordinate drops the request and leaves position and flight state
  // untouched.
  if (!Finite(StarPoint) || !Finite(endPoint)) return;
  transform()->SetPosition(StarPoint);
  target = endPoint;
  const float h = engine::Random::Range(2.0f, 4.0f);
  bezier = std::make_shared<VelHelper::Bezier>(StarPoint + Vector3(0.0f, 0.2f, 0.0f), endPoint, fspeed,
                                               engine::Vector2(0.0f, h), VelHelper::HelperCurve::OffsetDirection::Up);
  UpdateBesierPos = true;
}

void MyDropGoods::SetMove(engine::Transform* target_) {
  if (!target_) {
    // Nothing to glide into: one removal request now, and no glide timer that would ask again.
    tran = nullptr;
    bMove = false;
    if (bInit) world_scripts::Call(TryDestroyCall(), ID());
    return;
  }
  tran = target_;
  bMove = true;
}

void MyDropGoods::Update() {
  if (!bInit) return;
  if (UpdateBesierPos) {
    VelHelper::Bezier* curve = bezier.get();
    if (!curve) {
      UpdateBesierPos = false;
      return;
    }
    // The position is applied before the end test, so the curve's last point is used too.
    transform()->SetPosition(curve->UpdatePos());
    if (curve->bEnd) UpdateBesierPos = false;
    return;
  }
  const float dt = engine::Time::deltaTime();
  // The script call may destroy this drop; `self` then turns null and no member may be touched.
  const engine::Ref<MyDropGoods> self(this);
  if (canPickTime > 0.0f) {
    canPickTime -= dt;
    if (canPickTime <= 0.0f) {
      world_scripts::Call(SetPickTimeCall(), ID());
      if (!self) return;
    }
  }
  if (bMove) StepGlide(dt);
}

void MyDropGoods::StepGlide(float dt) {
  MoveTime -= dt;
  // A picker destroyed during the glide counts as none: the drop stays where it is.
  if (engine::Transform* to = tran.Get()) {
    engine::Transform* me = transform();
    // The floor of kGlideEnd keeps the smoothing time from shrinking to zero or below.
    me->SetPosition(engine::math::SmoothDamp(me->position(), to->position(), moveV, std::max(MoveTime, kGlideEnd),
                                             std::numeric_limits<float>::infinity(), dt));
    // Scale follows the time left: half of kGlideTime gives 0.5, and the clamp prevents a negative
    // scale.
    const float s = std::max(MoveTime, 0.0f) / kGlideTime;
    me->SetLocalScale(Vector3(s, s, s));
  }
  if (MoveTime > kGlideEnd) return;
  // The glide is cleared before the call, so removal is requested once and nothing is touched
  // afterwards.
  bMove = false;
  tran = nullptr;
  world_scripts::Call(TryDestroyCall(), ID());
}

void BindDrops(lua_State* L) {
  using D = MyDropGoods;
  engine::lua::Class<D>(L, "MyDropGoods", "VelGame")
      .Base<BaseObject>()
      .Static("TryAdd", &D::TryAdd)
      .Method("Init", [](D& d, uint32_t id, bool add) { d.Init(id, add); })
      .Method("SetMove", &D::SetMove)
      .Method("ShowByBesier", &D::ShowByBesier);
}

void RegisterDrops() {
  if (!engine::ComponentFactory::Instance().IsRegistered("MyDropGoods"))
    engine::ComponentFactory::Register<MyDropGoods>("MyDropGoods");
  if (!engine::lua::HasBinder("world.drops")) engine::lua::RegisterBinder("world.drops", BindDrops);
}

}  // namespace VelGame
