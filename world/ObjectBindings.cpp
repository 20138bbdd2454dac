// Script bindings of the world objects (binder "world.objects"): ObjectManager with AroundRole,
// GRID_TYPE and CreateType; BaseObject with SkillCambomInfo and the enums RoleState, AIState,
// ObjectPosType and EShakeType; Manager.ObjectMgr. Also the component types of the "empobj"
// template and the local-player test of the trigger volumes.
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/lua/Lua.h"
#include "engine/nav/NavMesh.h"
#include "engine/physics/CharacterController.h"
#include "world/BaseObject.h"
#include "world/MySceneManager.h"
#include "world/ObjectManager.h"

namespace VelGame {

// The movement operations of BaseObject (BaseObjectMoveBindings.cpp).
void BindObjectMoves(engine::lua::Class<BaseObject>& c);

namespace {

using engine::lua::Class;
using engine::lua::Enum;

// Methods are bound by member pointer, so each C++ name must resolve to a single function; a
// method that gains an overload needs a cast or a lambda here. The quoted strings are the
// script-side names and are not checked by the compiler.
void BindObjectManager(lua_State* L) {
  using O = ObjectManager;
  // Scripts can build an AroundRole empty or from two unsigned numbers. Equals goes through a
  // lambda that fixes its parameter as another AroundRole.
  Class<AroundRole>(L, "AroundRole", "VelGame")
      .Ctor<>()
      .Ctor<uint32_t, uint32_t>()
      .Property("type", &AroundRole::type)
      .Property("id", &AroundRole::id)
      .Method("Equals", [](AroundRole& a, const AroundRole& b) { return a.Equals(b); });
  // The current selection is bound as static properties, so scripts read it from the class and
  // there is one selection for the process. The area sizes are bound per instance and need the
  // manager object.
  Class<O>(L, "ObjectManager", "VelGame")
      .Base<Manager>()
      .Method("DeletRole", &O::DeletRole)
      .Method("SetCurSelectObj", &O::SetCurSelectObj)
      .Method("RemoveAll", &O::RemoveAll)
      .Method("GetRole", &O::GetRole)
      .Method("HasRole", &O::HasRole)
      .Method("GetMainPlayer", &O::GetMainPlayer)
      .Method("SetMainPlayer", &O::SetMainPlayer)
      .Method("FindPlayerNearAIMonster", &O::FindPlayerNearAIMonster)
      .Method("AddRole", &O::AddRole)
      .Method("CreateBaseObject", &O::CreateBaseObject)
      .Method("CreateBaseObjectWithMovie", &O::CreateBaseObjectWithMovie)
      .Method("CreateTemp", &O::CreateTemp)
      .Method("AddInQuestRoleList", &O::AddInQuestRoleList)
      .Method("ClearRoleListByType", &O::ClearRoleListByType)
      .Method("ClearLoopTime", &O::ClearLoopTime)
      .Method("AddInRoleListByType", &O::AddInRoleListByType)
      .Method("Loop", &O::Loop)
      .StaticProperty("CurSelectType", &O::CurSelectType)
      .StaticProperty("CurSelectID", &O::CurSelectID)
      .Property("nAreaWidth", &O::nAreaWidth)
      .Property("nAreaHigth", &O::nAreaHigth);
  // Nested under ObjectManager, so it has to follow that class: binding a class replaces the table
  // of its name, which would drop an enum placed there earlier.
  Enum<O::GRID_TYPE>(L, "GRID_TYPE", "VelGame.ObjectManager")
      .Value("GRID_1X1", O::GRID_TYPE::GRID_1X1)
      .Value("GRID_3X3", O::GRID_TYPE::GRID_3X3);
  Enum<CreateType>(L, "CreateType", "VelGame")
      .Value("Unknow", CreateType::Unknow)
      .Value("ChoosePlayer", CreateType::ChoosePlayer)
      .Value("CreatePlayer", CreateType::CreatePlayer)
      .Value("NormalUse", CreateType::NormalUse)
      .Value("CreateTransferPlayer", CreateType::CreateTransferPlayer);
  // The getter runs on each read, so scripts receive whatever manager Manager::ObjectMgr() returns
  // at that time.
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("ObjectMgr", [] { return Manager::ObjectMgr(); });
}

// The slot map as a fresh table {slot = object} (changing the table changes no slot).
engine::lua::LuaTable SlotTable(lua_State* L, const std::map<int, engine::Ref<engine::SceneObject>>& slots) {
  // The new table is pushed on the Lua stack, wrapped, then popped, which leaves the stack as it
  // was found. The wrapper must be made before the pop, while index -1 still names the table;
  // after that `t` is used through its own hold on it.
  lua_newtable(L);
  engine::lua::LuaTable t(L, -1);
  lua_pop(L, 1);
  // Slots whose object is null are left out, so a script reads nil for them. Slots 0 and 2 filled
  // with 1 empty give a table with keys 0 and 2, which scripts should walk with pairs, since
  // ipairs would skip slot 0 and stop at the gap.
  for (const auto& [slot, obj] : slots)
    if (obj) t.Set(slot, obj);
  return t;
}

// Binds the helper types first, then BaseObject, then what hangs on it or is used with it.
// Additions that live inside the BaseObject table belong after the class itself.
void BindBaseObject(lua_State* L) {
  using B = BaseObject;
  using engine::nav::NavMeshPath;
  // Another binder may already have bound this engine type in the same Lua state, and the check
  // keeps that binding from being replaced. It is bound without the VelGame prefix that the game's
  // own types carry.
  if (!engine::lua::IsBound<NavMeshPath>(L))
    Class<NavMeshPath>(L, "NavMeshPath")
        .Ctor<>()
        .Property("corners", &NavMeshPath::corners)
        .Property("status", &NavMeshPath::status)
        .Method("ClearCorners", &NavMeshPath::ClearCorners);
  Class<SkillCambomInfo>(L, "SkillCambomInfo", "VelGame")
      .Ctor<>()
      .Property("CurIndex", &SkillCambomInfo::CurIndex)
      .Property("SkillID", &SkillCambomInfo::SkillID)
      .Property("ContinueAttactTime", &SkillCambomInfo::ContinueAttactTime);
  // Kept in a named variable because BindObjectMoves takes the class by non-const reference, which
  // a temporary can't bind to.
  Class<B> baseObjectClass(L, "BaseObject", "VelGame");
  // Object types cross to scripts as plain integers and are cast here. Setting `path` stores a
  // fresh copy, so later changes to the script's own path object don't affect this one, and nil
  // clears it. `SpecialObject` has only a getter, which builds a new table on every read, so
  // scripts should keep the result if they need it several times.
  baseObjectClass
      .Base<engine::Component>()
      // Identity and state.
      .Method("Init", [](B& b, uint32_t id, int type) { b.Init(id, static_cast<ObjectType>(type)); })
      .Property("Type", [](B& b) { return static_cast<int>(b.Type()); },
                [](B& b, int t) { b.SetType(static_cast<ObjectType>(t)); })
      .Property("ID", &B::ID, &B::SetID)
      .Method("IsTypePlayer", &B::IsTypePlayer)
      .Method("IsMain", &B::IsMain)
      .Method("SetIsMain", &B::SetIsMain)
      .Property("IsAlive", &B::IsAlive, &B::SetIsAlive)
      .Property("mRoleState", &B::mRoleState)
      .Property("MonsterAI", &B::MonsterAI)
      .Property("MonsterCanClick", &B::MonsterCanClick)
      .Property("specialType", &B::specialType)
      .Property("HasHeadUI", &B::HasHeadUI)
      .Property("OrgName", &B::OrgName)
      .Property("DisName", &B::DisName)
      // Bind points and camera.
      .Method("SetMyGameObject", &B::SetMyGameObject)
      .Method("SetMyGameObjectWithOther", &B::SetMyGameObjectWithOther)
      .Method("SetMyGameObjectWithOtherObj", &B::SetMyGameObjectWithOtherObj)
      .Method("GetMyObjByPos", &B::GetMyObjByPos)
      .Method("InitCameraController", &B::InitCameraController)
      .Method("SetRotationY", &B::SetRotationY)
      .Method("bEnableCameraControl", &B::bEnableCameraControl)
      .Method("SetShake", &B::SetShake)
      .Method("SetCamera", &B::SetCamera)
      .Method("SetCameraView", &B::SetCameraView)
      .Method("SetCameraRole", &B::SetCameraRole)
      .Method("SetShakeByType", &B::SetShakeByType)
      // Effects and floating texts.
      .Method("AddToEffectList", &B::AddToEffectList)
      .Method("DestroyEffect", &B::DestroyEffect)
      .Method("ClearNullEffect", &B::ClearNullEffect)
      .Method("NewHUD", &B::NewHUD)
      .Method("SetHud", [](B& b, const std::string& n, const std::string& t, const std::string& s) { b.SetHud(n, t, s); })
      .Method("SetHud", [](B& b, const std::string& n, const std::string& t, const std::string& s, int c) {
        // SetHud is registered under one name with three, four and five arguments. A member
        // pointer carries one exact signature and no default arguments, so each form is spelled
        // out as a lambda.
        b.SetHud(n, t, s, c);
      })
      .Method("SetHud", [](B& b, const std::string& n, const std::string& t, const std::string& s, int c, float d) {
        b.SetHud(n, t, s, c, d);
      })
      .Method("HideHud", &B::HideHud)
      .Method("SetHUDPosY", &B::SetHUDPosY)
      // Born, death, fight and client AI.
      .Method("DoBorn", &B::DoBorn)
      .Method("OnDeath", &B::OnDeath)
      .Method("SetAutoFight", &B::SetAutoFight)
      .Method("SetSkillPlay", &B::SetSkillPlay)
      .Method("SetSkillWaitTime", &B::SetSkillWaitTime)
      .Method("NowCanUseSkill", &B::NowCanUseSkill)
      .Method("SetSkillCamBom", &B::SetSkillCamBom)
      .Method("GetSkillCamBomIndex", &B::GetSkillCamBomIndex)
      .Method("SetUseNormalATK", &B::SetUseNormalATK)
      .Method("UpdateNormalATK", &B::UpdateNormalATK)
      .Method("SetMonsterAIInfo", &B::SetMonsterAIInfo)
      .Method("ChangeMonsterAI", &B::ChangeMonsterAI)
      .Method("SetAIState", &B::SetAIState)
      .Method("setAttackRoleID", &B::setAttackRoleID)
      .Method("FixedUpdate", &B::FixedUpdate)
      // Fields the movement, model, equipment and animation behaviours drive.
      .Property(
          "path", [](B& b) { return b.path; },
          [](B& b, NavMeshPath* p) { b.path = p ? std::make_shared<NavMeshPath>(*p) : nullptr; })
      .Property("bAutoMove", &B::bAutoMove, &B::SetbAutoMove)
      .Property("NeedSendStop", &B::NeedSendStop)
      .Property("NowAutoMoveEnd", &B::NowAutoMoveEnd)
      .Property("PlayerCanMove", &B::PlayerCanMove)
      .Property("GraphicsID", &B::GraphicsID)
      .Property("changModelID", &B::changModelID)
      .Property("fScale", &B::fScale)
      .Property("cRotation", &B::cRotation)
      .Property("forceRotation", &B::forceRotation)
      .Property("cHide", &B::cHide)
      .Property("isStatue", &B::isStatue)
      .Property("funcA", &B::funcA)
      .Property("SpecialObject", [](B& b, lua_State* S) { return SlotTable(S, b.SpecialObject); })
      .Property("_idel_effect", &B::_idel_effect)
      .Property("actionSpeed", &B::actionSpeed)
      .Property("RideRunActionID", &B::RideRunActionID)
      .Property("RideStandActionID", &B::RideStandActionID)
      .Property("isOnRide", &B::isOnRide)
      .Property("IsRideOnOther", &B::IsRideOnOther)
      .Property("NeedFlyAction", &B::NeedFlyAction)
      .Property("TempFlyState", &B::TempFlyState);
  // Adds the movement operations to the same open class, so scripts see them as ordinary
  // BaseObject methods although they are bound in another source file.
  BindObjectMoves(baseObjectClass);
  // Binding the class replaced the table VelGame.BaseObject, which held the nested record.
  BindMyEquipEffect(L);
  // The values come from the C++ enumerators, so renumbering them needs no change here. A new
  // enumerator has no script name until it is added to this list.
  Enum<RoleState>(L, "RoleState", "VelGame")
      .Value("STATE_NULL", RoleState::STATE_NULL)
      .Value("STATE_PEACE", RoleState::STATE_PEACE)
      .Value("STATE_FIGHT", RoleState::STATE_FIGHT)
      .Value("STATE_GUAGE", RoleState::STATE_GUAGE)
      .Value("STATE_HIDE", RoleState::STATE_HIDE)
      .Value("STATE_SITDOWN", RoleState::STATE_SITDOWN)
      .Value("STATE_OUTBREAKEP", RoleState::STATE_OUTBREAKEP)
      .Value("STATE_RIDEBUILDING", RoleState::STATE_RIDEBUILDING)
      .Value("STATE_NEWGUAGE", RoleState::STATE_NEWGUAGE);
  Enum<AIState>(L, "AIState", "VelGame")
      .Value("AI_GUIDE", AIState::AI_GUIDE)
      .Value("AI_ATTACK", AIState::AI_ATTACK)
      .Value("AI_GOSTART", AIState::AI_GOSTART);
  // The script name NULL maps to `NULL_` because NULL is a macro in C++ and can't be used as an
  // enumerator name.
  Enum<ObjectPosType>(L, "ObjectPosType", "VelGame")
      .Value("NULL", ObjectPosType::NULL_)
      .Value("MainObject", ObjectPosType::MainObject)
      .Value("Head", ObjectPosType::Head)
      .Value("Chest", ObjectPosType::Chest)
      .Value("Down", ObjectPosType::Down)
      .Value("BindRide", ObjectPosType::BindRide);
  // MyScriptController's SetShake takes its type as an integer and casts it to this enum, so the
  // numbers scripts pass there have the meaning of these values.
  Enum<EShakeType>(L, "EShakeType", "VelGame")
      .Value("NONE", EShakeType::NONE)
      .Value("SHAKE_X", EShakeType::SHAKE_X)
      .Value("SHAKE_Y", EShakeType::SHAKE_Y)
      .Value("SHAKE_Z", EShakeType::SHAKE_Z);
}

// The root of "empobj" carries a character controller.
void RegisterObjectComponents() {
  using engine::physics::CharacterController;
  // Makes repeated calls harmless and leaves a registration made elsewhere untouched. The name
  // tested here has to match the one given to Register at the end of the chain, or the check would
  // never succeed.
  if (engine::ComponentFactory::Instance().IsRegistered("CharacterController")) return;
  // Only the fields listed here are known to the field table under their quoted names. A setting
  // added to the controller needs its own entry to be reachable that way.
  engine::Fields<CharacterController>()
      .Plain("isTrigger", &CharacterController::isTrigger)
      .Plain("center", &CharacterController::center)
      .Plain("radius", &CharacterController::radius)
      .Plain("height", &CharacterController::height)
      .Plain("slopeLimit", &CharacterController::slopeLimit)
      .Plain("stepOffset", &CharacterController::stepOffset)
      .Plain("skinWidth", &CharacterController::skinWidth)
      .Plain("minMoveDistance", &CharacterController::minMoveDistance)
      .Register("CharacterController");
}

}  // namespace

// Takes the Lua state as an argument, so the same function can fill each state that the binder
// registry hands to it.
void BindWorldObjects(lua_State* L) {
  BindBaseObject(L);
  BindObjectManager(L);
}

// Sets up three separate things: the component type, the trigger test and the script binder.
// Nothing is bound to Lua by this call itself; the binder is only registered to be run with a Lua
// state.
void RegisterWorldObjects() {
  RegisterObjectComponents();
  // Gives the trigger volumes a way to recognise the local player without knowing BaseObject. The
  // test is assigned again on each call, with the same result.
  TriggerEvent::SetMainPlayerTest([](engine::SceneObject* o) {
    // A null object, or one without a BaseObject, counts as not being the local player, so scenery
    // entering a volume is simply turned down.
    const BaseObject* b = o ? o->GetComponent<BaseObject>() : nullptr;
    return b && b->IsMain();
  });
  // The name check keeps a second call from registering the same binder twice.
  if (!engine::lua::HasBinder("world.objects")) engine::lua::RegisterBinder("world.objects", BindWorldObjects);
}

}  // namespace VelGame
