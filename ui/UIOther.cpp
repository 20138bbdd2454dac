/*
 * Turns a pointer position into at most one script call. UIOther builds its layer numbers and ray
 * mask in Awake; OnPress casts through the main camera with them, sorts the hits by layer and
 * calls ClickRole or OnWalk of "UIOtherCtrl". UIRayEvent takes the interface camera from the
 * UIManager in Start, and CallLua then tests a single layer and calls the configured script
 * function. The registration at the end hands both components, and ScrollCircle, to the component
 * factory.
 */
#include "ui/UIOther.h"

#include "core/LOG.h"
#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/render/Camera.h"
#include "ui/ScrollCircle.h"
#include "ui/UIManager.h"

namespace VelGame {

namespace {

using engine::Vector3;
using VelHelper::LOG;

// The layer number of `name`, or -1 (with a log line) when content lacks it.
int LayerOf(const char* name) {
  const int layer = engine::LayerMask::NameToLayer(name);
  // The result is used as a shift count for a 32-bit mask, so only 0..31 may pass.
  if (layer < 0 || layer > 31) {
    LOG::LogWarningAlways(std::string("UIOther: no layer named ") + name);
    return -1;
  }
  return layer;
}

engine::Vector2 PointerPosition() {
  const glm::vec2 p = engine::Input::mousePosition();
  return engine::Vector2(p.x, p.y);
}

bool InMapScene() {
  Manager* scenes = Manager::SceneMgr<Manager>();
  return scenes && scenes->IsInMapScene();
}

}  // namespace

// ---- UIOther ---------------------------------------------------------------------------------------

void UIOther::Awake() {
  dist = 100.0f;
  MonsterType = LayerOf("Monster");
  WalkType = LayerOf("Walk");
  PlayerType = LayerOf("Player");
  BuildingType = LayerOf("Building");
  mask = 0;
  // A layer that content lacks is -1 and adds no bit, so the ray ignores it and the other layers
  // still work.
  for (int layer : {MonsterType, WalkType, PlayerType, BuildingType})
    if (layer >= 0) mask |= 1 << layer;
}

void UIOther::OnPress() {
  if (!InMapScene()) return;
  engine::render::Camera* cam = engine::render::Camera::main();
  if (!cam) return;
  ray = cam->ScreenPointToRay(PointerPosition());
  hits = engine::physics::Physics::RaycastAll(ray, dist, mask);
  walkP = Vector3::zero();
  havePlayer = haveBuild = haveMonster = false;
  hitReturnIndex = hitReturnIndex_M = 0;
  bool ground = false;
  Manager* objects = Manager::ObjectMgr<Manager>();
  Manager::WorldObjectFacts facts;
  // Looks up the object behind hit i. False means there is no object manager, the hit has no
  // transform, or the object is not a known world object.
  const auto factsOf = [&](int i, Manager::WorldObjectFacts* out) {
    engine::Transform* t = hits[static_cast<size_t>(i)].transform();
    return objects && t && objects->WorldObjectOf(t->gameObject(), out);
  };
  for (int i = 0; i < static_cast<int>(hits.size()); ++i) {
    engine::physics::Collider* c = hits[static_cast<size_t>(i)].collider.Get();
    engine::SceneObject* o = c ? c->gameObject() : nullptr;
    if (!o) continue;
    const int layer = o->layer;
    // A missing layer is stored as -1, so a negative object layer must not reach the comparisons
    // below, where it would match.
    if (layer < 0) continue;
    if (layer == MonsterType) {
      // Each clickable monster overwrites the index, so the last one in hit order is reported; for
      // players the first one that is not the main player stays.
      if (factsOf(i, &facts) && facts.canClick) {
        haveMonster = true;
        hitReturnIndex_M = i;
      }
    } else if (layer == PlayerType) {
      if (!havePlayer && factsOf(i, &facts) && !facts.isMain) {
        havePlayer = true;
        hitReturnIndex = i;
      }
    } else if (layer == WalkType) {
      const Vector3 p = hits[static_cast<size_t>(i)].point;
      // The first ground hit is taken whatever its height, because walkP starts at zero: with hits
      // at y -5 and -3 the result is -3, not 0.
      if (!ground || p.y > walkP.y) walkP = p;
      ground = true;
    } else if (layer == BuildingType) {
      haveBuild = true;
      hitReturnIndex_B = i;
    }
  }
  LuaManager* lua = Manager::LuaMgr();
  const int chosen = havePlayer ? hitReturnIndex : haveMonster ? hitReturnIndex_M : haveBuild ? hitReturnIndex_B : -1;
  // A chosen object ends the tap even if its facts cannot be read here; the ground behind it is
  // then not reported as a walk target.
  if (chosen >= 0) {
    if (factsOf(chosen, &facts) && lua) lua->Call("UIOtherCtrl", "ClickRole", facts.type, facts.id);
    return;
  }
  if (ground && lua) lua->Call("UIOtherCtrl", "OnWalk", walkP.x, walkP.y, walkP.z);
}

// ---- UIRayEvent -----------------------------------------------------------------------------------

void UIRayEvent::Start() {
  if (auto* ui = Manager::UIMgr<UIManager>()) ui_camera = ui->uiCamera;
}

void UIRayEvent::CallLua() {
  // Without a UIManager at Start the reference is empty, the cast gives null and the tap is
  // dropped.
  const auto* cam = dynamic_cast<const engine::ICameraProjection*>(ui_camera.Get());
  if (!cam) return;
  if (mask < 0 || mask > 31) {
    LOG::LogWarningAlways("UIRayEvent: layer " + std::to_string(mask) + " is not a layer number (0..31)");
    return;
  }
  ray = cam->ScreenPointToRay(PointerPosition());
  // The field holds a layer number while the ray wants a bit set: 5 becomes 32, and the default 0
  // becomes 1, which is layer 0.
  if (!engine::physics::Physics::Raycast(ray, &hit, dist, 1 << mask)) return;
  engine::Transform* t = hit.transform();
  if (!t) return;
  if (LuaManager* lua = Manager::LuaMgr()) lua->Call(LuaModule, LuaFunction, t);
}

// ---- Registration ---------------------------------------------------------------------------------

namespace {

void BindTaps(lua_State* L) {
  using engine::lua::Class;
  Class<UIOther>(L, "UIOther", "VelGame").Base<engine::Component>().Method("OnPress", &UIOther::OnPress);
  Class<UIRayEvent>(L, "UIRayEvent", "VelGame")
      .Base<engine::Component>()
      .Method("CallLua", &UIRayEvent::CallLua)
      .Property("LuaModule", &UIRayEvent::LuaModule)
      .Property("LuaFunction", &UIRayEvent::LuaFunction)
      .Property("mask", &UIRayEvent::mask);
}

}  // namespace

void RegisterJoystickAndTaps() {
  // ScrollCircle stands for the whole group: once it is registered, a repeated call changes
  // nothing.
  if (engine::ComponentFactory::Instance().IsRegistered("ScrollCircle")) return;
  engine::Fields<ScrollCircle>()
      .Plain("maxRadius", &ScrollCircle::maxRadius)
      .Plain("activatedAxis", &ScrollCircle::activatedAxis)
      .Plain("showDirection", &ScrollCircle::showDirection)
      .Register("ScrollCircle");
  engine::Fields<UIOther>().Plain("dist", &UIOther::dist).Register("UIOther");
  engine::Fields<UIRayEvent>()
      .Plain("dist", &UIRayEvent::dist)
      .Plain("LuaModule", &UIRayEvent::LuaModule)
      .Plain("LuaFunction", &UIRayEvent::LuaFunction)
      .Plain("mask", &UIRayEvent::mask)
      .Register("UIRayEvent");
  engine::lua::RegisterComponentType<UIOther>("UIOther");
  engine::lua::RegisterComponentType<UIRayEvent>("UIRayEvent");
  if (!engine::lua::HasBinder("ui.taps")) engine::lua::RegisterBinder("ui.taps", BindTaps);
}

}  // namespace VelGame
