// Components that content puts on models and scene objects and that run by themselves:
// MyWingController cycles a wing through its open, stand and close animations and switches two
// groups of wing effects; WingEffect marks the effect children that belong to a wing; MyLaser
// draws a straight beam of evenly spaced points with a line renderer, optionally following two
// transforms. None is seen by the scripts. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/anim/Animator.h"
#include "engine/render/Renderer.h"

namespace VelGame {

enum class WingAnimationState : int32_t { WingOpen = 1, WingStand1 = 2, WingClose = 3, WingStand2 = 4 };

class WingEffect : public engine::Component {};

class MyWingController : public engine::Component {
 public:
  float nowStageTime = 0.0f;
  float stateTime_1 = 10.0f;
  float stateTime_2 = 10.0f;
  float OpenActTime = 3.0f;
  float ClostActTime = 3.0f;
  WingAnimationState nowState = WingAnimationState::WingClose;
  std::vector<engine::Ref<engine::SceneObject>> objEffect_1;
  std::vector<engine::Ref<engine::SceneObject>> objEffect_2;
  engine::Ref<engine::anim::Animator> ani;

  void Awake() override;
  void FixedUpdate() override;

 private:
  void Enter(WingAnimationState state);
  static void Show(const std::vector<engine::Ref<engine::SceneObject>>& group, bool on);
};

class MyLaser : public engine::Component {
 public:
  // Largest beam the content may ask for.
  static constexpr int kMaxPoints = 4096;

  engine::Ref<engine::render::LineRenderer> lr;
  engine::Vector3 startPoint;
  engine::Vector3 endPoint;
  engine::Ref<engine::Transform> follow_start;
  engine::Ref<engine::Transform> follow_end;
  bool follow = false;
  bool SetNow = false;
  engine::Ref<engine::Transform> test_start;
  engine::Ref<engine::Transform> test_end;
  int test_count = 30;

  int maxCount() const { return maxCount_; }
  // Values below 3 store 2; values above kMaxPoints store kMaxPoints.
  void SetMaxCount(int max);

  void SetLaser(engine::Transform* start, engine::Transform* end, int max, bool follow_);
  void SetLaser(const engine::Vector3& start, const engine::Vector3& end, int max, bool follow_);
  void SetData();
  void Update() override;

 private:
  int maxCount_ = 2;
};

void RegisterPropComponents();

}  // namespace VelGame
