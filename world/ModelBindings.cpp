// Script bindings of the models, equipment and animation control (binder "world.models", run
// after "world.objects"): the model, attachment, material, equipment and ride members of
// BaseObject, MySMRenderer, EquipInfo, EquipHolder, BaseObject.TempJson, AnimationController,
// MyAnimation, MySimpleAnimator and the enums EActionState, ModelState and ERoleModeState. Also
// the component types of the animation control and the built-in player animator controllers.
#include "world/ModelBindings.h"

#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/lua/Lua.h"
#include "world/AnimationController.h"
#include "world/BaseObject.h"
#include "world/PlayerAnimators.h"

namespace VelGame {

namespace {

using engine::lua::Class;
using engine::lua::Enum;

// Binds the playback state enum, the action record and the two animation components. Properties
// given as member pointers refer to the field itself, while those given as a function run it on
// each read.
void BindAnimation(lua_State* L) {
  Enum<EActionState>(L, "EActionState", "VelGame")
      .Value("Ready", EActionState::Ready)
      .Value("Playing", EActionState::Playing)
      .Value("End", EActionState::End);
  // Scripts can create an empty action, or pass an int, a bool and a float to build it in one
  // step.
  Class<MyAnimation>(L, "MyAnimation", "VelGame")
      .Ctor<>()
      .Ctor<int, bool, float>()
      .Method("Set", &MyAnimation::Set)
      .Property("ActionID", &MyAnimation::ActionID)
      .Property("time", &MyAnimation::time)
      .Property("actionState", &MyAnimation::actionState);
  using A = AnimationController;
  // StandID and RunID are methods in C++ but read like fields in scripts. They have a getter and
  // no setter, so a script cannot assign them. do_test is reachable from here only: the field
  // table in RegisterAnimationComponentTypes lists pass_id and FlyState but leaves it out.
  Class<A>(L, "AnimationController", "VelGame")
      .Base<engine::Component>()
      .Property("StandID", [](A& a) { return a.StandID(); })
      .Property("RunID", [](A& a) { return a.RunID(); })
      .Method("SetActionSpeed", &A::SetActionSpeed)
      .Method("Init", &A::Init)
      .Method("InitRide", &A::InitRide)
      .Method("Clear", &A::Clear)
      .Method("TrySetAnimator", &A::TrySetAnimator)
      .Method("Play", &A::Play)
      .Method("StopCurrentAction", &A::StopCurrentAction)
      .Method("SetCanWalkAction", &A::SetCanWalkAction)
      .Method("SetRoleOnRide", &A::SetRoleOnRide)
      .Property("pass_id", &A::pass_id)
      .Property("FlyState", &A::FlyState)
      .Property("do_test", &A::do_test);
  using S = MySimpleAnimator;
  // delayTime and exitAniValue are missing here although the component's field table has them, so
  // they are set by content and not through this class binding. A field that both sides need must
  // be added in both places.
  Class<S>(L, "MySimpleAnimator", "VelGame")
      .Base<engine::Component>()
      .Method("PlayAnimator", &S::PlayAnimator)
      .Property("IdelValue", &S::IdelValue)
      .Property("PlayIdle", &S::PlayIdle)
      .Property("IdelTime", &S::IdelTime)
      .Property("ExitTime", &S::ExitTime);
}

// The equipment slots as a fresh table {slot = model id}.
engine::lua::LuaTable SlotIds(lua_State* L, const std::map<int, int>& slots) {
  // The table is wrapped while it is on top of the stack and then popped, which leaves the stack
  // as it was on entry. The wrapper is still used after the pop, so it must hold the table by
  // itself and not by its stack position.
  lua_newtable(L);
  engine::lua::LuaTable t(L, -1);
  lua_pop(L, 1);
  // Slots become keys as they are, not list positions: {1: 2001, 3: 2005} gives t[1] = 2001 and
  // t[3] = 2005, with t[2] nil. Because the values are copied, a script that writes to the table
  // does not change the object's equipment.
  for (const auto& [slot, id] : slots) t.Set(slot, id);
  return t;
}

// Adds the model, animation, ride and equipment members to BaseObject. mState reads as a plain
// number, and a write goes through SetModelStateLua instead of straight into the field, so both
// script routes share that method's handling. myRender1, myRender2, animator and effects have only
// a getter, so scripts can reach what they hold but cannot replace it. MyEquipModleInfo builds a
// new table through SlotIds on each read, so a script that loops over it should read it once and
// keep the result.
void BindBaseObjectModel(lua_State* L) {
  using B = BaseObject;
  Enum<ModelState>(L, "ModelState", "VelGame")
      .Value("Normal", ModelState::Normal)
      .Value("Creating", ModelState::Creating)
      .Value("None", ModelState::None);
  Enum<ERoleModeState>(L, "ERoleModeState", "VelGame")
      .Value("Equip_First", ERoleModeState::Equip_First)
      .Value("Equip_Update", ERoleModeState::Equip_Update);
  // The class is bound by "world.objects"; binding it again adds these members.
  Class<B>(L, "BaseObject", "VelGame")
      // Models.
      .Method("CreateModelWithLuaFun", &B::CreateModelWithLuaFun)
      .Method("_CreateModel", &B::_CreateModel)
      .Method("OnModelCraeteEnd", &B::OnModelCraeteEnd)
      .Method("IsModelState", &B::IsModelState)
      .Method("_IsModelState", [](B& b, int state) { return b.IsModelState(state); })
      .Method("SetModelState", &B::SetModelState)
      .Method("SetModelStateLua", &B::SetModelStateLua)
      .Method("MianModelIsShow", &B::MianModelIsShow)
      .Method("SetMyModelShow", &B::SetMyModelShow)
      .Method("GetMyMainModel", &B::GetMyMainModel)
      .Method("SetModelSkinMeshOutScreen", &B::SetModelSkinMeshOutScreen)
      .Method("SetPlayerMonsterModel", &B::SetPlayerMonsterModel)
      .Method("DestroyMainModel", &B::DestroyMainModel)
      .Method("DestroyMainImmediate", &B::DestroyMainImmediate)
      .Method("ClearModel", &B::ClearModel)
      .Method("DestoyAllObject", &B::DestoyAllObject)
      .Method("CreateSpecialModelWithPos", &B::CreateSpecialModelWithPos)
      .Method("GetSpecialObj", &B::GetSpecialObj)
      .Method("DelSpeicalObj", &B::DelSpeicalObj)
      .Method("SetMatFloat", &B::SetMatFloat)
      .Method("SetMatHurtEffect", &B::SetMatHurtEffect)
      .Method("SetMatDeathEffect", &B::SetMatDeathEffect)
      .Method("SetStatueInfo", &B::SetStatueInfo)
      .Method("TryPlayIdelEffect", &B::TryPlayIdelEffect)
      .Method("SetRenderersDefault", &B::SetRenderersDefault)
      .Property("mState", [](B& b) { return static_cast<int>(b.mState); },
                [](B& b, int s) { b.SetModelStateLua(s); })
      .Property("ModelAssetName", &B::ModelAssetName)
      .Property("objMainModel", &B::objMainModel)
      .Property("objTemp", &B::objTemp)
      .Property("bDestroyMain", &B::bDestroyMain)
      .Property("statueAction", &B::statueAction)
      .Property("statueActionTime", &B::statueActionTime)
      .Property("obj_effect", &B::obj_effect)
      .Property("basemode", &B::basemode)
      .Property("myRender1", [](B& b) { return b.myRender1; })
      .Property("myRender2", [](B& b) { return b.myRender2; })
      // Animation and ride.
      .Property("animator", [](B& b) { return b.animator; })
      .Method("SetActionSpeed", &B::SetActionSpeed)
      .Method("InitRide", &B::InitRide)
      .Method("SetRoleOnRide", &B::SetRoleOnRide)
      .Method("SetRideAction", &B::SetRideAction)
      // Equipment.
      .Method("SetMyModelInfo", &B::SetMyModelInfo)
      .Method("ChangeModelByPos", &B::ChangeModelByPos)
      .Method("SetCharacterBaseModelString", &B::SetCharacterBaseModelString)
      .Method("UpdateEquip", &B::UpdateEquip)
      .Method("LoadEquip", &B::LoadEquip)
      .Method("ClearEquipList", &B::ClearEquipList)
      .Method("SetEquipModelInfo", &B::SetEquipModelInfo)
      .Method("SetEquipEffectJson", &B::SetEquipEffectJson)
      .Method("UpdateEquipEffect", &B::UpdateEquipEffect)
      .Property("roleModeState", [](B& b) { return static_cast<int>(b.roleModeState); },
                [](B& b, int s) {
                  // Only 1 and 2 are cast to the enum. A write of 0, 3 or a negative number is
                  // dropped silently and the current state stays.
                  if (s == 1 || s == 2) b.roleModeState = static_cast<ERoleModeState>(s);
                })
      .Property("CurEquipList", &B::CurEquipList)
      .Property("effects", [](B& b) { return b.effects; })
      .Property("MyEquipModleInfo", [](B& b, lua_State* S) { return SlotIds(S, b.MyEquipModleInfo); });
}

// Describes the two animation components to the component factory. Each type has its own check, so
// a second call registers nothing twice, and one type being present does not block the other.
void RegisterAnimationComponentTypes() {
  using engine::ComponentFactory;
  // Register closes the chain, so a field has to be listed before it to belong to the type. The
  // quoted names are separate from the C++ members: renaming a member does not require a new name
  // here.
  if (!ComponentFactory::Instance().IsRegistered("AnimationController"))
    engine::Fields<AnimationController>()
        .Plain("pass_id", &AnimationController::pass_id)
        .Plain("FlyState", &AnimationController::FlyState)
        .Register("AnimationController");
  if (!ComponentFactory::Instance().IsRegistered("MySimpleAnimator"))
    engine::Fields<MySimpleAnimator>()
        .Plain("delayTime", &MySimpleAnimator::delayTime)
        .Plain("exitAniValue", &MySimpleAnimator::exitAniValue)
        .Plain("IdelValue", &MySimpleAnimator::IdelValue)
        .Plain("PlayIdle", &MySimpleAnimator::PlayIdle)
        .Plain("IdelTime", &MySimpleAnimator::IdelTime)
        .Plain("ExitTime", &MySimpleAnimator::ExitTime)
        .Register("MySimpleAnimator");
}

}  // namespace

// BaseObject must already be bound when this runs, because BindEquipRecords places TempJson under
// it. The animation, renderer and equipment types come first and the BaseObject members that work
// with them last.
void BindWorldModels(lua_State* L) {
  BindAnimation(L);
  BindMySMRenderer(L);
  BindEquipRecords(L);
  BindBaseObjectModel(L);
}

// The component types and the binder are each checked by name before they are registered.
// RegisterPlayerAnimators runs on every call, so handling a repeat is left to that function.
void RegisterWorldModels() {
  RegisterAnimationComponentTypes();
  RegisterPlayerAnimators();
  // This only stores the function under its name. No Lua state is involved yet; the binding
  // happens when the binder is run with one.
  if (!engine::lua::HasBinder("world.models")) engine::lua::RegisterBinder("world.models", BindWorldModels);
}

}  // namespace VelGame
