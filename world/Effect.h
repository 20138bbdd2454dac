// Effect: the component on every pooled effect object. The effect manager borrows an object,
// sets it up for one kind of motion and starts it; from then on the effect moves itself each
// physics step, decides by the rules of its kind when it is over, and releases itself: it
// unregisters its play index and goes back to the pool named after its asset.
// EffectBillboard keeps an effect turned toward a chosen transform about the vertical axis.
// Neither is seen by the scripts. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/Bezier.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/anim/Animation.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"

namespace VelGame {

class EffectBillboard : public engine::Component {
 public:
  engine::Ref<engine::Transform> target;
  void SetTarget(engine::Transform* tran) { target = engine::Ref<engine::Transform>(tran); }
  void Update() override;
};

class Effect : public engine::Component {
 public:
  enum class EffectType : int32_t { POINT = 1, DIRCTION = 2, TARGET = 3, FOLLOW = 4, LINE = 5, FOLLO_VECTOR3 = 6 };
  // How near a follow must come to its target to have arrived.
  static constexpr float kArriveDistance = 0.5f;
  // Floor of the smooth follow's smoothing time.
  static constexpr float kMinSmoothTime = 1e-4f;

  int effectIndex = 0;
  float maxDistance = 0.0f;
  float lastTime = 0.0f;
  float lastTimeUse = 0.0f;
  bool bLoop = false;
  float speed = 0.0f;
  engine::Vector3 startPos;
  engine::Ref<engine::Transform> startTran;
  engine::Ref<engine::Transform> target;
  engine::Vector3 dirction;
  EffectType type = EffectType::POINT;
  engine::Ref<engine::render::LineRenderer> effectLineRender;
  engine::Ref<engine::render::ParticleSystem> ps;
  engine::Ref<engine::anim::Animation> eAnimation;
  engine::Ref<engine::Transform> myTransform;
  std::string effectName;
  bool NotAppear = false;
  engine::Ref<EffectBillboard> billBoard;
  std::shared_ptr<VelHelper::Bezier> bezier;
  int BesierType = 0;
  engine::Vector3 followDir;
  int SoundID = 0;
  engine::Vector3 currentVelocity;

  // Set-up per kind, with the play index the manager hands out. Each returns false when a
  // transform the kind needs is missing (the play then fails and the caller gives the object
  // back); the state of an earlier play is cleared first.
  bool SetEffectPointData(int eID, const engine::Vector3& Point, int index, float fLastTime, bool loop);
  // DIRCTION.
  bool SetEffectData(int eID, engine::Transform* tranStart, const engine::Vector3& dir, int index, float fLastTime,
                     bool loop, float fspeed, float distance);
  // TARGET: a child of `tranParent` at its origin, keeping its world size.
  bool SetEffectData(int eID, engine::Transform* tranParent, int index, float fLastTime, bool loop);
  // FOLLOW.
  bool SetEffectData(int eID, engine::Transform* tranStart, engine::Transform* targetPos, int index, float fLastTime,
                     bool loop, float fspeed, float distance, int beType, float besizerDis);
  // FOLLO_VECTOR3.
  bool SetEffectData(int eID, const engine::Vector3& startPosition, engine::Transform* targetPos, int index,
                     float fLastTime, bool loop, float fspeed, float distance, int beType, float besizerDis);
  // LINE.
  bool SetEffectData(int effectId, engine::Transform* tranStart, engine::Transform* tranEnd, int index, float lastTime,
                     float fSpeed, float distance, bool loop);

  // Takes the object's own animation, particle system and line renderer, lays out a line's two
  // points and restarts every flip-book below the object.
  void Init();
  void AddBillBoard(engine::Transform* tranTarget);
  void goStart();
  // Gives the object back to its pool (or destroys it); a second call does nothing.
  void DestroyEffect();
  // Ends the effect: through the manager when its registry entry is this effect, else directly.
  void TryToDelself();

  void FixedUpdate() override;
  // Whether the effect is handed back (or destroyed) and waits for its next set-up.
  bool released() const { return released_; }

 private:
  void BeginSetUp(int eID, int index, float fLastTime, bool loop, EffectType kind, bool endlessBelow);
  bool SetUpFollow(const engine::Vector3& from, engine::Transform* targetPos, float fspeed, float distance, int beType,
                   float besizerDis);
  // One update of the kind over `step` seconds.
  void Step(float step);
  void StepPoint(float step);
  void StepDirection(float step);
  void StepFollow(float step);
  void StepLine(float step);
  bool released_ = false;
};

// Registers Effect and EffectBillboard with the component factory (templates may carry them).
void RegisterEffectComponents();

}  // namespace VelGame
