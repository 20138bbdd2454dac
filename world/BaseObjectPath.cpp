// Path following of BaseObject: walks over the navigation mesh corner by corner (reported to
// the scripts for the local player), the skill approach, following another object, pets keeping
// their distance bands, reachability probes, and the move primitives that steered, server and
// forced moves share (one character-controller move per physics step along moveDir, stop,
// placement and facing). Main thread only.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Helper.h"
#include "core/JoystickInput.h"
#include "core/LOG.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "engine/physics/CharacterController.h"
#include "world/BaseObject.h"
#include "world/WorldScriptCalls.h"

namespace VelGame {

namespace {

using engine::Vector3;
using engine::lua::NamedFunction;
using VelHelper::LOG;
using world_scripts::Call;

// The function-local static is built on first use and shared by later calls, so the script
// function is named only once.
NamedFunction& SetMapPathFn() {
  static NamedFunction f("UIController", "SetMapPath");
  return f;
}
// The argument is used as a plain index with no range check, so the table rows must stay in the
// order of the Ctrl enumerators. A new script function needs a row here and an enumerator at the
// same position.
NamedFunction& CtrlFn(int which) {
  static NamedFunction fns[] = {
      {"BaseObjectCtrl", "StopNormalATK"},
      {"BaseObjectCtrl", "MainSendNextPoint"},
      {"BaseObjectCtrl", "TryEndMoveMainPlayer"},
      {"BaseObjectCtrl", "MainStopAutoMove"},
      {"BaseObjectCtrl", "TryUseSkillWithMoveEnd"},
  };
  return fns[which];
}
enum Ctrl { kStopNormalATK, kMainSendNextPoint, kTryEndMoveMainPlayer, kMainStopAutoMove, kTryUseSkillWithMoveEnd };

constexpr float kArriveDistance = 0.25f;   // MoveTo counts a point within this as reached
constexpr float kNearEndDistance = 2.0f;   // the near-end notice of the local player's walk
constexpr float kSkillPointDistance = 0.3f;
constexpr float kFollowPeriod = 0.5f;
constexpr float kFaceBand = 0.001f;        // moveDir parts inside +-this do not turn the object
constexpr float kGroundPull = -100.0f;     // the constant downward part of every controller move
// With MoveSpeed 5000 the factor is 0.1, so a unit moveDir advances 0.1 per step while the pull of
// -100 becomes -10.
constexpr float kSpeedDivisor = 50000.0f;  // MoveSpeed units per physics step
constexpr float kPlaceLift = 0.13f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

std::string PointText(const Vector3& v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.1f, %.1f, %.1f)", static_cast<double>(v.x), static_cast<double>(v.y),
                static_cast<double>(v.z));
  return buf;
}

void RefusePoint(const char* what) {
  LOG::LogWarningAlways(std::string(what) + ": the point is not a finite number; nothing moves");
}

// An empty list goes out when a walk ends or is refused, so the scripts get a count of 0 instead
// of the previous route.
void SendMapPath(const std::vector<Vector3>& corners, bool isMain) {
  Call(SetMapPathFn(), corners, static_cast<int>(corners.size()), isMain);
}

// True only for a complete path. The query works in the caller's scratch object: the probes throw
// the result away, whereas SetMoveEndPoint passes the object's own path and so keeps the corners
// as its route.
bool HasPath(const Vector3& from, const Vector3& to, engine::nav::NavMeshPath& scratch) {
  return engine::nav::NavMesh::CalculateCompletePath(from, to, BaseObject::kNavAreaMask, scratch);
}

}  // namespace

// ---- Starting and stopping a walk --------------------------------------------------------------

bool BaseObject::GetLastAutoMovePoint(Vector3& point) const {
  if (_bAutoMove && path && !path->corners.empty()) {
    point = path->corners.back();
    return true;
  }
  point = Vector3::zero();
  return false;
}

bool BaseObject::SetMoveEndPoint(const Vector3& v, bool bforce) {
  // While bMoveDir is set, a path walk is refused without a log or a script call; StopMyMove
  // clears the flag.
  if (bMoveDir) return false;
  if (!Finite(v)) {
    RefusePoint("SetMoveEndPoint");
    return false;
  }
  if (!path) path = std::make_shared<engine::nav::NavMeshPath>();
  const bool found = HasPath(transform()->position(), v, *path);
  // With bforce the walk starts even without a complete path, yet the function still returns false
  // at the end. The result therefore tells whether a path was found, not whether the object is
  // walking.
  if (!found && !bforce) {
    SendMapPath({}, _isMain);
    if (LOG::UseError()) LOG::LogErrorBare("Can not move to this point: " + PointText(v));
    return false;
  }
  SendMapPath(path->corners, _isMain);
  // No corner index equals -1, so the next UpdateAutoMove of the local player sees a changed index
  // and reports the first target.
  tempPoint = -1;
  _bAutoMove = true;
  Call(CtrlFn(kStopNormalATK));
  // The height of the request is replaced by the map height at that x and z; the near-end distance
  // is measured against this adjusted point.
  _endPoint = Vector3(v.x, VelHelper::Helper::GetMapHeight(v.x, v.z), v.z);
  if (_isMain && !IsZero(_endPoint)) updateDistance = true;
  nextPoint = 0;
  ChooseNextTarget();
  return found;
}

// Corner 0 is skipped because the path was computed from the object's own position. With three
// corners, nextPoint 0 and 1 give corners 1 and 2, and nextPoint 2 gives _endPoint. A forced walk
// without corners heads straight for _endPoint.
void BaseObject::ChooseNextTarget() {
  const int count = path ? path->cornerCount() : 0;
  curAutoPoint = nextPoint + 1 < count ? path->corners[static_cast<size_t>(nextPoint) + 1] : _endPoint;
}

void BaseObject::StopAutoMove() {
  // Taken before _bAutoMove is cleared below, so the script learns whether a walk was really
  // running or the stop was a mere reset.
  NeedSendStop = _bAutoMove;
  SendMapPath({}, _isMain);
  if (_isMain) Call(CtrlFn(kMainStopAutoMove), NeedSendStop);
  nowIsSkillMov = false;
  _bAutoMove = false;
  nextPoint = 0;
  NowAutoMoveEnd = true;
  _endPoint = Vector3::zero();
  if (path) path->ClearCorners();
  curAutoPoint = Vector3::zero();
  StopMove();
}

void BaseObject::UpdateAutoMove() {
  if (!_alive || !_bAutoMove || bForceMove) return;
  // A zero target means that no target is set, the state StopAutoMove leaves behind.
  if (IsZero(curAutoPoint)) {
    StopAutoMove();
    return;
  }
  // The script calls below may destroy this object or stop its walk. The reference is therefore
  // tested after each call before any member is touched, and the emptied corners or the cleared
  // _bAutoMove reveal a stop.
  const engine::Ref<BaseObject> self(this);
  if (updateDistance && Vector3::Distance(transform()->position(), _endPoint) < kNearEndDistance) {
    updateDistance = false;
    Call(CtrlFn(kTryEndMoveMainPlayer));
    if (!self) return;
    if (!path || path->corners.empty()) return;
  }
  if (_isMain && nextPoint != tempPoint) {
    tempPoint = nextPoint;
    SendNextPos();
    if (!self || !_bAutoMove) return;
  }
  // True means still on the way. On arrival the index advances, and once the choice falls on
  // _endPoint the walk ends: with three corners this happens on reaching corner 2.
  if (MoveTo(curAutoPoint)) return;
  ++nextPoint;
  ChooseNextTarget();
  if (curAutoPoint == _endPoint) StopAutoMove();
}

void BaseObject::SendNextPos() { Call(CtrlFn(kMainSendNextPoint), curAutoPoint.x, curAutoPoint.y, curAutoPoint.z); }

// ---- Skill approach ------------------------------------------------------------------------------

bool BaseObject::SetSkillMoveEndPoint(const Vector3& pos) {
  SkillMovePosition = pos;
  // nowIsSkillMov is set only after the walk was accepted, so a refused point does not start the
  // approach checks.
  if (!SetMoveEndPoint(pos, false)) return false;
  nowIsSkillMov = true;
  return true;
}

bool BaseObject::SetSkillMoveEndPoint(engine::Transform* tranST, float skillRange, float rangeMin) {
  SkillTargetPos = tranST;
  if (!tranST) return false;
  if (!SetMoveEndPoint(tranST->localPosition(), false)) return false;
  nowIsSkillMov = true;
  CurSkillRangeMax = skillRange;
  CurSkillRangeMin = rangeMin;
  return true;
}

void BaseObject::UpdateSkillMove() {
  if (!nowIsSkillMov) return;
  const Vector3 pos = transform()->position();
  // A living target takes precedence over the stored point. The range includes its minimum and
  // excludes its maximum: with 1 and 5, a distance of 1 triggers the call and 5 does not. The flag
  // is not cleared here, so the call repeats on every update in range until StopAutoMove ends the
  // approach.
  if (engine::Transform* target = SkillTargetPos.Get()) {
    const float d = Vector3::Distance(target->localPosition(), pos);
    if (CurSkillRangeMin <= d && d < CurSkillRangeMax)
      Call(CtrlFn(kTryUseSkillWithMoveEnd), static_cast<uint32_t>(Type()), ID());
    return;
  }
  if (!IsZero(SkillMovePosition) && Vector3::Distance(pos, SkillMovePosition) > kSkillPointDistance) return;
  Call(CtrlFn(kTryUseSkillWithMoveEnd), static_cast<uint32_t>(Type()), ID());
}

// ---- Follow --------------------------------------------------------------------------------------

void BaseObject::SetFollowRoleMove(engine::Transform* tran, float fDis, bool bAutoStop) {
  tranFollow = tran;
  followDis = std::isfinite(fDis) ? fDis : followDis;
  AutoCancelFollow = bAutoStop;
  nowIsFollowRole = true;
  // The first check runs right away below, and the timer then counts a full period to the next
  // one. A null transform makes that first check cancel the follow.
  followTime = kFollowPeriod;
  _UpdateFollowRole();
}

void BaseObject::CancelFollowMove() {
  StopAutoMove();
  tranFollow = nullptr;
  nowIsFollowRole = false;
  AutoCancelFollow = false;
  followTime = kFollowPeriod;
}

void BaseObject::UpdateFollowTime() {
  if (!nowIsFollowRole) return;
  followTime -= engine::Time::fixedDeltaTime();
  if (followTime > 0.0f) return;
  // Adding the period carries the overshoot along: a timer at -0.01 waits 0.49 for the next check.
  followTime += kFollowPeriod;
  _UpdateFollowRole();
}

void BaseObject::_UpdateFollowRole() {
  engine::Transform* target = tranFollow.Get();
  if (!target) {
    CancelFollowMove();
    return;
  }
  // The gap of 1 between starting and stopping prevents flicker at the border: with followDis 2 a
  // walk starts at 3 or more and stops below 2. A running walk keeps its old end point even if the
  // target moves on; a later check starts a new one once it has ended.
  const float d = Vector3::Distance(transform()->localPosition(), target->localPosition());
  if (!_bAutoMove && d >= followDis + 1.0f) {
    SetMoveEndPoint(target->localPosition(), false);
  } else if (_bAutoMove && d < followDis) {
    StopAutoMove();
    if (AutoCancelFollow) CancelFollowMove();
  }
}

// ---- Pets ----------------------------------------------------------------------------------------

void BaseObject::SetMyPetInfo(BaseObject* objMaster) {
  PetMaster = objMaster;
  // The speed is copied once, so later changes of the master's speed do not reach the pet.
  if (objMaster) MoveSpeed = objMaster->MoveSpeed;
}

void BaseObject::UpdatePetFollow() {
  BaseObject* master = PetMaster.Get();
  if (!master || mRoleState == static_cast<int>(RoleState::STATE_FIGHT)) return;
  const Vector3 masterPos = master->transform()->position();
  const float d = Vector3::Distance(masterPos, transform()->position());
  // The branches run from far to near and rely on goDis + 0.2 < startDis < syDis. With 1, 3 and
  // 10: at 12 the pet is placed at the master, at 4 it walks to him, at 2 nothing changes, at 1.1
  // it stops once, and at 0.8 it walks against the master's facing to open the gap.
  if (d > syDis) {
    StopMove();
    SetPosition(masterPos, true);
    PetIsIDLE = true;
  } else if (d > startDis) {
    PetIsIDLE = false;
    MoveTo(masterPos);
  } else if (d > goDis + 0.2f) {
    // Within the comfortable band: a walking pet keeps its direction.
  } else if (d <= goDis) {
    PetIsIDLE = false;
    isMoving = true;
    moveDir = Vector3::Normalize(-master->transform()->forward());
  } else if (!PetIsIDLE) {
    StopMove();
    PetIsIDLE = true;
  }
}

// ---- Move primitives -----------------------------------------------------------------------------

bool BaseObject::MoveTo(const Vector3& pos) {
  if (!Finite(pos)) {
    RefusePoint("MoveTo");
    return false;
  }
  const Vector3 here = transform()->localPosition();
  // Taking the object's own height makes arrival a purely horizontal test and leaves moveDir
  // level. Only the direction is set here, the displacement happens in Move; on arrival the old
  // direction stays until the caller stops or retargets.
  const Vector3 goal(pos.x, here.y, pos.z);
  if (Vector3::Distance(here, goal) < kArriveDistance) return false;
  isMoving = true;
  moveDir = Vector3::Normalize(goal - here);
  return true;
}

void BaseObject::Move() {
  const auto outside = [](float f) { return f < -kFaceBand || f > kFaceBand; };
  if (outside(moveDir.x) || outside(moveDir.y) || outside(moveDir.z)) {
    const Vector3 flat(moveDir.x, 0.0f, moveDir.z);
    // A purely vertical moveDir passes the first test but leaves nothing to face, so the rotation
    // is kept instead of looking along a zero vector.
    if (outside(flat.x) || outside(flat.z)) transform()->SetRotation(engine::Quaternion::LookRotation(flat));
  }
  if (engine::physics::CharacterController* cc = characterController.Get())
    cc->Move(Vector3((moveDir + Vector3(0.0f, kGroundPull, 0.0f)) * (MoveSpeed / kSpeedDivisor)));
}

void BaseObject::MoveBy(const Vector3& dir) {
  if (!Finite(dir)) {
    RefusePoint("MoveBy");
    return;
  }
  isMoving = true;
  moveDir = dir.normalized();
}

// Halts the current step only. A path walk survives it, because _bAutoMove stays set and the next
// UpdateAutoMove gives a direction again.
void BaseObject::StopMove() {
  isMoving = false;
  moveDir = Vector3::zero();
}

void BaseObject::StopMyMove() {
  StopMove();
  PlayerFaceDir = 0.0f;
  StopAutoMove();
  JoystickInput::TouchDir = Vector3::zero();
  bMoveDir = false;
}

void BaseObject::SetPosition(const Vector3& pos, bool bOffsetY) {
  if (!Finite(pos)) {
    RefusePoint("SetPosition");
    return;
  }
  transform()->SetPosition(bOffsetY ? Vector3(pos.x, pos.y + kPlaceLift, pos.z) : pos);
}

// Unlike in Move, the pull is not scaled by speed: a single controller move of 100 downward, with
// collisions deciding where it ends.
void BaseObject::SetPostion() {
  if (engine::physics::CharacterController* cc = characterController.Get()) cc->Move(Vector3(0.0f, kGroundPull, 0.0f));
}

// The argument is a direction to look along, not a set of angles.
void BaseObject::SetRotate(const Vector3& ro) {
  if (!Finite(ro)) return;
  transform()->SetRotation(engine::Quaternion::LookRotation(ro));
}

void BaseObject::SetMoveSpeed(float speed) {
  if (std::isfinite(speed)) MoveSpeed = speed;
}

// Only reports the state; the move primitives in this file do not consult it, so callers have to
// ask first.
bool BaseObject::NowCanMove() const { return !bForceMove && !bForceUpdateWithHigh && OperateType != 2; }

// ---- Probes --------------------------------------------------------------------------------------

Vector3 BaseObject::GetMaxMoveForward(float wantDis, const Vector3& fDIR) {
  const Vector3 here = transform()->position();
  if (!std::isfinite(wantDis) || !Finite(fDIR)) {
    RefusePoint("GetMaxMoveForward");
    return here;
  }
  // Truncated toward zero as the count of tenths, then capped (a huge distance is no hang).
  const float tenths = wantDis * 10.0f;
  // The cap is compared before the cast, since converting a float beyond the int range is
  // undefined. A distance of 1.0 gives n = 10, so the loop probes 0.1 to 0.9 and the result stays
  // short of the requested distance; below 0.2 nothing is probed and the own position returns.
  const int n = tenths <= 0.0f ? 0 : tenths >= kMaxProbePoints + 1 ? kMaxProbePoints + 1 : static_cast<int>(tenths);
  engine::nav::NavMeshPath scratch;
  Vector3 best = here;
  for (int i = 1; i < n; ++i) {
    const Vector3 candidate(here + fDIR * (0.1f * static_cast<float>(i)));
    // The first unreachable point ends the search, so ground beyond a gap is not considered. fDIR
    // is not normalized, so its length scales the 0.1 spacing.
    if (!HasPath(here, candidate, scratch)) break;
    best = candidate;
  }
  return best;
}

Vector3 BaseObject::GetMaxMoveBack(float wantDis, const Vector3& fDIR) {
  if (!Finite(fDIR)) return GetMaxMoveForward(wantDis, fDIR);
  return GetMaxMoveForward(wantDis, Vector3(-fDIR.x, -fDIR.y, -fDIR.z));
}

Vector3 BaseObject::FindPointFarawayPoint(float Dis) {
  if (!std::isfinite(Dis)) {
    RefusePoint("FindPointFarawayPoint");
    return Vector3::zero();
  }
  const Vector3 here = transform()->position();
  const float r = Dis + 0.3f;
  const float a0 = engine::Random::Range(0.0f, 360.0f);
  engine::nav::NavMeshPath scratch;
  // Twelve bearings 30 degrees apart cover the full circle from a random start, and the first
  // reachable one wins. The zero vector returned after the loop means failure, and callers must
  // tell it from a real point.
  for (int k = 0; k < 12; ++k) {
    const float radians = (a0 + 30.0f * static_cast<float>(k)) * engine::math::Deg2Rad;
    const Vector3 candidate(here + VelHelper::Helper::GetDir(radians).normalized() * r);
    if (HasPath(here, candidate, scratch)) return candidate;
  }
  LOG::LogError("周围没有可以移动的点");
  return Vector3::zero();
}

}  // namespace VelGame
