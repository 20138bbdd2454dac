// AnimationController: the component on the root of every world object that turns action ids
// into animator states. Locomotion (stand, run; ids below 1000) goes to one base slot where the
// latest request wins; special actions (skills, hurt, born, the idle fidget; 1000 and above, or
// any forced request) queue and start one per frame. The late phase watches the animator's
// layer 0 state to learn when a start has taken effect and when a once-played action has ended.
// Riders map their actions onto the mount, players play special actions at their attack-speed
// factor, and an object standing still long enough plays the idle fidget.
//
// MySimpleAnimator: a prop component that drives the animator's integer parameter "iAction"
// with a timed return. Main thread only.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/anim/Animator.h"

namespace VelGame {

class BaseObject;

enum class EActionState : int32_t { Ready = 0, Playing = 1, End = 2 };

// One action request. The force flag of the constructor and Set is not kept.
struct MyAnimation {
  int ActionID = 0;
  float time = 0.1f;  // cross-fade seconds
  EActionState actionState = EActionState::Ready;

  MyAnimation() = default;
  MyAnimation(int id, bool bForce, float t) { Set(id, bForce, t); }
  void Set(int id, bool bForce, float t);
};

class AnimationController : public engine::Component {
 public:
  // Action ids the controller itself knows.
  static constexpr int kStand = 100, kFightStand = 101, kRun = 102, kFightRun = 103;
  static constexpr int kFlyStand = 108, kFlyRun = 109, kIdle = 1203, kSpecialFrom = 1000;
  static constexpr float min_action_speed = 0.6f;
  static constexpr float max_action_speed = 2.0f;
  static constexpr float MaxStandTime = 8.0f;
  // Normalised time past which a once-played action counts as ended.
  static constexpr float kEndTime = 0.91f;
  static constexpr float kBaseFade = 0.03f;

  int pass_id = 0;
  int FlyState = 0;
  engine::Ref<engine::anim::Animator> animator;
  engine::Ref<engine::anim::Animator> animatorRide;
  float ActionSpeed = 1.0f;
  engine::Ref<BaseObject> baseInfo;
  engine::anim::AnimatorStateInfo currentState;
  std::vector<MyAnimation> actions;
  MyAnimation actionBase{0, false, 0.1f};
  MyAnimation CurrentAction{0, false, 0.1f};
  bool _CanBreakByMove = false;
  int setRealyActionID = 0;
  bool IsOnRide = false;
  bool bFirstPlayed = false;
  float _currentNorTime = std::numeric_limits<float>::max();
  int currentHash = 0;
  bool do_test = false;
  bool debug = false;
  float standTime = 0.0f;
  bool canIdle = false;
  bool hasIdle = true;
  bool bGetIdle = false;
  float randomTime = 0.0f;
  float tempRidetime = 0.0f;
  engine::anim::AnimatorStateInfo rideSate;
  bool idel_effect = false;

  int StandID() const { return FlyState == 1 ? kFlyStand : kStand; }
  int RunID() const { return FlyState == 1 ? kFlyRun : kRun; }

  // The animator speed of special actions for an object of `type` with attack speed `speed`:
  // players (100, 200) sqrt(45 s + 5000 + 0.05 s^2) / 100 with s clamped to 50..500, limited to
  // 0.6..2; every other kind, and a speed that is not a finite number, 1.
  static float SpeedFactor(int type, float speed);

  void SetActionSpeed(float speed);
  // Clears, takes the world object of this root, its attack-speed factor and, unless it is a
  // statue, the animator of `mainObj` (or of its children).
  void Init(engine::SceneObject* mainObj);
  void InitRide(engine::SceneObject* ride);
  void Clear();
  // Occupation 1, 2, 3: the built-in controller "AnimatorPlayer/" + "P_war", "P_arc", "P_mag";
  // other values keep the controller. Clears in every case.
  void TrySetAnimator(uint8_t Occ);
  void Play(int ID, bool force, float time);
  void StopCurrentAction();
  void SetCanWalkAction();
  void SetRoleOnRide(bool onRide);

  void Update() override;
  void LateUpdate() override;

 private:
  struct Mapped {
    int id = 0;
    int mount = 0;  // the mount's action, 0 for none
    bool running = false;
  };
  bool IsStandId(int id) const;
  bool IsRunId(int id) const;
  Mapped MapId(int id) const;
  void StartAction(int id, float fade, int mountAction);
  void DequeueStep();
  void IdleStep();
  void Trace(const std::string& text) const;
  bool AnimatorActive() const;
};

class MySimpleAnimator : public engine::Component {
 public:
  float delayTime = 1.0f;
  engine::Ref<engine::anim::Animator> ani;
  int exitAniValue = 0;
  // Spelling kept: IdelValue and IdelTime are the scripts' names.
  int IdelValue = 0;
  bool PlayIdle = false;
  float IdelTime = 10.0f;
  float ExitTime = 1.0f;
  bool NowIsPlayIdel = false;
  bool bInit = false;

  // Sets "iAction" to ActValue and back to NextValue after delayTime seconds.
  void PlayAnimator(int ActValue, float delayTime, int NextValue);
  void FixedUpdate() override;

 private:
  bool EnsureInit();
  void SetAction(int value);
  bool exitDone_ = false;
  float idleInterval_ = 10.0f;
};

// Component types, Lua binder "world.animation" (called by RegisterWorldModels).
void RegisterAnimationComponents();

}  // namespace VelGame
