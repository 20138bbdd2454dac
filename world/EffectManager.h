// EffectManager (manager Effect 9): plays visual effects chosen by effect id. A play borrows the
// effect's object from the pools, sets up its Effect for one of six kinds of motion, registers
// it under a fresh play index (1, 2, ... never reused; 0 = not played) and starts it now or
// after a delay counted in physics steps. Callers keep the index to stop the effect
// (DestroyEffectInIndex) or to ask whether it still plays (EffectIsNull); an effect that ends
// by itself leaves the registry. Main thread only.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "core/Manager.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "world/Effect.h"

namespace VelGame {

class BaseObject;

// One delayed start: the play index and the seconds left.
struct DelayEffectList {
  int index = 0;
  float delayTime = 0.0f;
};

class EffectManager : public Manager {
 public:
  // The next play index. It only grows: a second MyInitialize does not reuse indexes.
  int effectIndex = 1;
  // Delayed starts advance only once MyInitialize has run; plays before it return 0.
  static inline bool bInit = false;
  static inline std::map<int, engine::Ref<Effect>> curPlayEffectDic;
  static inline std::vector<DelayEffectList> delayList;

  // Releases the effects of an earlier initialisation and empties both lists.
  void MyInitialize() override;
  int GetCurEffectNum() const { return static_cast<int>(curPlayEffectDic.size()); }

  int PlaySimplePoint(int EffectID, const engine::Vector3& Point, float lastT, bool loop, bool bScriptPlay, float RotY);
  int PlayerEffect_Point(int effectID, const engine::Vector3& Point, const engine::Quaternion& quan, float lastTime,
                         bool loop, int soundID, float DelayTime, float fScale, bool bScriptEffect, bool haveBB,
                         engine::Transform* tranBIllTarget);
  int PlaySimpleFollow(int effectID, engine::Transform* myPos, engine::Transform* targetPos, float fLastTime, bool loop,
                       float fspeed, float distance, float fScale, bool bScriptEffect);
  int PlayerEffect_Follow(int effectID, engine::Transform* myPos, engine::Transform* targetPos, float fLastTime,
                          bool loop, float fspeed, float distance, const engine::Quaternion& quat, int soundID,
                          float DelayTime, float fScale, int BesizerType, float BesizerDis, bool bScriptEffect,
                          bool haveBB, engine::Transform* tranBIllTarget);
  int PlaySimpleFollow_Vectro3(int effectID, const engine::Vector3& myPos, engine::Transform* targetPos,
                               float fLastTime, bool loop, float fspeed, float distance, float fScale,
                               bool bScriptEffect);
  int PlayerEffect_Follow_Vector3(int effectID, const engine::Vector3& myPos, engine::Transform* targetPos,
                                  float fLastTime, bool loop, float fspeed, float distance,
                                  const engine::Quaternion& quat, int soundID, float DelayTime, float fScale,
                                  int BesizerType, float BesizerDis, bool bScriptEffect, bool haveBB,
                                  engine::Transform* tranBIllTarget);
  int PlaySimpleOnRole(int effectID, BaseObject* rol, int bindPos, float LastT, bool loop, bool bScriptEffect);
  int PlayerEffect_Target(int effectID, engine::Transform* myPos, float LastT, bool loop, int soundID, float DelayTime,
                          float fScale, bool bScriptEffect, bool haveBB, engine::Transform* tranBIllTarget);
  int PlayerSimpleDirction(int effectID, engine::Transform* myPos, const engine::Vector3& dirction, float fLastTime,
                           bool loop, float fspeed, float distance, bool bScriptEffect);
  int PlayerEffect_Dir(int effectID, engine::Transform* myPos, const engine::Vector3& dirction, float fLastTime,
                       bool loop, float fspeed, float distance, const engine::Quaternion& quat, int soundID,
                       float DelayTime, float fScale, bool bScriptEffect, bool haveBB,
                       engine::Transform* tranBIllTarget);
  // The line kind is registered like the others but gives its caller no index.
  void PlayerEffect_Line(int effectID, engine::Transform* startTrans, engine::Transform* endTrans, float lastTime,
                         bool loop, int soundID, const engine::Quaternion& quat, float delayTime, float speed,
                         float distance, float scale, bool haveBB, engine::Transform* tranBIllTarget);

  bool DestroyEffectInIndex(int index);
  bool EffectIsNull(int eindex) const { return curPlayEffectDic.find(eindex) == curPlayEffectDic.end(); }
  // Releases every registered effect; delayed entries fall due to nothing.
  void RemoveAll();
  // The registered effect of an index (null when none or destroyed).
  static Effect* EffectAt(int index);

  // Delayed starts.
  void FixedUpdate() override;

  // The cut-scene controller's part: whether a cut-scene runs, and its persistent root
  // "ScriptEffect". Installed by the cut-scene controller; without it no cut-scene runs.
  struct CutSceneLink {
    std::function<bool()> running;
    std::function<engine::Transform*()> root;
  };
  static CutSceneLink& CutScene();

  static void ResetClassState();

 private:
  // Steps 1 to 4 of a play: asset name, cut-scene gate, pooled instance, billboard. Null when
  // the play fails there.
  // The scale is set before the kind's set-up, so an effect attached to a scaled transform
  // keeps its world size.
  Effect* TakeEffect(int effectID, bool bScriptEffect, bool haveBB, engine::Transform* tranBIllTarget, float fScale);
  // Steps 6 to 9 after the kind's set-up; gives the instance back when `setUp` failed.
  int Finish(Effect* e, bool setUp, bool bScriptEffect, const engine::Quaternion* rotation, int soundID,
             float DelayTime);
  int _PlayEffect(Effect* e, float DelayTime);
};

// The effect manager's registration: components, script bindings, the world object's effect
// link and the helpers' EffectSystem hook (called by RegisterWorldManagers).
void RegisterEffects();

}  // namespace VelGame
