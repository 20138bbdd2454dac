// BaseObject: the component on the root of every world object (the local player, other players,
// AI players, monsters, drops, pets, horses, carriages, builds, summons). It carries the object's
// identity and state, runs a fixed order of behaviours on every physics step, keeps the fight
// and skill timers, runs the client-side monster AI, plays the born and death sequences, holds
// the bind points, floating texts and effect play indexes, and forwards camera requests of the
// local player. It reports to the script module BaseObjectCtrl; it never unregisters or
// destroys itself. Main thread only.
//
// Behaviours that other files add to this class (movement, model, equipment, animation) have
// their slot here already: a member declared below and defined as "nothing yet" in
// BaseObjectSlots.cpp, called at its place in the physics step. Pieces outside this class (the
// follow camera, the effect registry, the floating-text HUD) are reached through links that
// their owners install; without a link the forward does nothing.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/MyEquipEffect.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/tween/Tween.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/lua/LuaState.h"
#include "engine/nav/NavMesh.h"
#include "world/AnimationController.h"
#include "world/EquipInfo.h"
#include "world/MySMRenderer.h"

namespace engine::physics {
class CharacterController;
}

namespace VelGame {

// Kinds of world objects (not visible to the scripts, which use the numbers).
enum class ObjectType : int32_t {
  NTYPE_PLAYER = 100,
  NTYPE_AI_PLAYER = 200,
  NTYPE_MONSTER = 300,
  NTYPE_GOODS = 500,
  NTYPE_PET = 600,
  NTYPE_HORSE = 700,
  NTYPE_CARRIAGE = 800,
  NTYPE_BUILD = 900,
  TYPE_SUMMON = 1000,
};

// Set by the scripts in mRoleState; native code only tests and sets STATE_FIGHT.
// Spelling kept: scripts use STATE_GUAGE, STATE_OUTBREAKEP and STATE_NEWGUAGE.
enum class RoleState : int32_t {
  STATE_NULL = 0,
  STATE_PEACE = 1,
  STATE_FIGHT = 2,
  STATE_GUAGE = 3,
  STATE_HIDE = 4,
  STATE_SITDOWN = 5,
  STATE_OUTBREAKEP = 6,
  STATE_RIDEBUILDING = 7,
  STATE_NEWGUAGE = 8,
};

enum class AIState : int32_t { AI_GUIDE = 0, AI_ATTACK = 1, AI_GOSTART = 2 };

// Bind points. `NULL_` is the value scripts see as "NULL".
enum class ObjectPosType : int32_t { NULL_ = 0, MainObject = 1, Head = 2, Chest = 3, Down = 4, BindRide = 5 };

// specialType. Spelling kept: Type_Diaoxiang is the name the scripts use for a statue.
enum class ModelSpecialType : int32_t { None = 0, Type_UIRole = 1, Type_Diaoxiang = 2, Type_Movie = 3 };

// The axis of a camera shake.
enum class EShakeType : int32_t { NONE = 0, SHAKE_X = 1, SHAKE_Y = 2, SHAKE_Z = 3 };

// The model's state (mState): Normal once the model is ready, Creating while it loads, None
// without a model.
enum class ModelState : int32_t { Normal = 1, Creating = 2, None = 99 };

// The equipment pass (roleModeState): the first dress builds and completes a new model, an update
// re-dresses a ready one.
enum class ERoleModeState : int32_t { Equip_First = 1, Equip_Update = 2 };

// One skill combo record. Spelling kept: scripts read ContinueAttactTime.
struct SkillCambomInfo {
  int CurIndex = 0;
  int SkillID = 0;
  float ContinueAttactTime = 0.0f;
};

// One camera shake of a preset: amplitudes, length and delay, all on the vertical axis.
struct ShakeStep {
  float x1, x2, time, delay;
};

class BaseObject : public engine::Component {
 public:
  using MyEquipEffect = ::VelGame::MyEquipEffect;
  using TempJson = ::VelGame::TempJson;

  // Action ids the core plays (the others live with the animation controller).
  static constexpr int kActionBorn = 1202;
  // Seconds of the death routine before DelRole, and the frame strides of the thinned steps.
  static constexpr double kDeathSeconds = 2.0;
  static constexpr int kSelectCheckFrames = 5;
  static constexpr int kEffectSweepFrames = 300;
  static constexpr float kSelectRange = 14.0f;

  BaseObject() = default;
  ~BaseObject() override;

  // ---- Identity and state.
  // Stores id and type, makes a new navigation path, caches the root transform and sets up the
  // root's character controller (center (0, 1, 0), slope limit 90, skin width 0.13).
  virtual void Init(uint32_t id, ObjectType type);
  ObjectType Type() const { return type_; }
  uint32_t ID() const { return id_; }
  // Both keep the object manager's index of a registered object up to date.
  void SetType(ObjectType type);
  void SetID(uint32_t id);
  bool IsTypePlayer() const { return type_ == ObjectType::NTYPE_PLAYER || type_ == ObjectType::NTYPE_AI_PLAYER; }
  bool IsMain() const { return _isMain; }
  void SetIsMain(bool bMain) { _isMain = bMain; }
  bool IsAlive() const { return _alive; }
  void SetIsAlive(bool alive) { _alive = alive; }

  bool _isMain = false;
  bool _alive = false;  // a new object counts as dead until the scripts set it alive
  int mRoleState = 0;   // a RoleState value
  int MonsterAI = 0;    // 0 none; 1 AI, paths and auto-fight; 2 paths only; 3 AI and paths
  bool MonsterCanClick = false;
  int specialType = 0;  // a ModelSpecialType value
  int OperateType = 0;  // 2 switches off the local player's own movement
  bool HasHeadUI = false;
  std::string OrgName;
  std::string DisName;

  // ---- Bind points.
  std::map<int, engine::Ref<engine::SceneObject>> MyGameObjectList;
  void SetMyGameObject(int ObjectPosT, const std::string& strPos);
  void SetMyGameObjectWithOther(engine::SceneObject* obj, int ObjectPosT, const std::string& strPos);
  void SetMyGameObjectWithOtherObj(int OtherPos, int nObjectP, const std::string& strpos);
  // 0: the model's transform, else the root's; other values: the bound object's transform when
  // it is bound and alive, else the root's.
  engine::Transform* GetMyObjByPos(int pos) const;

  // ---- Camera of the local player (every forward does nothing without a camera controller).
  engine::Ref<engine::Component> cameraController;
  float offsetRotationY = 0.0f;  // the map yaw applied to the joystick
  void InitCameraController();
  void SetRotationY(float y) { offsetRotationY = y; }
  void bEnableCameraControl(bool enable);
  void SetShake(float x1, float x2, float time, float delay, int sType);
  void SetCamera(int nMSec, int dis, int height, int rotation, float param1, float param2, float param3);
  void SetCameraView(int fieldOfView);
  void SetCameraRole(BaseObject* nRole);
  // After `delaytime` seconds, while the object lives, issues preset 1, 2 or 3; others nothing.
  void SetShakeByType(uint8_t type, float delaytime);
  // The shakes of a preset (empty for a type without one).
  static const std::vector<ShakeStep>& ShakePreset(int type);

  // ---- Effects and floating texts.
  std::vector<int> effectIndex;
  std::map<std::string, engine::Ref<engine::Component>> huds;
  engine::RoutineHandle deathC;
  void AddToEffectList(int index) { effectIndex.push_back(index); }
  void DestroyEffect();
  void ClearNullEffect();
  void NewHUD(const std::string& name, int maxCount, int showCount, bool NeedUpdate, engine::Transform* tran,
              bool resetpos, uint8_t type);
  void SetHud(const std::string& name, const std::string& type, const std::string& str, int color = 0,
              float delayTime = 0.0f);
  void HideHud(const std::string& name);
  void SetHUDPosY(const std::string& name, float pY);

  // ---- Born and death (routines on the data manager's component).
  void DoBorn(int time);
  void OnDeath();

  // ---- Fight.
  bool bAutoFight = false;
  float autoFightTime = 0.3f;
  bool bUseSkill = false;
  float CurSkillWaitTime = 0.0f;
  bool curSkillCanMove = false;
  std::vector<SkillCambomInfo> SkillCBInfo;
  bool UseNormalAtk = false;
  // Spelling kept: the system's own name for it.
  float NomalAtkTime = 0.1f;
  float auto_hp_mp_time = 0.0f;
  float _my_time = 1.0f;
  void SetAutoFight(bool bAuto);
  void SetSkillPlay(float waitT, bool cMove);
  void SetSkillWaitTime(float waitT) { CurSkillWaitTime = waitT; }
  bool NowCanUseSkill() const { return !bUseSkill; }
  void SetSkillCamBom(int sID, int aIndex, float CamBomTime);
  int GetSkillCamBomIndex(int sID) const;
  void SetUseNormalATK(bool bUse);
  // One step of the normal-attack timer (also called by the scripts).
  void UpdateNormalATK();

  // ---- Client AI. Spelling kept: AI_AttackTarge and setAttackRoleID are the system's names.
  float GuideRange = 0.0f;
  float ChaseRange = 0.0f;
  AIState aIState = AIState::AI_GUIDE;
  engine::Vector3 CreatePos;
  engine::Ref<BaseObject> AI_AttackTarge;
  void SetMonsterAIInfo(int AiType, float gRange, float cRange, float sPeed, const engine::Vector3& startPos);
  void ChangeMonsterAI(int AiType) { MonsterAI = AiType; }
  void SetAIState(int state);
  void setAttackRoleID(uint32_t rType, uint32_t id);

  // ---- Path walk, skill approach, follow and pets (their behaviour: path following).
  std::shared_ptr<engine::nav::NavMeshPath> path;
  engine::Vector3 curAutoPoint;
  engine::Vector3 _endPoint;
  bool updateDistance = false;
  int nextPoint = 0;
  bool _bAutoMove = false;
  int tempPoint = -1;
  bool NowAutoMoveEnd = false;
  bool NeedSendStop = false;
  engine::Ref<engine::Transform> SkillTargetPos;
  bool nowIsSkillMov = false;
  float CurSkillRangeMax = 0.0f;
  float CurSkillRangeMin = 0.0f;
  engine::Vector3 SkillMovePosition;
  engine::Ref<engine::Transform> tranFollow;
  bool nowIsFollowRole = false;
  float followTime = 0.5f;
  bool AutoCancelFollow = false;
  float followDis = 2.0f;
  engine::Ref<BaseObject> PetMaster;
  float startDis = 2.5f;
  float goDis = 1.5f;
  float syDis = 9.0f;
  bool PetIsIDLE = false;
  bool bAutoMove() const { return _bAutoMove; }
  void SetbAutoMove(bool v) { _bAutoMove = v; }

  // ---- Moving (steered, server-driven and forced moves, jumps).
  engine::Ref<engine::physics::CharacterController> characterController;
  engine::Ref<engine::Transform> myTransform;
  engine::Vector3 moveDir;
  bool isMoving = false;
  float MoveSpeed = 0.0f;
  bool bMoveDir = false;
  engine::Vector3 Olddir;
  float PlayerFaceDir = 0.0f;
  bool PlayerCanMove = true;
  bool bMoveByMsg = false;
  engine::Vector3 OtherPlayerMoveDir;
  bool bEndMove = true;
  bool bForceMove = false;
  engine::Vector3 tempPos;
  // Spelling kept: the system's own names for them.
  bool bForcceRotation = false;
  float uppostime = 0.5f;
  engine::Vector3 refcity;
  bool bForceUpdateWithHigh = false;
  engine::RoutineHandle JumpCoro;  // the jump tween joins it with the jump itself
  engine::tween::TweenPtr JumpTween;

  // ---- Path walk, follow, pets, probes and the move primitives (BaseObjectPath.cpp).
  // Path queries use this area mask; probes never touch `path`, they query a scratch path.
  static constexpr int kNavAreaMask = 255;
  // Most candidate points one forward or backward probe tries (0.1 apart).
  static constexpr int kMaxProbePoints = 1000;
  // The last corner of a running walk and true; else the zero point and false.
  bool GetLastAutoMovePoint(engine::Vector3& point) const;
  bool SetSkillMoveEndPoint(const engine::Vector3& pos);
  bool SetSkillMoveEndPoint(engine::Transform* tranST, float skillRange, float rangeMin);
  void SendNextPos();
  bool MoveTo(const engine::Vector3& pos);
  void StopAutoMove();
  void SetFollowRoleMove(engine::Transform* tran, float fDis, bool bAutoStop);
  void CancelFollowMove();
  void SetMyPetInfo(BaseObject* objMaster);
  void MoveBy(const engine::Vector3& dir);
  void StopMove();
  void StopMyMove();
  void SetPosition(const engine::Vector3& pos, bool bOffsetY);
  // Spelling kept: SetPostion is the scripts' name of the drop onto the ground below.
  void SetPostion();
  void SetRotate(const engine::Vector3& ro);
  void SetMoveSpeed(float speed);
  void SetOperateType(int type) { OperateType = type; }
  bool NowCanMove() const;
  engine::Vector3 GetMaxMoveForward(float wantDis, const engine::Vector3& fDIR);
  engine::Vector3 GetMaxMoveBack(float wantDis, const engine::Vector3& fDIR);
  engine::Vector3 FindPointFarawayPoint(float Dis);
  void _UpdateFollowRole();
  // curAutoPoint after corner nextPoint: the next corner, else the end point.
  void ChooseNextTarget();

  // ---- Steered, server-driven and forced moves, jumps, action requests (BaseObjectMove.cpp).
  // Spelling kept: AutotoMoveByMsg, tragetpos and OtherSotpMove are the scripts' names.
  void MoveByMsg(float moverdir, const engine::Vector3& startpos);
  void AutotoMoveByMsg(const engine::Vector3& Startpos, const engine::Vector3& tragetpos);
  void OtherSotpMove();
  void OtherSotpMove(const engine::Vector3& endpos);
  void SetForceUpdatePos(const engine::Vector3& pos, uint8_t brotation, uint32_t time, int actID, int bindPos,
                         int effectID);
  void SetForceUpdatePosWithHigh(const engine::Vector3& pos, const engine::Vector3& posMid, uint8_t brotation,
                                 uint32_t delayT, uint32_t time, int actID, int bindPos, int effectID);
  void StopJump();
  void ServerPlayAction(int actionid, bool bLoop, float time);
  void MoveStop(bool bForce);
  void MovePlay(bool bForce);
  void SetFlyAction(int flyAction, bool bForce);
  void StopAction();
  // Whether an animation controller takes action requests, and its fly state (0 without one).
  bool HasActionController() const;
  int ActionFlyState() const;
  // The joystick vector of this step (the 10-degree dead band applied) and the steering by it.
  engine::Vector3 ReadJoystick();
  void SteerBy(const engine::Vector3& v);
  // Puts the flags of a jump back as a stopped jump leaves them (also when the jump's routine
  // ends because the object was deactivated).
  void EndJumpState();
  uint32_t jumpSerial = 0;  // counts jumps, so the end of a replaced jump leaves the new one

  // ---- Model (the model behaviour adds the skinned renderers myRender1 and myRender2).
  int GraphicsID = 0;
  std::string ModelAssetName;
  engine::Ref<engine::SceneObject> objMainModel;
  engine::Ref<engine::SceneObject> objTemp;
  engine::lua::LuaFunction funcA;
  engine::RoutineHandle coroLoadModel;
  ModelState mState = ModelState::None;
  bool bDestroyMain = false;
  float fScale = 1.0f;
  bool isStatue = false;
  int statueAction = 0;
  float statueActionTime = 0.0f;
  std::map<int, engine::Ref<engine::SceneObject>> SpecialObject;
  // Spelling kept: _idel_effect is the scripts' name of the idle effect's resource id.
  int _idel_effect = 0;
  engine::Ref<engine::SceneObject> obj_effect;
  engine::Quaternion cRotation = engine::Quaternion::identity();
  bool forceRotation = false;
  bool cHide = true;
  // Spelling kept: changModelID is the scripts' name.
  int changModelID = 0;

  // ---- Equipment (the equipment behaviour adds roleModeState, CurEquipList and effects).
  // Spelling kept: MyEquipModleInfo is the system's own name.
  std::map<int, int> MyEquipModleInfo;

  // ---- Animation and ride (the animation behaviour adds the controller `animator`).
  float actionSpeed = 0.0f;
  int RideRunActionID = 0;
  int RideStandActionID = 0;
  bool isOnRide = false;
  bool IsRideOnOther = false;
  int NeedFlyAction = 1;
  int TempFlyState = 0;
  bool LastActionMove = false;

  // ---- The physics step: the sixteen behaviours below, in this order, each returning early
  // when it does not apply. The engine calls it once per physics step for every active world
  // object; the scripts know it by the engine's name, FixedUpdate.
  void FixedUpdate() override;

  using StepFn = void (*)(BaseObject&, float step);
  struct PhysicsBehaviour {
    const char* name;
    StepFn run;
  };
  using PhysicsBehaviours = std::array<PhysicsBehaviour, 16>;
  // The order of the physics step. Tests may wrap entries to trace them (a reset restores it).
  static PhysicsBehaviours& Behaviours();
  static const PhysicsBehaviours& DefaultBehaviours();

  // ---- Slots of the behaviours other files build (BaseObjectSlots.cpp holds the stand-ins).
  // Path following: pet following, the follow timer, the path walk, the controller move, the
  // skill approach check and starting a walk (the result: a path was found).
  void UpdatePetFollow();
  void UpdateFollowTime();
  void UpdateAutoMove();
  void Move();
  void UpdateSkillMove();
  bool SetMoveEndPoint(const engine::Vector3& v, bool bforce);
  // Steered, server-driven and forced moves: forced-move progress, the local player's joystick
  // or path walk, the server move of other objects, the locomotion choice, action requests.
  void UpdateForceMove();
  void UpdateMainMove();
  void UpdateOtherMove();
  void UpdateMoveAction();
  void PlayAction(int actionid, bool bforce, float time);
  void PlayDefault(bool bForce);
  void SetCanWalkAction();
  // Models: both skinned renderers back to their default materials.
  void SetRenderersDefault();

  // ---- Models, attachments and materials (BaseObjectModel.cpp).
  std::shared_ptr<MySMRenderer> myRender1 = std::make_shared<MySMRenderer>();
  std::shared_ptr<MySMRenderer> myRender2 = std::make_shared<MySMRenderer>();
  std::string basemode;  // pool name of the players' base model
  void CreateModelWithLuaFun(engine::lua::LuaFunction myFun);
  void _CreateModel();
  // Spelling kept: the scripts' name. Completes the model (`obj` null: the one already taken).
  void OnModelCraeteEnd(engine::SceneObject* obj);
  bool IsModelState(int state) const { return static_cast<int>(mState) == state; }
  bool _IsModelState(ModelState state) const { return mState == state; }
  void SetModelState(ModelState state) { mState = state; }
  void SetModelStateLua(int state);
  // Spelling kept: MianModelIsShow is the scripts' name.
  bool MianModelIsShow() const;
  void SetMyModelShow(bool bShow);
  engine::SceneObject* GetMyMainModel() const { return objMainModel.Get(); }
  void SetModelSkinMeshOutScreen(bool bSet);
  void SetPlayerMonsterModel();
  void DestroyMainModel();
  void DestroyMainImmediate();
  void ClearModel();
  // Spelling kept: DestoyAllObject and DelSpeicalObj are the scripts' names.
  void DestoyAllObject(int specialMax);
  void CreateSpecialModelWithPos(int modelID, int objPos, int setPos);
  engine::SceneObject* GetSpecialObj(int pos) const;
  void DelSpeicalObj(int pos);
  void SetSpecialObj(int slot, engine::SceneObject* obj);
  void SetMatFloat(const std::string& str);
  void SetMatHurtEffect();
  void SetMatDeathEffect(float speed);
  void SetStatueInfo(int sAction, float sActionTime);
  void TryPlayIdelEffect(bool show);
  void OnDestroy() override;

  // ---- Animation and ride forwards (BaseObjectModel.cpp).
  engine::Ref<AnimationController> animator;
  void SetActionSpeed(float speed);
  void InitRide(engine::SceneObject* ride);
  void SetRoleOnRide(bool onRide);
  void SetRideAction(int sID, int rID);

  // ---- Equipment assembly and equipment effects (BaseObjectEquip.cpp).
  ERoleModeState roleModeState = ERoleModeState::Equip_First;
  std::vector<EquipInfo> CurEquipList;
  std::shared_ptr<TempJson> effects;
  static constexpr int kEquipSlots = 12;
  void SetMyModelInfo(int pos, int modelID);
  void ChangeModelByPos(int pos, int modelID);
  void SetCharacterBaseModelString(const std::string& baseModel) { basemode = baseModel; }
  void UpdateEquip();
  void LoadEquip();
  void ClearEquipList() { CurEquipList.clear(); }
  void SetEquipModelInfo(int modleID);
  void SetEquipEffectJson(const std::string& str);
  void OnEquipModel(const std::vector<EquipInfo>& list);
  void UpdateEquipEffect();
  void SetObjEffect(engine::SceneObject* obj, const MyEquipEffect* eei);

  // ---- Links to pieces outside this class; each is installed by its owner, and an absent
  // link makes the forward do nothing.
  struct CameraLink {
    // Gets or adds the follow camera on the main camera and sets it up for `role`; null when
    // there is no main camera.
    std::function<engine::Component*(BaseObject& role)> init;
    std::function<void(engine::Component& cam, float x1, float x2, float time, float delay, int sType)> setShake;
    std::function<void(engine::Component& cam, int nMSec, int dis, int height, int rotation, float p1, float p2,
                       float p3)>
        setCamera;
    std::function<void(engine::Component& cam, int fieldOfView)> setCameraView;
    std::function<void(engine::Component& cam, BaseObject& role)> setCameraRole;
  };
  struct EffectLink {
    std::function<bool(int index)> destroyEffectInIndex;
    std::function<bool(int index)> effectIsNull;  // true when the index plays no effect
    // Plays `effectID` on the bind point `bindPos` of `role` for `lastT` seconds; the play index.
    std::function<int(int effectID, BaseObject& role, int bindPos, float lastT, bool loop)> playSimpleOnRole;
  };
  struct HudLink {
    // The floating text of `tran`'s object, initialised with the other arguments.
    std::function<engine::Component*(int maxCount, int showCount, bool needUpdate, engine::Transform* tran,
                                     bool resetPos, uint8_t type)>
        newHud;
    std::function<void(engine::Component& hud, const std::string& type, const std::string& str, int color,
                       float delayTime)>
        setHud;
    std::function<void(engine::Component& hud)> hide;
    std::function<void(engine::Component& hud, float pY)> setPosWithY;
  };
  static CameraLink& Camera();
  static EffectLink& Effects();
  static HudLink& Hud();

 private:
  // The core's own behaviours of the physics step.
  void StepCombo(float step);
  void StepClientAI();
  void StepAutoFight(float step);
  void StepSelectRange();
  void StepSkillPlay(float step);
  void StepEffectSweep();
  void StepLocalTimers(float step);
  void NormalAttackStep(float step);
  engine::Component* HudNamed(const std::string& name) const;

  ObjectType type_{};
  uint32_t id_ = 0;

  friend struct BaseObjectSteps;
};

}  // namespace VelGame
