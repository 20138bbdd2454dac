// FlyObject: the flying companion on a pooled model. It trails a role: keeps near a point beside
// the role's main bind point with three speed tiers (a jump to the role beyond MaxDistance, a fast
// and a middle approach, a gentle wander within MinDistance), turns toward the role's facing,
// shows its fight effect while the role fights and switches its stand and run animation. It
// hands its model back to the pool when the role disappears. Main thread only; it advances each
// physics step.
#pragma once
#include <cstdint>
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/anim/Animator.h"
#include "engine/lua/LuaState.h"
#include "world/BaseObject.h"

namespace VelGame {

// Spelling kept: FlySate is the system's own name.
enum class FlySate : int32_t { NONE = 0, IDLE = 1, Run = 2, Fight = 3 };

class FlyObject : public engine::Component {
 public:
  // Approach factors per step of the wander, middle and fast tiers, and the turn rate.
  static constexpr float T1 = 0.02f;
  static constexpr float T2 = 0.04f;
  static constexpr float T3 = 0.07f;
  static constexpr float SpeedRotation = 15.0f;
  // Steps between two wander offsets, and between two effect and animation refreshes.
  static constexpr int kWanderSteps = 30;
  static constexpr int kRefreshSteps = 5;
  static constexpr int kStandAction = 100;
  static constexpr int kRunAction = 102;
  static constexpr float kAnimationFade = 0.1f;
  static constexpr const char* kFightEffectPath = "Down/Fx_Fight";

  std::string modelName;
  engine::Ref<BaseObject> player;
  engine::Ref<engine::Transform> tran_player;
  engine::Ref<engine::Transform> targetTran;
  FlySate State = FlySate::IDLE;
  engine::Vector3 PosOffset{-0.8f, -1.0f, 0.0f};
  engine::Ref<engine::Transform> my_transform;
  bool bInit = false;
  int temp = 0;
  engine::Vector3 rd;
  engine::Vector3 faceDir;
  engine::Vector3 targetPos;
  float distance = 1.0f;
  float MaxDistance = 6.5f;
  float NextDistance = 4.2f;
  float MinDistance = 3.0f;
  int _up_5 = 0;
  engine::Ref<engine::SceneObject> objEffect;
  int _effect_state = -1;
  engine::Ref<engine::anim::Animator> animator;
  FlySate nowAnimatorState = FlySate::NONE;

  // Attaches the companion to role `p` (nothing for a missing role or one without a main bind
  // point); `model` is the pool its object goes back to.
  void Init(BaseObject* p, const std::string& model);
  void SetShow(bool bShow);
  // Places the companion (a point that is not finite is ignored).
  void Setpos(const engine::Vector3& pos);
  // Hands the object back to the pool `modelName` (destroyed when there is no such pool), clears
  // bInit and removes this component.
  void TryDestroy();

  void FixedUpdate() override;

 private:
  void Turn(engine::Transform& root, float step);
  void Approach(engine::Transform& root);
  void Refresh(const BaseObject& role);
};

// The script view of the companion.
void BindCompanion(lua_State* L);
// The component type "FlyObject" and its binder "world.companion".
void RegisterCompanion();

}  // namespace VelGame
