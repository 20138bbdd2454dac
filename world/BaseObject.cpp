/*
 * Holds the state of a world object and advances it in the physics step, handing decisions to the
 * scripts by named calls. FixedUpdate runs a shared table of behaviours in order; the setters for
 * skills, combos, attacks and monster AI only store values and timers that those behaviours later
 * use up. Camera, effects and floating texts are reached through shared sets of callbacks, which
 * are tested before use because they start empty. The born and death sequences run as routines on
 * the data manager and look the object up again after their waits. A reset hook puts the table,
 * the callbacks and the selection back.
 */
#include "world/BaseObject.h"

#include <cmath>

#include "content/DataManager.h"
#include "core/LOG.h"
#include "engine/ResetHooks.h"
#include "engine/Time.h"
#include "engine/physics/CharacterController.h"
#include "world/MySceneManager.h"
#include "world/ObjectManager.h"
#include "world/WorldScriptCalls.h"

namespace VelGame {

namespace {

using engine::Ref;
using engine::Vector3;
using engine::lua::NamedFunction;
using world_scripts::Call;

constexpr const char* kCtrl = "BaseObjectCtrl";

// The index is a value of the Script enum, so the rows and the enum must keep the same order:
// kCancelSelectObject is 8 and picks the ninth row.
NamedFunction& Fn(int which) {
  static NamedFunction fns[] = {
      {kCtrl, "ClearBuff"},       {kCtrl, "DelRole"},        {kCtrl, "UpdateAutoFight"},
      {kCtrl, "EndPlaySkill"},    {kCtrl, "UseNormalATK"},   {kCtrl, "MainAutoUseDrug"},
      {kCtrl, "MainOneSecond"},   {kCtrl, "AISelectTarget"}, {"UIOtherCtrl", "CancelSelectObject"},
  };
  return fns[which];
}
enum Script { kClearBuff, kDelRole, kUpdateAutoFight, kEndPlaySkill, kUseNormalATK, kMainAutoUseDrug,
              kMainOneSecond, kAISelectTarget, kCancelSelectObject };

ObjectManager* Objects() { return Manager::ObjectMgr(); }

// Height is left out: a difference of 3 in x and 4 in z gives 5, however far one object stands
// above the other.
float GroundDistance(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Non-finite waits from the scripts count as none, so no routine waits forever.
double WaitLength(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

// Born: shrink to nothing and play the born action, grow back after 0.1 s, then after the
// given time the default locomotion. The object is looked at again after every wait.
engine::Routine BornRoutine(Ref<BaseObject> self, int ms) {
  if (!self) co_return;
  self->transform()->SetLocalScale(Vector3::zero());
  self->PlayAction(BaseObject::kActionBorn, false, 0.1f);
  co_await engine::WaitSeconds(0.1);
  if (!self) co_return;
  self->transform()->SetLocalScale(Vector3::one());
  co_await engine::WaitSeconds(ms / 1000.0);
  if (!self) co_return;
  self->PlayDefault(false);
}

// Death: tell the scripts at once, and 2 s later reset the renderers and report DelRole. Type
// and id are kept by value, so the report comes also when the object is gone by then.
engine::Routine DeathRoutine(Ref<BaseObject> self, int type, uint32_t id) {
  Call(Fn(kClearBuff), type, id);
  co_await engine::WaitSeconds(BaseObject::kDeathSeconds);
  // The object is looked up for each line, so the second does not rely on it outliving the first.
  if (BaseObject* o = self.Get()) o->SetRenderersDefault();
  // Emptied before the scripts are called, so a new death started from DelRole does not try to
  // stop this routine while it runs.
  if (BaseObject* o = self.Get()) o->deathC = {};
  Call(Fn(kDelRole), type, id);
}

engine::Routine ShakeRoutine(Ref<BaseObject> self, int type, double delay) {
  co_await engine::WaitSeconds(delay);
  if (!self) co_return;
  // The steps are handed over together after the wait, and each carries its own delay: type 2
  // gives three, at 0, 0.08 and 0.11 s.
  for (const ShakeStep& s : BaseObject::ShakePreset(type))
    self->SetShake(s.x1, s.x2, s.time, s.delay, static_cast<int>(EShakeType::SHAKE_Y));
}

}  // namespace

// The sixteen behaviours as steps of the table; each returns early when it does not apply.
struct BaseObjectSteps {
  static void Combo(BaseObject& b, float step) { b.StepCombo(step); }
  // A pet still being created does neither of the two.
  static void PetOrForcedMove(BaseObject& b, float) {
    if (b.type_ == ObjectType::NTYPE_PET) {
      if (b.mState != ModelState::Creating) b.UpdatePetFollow();
    } else {
      b.UpdateForceMove();
    }
  }
  static void MainMove(BaseObject& b, float) {
    if (b._isMain) b.UpdateMainMove();
  }
  static void FollowTime(BaseObject& b, float) { b.UpdateFollowTime(); }
  static void MonsterPath(BaseObject& b, float) {
    if (b.MonsterAI >= 1) b.UpdateAutoMove();
  }
  static void ControllerMove(BaseObject& b, float) {
    if (b.isMoving) b.Move();
  }
  static void OtherMove(BaseObject& b, float) { b.UpdateOtherMove(); }
  static void ClientAI(BaseObject& b, float) { b.StepClientAI(); }
  static void AutoFight(BaseObject& b, float step) { b.StepAutoFight(step); }
  static void NormalAttack(BaseObject& b, float step) { b.NormalAttackStep(step); }
  static void SelectRange(BaseObject& b, float) { b.StepSelectRange(); }
  static void SkillPlay(BaseObject& b, float step) { b.StepSkillPlay(step); }
  static void SkillApproach(BaseObject& b, float) { b.UpdateSkillMove(); }
  static void MoveAction(BaseObject& b, float) { b.UpdateMoveAction(); }
  static void EffectSweep(BaseObject& b, float) { b.StepEffectSweep(); }
  static void LocalTimers(BaseObject& b, float step) { b.StepLocalTimers(step); }

  static const BaseObject::PhysicsBehaviours kDefault;
};

// The order of the rows is the order within a step, and some rows depend on it. The client AI
// comes before the auto-fight timer, so a monster that turns to attack already counts down in the
// same step. The skill timer comes after it, so the short time it sets for auto-fight is used in
// the next step.
const BaseObject::PhysicsBehaviours BaseObjectSteps::kDefault = {{
    {"combo timers", &BaseObjectSteps::Combo},
    {"pet following or forced move", &BaseObjectSteps::PetOrForcedMove},
    {"local player move", &BaseObjectSteps::MainMove},
    {"follow timer", &BaseObjectSteps::FollowTime},
    {"monster path walk", &BaseObjectSteps::MonsterPath},
    {"controller move", &BaseObjectSteps::ControllerMove},
    {"server move", &BaseObjectSteps::OtherMove},
    {"client AI", &BaseObjectSteps::ClientAI},
    {"auto-fight timer", &BaseObjectSteps::AutoFight},
    {"normal-attack timer", &BaseObjectSteps::NormalAttack},
    {"selection range", &BaseObjectSteps::SelectRange},
    {"skill play timer", &BaseObjectSteps::SkillPlay},
    {"skill approach", &BaseObjectSteps::SkillApproach},
    {"locomotion choice", &BaseObjectSteps::MoveAction},
    {"effect sweep", &BaseObjectSteps::EffectSweep},
    {"local player timers", &BaseObjectSteps::LocalTimers},
}};

// A changeable copy shared by the objects, so replacing a row affects them together. The default
// table stays constant and is what the reset hook copies back.
BaseObject::PhysicsBehaviours& BaseObject::Behaviours() {
  static PhysicsBehaviours table = BaseObjectSteps::kDefault;
  return table;
}
const BaseObject::PhysicsBehaviours& BaseObject::DefaultBehaviours() { return BaseObjectSteps::kDefault; }

BaseObject::CameraLink& BaseObject::Camera() {
  static CameraLink link;
  return link;
}
BaseObject::EffectLink& BaseObject::Effects() {
  static EffectLink link;
  return link;
}
BaseObject::HudLink& BaseObject::Hud() {
  static HudLink link;
  return link;
}

BaseObject::~BaseObject() = default;

// ---- Identity -------------------------------------------------------------------------------

void BaseObject::Init(uint32_t id, ObjectType type) {
  // Each setter reports to the object manager only on a change, so with both new the first report
  // carries the new id and still the old type.
  SetID(id);
  SetType(type);
  path = std::make_shared<engine::nav::NavMeshPath>();
  myTransform = transform();
  auto* cc = GetComponent<engine::physics::CharacterController>();
  characterController = cc;
  if (cc) {
    cc->center = Vector3(0.0f, 1.0f, 0.0f);
    cc->slopeLimit = 90.0f;
    cc->skinWidth = 0.13f;
  }
}

void BaseObject::SetType(ObjectType type) {
  if (type == type_) return;
  // Stored before the manager is told, because the call passes only the object and not its former
  // type.
  type_ = type;
  if (ObjectManager* om = Objects()) om->OnIdentityChanged(*this);
}

void BaseObject::SetID(uint32_t id) {
  if (id == id_) return;
  id_ = id;
  if (ObjectManager* om = Objects()) om->OnIdentityChanged(*this);
}

// ---- Bind points ----------------------------------------------------------------------------

void BaseObject::SetMyGameObject(int ObjectPosT, const std::string& strPos) {
  SetMyGameObjectWithOther(objMainModel.Get(), ObjectPosT, strPos);
}

void BaseObject::SetMyGameObjectWithOther(engine::SceneObject* obj, int ObjectPosT, const std::string& strPos) {
  // Position 0 is reserved: GetMyObjByPos answers it with the main model.
  if (ObjectPosT == 0 || strPos.empty() || !obj) return;
  // A path that is not found removes the entry, so a bind point of an earlier model does not stay
  // behind.
  if (engine::Transform* child = obj->transform()->Find(strPos))
    MyGameObjectList[ObjectPosT] = child->gameObject();
  else
    MyGameObjectList.erase(ObjectPosT);
}

void BaseObject::SetMyGameObjectWithOtherObj(int OtherPos, int nObjectP, const std::string& strpos) {
  auto it = MyGameObjectList.find(OtherPos);
  if (it == MyGameObjectList.end() || !it->second) return;
  // Here a path that is not found keeps the earlier entry. The search starts at another bind
  // point, which therefore has to be set first.
  if (engine::Transform* child = it->second->transform()->Find(strpos)) MyGameObjectList[nObjectP] = child->gameObject();
}

// Falls back to the object's own transform when the position is unknown or its object is gone, so
// callers can place things without a test of their own.
engine::Transform* BaseObject::GetMyObjByPos(int pos) const {
  if (pos == 0) return objMainModel ? objMainModel->transform() : transform();
  auto it = MyGameObjectList.find(pos);
  if (it != MyGameObjectList.end())
    if (engine::SceneObject* o = it->second.Get()) return o->transform();
  return transform();
}

// ---- Camera ---------------------------------------------------------------------------------

void BaseObject::InitCameraController() {
  if (Camera().init) cameraController = Camera().init(*this);
  offsetRotationY = MySceneManager::CurMapRotationY;
}

void BaseObject::bEnableCameraControl(bool enable) {
  if (engine::Component* cam = cameraController.Get()) cam->SetEnabled(enable);
}

// Does nothing for an object that got no camera from InitCameraController; the other camera calls
// below behave the same.
void BaseObject::SetShake(float x1, float x2, float time, float delay, int sType) {
  engine::Component* cam = cameraController.Get();
  if (cam && Camera().setShake) Camera().setShake(*cam, x1, x2, time, delay, sType);
}

void BaseObject::SetCamera(int nMSec, int dis, int height, int rotation, float param1, float param2, float param3) {
  engine::Component* cam = cameraController.Get();
  if (cam && Camera().setCamera) Camera().setCamera(*cam, nMSec, dis, height, rotation, param1, param2, param3);
}

void BaseObject::SetCameraView(int fieldOfView) {
  engine::Component* cam = cameraController.Get();
  if (cam && Camera().setCameraView) Camera().setCameraView(*cam, fieldOfView);
}

void BaseObject::SetCameraRole(BaseObject* nRole) {
  engine::Component* cam = cameraController.Get();
  if (cam && nRole && Camera().setCameraRole) Camera().setCameraRole(*cam, *nRole);
}

const std::vector<ShakeStep>& BaseObject::ShakePreset(int type) {
  static const std::vector<ShakeStep> none;
  static const std::vector<ShakeStep> presets[3] = {
      {{-0.1f, 0.1f, 0.02f, 0.0f}},
      {{-0.3f, 0.3f, 0.08f, 0.0f}, {-0.2f, 0.2f, 0.03f, 0.08f}, {-0.1f, 0.1f, 0.04f, 0.11f}},
      {{-0.5f, 0.5f, 0.05f, 0.0f}, {-0.2f, 0.2f, 0.15f, 0.05f}, {-0.1f, 0.1f, 0.1f, 0.2f}, {-0.05f, 0.05f, 0.1f, 0.3f}},
  };
  // Types count from 1, so type 3 picks the last preset; a type outside 1 to 3 gives the empty
  // list.
  return type >= 1 && type <= 3 ? presets[type - 1] : none;
}

void BaseObject::SetShakeByType(uint8_t type, float delaytime) {
  // Tested here so that an unknown type starts no routine.
  if (ShakePreset(type).empty()) return;
  StartRoutine(ShakeRoutine(Ref<BaseObject>(this), type, WaitLength(delaytime)));
}

// ---- Effects and floating texts -------------------------------------------------------------

void BaseObject::DestroyEffect() {
  // Taken first: destroying an effect may reach back into this object.
  std::vector<int> indexes;
  indexes.swap(effectIndex);
  // Without the callback the indexes are dropped all the same.
  if (Effects().destroyEffectInIndex)
    for (int i : indexes) Effects().destroyEffectInIndex(i);
}

void BaseObject::ClearNullEffect() {
  // Without the callback nothing can tell which effects are gone, so the list is kept.
  if (!Effects().effectIsNull) return;
  std::erase_if(effectIndex, [](int i) { return Effects().effectIsNull(i); });
}

void BaseObject::NewHUD(const std::string& name, int maxCount, int showCount, bool NeedUpdate,
                        engine::Transform* tran, bool resetpos, uint8_t type) {
  if (!Hud().newHud) return;
  engine::Component* hud = Hud().newHud(maxCount, showCount, NeedUpdate, tran, resetpos, type);
  // When no component comes back, an earlier one under this name stays in place.
  if (hud) huds[name] = hud;
}

// Gives null both for an unknown name and for a component that is gone, so the callers need only
// one test.
engine::Component* BaseObject::HudNamed(const std::string& name) const {
  auto it = huds.find(name);
  return it == huds.end() ? nullptr : it->second.Get();
}

void BaseObject::SetHud(const std::string& name, const std::string& type, const std::string& str, int color,
                        float delayTime) {
  engine::Component* hud = HudNamed(name);
  if (hud && Hud().setHud) Hud().setHud(*hud, type, str, color, delayTime);
}

void BaseObject::HideHud(const std::string& name) {
  engine::Component* hud = HudNamed(name);
  if (hud && Hud().hide) Hud().hide(*hud);
}

void BaseObject::SetHUDPosY(const std::string& name, float pY) {
  engine::Component* hud = HudNamed(name);
  if (hud && Hud().setPosWithY) Hud().setPosWithY(*hud, pY);
}

// ---- Born and death -------------------------------------------------------------------------

void BaseObject::DoBorn(int time) {
  if (time <= 0) return;
  // The routine runs on the data manager and not on this object, so it is given a reference that
  // it can test after each wait.
  if (DataManager* dm = Manager::DataMgr()) dm->StartRoutine(BornRoutine(Ref<BaseObject>(this), time));
}

void BaseObject::OnDeath() {
  // Without a data manager the death is not reported at all, not even ClearBuff.
  DataManager* dm = Manager::DataMgr();
  if (!dm) return;
  // A second death replaces the first: one ClearBuff each, but only one DelRole.
  if (deathC) dm->StopRoutine(deathC);
  // Emptied before the new start, so nothing reached from StartRoutine finds the stopped handle.
  deathC = {};
  deathC = dm->StartRoutine(DeathRoutine(Ref<BaseObject>(this), static_cast<int>(type_), id_));
}

// ---- Fight ----------------------------------------------------------------------------------

void BaseObject::SetAutoFight(bool bAuto) {
  bAutoFight = bAuto;
  // The countdown restarts even when the flag does not change, so calls that come faster than
  // every 0.3 s hold the auto-fight back.
  autoFightTime = 0.3f;
}

void BaseObject::SetSkillPlay(float waitT, bool cMove) {
  // Stays on until StepSkillPlay has used up waitT, and normal attacks are held back meanwhile.
  bUseSkill = true;
  CurSkillWaitTime = waitT;
  curSkillCanMove = cMove;
  nowIsSkillMov = false;
}

// Keeps one entry per skill: a repeated call renews its index and time instead of adding a second.
// StepCombo removes the entry of a player when the time is used up.
void BaseObject::SetSkillCamBom(int sID, int aIndex, float CamBomTime) {
  for (SkillCambomInfo& info : SkillCBInfo)
    if (info.SkillID == sID) {
      info.CurIndex = aIndex;
      info.ContinueAttactTime = CamBomTime;
      return;
    }
  SkillCBInfo.push_back({aIndex, sID, CamBomTime});
}

int BaseObject::GetSkillCamBomIndex(int sID) const {
  for (const SkillCambomInfo& info : SkillCBInfo)
    if (info.SkillID == sID) return info.CurIndex;
  // A skill without an entry, or one whose time has run out, is back at index 0.
  return 0;
}

void BaseObject::SetUseNormalATK(bool bUse) {
  UseNormalAtk = bUse;
  // The first normal attack comes after 1 s; NormalAttackStep then repeats at 0.1 s.
  NomalAtkTime = 1.0f;
}

// Counts one more step off the same timer that the behaviour table already drives, so a call
// brings the next attack closer.
void BaseObject::UpdateNormalATK() { NormalAttackStep(engine::Time::fixedDeltaTime()); }

void BaseObject::SetMonsterAIInfo(int AiType, float gRange, float cRange, float sPeed, const Vector3& startPos) {
  MonsterAI = AiType;
  GuideRange = gRange;
  ChaseRange = cRange;
  MoveSpeed = sPeed;
  CreatePos = startPos;
}

void BaseObject::SetAIState(int state) {
  aIState = static_cast<AIState>(state);
  // Set for each AI state, the guarding one included.
  mRoleState = static_cast<int>(RoleState::STATE_FIGHT);
}

void BaseObject::setAttackRoleID(uint32_t rType, uint32_t id) {
  if (id == 0) {
    AI_AttackTarge = nullptr;
    return;
  }
  ObjectManager* om = Objects();
  // A target that cannot be found clears the old one, just as id 0 does. StepClientAI then turns
  // to the main player.
  AI_AttackTarge = om ? om->GetRole(rType, id) : nullptr;
}

// ---- The physics step -----------------------------------------------------------------------

void BaseObject::FixedUpdate() {
  const float step = engine::Time::fixedDeltaTime();
  // Taken before the loop, since the object itself can no longer be asked once it has been
  // destroyed.
  const Ref<BaseObject> self(this);
  for (const PhysicsBehaviour& b : Behaviours()) {
    b.run(*this, step);
    // A script called by a behaviour may have destroyed the object: the rest of the step is off.
    if (!self) return;
  }
}

void BaseObject::StepCombo(float step) {
  if (!IsTypePlayer() || SkillCBInfo.empty()) return;
  for (SkillCambomInfo& info : SkillCBInfo) info.ContinueAttactTime -= step;
  // The limit is 0.01 and not 0, so that rounding does not keep an entry one step longer: 0.5 s at
  // steps of 0.02 is used up on step 25.
  std::erase_if(SkillCBInfo, [](const SkillCambomInfo& info) { return info.ContinueAttactTime <= 0.01f; });
}

// Runs the monster through guarding, attacking and going home. With GuideRange 8 and ChaseRange
// 15, a target at distance 7 starts the attack, and a monster 16 away from CreatePos turns back.
// On the way home the target's distance is not looked at; guarding has to begin again first.
void BaseObject::StepClientAI() {
  if (MonsterAI <= 0 || MonsterAI == 2) return;
  BaseObject* target = AI_AttackTarge.Get();
  if (!target) {
    ObjectManager* om = Objects();
    target = om ? om->GetMainPlayer() : nullptr;
    if (!target) return;
    // Set before the scripts are told, so a choice they make in the call replaces this one and is
    // read back below.
    AI_AttackTarge = target;
    Call(Fn(kAISelectTarget), static_cast<int>(type_), id_, static_cast<int>(target->type_), target->id_);
    // The scripts may have chosen another target (or none) meanwhile.
    target = AI_AttackTarge.Get();
    if (!target) return;
  }
  const Vector3 pos = transform()->position();
  const int fight = static_cast<int>(RoleState::STATE_FIGHT);
  if (aIState == AIState::AI_GUIDE && Vector3::Distance(pos, target->transform()->position()) <= GuideRange) {
    aIState = AIState::AI_ATTACK;
    mRoleState = fight;
  }
  if (aIState == AIState::AI_ATTACK) {
    // Measures how far the monster has strayed from its starting point, not how far away the
    // target is. This is tested in the same step in which the attack begins.
    if (Vector3::Distance(pos, CreatePos) > ChaseRange) {
      aIState = AIState::AI_GOSTART;
      mRoleState = fight;
      SetMoveEndPoint(CreatePos, false);
    }
  } else if (aIState == AIState::AI_GOSTART && !_bAutoMove) {
    // Reached only when the walk home is over. Within 0.25 of the start the monster guards again;
    // if it stopped earlier, a new walk is ordered.
    if (Vector3::Distance(pos, CreatePos) <= 0.25f) {
      aIState = AIState::AI_GUIDE;
      mRoleState = fight;
    } else {
      SetMoveEndPoint(CreatePos, false);
    }
  }
}

void BaseObject::StepAutoFight(float step) {
  if (!_alive || _bAutoMove || bMoveDir || MonsterAI == 2 || MonsterAI == 3) return;
  // Mode 0 needs the auto-fight switch, a negative mode runs without it, and a positive mode runs
  // only while attacking. Modes 2 and 3 were turned away above.
  const bool runs = (MonsterAI == 0 && bAutoFight) || (MonsterAI > 0 && aIState == AIState::AI_ATTACK) || MonsterAI < 0;
  if (!runs) return;
  // The countdown pauses while the tests above fail and goes on from where it stood.
  autoFightTime -= step;
  if (autoFightTime > 0.0f) return;
  autoFightTime = 0.3f;
  Call(Fn(kUpdateAutoFight), static_cast<uint32_t>(type_), id_);
}

void BaseObject::NormalAttackStep(float step) {
  // Only the living local player with something selected gets this far, and not during auto-fight,
  // a skill or movement by direction. The timer keeps its value meanwhile.
  if (!_isMain || !_alive || bAutoFight || !UseNormalAtk || bUseSkill || ObjectManager::CurSelectID == 0 || bMoveDir)
    return;
  NomalAtkTime -= step;
  if (NomalAtkTime > 0.0f) return;
  NomalAtkTime = 0.1f;
  Call(Fn(kUseNormalATK));
}

void BaseObject::StepSelectRange() {
  // Both id and type must match, since an object is looked up by the two together.
  if (id_ != ObjectManager::CurSelectID || static_cast<uint32_t>(type_) != ObjectManager::CurSelectType) return;
  if (engine::Time::frameCount() % kSelectCheckFrames != 0) return;
  ObjectManager* om = Objects();
  BaseObject* main = om ? om->GetMainPlayer() : nullptr;
  if (!main) return;
  // A selected main player is at distance 0 from itself, so this does not cancel it.
  if (GroundDistance(transform()->position(), main->transform()->position()) > kSelectRange)
    Call(Fn(kCancelSelectObject));
}

void BaseObject::StepSkillPlay(float step) {
  // An object that dies during a skill keeps the flag and the remaining time.
  if (!_alive || !bUseSkill) return;
  CurSkillWaitTime -= step;
  if (CurSkillWaitTime > 0.0f) return;
  // The native state first, so that a skill the scripts start inside EndPlaySkill stays on.
  bUseSkill = false;
  SetCanWalkAction();
  autoFightTime = 0.01f;  // the auto-fight timer fires on the next step
  Call(Fn(kEndPlaySkill), static_cast<uint32_t>(type_), id_);
}

void BaseObject::StepEffectSweep() {
  // The list is swept only every kEffectSweepFrames frames, so between sweeps it can hold indexes
  // of effects already gone.
  if (engine::Time::frameCount() % kEffectSweepFrames == 0) ClearNullEffect();
}

void BaseObject::StepLocalTimers(float step) {
  if (!_isMain) return;
  // With another specialType the drug timer pauses at its present value, while the one-second
  // timer below goes on.
  if (specialType == 0) {
    auto_hp_mp_time += step;
    if (auto_hp_mp_time > 2.6f) {
      auto_hp_mp_time = 0.0f;
      Call(Fn(kMainAutoUseDrug));
    }
  }
  _my_time -= step;
  if (_my_time < 0.0f) {
    // The overshoot is dropped and not carried over, so the calls come a little more than a second
    // apart and do not make an exact clock.
    _my_time = 1.0f;
    Call(Fn(kMainOneSecond));
  }
}

}  // namespace VelGame

namespace {
// The step table and the links back to their start.
const engine::ResetHook kResetWorldObjectLinks(engine::ResetLayer::Game, "world.objects", [] {
  // The callbacks are emptied here, so whoever supplies them has to do so again after a game
  // reset.
  VelGame::BaseObject::Behaviours() = VelGame::BaseObject::DefaultBehaviours();
  VelGame::BaseObject::Camera() = {};
  VelGame::BaseObject::Effects() = {};
  VelGame::BaseObject::Hud() = {};
  VelGame::ObjectManager::CutScene() = {};
  VelGame::ObjectManager::CurSelectType = 0;
  // Id 0 means that nothing is selected, which also holds back the normal attacks.
  VelGame::ObjectManager::CurSelectID = 0;
});
}  // namespace
