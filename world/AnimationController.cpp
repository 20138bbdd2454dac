/*
 * Turns requested action ids into cross-fades on an animator and follows what the animator then
 * shows. Play files a request in the base slot or the queue, Update picks one, maps it for a mount
 * or a lacking state and starts it, and LateUpdate moves CurrentAction on once the new state is
 * seen. setRealyActionID links the two phases: it holds the id that was started but not yet seen,
 * and the base slot waits while it is set. Init must supply an animator before Update does
 * anything. The second, smaller component sets an integer animator parameter and puts it back by
 * timers.
 */
#include "world/AnimationController.h"

#include <algorithm>
#include <cmath>

#include "content/DataManager.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "world/BaseObject.h"

namespace VelGame {

namespace {

using engine::anim::Animator;

const char* StateName(EActionState s) {
  switch (s) {
    case EActionState::Ready: return "Ready";
    case EActionState::Playing: return "Playing";
    case EActionState::End: return "End";
  }
  return "Ready";
}

int ActionHash(int id) {
  DataManager* dm = Manager::DataMgr();
  return dm ? dm->GetActionHash(id) : 0;
}
int ActionIdOf(int hash) {
  DataManager* dm = Manager::DataMgr();
  return dm ? dm->GetActionID(hash) : 0;
}
int WrapMode(int id) {
  DataManager* dm = Manager::DataMgr();
  return dm ? dm->GetActionWrapMode(id) : 0;
}
// Hash 0 stands for an unknown action or no data manager, and counts as a lacking state.
bool HasActionState(const Animator* a, int id) {
  const int hash = ActionHash(id);
  return a && hash != 0 && a->HasState(0, hash);
}
std::string Num(float v) { return std::to_string(v); }

}  // namespace

void MyAnimation::Set(int id, bool, float t) {
  ActionID = id;
  // A fade that is not a finite number would never end: it counts as the default fade.
  time = std::isfinite(t) ? t : 0.1f;
  actionState = EActionState::Ready;
}

float AnimationController::SpeedFactor(int type, float speed) {
  if (type != 100 && type != 200) return 1.0f;
  if (!std::isfinite(speed)) return 1.0f;
  const float s = std::clamp(speed, 50.0f, 500.0f);
  // Speed 100 gives sqrt(4500 + 5000 + 500) / 100 = 1, speed 500 gives sqrt(40000) / 100 = 2, and
  // the lowest, 50, about 0.86.
  const float factor = std::sqrt(45.0f * s + 5000.0f + 0.05f * s * s) / 100.0f;
  if (factor < 0.001f) return 1.0f;
  return std::clamp(factor, min_action_speed, max_action_speed);
}

// Takes effect with the next special action that starts; the animator speed of a running one is
// not touched here.
void AnimationController::SetActionSpeed(float speed) {
  const BaseObject* b = baseInfo.Get();
  ActionSpeed = SpeedFactor(b ? static_cast<int>(b->Type()) : 0, speed);
}

void AnimationController::Init(engine::SceneObject* mainObj) {
  Clear();
  BaseObject* b = gameObject() ? gameObject()->GetComponent<BaseObject>() : nullptr;
  baseInfo = engine::Ref<BaseObject>(b);
  ActionSpeed = b ? SpeedFactor(static_cast<int>(b->Type()), b->actionSpeed) : 1.0f;
  animator = {};
  // The animator is already empty here, so for a statue both Update and LateUpdate return at once.
  if (b && b->isStatue) return;
  Animator* a = nullptr;
  if (mainObj) {
    a = mainObj->GetComponent<Animator>();
    if (!a) a = mainObj->GetComponentInChildren<Animator>(true);
  }
  animator = engine::Ref<Animator>(a);
  randomTime = engine::Random::Range(0.0f, 10.0f);
}

void AnimationController::InitRide(engine::SceneObject* ride) {
  Animator* a = nullptr;
  if (ride) {
    a = ride->GetComponent<Animator>();
    if (!a) a = ride->GetComponentInChildren<Animator>(true);
  }
  animatorRide = engine::Ref<Animator>(a);
}

// Queued requests and the base slot are kept, so they go on to the next animator. With
// bFirstPlayed off, LateUpdate ignores the animator until StartAction has started something.
void AnimationController::Clear() {
  Trace("]Clear:" + std::to_string(CurrentAction.ActionID) + "," + StateName(CurrentAction.actionState));
  bFirstPlayed = false;
  CurrentAction.actionState = EActionState::End;
  // A start that was pending belongs to the animator state being left behind.
  setRealyActionID = 0;
}

void AnimationController::TrySetAnimator(uint8_t Occ) {
  static const char* const kNames[] = {"P_war", "P_arc", "P_mag"};
  if (Occ >= 1 && Occ <= 3) {
    if (Animator* a = animator.Get()) {
      if (auto c = engine::anim::AnimatorController::LoadBuiltIn(std::string("AnimatorPlayer/") + kNames[Occ - 1]))
        a->SetController(std::move(c));
    }
  }
  Clear();
}

void AnimationController::Play(int ID, bool force, float time) {
  Trace("]Play:" + std::to_string(ID) + "," + (force ? "True" : "False") + "," + Num(time));
  if (ID <= 0) return;
  if (ID < kSpecialFrom && !force) {
    actionBase.Set(ID, false, time);
    return;
  }
  // Compares only with the last waiting request: 2001 asked twice in a row queues once, while
  // 2001, 2002, 2001 queues three.
  if (!actions.empty() && actions.back().ActionID == ID) return;
  actions.emplace_back(ID, force, time);
}

void AnimationController::StopCurrentAction() {
  Trace("]StopCurrentAction:" + std::to_string(CurrentAction.ActionID) + "," + StateName(CurrentAction.actionState));
  CurrentAction.actionState = EActionState::End;
}

void AnimationController::SetCanWalkAction() {
  Trace("]SetCanWalkAction:" + std::to_string(CurrentAction.ActionID) + "," + StateName(CurrentAction.actionState));
  // The late phase ends only actions of wrap mode 0, so one of another mode has to be ended here.
  // A mode 0 action plays on, but the flag below lets a run cut it short.
  if (WrapMode(CurrentAction.ActionID) != 0) CurrentAction.actionState = EActionState::End;
  _CanBreakByMove = true;
}

void AnimationController::SetRoleOnRide(bool onRide) { IsOnRide = onRide; }

bool AnimationController::IsStandId(int id) const {
  if (id == kStand || id == kFightStand || id == kFlyStand) return true;
  const BaseObject* b = baseInfo.Get();
  // The test above 0 keeps an unset ride action from matching id 0.
  return IsOnRide && b && b->RideStandActionID > 0 && id == b->RideStandActionID;
}

bool AnimationController::IsRunId(int id) const {
  if (id == kRun || id == kFightRun || id == kFlyRun) return true;
  const BaseObject* b = baseInfo.Get();
  return IsOnRide && b && b->RideRunActionID > 0 && id == b->RideRunActionID;
}

// Finds what the rider and the mount really play for a requested id. On a mount, a request for
// stand 100 sends 100 to the mount and RideStandActionID to the rider; a special id such as 2001
// leaves the mount alone and also gives the rider the ride stand. The running flag comes from the
// requested id, so it survives the replacements below.
AnimationController::Mapped AnimationController::MapId(int id) const {
  Mapped m{id, 0, IsRunId(id)};
  if (IsOnRide) {
    int mount = 0;
    if (IsStandId(id)) mount = kStand;
    else if (m.running) mount = kRun;
    else if (id == kIdle) mount = kIdle;
    if (mount != 0 && animatorRide) m.mount = mount;
    const BaseObject* b = baseInfo.Get();
    m.id = b ? (m.running ? b->RideRunActionID : b->RideStandActionID) : 0;
  }
  // A state the animator lacks falls back: the fight run 103 to the plain run 102, other ids to
  // the stand. The fallback itself is not checked here; StartAction does that.
  if (!HasActionState(animator.Get(), m.id)) m.id = m.id == kFightRun ? kRun : StandID();
  return m;
}

void AnimationController::StartAction(int id, float fade, int mountAction) {
  if (id <= 0) return;
  // A positive pass_id lets that one action through and drops the others.
  if (pass_id > 0 && id != pass_id) return;
  Animator* a = animator.Get();
  if (!a) return;
  const int cur = CurrentAction.ActionID;
  // From locomotion or the idle fidget a special action starts without a blend; between two
  // special actions the requested fade is kept.
  if (id > kSpecialFrom && (cur < kSpecialFrom || cur == kIdle)) fade = 0.0f;
  Trace("]Play: " + std::to_string(id) + " .CurrentAction: " + std::to_string(cur) + "," +
        StateName(CurrentAction.actionState));
  if (mountAction != 0) {
    const int mountHash = ActionHash(mountAction);
    if (Animator* ride = animatorRide.Get(); ride && mountHash != 0 && ride->HasState(0, mountHash))
      ride->CrossFade(mountHash, fade, 0, 0.0f);
  }
  // The speed belongs to the whole animator, so locomotion has to set it back to 1 after a special
  // action.
  a->speed = id >= kSpecialFrom ? ActionSpeed : 1.0f;
  const int hash = ActionHash(id);
  // A state the animator lacks would never be seen playing: no start is left pending for it.
  if (hash == 0 || !a->HasState(0, hash)) return;
  // CurrentAction stays as it is until LateUpdate sees this id in the animator.
  bFirstPlayed = true;
  setRealyActionID = id;
  a->CrossFade(hash, fade, 0, 0.0f);
}

bool AnimationController::AnimatorActive() const {
  const Animator* a = animator.Get();
  return a && a->gameObject() && a->gameObject()->activeInHierarchy();
}

void AnimationController::DequeueStep() {
  // While the object is inactive the requests stay queued instead of being lost on an animator
  // that does not run.
  if (!AnimatorActive()) return;
  if (!actions.empty()) {
    // Copied, because the erase would leave a reference to the front element invalid. A queued
    // request starts whatever is playing, without waiting for its end.
    const MyAnimation next = actions.front();
    actions.erase(actions.begin());
    Trace("]Enter: " + std::to_string(next.ActionID) + "," + std::to_string(actions.size()));
    const Mapped m = MapId(next.ActionID);
    StartAction(m.id, next.time, m.mount);
    return;
  }
  const Mapped m = MapId(actionBase.ActionID > 0 ? actionBase.ActionID : StandID());
  const int cur = CurrentAction.ActionID;
  const bool run = m.running || IsRunId(m.id);
  // Without the pending test the same cross-fade would begin again each frame until the animator
  // shows the new state.
  if (m.id == cur || setRealyActionID != 0) return;
  // Locomotion may change at once, the idle fidget gives way to a run, and a special action gives
  // way once it has ended or, for a run, after SetCanWalkAction. So with 2001 playing and 102 in
  // the base slot, the run waits for one of these.
  if (cur < kSpecialFrom || (cur == kIdle && run) || (_CanBreakByMove && run) ||
      CurrentAction.actionState == EActionState::End) {
    StartAction(m.id, kBaseFade, m.mount);
    _CanBreakByMove = false;
  }
}

void AnimationController::IdleStep() {
  if (!canIdle || !hasIdle) return;
  standTime += engine::Time::deltaTime();
  // With the random part of 0 to 10 s, the fidget comes after 8 to 18 s of standing.
  if (standTime <= randomTime + MaxStandTime) return;
  standTime = 0.0f;
  const BaseObject* b = baseInfo.Get();
  const int type = b ? static_cast<int>(b->Type()) : 0;
  if (type == 100 || type == 200 || type == 300 || type == 600) {
    // The animator is asked once and the answer kept; a false one stops this step at its first
    // line.
    if (!bGetIdle) {
      bGetIdle = true;
      hasIdle = HasActionState(animator.Get(), kIdle);
    }
    if (hasIdle) Play(kIdle, true, 0.1f);
  }
  randomTime = engine::Random::Range(0.0f, 10.0f);
}

void AnimationController::Update() {
  if (!animator) return;
  if (do_test) {
    do_test = false;
    debug = !debug;
  }
  // The queue goes first, so a fidget queued by IdleStep starts in the next frame.
  DequeueStep();
  IdleStep();
}

void AnimationController::LateUpdate() {
  Animator* a = animator.Get();
  if (!a || !bFirstPlayed) return;
  BaseObject* b = baseInfo.Get();
  if (b ? !b->MianModelIsShow() : !AnimatorActive()) return;
  currentState = a->GetCurrentAnimatorStateInfo(0);
  const float t = currentState.normalizedTime;
  // A new hash or a time that has not advanced marks a change: the same action started again is
  // seen when the time falls, say from 0.8 to 0. The starting maximum of _currentNorTime makes the
  // first look count as a change.
  if (t <= _currentNorTime || currentState.nameHash != currentHash) {
    const int id = ActionIdOf(currentState.nameHash);
    if (b && b->_idel_effect > 0) {
      if (id == kIdle && !idel_effect) {
        idel_effect = true;
        b->TryPlayIdelEffect(true);
      } else if (id != kIdle && idel_effect) {
        idel_effect = false;
        b->TryPlayIdelEffect(false);
      }
    }
    // Only the state last asked for moves CurrentAction on; another state seen in between leaves
    // the start pending.
    const bool started = setRealyActionID != 0 && id == setRealyActionID;
    Trace("]OnAnimationChange: " + std::to_string(CurrentAction.ActionID) + "->" + std::to_string(id) + "," +
          (started ? "False" : "True"));
    if (started) {
      CurrentAction.Set(id, false, 0.1f);
      CurrentAction.actionState = EActionState::Playing;
      setRealyActionID = 0;
      canIdle = id == kStand || (b && b->RideStandActionID > 0 && id == b->RideStandActionID);
      if (!canIdle) standTime = 0.0f;
    }
  }
  if (t > kEndTime && CurrentAction.ActionID > 0 && CurrentAction.actionState != EActionState::End &&
      WrapMode(CurrentAction.ActionID) == 0) {
    Trace("]OnAnimationExit: " + std::to_string(CurrentAction.ActionID));
    CurrentAction.actionState = EActionState::End;
  }
  _currentNorTime = t;
  currentHash = currentState.nameHash;

  tempRidetime -= engine::Time::fixedDeltaTime();
  if (Animator* ride = animatorRide.Get(); ride && tempRidetime < 0.0f) {
    rideSate = ride->GetCurrentAnimatorStateInfo(0);
    // When the mount's fidget is nearly over, a forced stand is queued, which MapId turns into
    // stands for both mount and rider. The countdown of 3 keeps the following frames from queueing
    // it again while the mount is still leaving the fidget.
    if (ActionIdOf(rideSate.nameHash) == kIdle && rideSate.normalizedTime > kEndTime) {
      Trace("]UpdateRideAction:" + std::to_string(CurrentAction.ActionID) + "," + StateName(CurrentAction.actionState));
      tempRidetime = 3.0f;
      Play(StandID(), true, 0.1f);
      CurrentAction.actionState = EActionState::End;
    }
  }
}

// The texts passed in begin with the bracket that closes the one opened here.
void AnimationController::Trace(const std::string& text) const {
  if (!debug) return;
  const engine::SceneObject* o = gameObject();
  VelHelper::LOG::LogError(std::to_string(engine::Time::frameCount()) + "[" + (o ? o->name : std::string()) + text);
}

// ---- MySimpleAnimator

bool MySimpleAnimator::EnsureInit() {
  if (bInit) return true;
  bInit = true;
  // Saved now, because FixedUpdate counts IdelTime itself down.
  idleInterval_ = IdelTime;
  ani = engine::Ref<engine::anim::Animator>(gameObject() ? gameObject()->GetComponent<engine::anim::Animator>() : nullptr);
  if (!ani) {
    engine::Destroy(this);
    return false;
  }
  return true;
}

void MySimpleAnimator::SetAction(int value) {
  if (engine::anim::Animator* a = ani.Get()) a->SetInteger("iAction", value);
}

void MySimpleAnimator::PlayAnimator(int ActValue, float delay, int NextValue) {
  if (!EnsureInit()) return;
  delayTime = delay;
  SetAction(ActValue);
  // A return still waiting from an earlier call would otherwise cut the new action short with its
  // own value.
  CancelInvoke("return");
  engine::Ref<MySimpleAnimator> self(this);
  Invoke([self, NextValue] { if (self) self->SetAction(NextValue); },
         std::isfinite(delay) && delay > 0.0f ? delay : 0.0f, "return");
}

void MySimpleAnimator::FixedUpdate() {
  // The timers stand still until the first PlayAnimator has done the set-up.
  if (!bInit || !ani) return;
  const float step = engine::Time::fixedDeltaTime();
  if (!exitDone_) {
    // The exit value is set once; an ExitTime of 0 or less sets it on the first step.
    if (ExitTime > 0.0f) ExitTime -= step;
    if (ExitTime <= 0.0f) {
      exitDone_ = true;
      SetAction(exitAniValue);
    }
  }
  if (!PlayIdle) return;
  IdelTime -= step;
  if (IdelTime > 0.0f) return;
  // The idle value plays once per idle interval and returns to the exit value after a random
  // time between 5 s and the interval.
  IdelTime = idleInterval_ > step ? idleInterval_ : step;
  SetAction(IdelValue);
  // The bounds are put in order: an interval of 10 gives 5 to 10 s, an interval of 3 gives 3 to 5
  // s.
  const float back = engine::Random::Range(std::min(5.0f, idleInterval_), std::max(5.0f, idleInterval_));
  engine::Ref<MySimpleAnimator> self(this);
  Invoke([self] { if (self) self->SetAction(self->exitAniValue); }, back, "idle-return");
}

}  // namespace VelGame
