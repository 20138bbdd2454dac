// Moves of BaseObject that follow no path: the local player steered by the joystick (a move
// message to the scripts on every new heading), server-driven moves of other objects, forced
// moves that glide to a point in a given time, jumps along a curve through a middle point, and
// the locomotion choice of every physics step. Main thread only.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Global.h"
#include "core/Helper.h"
#include "core/JoystickInput.h"
#include "core/LOG.h"
#include "engine/Smoothing.h"
#include "engine/Time.h"
#include "engine/physics/CharacterController.h"
#include "engine/tween/Tweens.h"
#include "world/BaseObject.h"
#include "world/ObjectManager.h"
#include "world/WorldScriptCalls.h"

namespace VelGame {

namespace {

using engine::Ref;
using engine::Vector3;
using engine::lua::NamedFunction;
using VelHelper::Helper;
using VelHelper::LOG;
using world_scripts::Call;

// Decides, step by step, where an object wants to go and which locomotion action goes with it.
// Joystick and server moves set moveDir and isMoving or run towards an end point, while forced
// moves and jumps change the transform themselves. They exclude each other through shared flags:
// bForceUpdateWithHigh blocks the other updates during a jump, and bForceMove blocks steering and
// server moves during a glide. Entry points reject points that are not finite before touching any
// of this state. Script calls may destroy the object or start another move, so handles and flags
// are settled around them.
NamedFunction& CtrlFn(int which) {
  static NamedFunction fns[] = {
      {"BaseObjectCtrl", "SendMainMoveMsg"},
      {"BaseObjectCtrl", "SendMainStopMoveMsg"},
      {"BaseObjectCtrl", "JumpEnd"},
  };
  return fns[which];
}
// The values index the table in CtrlFn, so both must keep the same order: kJumpEnd is 2 and
// selects "JumpEnd".
enum Ctrl { kSendMainMoveMsg, kSendMainStopMoveMsg, kJumpEnd };

constexpr float kDeadBandDegrees = 10.0f;  // joystick turns below this keep the old vector
constexpr float kHeadingBand = 0.1f;       // radians: smaller heading changes send nothing
constexpr float kSnapDistance = 0.1f;      // server start and end points nearer than this: no snap
constexpr float kArriveDistance = 0.25f;
constexpr float kForcedSpeed = 6.0f;       // units per second of a forced move of time 0
// Seconds left below which a forced move counts as finished.
constexpr float kForcedEnd = 0.001f;
// Compared with the x and z velocity separately, not with their combined length.
constexpr float kRunVelocity = 0.02f;
constexpr float kActionFade = 0.1f;
constexpr double kLandingSeconds = 0.6;
constexpr int kJumpStart = 1220, kJumpAir = 1221, kJumpLand = 1222;
constexpr int kStand = 100, kFightStand = 101, kRun = 102, kFightRun = 103, kFlyStand = 108, kFlyRun = 109;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Returns true when the caller must give up. It stops at the first bad point, so a call logs one
// warning however many points are bad.
bool Refuse(const char* what, std::initializer_list<Vector3> points) {
  for (const Vector3& p : points)
    if (!Finite(p)) {
      LOG::LogWarningAlways(std::string(what) + ": the point is not a finite number; nothing moves");
      return true;
    }
  return false;
}

// Height is left out, so an object that differs only in y counts as being in place.
float GroundDistance(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// A target straight above or below gives no horizontal direction, and the rotation then stays as
// it is.
void FaceFlat(engine::Transform* t, const Vector3& toward) {
  const Vector3 d = toward - t->position();
  const Vector3 flat(d.x, 0.0f, d.z);
  if (!IsZero(flat)) t->SetRotation(engine::Quaternion::LookRotation(flat));
}

void PlayOnRole(BaseObject& b, int bindPos, int effectID, float seconds) {
  if (bindPos <= 0 || effectID <= 0) return;
  // Playing is optional: without a registered function nothing happens, and only a positive index
  // is noted in the object's effect list.
  if (const auto& play = BaseObject::Effects().playSimpleOnRole) {
    const int index = play(effectID, b, bindPos, seconds, true);
    if (index > 0) b.AddToEffectList(index);
  }
}

// Seconds from the scripts' milliseconds.
double Seconds(uint32_t ms) { return ms / 1000.0; }

// Whatever ends the jump's routine (its end, StopJump, the object's deactivation or
// destruction), the object's jump flags go back as a stopped jump leaves them.
struct JumpEndGuard {
  Ref<BaseObject> self;
  uint32_t serial;
  ~JumpEndGuard() {
    BaseObject* b = self.Get();
    // The serial keeps an old routine from ending a newer jump: a guard made with 4 does nothing
    // once jumpSerial is 5. After a normal end the flag is already false, so it does nothing then
    // either.
    if (b && b->jumpSerial == serial && b->bForceUpdateWithHigh) b->EndJumpState();
  }
};

// Runs the jump in three waits: delay, flight and landing. With a delay of 0.2 s and a flight of
// 0.5 s, the flags are released after 0.2 + 0.5 + 0.6 = 1.3 s. Arguments are taken by value
// because the routine outlives the call that started it.
engine::Routine JumpRoutine(Ref<BaseObject> self, Vector3 mid, Vector3 end, double delay, double flight, int bindPos,
                            int effectID) {
  JumpEndGuard guard{self, self->jumpSerial};
  const bool player = self->IsTypePlayer();
  if (player) self->PlayAction(kJumpStart, false, kActionFade);
  co_await engine::WaitSeconds(delay);
  // The object can be destroyed during any wait, so the handle is tested after each one before it
  // is used.
  if (!self) co_return;
  if (player) self->PlayAction(kJumpAir, false, kActionFade);
  PlayOnRole(*self, bindPos, effectID, static_cast<float>(flight));
  // The curve starts where the object stands now and lasts as long as the wait below, so the
  // landing action follows the end of the flight.
  self->JumpTween = engine::tween::Path(self->transform(), {mid, end}, static_cast<float>(flight),
                                        engine::tween::PathType::CatmullRom, 10);
  if (self->JumpTween) self->JumpTween->SetEase(engine::tween::Ease::Linear);
  co_await engine::WaitSeconds(flight);
  if (!self) co_return;
  if (player) self->PlayAction(kJumpLand, false, kActionFade);
  co_await engine::WaitSeconds(kLandingSeconds);
  if (!self) co_return;
  BaseObject& b = *self;
  // The flight is over, so the tween is dropped here and EndJumpState finds none to kill.
  b.JumpTween = nullptr;
  b.JumpCoro = {};
  b.EndJumpState();
  // Comes last, with the flags released: a script that starts a new jump from here raises
  // jumpSerial, and this routine's guard then leaves that jump alone.
  if (b.IsMain()) Call(CtrlFn(kJumpEnd), static_cast<uint32_t>(b.Type()), b.ID());
}

}  // namespace

// ---- The local player's joystick ------------------------------------------------------------

void BaseObject::UpdateMainMove() {
  if (!_alive || bForceUpdateWithHigh || OperateType == 2) return;
  // Read before _bAutoMove is tested, because a deflected stick calls StopAutoMove.
  Vector3 v = ReadJoystick();
  // Only the local vector is cleared. Olddir keeps the stick direction, so a stick still held when
  // the skill ends steers again without a new turn.
  if (bUseSkill && !curSkillCanMove) v = Vector3::zero();
  if (_bAutoMove) {
    UpdateAutoMove();
    return;
  }
  SteerBy(v);
}

Vector3 BaseObject::ReadJoystick() {
  // Olddir is left untouched here, so the last accepted direction survives the block.
  if (!PlayerCanMove || bForceMove || !_alive) return Vector3::zero();
  Vector3 v = JoystickInput::TouchDir;
  if (!Finite(v)) v = Vector3::zero();
  if (!IsZero(v)) {
    if (_bAutoMove || bAutoFight) StopAutoMove();
    nowIsSkillMov = false;
  }
  const float dot = Vector3::Dot(Olddir.normalized(), v.normalized());
  // Rounding can push the dot product of two unit vectors slightly past 1, where acos would give
  // NaN; the clamp prevents that.
  const float degrees = std::acos(engine::math::Clamp(dot, -1.0f, 1.0f)) * engine::math::Rad2Deg;
  // The comparison is with the last accepted vector, not the last reading, so slow turns add up: 6
  // degrees off keeps the old vector, and at 12 degrees the new one is taken.
  if (degrees < kDeadBandDegrees) return Olddir;
  Olddir = v;
  return v;
}

void BaseObject::SteerBy(const Vector3& v) {
  const float yaw = std::isfinite(offsetRotationY) ? offsetRotationY : 0.0f;
  const Vector3 r = engine::Quaternion::Euler(0.0f, yaw, 0.0f) * v;
  // The stop message goes out once per movement, because bMoveDir is cleared with it; further
  // steps at rest only repeat StopMove.
  if (IsZero(r) || bForceMove) {
    StopMove();
    if (bMoveDir) {
      bMoveDir = false;
      Call(CtrlFn(kSendMainStopMoveMsg));
    }
    return;
  }
  isMoving = true;
  moveDir = r.normalized();
  const float h = Helper::GetRadian(moveDir.x, moveDir.z);
  // moveDir is already updated, so the object follows small turns locally while the scripts hear
  // nothing. With 1.00 last sent, 1.05 is silent and 1.15 sends.
  if (bMoveDir && std::fabs(PlayerFaceDir - h) <= kHeadingBand) return;
  PlayerFaceDir = h;
  bMoveDir = true;
  // The script may destroy this object during the call, so the handle is tested before the
  // transform is touched.
  const Ref<BaseObject> self(this);
  Call(CtrlFn(kSendMainMoveMsg), Global::ServerTimeForSecond(), h, h, 1);
  if (!self) return;
  const Vector3 pos = transform()->position();
  if (pos.x < 0.0f || pos.z < 0.0f) LOG::LogError("Start point is error!");
}

// ---- Server moves of other objects ----------------------------------------------------------

void BaseObject::UpdateOtherMove() {
  if (_isMain || !bMoveByMsg || !_alive || bForceMove || bForceUpdateWithHigh) return;
  if (_bAutoMove) {
    // A true result means the object is still on its way. Once it is false, both move flags and
    // the end point are cleared, so the next step does nothing.
    if (MoveTo(_endPoint)) return;
    StopMove();
    _bAutoMove = false;
    bMoveByMsg = false;
    _endPoint = Vector3::zero();
    return;
  }
  // A move by heading has no end of its own: it is renewed every step until a stop message or
  // another move clears bMoveByMsg.
  isMoving = true;
  moveDir = OtherPlayerMoveDir.normalized();
}

void BaseObject::MoveByMsg(float moverdir, const Vector3& startpos) {
  if (!std::isfinite(moverdir) || Refuse("MoveByMsg", {startpos})) {
    if (!std::isfinite(moverdir)) LOG::LogWarningAlways("MoveByMsg: the heading is not a finite number; nothing moves");
    return;
  }
  // Has to come before bMoveByMsg is set, since it clears that flag. It also ends a run to an end
  // point, which UpdateOtherMove would otherwise prefer to the heading.
  OtherSotpMove();
  bForceMove = false;
  if (GroundDistance(startpos, transform()->position()) > kSnapDistance) transform()->SetPosition(startpos);
  OtherPlayerMoveDir = Helper::GetDir(moverdir);
  bMoveByMsg = true;
}

void BaseObject::AutotoMoveByMsg(const Vector3& Startpos, const Vector3& tragetpos) {
  if (Refuse("AutotoMoveByMsg", {Startpos, tragetpos})) return;
  bForceMove = false;
  if (GroundDistance(Startpos, transform()->position()) > kSnapDistance) transform()->SetPosition(Startpos);
  // For the local player UpdateOtherMove returns at once; there _bAutoMove takes effect through
  // UpdateMainMove.
  bMoveByMsg = true;
  _bAutoMove = true;
  _endPoint = tragetpos;
  if (_isMain && !IsZero(_endPoint)) updateDistance = true;
}

void BaseObject::OtherSotpMove() {
  StopMove();
  bMoveByMsg = false;
  _bAutoMove = false;
  bEndMove = true;
  _endPoint = Vector3::zero();
}

void BaseObject::OtherSotpMove(const Vector3& endpos) {
  // A stop that arrives during a forced move is ignored, so the glide reaches its own end.
  if (bForceMove || Refuse("OtherSotpMove", {endpos})) return;
  StopMove();
  bMoveByMsg = false;
  _bAutoMove = false;
  bEndMove = true;
  // Unlike the start points, this distance includes height, so a difference in y alone can move
  // the object.
  if (Vector3::Distance(transform()->position(), endpos) > kSnapDistance) SetPosition(endpos, true);
}

// ---- Forced moves ---------------------------------------------------------------------------

void BaseObject::SetForceUpdatePos(const Vector3& pos, uint8_t brotation, uint32_t time, int actID, int bindPos,
                                   int effectID) {
  if (Refuse("SetForceUpdatePos", {pos})) return;
  Vector3 goal = pos;
  float seconds = static_cast<float>(Seconds(time));
  // Without a duration the object keeps its height and the time follows from the distance: 3 units
  // at 6 per second take 0.5 s. If it is already there, the time is 0 and the next step ends the
  // move.
  if (time == 0) {
    const Vector3 here = transform()->localPosition();
    goal = Vector3(pos.x, here.y, pos.z);
    seconds = Vector3::Distance(here, goal) / kForcedSpeed;
  }
  uppostime = seconds;
  PlayOnRole(*this, bindPos, effectID, seconds);
  StopAutoMove();
  _bAutoMove = false;
  bForceMove = true;
  // This is the velocity SmoothDamp carries from step to step; left over from an earlier glide, it
  // would push the new one off at the start.
  refcity = Vector3::zero();
  tempPos = goal;
  if (actID > 0) PlayAction(actID, true, kActionFade);
  if (brotation == 1) bForcceRotation = true;
}

void BaseObject::UpdateForceMove() {
  if (!bForceMove || !_alive || bForceUpdateWithHigh) return;
  engine::Transform* t = transform();
  // The end is decided by time, not by arrival: x and z stay where the smoothing brought them, and
  // only the height is taken from the map.
  if (uppostime < kForcedEnd) {
    bForceMove = false;
    Vector3 p = t->position();
    p.y = Helper::GetMapHeight(p.x, p.z);
    t->SetPosition(p);
    bForcceRotation = false;
    return;
  }
  if (bForcceRotation) FaceFlat(t, tempPos);
  const float step = engine::Time::fixedDeltaTime();
  // The time left doubles as the smoothing time, so the pull towards the goal tightens as it
  // shrinks. The test above keeps it from being zero here.
  t->SetLocalPosition(engine::math::SmoothDamp(t->localPosition(), tempPos, refcity, uppostime,
                                               std::numeric_limits<float>::infinity(), step));
  uppostime -= step;
}

// ---- Jumps ----------------------------------------------------------------------------------

void BaseObject::SetForceUpdatePosWithHigh(const Vector3& pos, const Vector3& posMid, uint8_t brotation,
                                           uint32_t delayT, uint32_t time, int /*actID*/, int bindPos,
                                           int effectID) {
  if (Refuse("SetForceUpdatePosWithHigh", {pos, posMid})) return;
  StopJump();  // a new jump replaces a running one: one curve at a time
  StopAutoMove();
  bForceUpdateWithHigh = true;
  PlayerCanMove = false;
  _bAutoMove = false;
  bForceMove = false;
  if (_isMain) JoystickInput::reSet = true;
  // Faces the middle point, since the curve passes through it first.
  if (brotation == 1) FaceFlat(transform(), posMid);
  // Raised before the routine is created, because its guard copies the value.
  ++jumpSerial;
  JumpCoro = StartRoutine(JumpRoutine(Ref<BaseObject>(this), posMid, pos, Seconds(delayT), Seconds(time), bindPos,
                                      effectID));
}

void BaseObject::StopJump() {
  if (!bForceUpdateWithHigh) return;
  if (JumpCoro) StopRoutine(JumpCoro);
  // Called whether or not the guard has already run. A repeat finds no tween, and the cleared flag
  // makes a guard that runs later do nothing.
  EndJumpState();
}

void BaseObject::EndJumpState() {
  JumpCoro = {};
  if (engine::tween::TweenPtr tween = std::move(JumpTween)) tween->Kill();
  JumpTween = nullptr;
  // Set without regard to who cleared it, so a movement lock made elsewhere during the jump ends
  // here too.
  PlayerCanMove = true;
  if (ObjectManager* om = Manager::ObjectMgr()) om->ClearLoopTime();
  bForceUpdateWithHigh = false;
}

// ---- Locomotion and action requests ----------------------------------------------------------

void BaseObject::UpdateMoveAction() {
  if (!_alive) return;
  const engine::physics::CharacterController* cc = characterController.Get();
  const Vector3 vel = cc ? cc->velocity() : Vector3::zero();
  // Needs both the wish to move and real speed, so an object pushing against an obstacle stands.
  // Without a character controller the velocity is zero and it stands as well.
  if (!IsZero(moveDir) && (std::fabs(vel.x) > kRunVelocity || std::fabs(vel.z) > kRunVelocity))
    MovePlay(false);
  else
    MoveStop(false);
}

void BaseObject::MovePlay(bool bForce) {
  // Noted even without a controller, so PlayDefault can choose correctly once there is one.
  LastActionMove = true;
  if (!HasActionController()) return;
  const bool fight = Type() == ObjectType::NTYPE_PLAYER && mRoleState == static_cast<int>(RoleState::STATE_FIGHT);
  // Fighting takes precedence over flying: a player in the fight state gets 103 even with fly
  // state 1; otherwise fly state 1 gives 109 and the rest 102.
  PlayAction(fight ? kFightRun : ActionFlyState() == 1 ? kFlyRun : kRun, bForce, kActionFade);
}

void BaseObject::MoveStop(bool bForce) {
  LastActionMove = false;
  if (!HasActionController()) return;
  const bool fight = Type() == ObjectType::NTYPE_PLAYER && mRoleState == static_cast<int>(RoleState::STATE_FIGHT);
  PlayAction(fight ? kFightStand : ActionFlyState() == 1 ? kFlyStand : kStand, bForce, kActionFade);
}

void BaseObject::PlayDefault(bool bForce) {
  if (LastActionMove)
    MovePlay(bForce);
  else
    MoveStop(bForce);
}

// The loop flag and time from the server are not used; the action is requested unforced and
// without a fade.
void BaseObject::ServerPlayAction(int actionid, bool /*bLoop*/, float /*time*/) { PlayAction(actionid, false, 0.0f); }

// Action requests reach the animation controller only while it exists and the model is shown.
void BaseObject::PlayAction(int actionid, bool bforce, float time) {
  // A request made while the model is hidden or has no controller is dropped, not kept for later.
  AnimationController* ac = animator.Get();
  if (ac && MianModelIsShow()) ac->Play(actionid, bforce, time);
}

void BaseObject::SetCanWalkAction() {
  if (AnimationController* ac = animator.Get()) ac->SetCanWalkAction();
}

void BaseObject::StopAction() {
  if (AnimationController* ac = animator.Get()) ac->StopCurrentAction();
}

void BaseObject::SetFlyAction(int flyAction, bool bForce) {
  if (NeedFlyAction == 0) return;
  AnimationController* ac = animator.Get();
  if (!ac) {
    TempFlyState = flyAction;  // applied when the model is set up
    return;
  }
  // An unchanged state replays nothing, even when bForce is set.
  if (ac->FlyState == flyAction) return;
  // Written before PlayDefault, which reads it back through ActionFlyState: a running object
  // switched to 1 goes from action 102 to 109.
  ac->FlyState = flyAction;
  PlayDefault(bForce);
}

bool BaseObject::HasActionController() const { return static_cast<bool>(animator); }

int BaseObject::ActionFlyState() const {
  const AnimationController* ac = animator.Get();
  return ac ? ac->FlyState : 0;
}

}  // namespace VelGame
