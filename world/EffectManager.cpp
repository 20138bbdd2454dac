/*
 * Turns a call from script or game code into a registered, running effect. A play method first
 * rejects numbers that are not finite, then draws an object through TakeEffect, hands it to the
 * set-up call of its kind of motion, and ends in Finish, which registers it and returns the index.
 * The registry and the delay list are static and linked only by play index, so a delayed effect
 * that was stopped is simply not found when its time comes. MyInitialize has to run before a play
 * can succeed. RegisterEffects ties the manager to Lua, the world objects and the helpers.
 */
#include "world/EffectManager.h"

#include <cmath>
#include <string>

#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/lua/Lua.h"
#include "world/BaseObject.h"
#include "world/EffectSupport.h"
#include "world/Props.h"

namespace VelGame {

using engine::Quaternion;
using engine::Transform;
using engine::Vector3;
using VelHelper::LOG;

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// Script values that would put NaN or infinity into a transform fail the play.
bool Refused(int effectID, bool ok) {
  // The log depends on the error switch, but the refusal does not. The result is the reverse of
  // `ok`, so a caller tests what must hold and leaves when this returns true.
  if (!ok && LOG::UseError()) LOG::LogError("effect " + std::to_string(effectID) + ": a position, rotation or scale is not finite");
  return !ok;
}

}  // namespace

EffectManager::CutSceneLink& EffectManager::CutScene() {
  // Built on the first call, so another file can install its functions whatever the order of
  // static initialisation. Both functions start empty, and calling an empty std::function throws,
  // so users test each one before calling it.
  static CutSceneLink link;
  return link;
}

// Forgets the registered effects without calling DestroyEffect on them, unlike RemoveAll. The
// cut-scene functions go too and must be installed again. effectIndex belongs to the instance and
// is not touched here.
void EffectManager::ResetClassState() {
  bInit = false;
  curPlayEffectDic.clear();
  delayList.clear();
  CutScene() = {};
}

void EffectManager::MyInitialize() {
  // A second initialisation releases what the first one played; indexes keep growing.
  RemoveAll();
  bInit = true;
  curPlayEffectDic.clear();
  // RemoveAll leaves the delay list alone, so entries that name effects just released are dropped
  // here.
  delayList.clear();
}

// Gives null both for an index without an entry and for an entry whose object is gone.
// EffectIsNull looks only at whether the entry exists, so the two answers can differ.
Effect* EffectManager::EffectAt(int index) {
  auto it = curPlayEffectDic.find(index);
  return it == curPlayEffectDic.end() ? nullptr : it->second.Get();
}

Effect* EffectManager::TakeEffect(int effectID, bool bScriptEffect, bool haveBB, Transform* tranBIllTarget,
                                  float fScale) {
  // Before MyInitialize there is no registry to play into: nothing is taken from the pools.
  if (!bInit) return nullptr;
  DataManager* data = Manager::DataMgr();
  const std::string name = data ? data->GetResName(effectID) : std::string();
  if (name.empty()) {
    if (LOG::UseError()) LOG::LogErrorBare("effect id not found: " + std::to_string(effectID));
    return nullptr;
  }
  // A scripted effect plays only while a cut-scene runs. The test comes before the pool is asked,
  // so a refused play has no object to give back, and after the name lookup, so an unknown id is
  // still logged.
  if (bScriptEffect && !(CutScene().running && CutScene().running())) return nullptr;
  ResourceManager* res = Manager::ResMgr();
  engine::SceneObject* obj = res ? res->GetPoolObjct(name, static_cast<int>(VelHelper::AssetType::Effect), false) : nullptr;
  if (!obj) {
    if (LOG::UseError()) LOG::LogErrorBare("effect not found: " + std::to_string(effectID));
    return nullptr;
  }
  // With no parent, the local scale written below is also the world scale.
  obj->transform()->SetParent(nullptr, true);
  Effect* e = obj->GetComponent<Effect>();
  // An object that already carries an Effect keeps using it; one without gets it here.
  if (!e) e = obj->AddComponent<Effect>();
  if (haveBB && tranBIllTarget) e->AddBillBoard(tranBIllTarget);
  obj->transform()->SetLocalScale(Vector3(1.0f, 1.0f, 1.0f) * fScale);
  return e;
}

int EffectManager::Finish(Effect* e, bool setUp, bool bScriptEffect, const Quaternion* rotation, int soundID,
                          float DelayTime) {
  // Nothing is registered yet at this point, so a failed set-up only has to release the object.
  // The index is not advanced either: if 7 was next, the next successful play still gets 7.
  if (!setUp) {
    e->DestroyEffect();
    return 0;
  }
  // The root is set before the rotation, because the local rotation below is relative to whatever
  // parent the effect has by then. Without an installed or existing root the effect keeps the
  // parent it has.
  if (bScriptEffect && CutScene().root)
    if (Transform* root = CutScene().root()) e->transform()->SetParent(root, true);
  // The attached and follow kinds pass null and start with the identity rotation; the point,
  // direction and line kinds pass their own.
  e->transform()->SetLocalRotation(rotation ? *rotation : Quaternion::identity());
  // Sound id 0 means that the call names no sound, and the Effect's SoundID stays as it is.
  if (soundID != 0) e->SoundID = soundID;
  return _PlayEffect(e, DelayTime);
}

// Uses the same effectIndex that the play method has already passed to the set-up call, so the
// Effect, the registry key and the returned value agree. That is why the counter moves only at the
// end, and why nothing may advance it between set-up and this point.
int EffectManager::_PlayEffect(Effect* e, float DelayTime) {
  const int index = effectIndex;
  curPlayEffectDic[index] = engine::Ref<Effect>(e);
  // The object stays inactive while it waits, and FixedUpdate starts it later. A delay of zero or
  // less starts it within this call.
  if (DelayTime > 0.0f) {
    e->gameObject()->SetActive(false);
    delayList.push_back(DelayEffectList{index, DelayTime});
  } else {
    e->goStart();
  }
  ++effectIndex;
  return index;
}

int EffectManager::PlaySimplePoint(int EffectID, const Vector3& Point, float lastT, bool loop, bool bScriptPlay,
                                   float RotY) {
  // RotY is tested before it is used: NaN compares unequal to 0 and would otherwise reach
  // AngleAxis. The point itself is tested in PlayerEffect_Point.
  if (Refused(EffectID, std::isfinite(RotY))) return 0;
  const Quaternion rot = RotY != 0.0f ? Quaternion::AngleAxis(RotY, Vector3::up()) : Quaternion::identity();
  return PlayerEffect_Point(EffectID, Point, rot, lastT, loop, 0, 0.0f, 1.0f, bScriptPlay, false, nullptr);
}

int EffectManager::PlayerEffect_Point(int effectID, const Vector3& Point, const Quaternion& quan, float lastTime,
                                      bool loop, int soundID, float DelayTime, float fScale, bool bScriptEffect,
                                      bool haveBB, Transform* tranBIllTarget) {
  if (Refused(effectID, Finite(Point) && Finite(quan) && std::isfinite(fScale))) return 0;
  Effect* e = TakeEffect(effectID, bScriptEffect, haveBB, tranBIllTarget, fScale);
  if (!e) return 0;
  const bool ok = e->SetEffectPointData(effectID, Point, effectIndex, lastTime, loop);
  return Finish(e, ok, bScriptEffect, &quan, soundID, DelayTime);
}

int EffectManager::PlayerSimpleDirction(int effectID, Transform* myPos, const Vector3& dirction, float fLastTime,
                                        bool loop, float fspeed, float distance, bool bScriptEffect) {
  // The short form fills in no turn, no sound, no delay, scale 1 and no billboard.
  return PlayerEffect_Dir(effectID, myPos, dirction, fLastTime, loop, fspeed, distance, Quaternion::identity(), 0,
                          0.0f, 1.0f, bScriptEffect, false, nullptr);
}

int EffectManager::PlayerEffect_Dir(int effectID, Transform* myPos, const Vector3& dirction, float fLastTime, bool loop,
                                    float fspeed, float distance, const Quaternion& quat, int soundID, float DelayTime,
                                    float fScale, bool bScriptEffect, bool haveBB, Transform* tranBIllTarget) {
  if (Refused(effectID, Finite(dirction) && Finite(quat) && std::isfinite(fScale) && std::isfinite(fspeed)))
    return 0;
  Effect* e = TakeEffect(effectID, bScriptEffect, haveBB, tranBIllTarget, fScale);
  if (!e) return 0;
  const bool ok = e->SetEffectData(effectID, myPos, dirction, effectIndex, fLastTime, loop, fspeed, distance);
  return Finish(e, ok, bScriptEffect, &quat, soundID, DelayTime);
}

int EffectManager::PlaySimpleOnRole(int effectID, BaseObject* rol, int bindPos, float LastT, bool loop,
                                    bool bScriptEffect) {
  // A missing role becomes a null bind transform, which PlayerEffect_Target answers with 0, so no
  // separate test is needed here.
  Transform* bind = rol ? rol->GetMyObjByPos(bindPos) : nullptr;
  return PlayerEffect_Target(effectID, bind, LastT, loop, 0, 0.0f, 1.0f, bScriptEffect, false, nullptr);
}

int EffectManager::PlayerEffect_Target(int effectID, Transform* myPos, float LastT, bool loop, int soundID,
                                       float DelayTime, float fScale, bool bScriptEffect, bool haveBB,
                                       Transform* tranBIllTarget) {
  // The attached kind checks the cut-scene gate and its transform before the effect id.
  if (bScriptEffect && !(CutScene().running && CutScene().running())) return 0;
  // Returns without a log entry and before the pool is touched.
  if (!myPos) return 0;
  if (Refused(effectID, std::isfinite(fScale))) return 0;
  Effect* e = TakeEffect(effectID, bScriptEffect, haveBB, tranBIllTarget, fScale);
  if (!e) return 0;
  const bool ok = e->SetEffectData(effectID, myPos, effectIndex, LastT, loop);
  return Finish(e, ok, bScriptEffect, nullptr, soundID, DelayTime);
}

int EffectManager::PlaySimpleFollow(int effectID, Transform* myPos, Transform* targetPos, float fLastTime, bool loop,
                                    float fspeed, float distance, float fScale, bool bScriptEffect) {
  // The caller's scale is passed through here, while PlaySimplePoint, PlaySimpleOnRole and
  // PlayerSimpleDirction fix it at 1.
  return PlayerEffect_Follow(effectID, myPos, targetPos, fLastTime, loop, fspeed, distance, Quaternion::identity(), 0,
                             0.0f, fScale, 0, 0.0f, bScriptEffect, false, nullptr);
}

int EffectManager::PlayerEffect_Follow(int effectID, Transform* myPos, Transform* targetPos, float fLastTime,
                                       bool loop, float fspeed, float distance, const Quaternion& /*quat*/,
                                       int soundID, float DelayTime, float fScale, int BesizerType, float BesizerDis,
                                       bool bScriptEffect, bool haveBB, Transform* tranBIllTarget) {
  if (Refused(effectID, std::isfinite(fScale) && std::isfinite(BesizerDis) && std::isfinite(fspeed))) return 0;
  Effect* e = TakeEffect(effectID, bScriptEffect, haveBB, tranBIllTarget, fScale);
  if (!e) return 0;
  // The transforms are not tested in this method. If the set-up returns false, Finish releases the
  // object and the caller gets 0.
  const bool ok = e->SetEffectData(effectID, myPos, targetPos, effectIndex, fLastTime, loop, fspeed, distance,
                                   BesizerType, BesizerDis);
  return Finish(e, ok, bScriptEffect, nullptr, soundID, DelayTime);
}

int EffectManager::PlaySimpleFollow_Vectro3(int effectID, const Vector3& myPos, Transform* targetPos, float fLastTime,
                                            bool loop, float fspeed, float distance, float fScale,
                                            bool bScriptEffect) {
  return PlayerEffect_Follow_Vector3(effectID, myPos, targetPos, fLastTime, loop, fspeed, distance,
                                     Quaternion::identity(), 0, 0.0f, fScale, 0, 0.0f, bScriptEffect, false, nullptr);
}

int EffectManager::PlayerEffect_Follow_Vector3(int effectID, const Vector3& myPos, Transform* targetPos,
                                               float fLastTime, bool loop, float fspeed, float distance,
                                               const Quaternion& /*quat*/, int soundID, float DelayTime, float fScale,
                                               int BesizerType, float BesizerDis, bool bScriptEffect, bool haveBB,
                                               Transform* tranBIllTarget) {
  // The start is a fixed point here instead of a transform, so it joins the finite test.
  if (Refused(effectID, Finite(myPos) && std::isfinite(fScale) && std::isfinite(BesizerDis) && std::isfinite(fspeed)))
    return 0;
  Effect* e = TakeEffect(effectID, bScriptEffect, haveBB, tranBIllTarget, fScale);
  if (!e) return 0;
  const bool ok = e->SetEffectData(effectID, myPos, targetPos, effectIndex, fLastTime, loop, fspeed, distance,
                                   BesizerType, BesizerDis);
  return Finish(e, ok, bScriptEffect, nullptr, soundID, DelayTime);
}

void EffectManager::PlayerEffect_Line(int effectID, Transform* startTrans, Transform* endTrans, float lastTime,
                                      bool loop, int soundID, const Quaternion& quat, float delayTime, float speed,
                                      float distance, float scale, bool haveBB, Transform* tranBIllTarget) {
  if (Refused(effectID, Finite(quat) && std::isfinite(scale) && std::isfinite(speed))) return;
  // The line kind passes false for the script flag here and to Finish, so neither the cut-scene
  // gate nor the cut-scene root applies to it.
  Effect* e = TakeEffect(effectID, false, haveBB, tranBIllTarget, scale);
  if (!e) return;
  // In this overload `loop` comes last, while the follow overload takes it before the speed. bool
  // and float convert to each other silently, so mind the order when editing.
  const bool ok = e->SetEffectData(effectID, startTrans, endTrans, effectIndex, lastTime, speed, distance, loop);
  Finish(e, ok, false, &quat, soundID, delayTime);
}

bool EffectManager::DestroyEffectInIndex(int index) {
  auto it = curPlayEffectDic.find(index);
  if (it == curPlayEffectDic.end()) return false;
  // The reference is copied and the entry erased before DestroyEffect runs, so code called from
  // there already finds the index gone and the iterator is not used after the map may have
  // changed. The result says whether an entry existed, even if its object was already destroyed.
  engine::Ref<Effect> e = it->second;
  curPlayEffectDic.erase(it);
  if (Effect* effect = e.Get()) effect->DestroyEffect();
  return true;
}

void EffectManager::RemoveAll() {
  // Releasing can end other effects' work; walk a copy and empty the registry first.
  std::map<int, engine::Ref<Effect>> all = std::move(curPlayEffectDic);
  // A moved-from map is only promised to be valid, not empty, so it is cleared explicitly.
  curPlayEffectDic.clear();
  for (auto& [index, ref] : all)
    if (Effect* e = ref.Get()) e->DestroyEffect();
}

void EffectManager::FixedUpdate() {
  if (!bInit || delayList.empty()) return;
  const float step = engine::Time::fixedDeltaTime();
  // Starts may play new delayed effects: take the list as it stands and keep what is added.
  std::vector<DelayEffectList> pending;
  pending.swap(delayList);
  std::vector<DelayEffectList> keep;
  for (DelayEffectList& entry : pending) {
    // An entry starts on the step after its time has run out. With a step of 0.02, a delay of 0.05
    // goes to 0.03, 0.01 and -0.01, and the fourth step calls goStart.
    if (entry.delayTime > 0.0f) {
      entry.delayTime -= step;
      keep.push_back(entry);
      continue;
    }
    if (Effect* e = EffectAt(entry.index)) e->goStart();
  }
  // Entries added by goStart during the loop have not been counted down yet; they go behind the
  // older ones and lose their first step's time in the next call.
  keep.insert(keep.end(), delayList.begin(), delayList.end());
  delayList.swap(keep);
}

// ---- Registration ---------------------------------------------------------------------------

namespace {

void BindEffects(::lua_State* L) {
  using engine::lua::Class;
  using M = EffectManager;
  Class<DelayEffectList>(L, "DelayEffectList", "VelGame")
      .Ctor<>()
      .Property("index", &DelayEffectList::index)
      .Property("delayTime", &DelayEffectList::delayTime);
  // The strings are the names scripts call, odd spellings included, so renaming a C++ method must
  // leave its string alone.
  Class<M>(L, "EffectManager", "VelGame")
      .Base<Manager>()
      .Method("MyInitialize", [](M& m) { m.MyInitialize(); })
      .Method("GetCurEffectNum", &M::GetCurEffectNum)
      .Method("PlaySimplePoint", &M::PlaySimplePoint)
      .Method("PlayerEffect_Point", &M::PlayerEffect_Point)
      .Method("PlaySimpleFollow", &M::PlaySimpleFollow)
      .Method("PlayerEffect_Follow", &M::PlayerEffect_Follow)
      .Method("PlaySimpleFollow_Vectro3", &M::PlaySimpleFollow_Vectro3)
      .Method("PlayerEffect_Follow_Vector3", &M::PlayerEffect_Follow_Vector3)
      .Method("PlaySimpleOnRole", &M::PlaySimpleOnRole)
      .Method("PlayerEffect_Target", &M::PlayerEffect_Target)
      .Method("PlayerSimpleDirction", &M::PlayerSimpleDirction)
      .Method("PlayerEffect_Dir", &M::PlayerEffect_Dir)
      .Method("PlayerEffect_Line", &M::PlayerEffect_Line)
      .Method("DestroyEffectInIndex", &M::DestroyEffectInIndex)
      .Method("EffectIsNull", &M::EffectIsNull)
      .Method("RemoveAll", &M::RemoveAll);
  // Scripts reach the manager through a function, not a stored pointer, so no manager has to exist
  // when the binding is made.
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("EffectMgr", [] { return Manager::EffectMgr(); });
  BindEffectSupport(L);
}

}  // namespace

// Can be called again: the binder is added only if its name is not yet taken, and the hooks below
// are plain assignments that replace themselves.
void RegisterEffects() {
  RegisterEffectComponents();
  RegisterEffectSupportComponents();
  RegisterPropComponents();
  if (!engine::lua::HasBinder("world.effects")) engine::lua::RegisterBinder("world.effects", BindEffects);
  // World objects stop and ask about their remembered effects through the real registry.
  BaseObject::Effects().destroyEffectInIndex = [](int index) {
    // Each hook looks the manager up when it is called, so it holds no pointer that could outlive
    // the manager.
    EffectManager* m = Manager::EffectMgr();
    return m && m->DestroyEffectInIndex(index);
  };
  BaseObject::Effects().effectIsNull = [](int index) {
    EffectManager* m = Manager::EffectMgr();
    // Without a manager nothing can be playing, so the answer is true.
    return !m || m->EffectIsNull(index);
  };
  // Forced moves and jumps play their effect on a bind point of the moving object.
  BaseObject::Effects().playSimpleOnRole = [](int effectID, BaseObject& role, int bindPos, float lastT, bool loop) {
    EffectManager* m = Manager::EffectMgr();
    // The script flag is false, so these effects play whether or not a cut-scene runs.
    return m ? m->PlaySimpleOnRole(effectID, &role, bindPos, lastT, loop, false) : 0;
  };
  // Helper.EffectSystemPlayPlayImmediate reaches the object's EffectSystem.
  VelHelper::Services().effectPlayImmediate = [](engine::SceneObject* go) {
    // A null object, or one without an EffectSystem, is passed over silently.
    if (auto* s = go ? go->GetComponent<EffectSystem>() : nullptr) s->PlayImmediate();
  };
}

}  // namespace VelGame

namespace {
// The registry, the delay list, bInit and the cut-scene link are static and outlive a manager
// instance, so clearing them needs a hook of its own. It is constructed during static
// initialisation, without a call from RegisterEffects.
const engine::ResetHook kResetEffects(engine::ResetLayer::Game, "world.effects",
                                      [] { VelGame::EffectManager::ResetClassState(); });
}  // namespace
