/*
 * Runs the native half of client cut-scenes: it keeps a clock, carries out camera, effect and
 * animation requests, and calls back into Lua. Scripts write the class-wide fields through the
 * bindings made in BindCutScene; FixedUpdate reads them on the next physics step, advances the
 * clock and calls the matching script functions. The effect root and both cameras are held as
 * handles that can go null when the object is destroyed, so Get() is tested before use.
 * InitScriptEffect must run before effects have a root, and CreateCamera before SetCameraMov or
 * SetShake has a camera to act on.
 */
#include "world/MyScriptController.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/JoystickInput.h"
#include "core/LOG.h"
#include "engine/Random.h"
#include "engine/ResetHooks.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/anim/Animation.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "engine/tween/Tweens.h"
#include "world/EffectManager.h"
#include "world/ObjectManager.h"
#include "world/ShakePhase.h"
#include "world/WorldScriptCalls.h"

namespace VelGame {

using engine::Ref;
using engine::SceneObject;
using engine::Vector3;
using VelHelper::LOG;

namespace {

constexpr const char* kScriptEffectName = "ScriptEffect";
constexpr const char* kMainCameraTag = "MainCamera";
// Delays below this many seconds start the shake inside the SetShake call instead of through a
// routine.
constexpr float kMinShakeDelay = 0.0001f;
// Serves as both the length of one tremor shake and the wait after it. ShockSteps divides by 100
// ms on its own, so the two must be changed together.
constexpr float kShockStepSeconds = 0.1f;
// Caps a tremor at 100 steps of 0.1 s, about ten seconds, whatever duration a script asks for.
constexpr int kMaxShockSteps = 100;
constexpr float kDestroyAllDelay = 0.1f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The descendant at `path` under the scene root "SCENE" (inactive descendants too); null when
// the root or the path is missing.
SceneObject* SceneChild(const std::string& path) {
  // The root is looked up on every call and not cached, so a scene loaded later is picked up
  // without any reset.
  SceneObject* root = SceneObject::Find(MyScriptController::SceneRoot);
  if (!root) return nullptr;
  engine::Transform* t = root->transform()->Find(path);
  return t ? t->gameObject() : nullptr;
}

// The main camera by its tag (active objects only), kept in `mainCamera`.
SceneObject* LookUpMainCamera() {
  SceneObject* found = SceneObject::FindWithTag(kMainCameraTag);
  // A failed lookup leaves `mainCamera` as it was. ShowMainCamera depends on this to find a camera
  // it has switched off.
  if (found) MyScriptController::mainCamera = Ref<SceneObject>(found);
  return found;
}

// The functions of the script module MyScriptLuaController that the physics step calls.
engine::lua::NamedFunction& ScriptExecute() {
  // A function-local static is built once, on the first call, so every physics step reuses the
  // same object through the returned reference.
  static engine::lua::NamedFunction f("MyScriptLuaController", "Execute");
  return f;
}
engine::lua::NamedFunction& ScriptStop() {
  static engine::lua::NamedFunction f("MyScriptLuaController", "Stop");
  return f;
}
engine::lua::NamedFunction& ScriptDoStop() {
  static engine::lua::NamedFunction f("MyScriptLuaController", "DoMyStopScriptByCS");
  return f;
}
engine::lua::NamedFunction& ScriptRefreshTalk() {
  static engine::lua::NamedFunction f("MyScriptLuaController", "RefreshTalk");
  return f;
}
engine::lua::NamedFunction& ScriptUpdateRegion() {
  static engine::lua::NamedFunction f("MyScriptLuaController", "UpdateRegionInfo");
  return f;
}

// Holds handles and not raw pointers, because the manager or the camera may be destroyed during
// the wait. Both are checked again before the shake starts.
engine::Routine DelayedShake(Ref<MyScriptController> self, Ref<SceneObject> target, float val1, float val2,
                             float time, float delay, int type) {
  co_await engine::WaitSeconds(delay);
  // The camera of the call: a camera destroyed meanwhile starts nothing.
  if (self.Get() && target.Get()) self->StartShake(target.Get(), val1, val2, time, type);
}

// Each pass draws a new strength and axis. With base 0.05 and r = 0.03 the shake runs between
// -0.08 and 0.08. The main player is fetched again on each pass, so a player who appears or is
// replaced midway is handled, and a pass without one just waits.
engine::Routine Tremor(float base, int steps) {
  for (int i = 0; i < steps; ++i) {
    const float r = engine::Random::Range(0.01f, 0.1f);
    const int axis = engine::Random::Range(1, 4);
    ObjectManager* objects = Manager::ObjectMgr();
    if (BaseObject* main = objects ? objects->GetMainPlayer() : nullptr)
      main->SetShake(-base - r, base + r, kShockStepSeconds, -1.0f, axis);
    co_await engine::WaitSeconds(kShockStepSeconds);
    co_await engine::WaitFrame();
  }
}

// `clip` is taken by value because the coroutine outlives the caller's string; a reference could
// dangle after the first wait. Playing for one frame lets the pose be applied before the clip is
// stopped.
engine::Routine RestInFirstPose(Ref<engine::anim::Animation> anim, std::string clip) {
  anim->Play(clip);
  co_await engine::WaitFrame();
  if (anim.Get()) anim->Stop(clip);
}

}  // namespace

// ---- Class-wide operations ------------------------------------------------------------------

void MyScriptController::SetStartScript(bool on) {
  bStartScript_ = on;
  if (on) JoystickInput::reSet = true;
}

// An existing root is kept together with its children, so calling this again is harmless. A new
// root is marked to survive scene loads.
void MyScriptController::InitScriptEffect() {
  if (SceneObject* root = scriptEffect.Get()) {
    root->name = kScriptEffectName;
    return;
  }
  Ref<SceneObject> root = SceneObject::Create(kScriptEffectName);
  engine::DontDestroyOnLoad(root.Get());
  scriptEffect = root;
}

void MyScriptController::CreateCamera() {
  SceneObject* main = LookUpMainCamera();
  // Returning before DestroyObjCamera means that without an active main camera an earlier
  // cut-scene camera stays in place.
  if (!main) return;
  // One cut-scene camera at a time: an earlier one goes before the new one is made.
  DestroyObjCamera();
  Ref<SceneObject> obj = SceneObject::Create("objCamera");
  obj->transform()->SetLocalPosition(main->transform()->localPosition());
  obj->transform()->SetLocalRotation(main->transform()->localRotation());
  auto* cam = obj->AddComponent<engine::render::Camera>();
  if (const auto* from = main->GetComponent<engine::render::Camera>()) {
    cam->clearFlags = from->clearFlags;
    cam->SetFieldOfView(from->fieldOfView());
    cam->farClipPlane = from->farClipPlane;
  }
  cam->depth = 0.0f;
  objCamera = obj;
}

// Destroys at once, not at the end of the frame, so CreateCamera never has two cut-scene cameras
// alive together. A shake still aimed at this camera ends because UpdateShake finds its target
// gone.
void MyScriptController::DestroyObjCamera() {
  if (objCamera.Get()) engine::DestroyImmediate(objCamera);
  objCamera = {};
}

// Hiding finds the active camera by tag and stores it in `mainCamera`; a later show misses it by
// tag and uses the stored handle. Hiding an already hidden camera finds nothing and does nothing.
void MyScriptController::ShowMainCamera(bool bShow) {
  SceneObject* main = LookUpMainCamera();
  if (!main && bShow) main = mainCamera.Get();
  if (main) main->SetActive(bShow);
}

// A path that leads nowhere is ignored. SceneChild also finds inactive descendants, so a region
// switched off here can be switched on again by the same path.
void MyScriptController::SetReginon(int state, const std::string& ObjName) {
  if (SceneObject* obj = SceneChild(ObjName)) obj->SetActive(state == 1);
}

void MyScriptController::DestoryAll() {
  SceneObject* root = scriptEffect.Get();
  if (!root) return;
  // Works on a copy of the child list, so the loop doesn't depend on the root's own list staying
  // unchanged. Children added after this call are not scheduled for destruction.
  const std::vector<engine::Transform*> children = root->transform()->children();
  for (engine::Transform* child : children) engine::Destroy(child->gameObject(), kDestroyAllDelay);
}

void MyScriptController::SetCameraMov(int type, const Vector3& from, const Vector3& to, float time) {
  SceneObject* cam = objCamera.Get();
  if (!cam) return;
  // One NaN or infinite component in either end rejects the whole request before the camera is
  // touched.
  if (!Finite(from) || !Finite(to)) {
    LOG::LogWarningAlways("MyScriptController.SetCameraMov: positions and angles must be finite numbers; ignored");
    return;
  }
  engine::Transform* t = cam->transform();
  // The tweens hold the camera by handle: destroying it ends them quietly.
  if (type == 1) {
    t->SetLocalPosition(from);
    engine::tween::LocalMove(t, to, time);
  } else {
    t->SetLocalEulerAngles(from);
    engine::tween::LocalRotate(t, to, time);
  }
}

// ---- Instance operations ----------------------------------------------------------------------

void MyScriptController::SetShake(float val1, float val2, float time, float delay, int type) {
  if (!objCamera.Get()) return;
  if (!ShakeRequestValid("MyScriptController.SetShake", val1, val2, time, delay, type)) return;
  if (delay < kMinShakeDelay) {
    StartShake(objCamera.Get(), val1, val2, time, type);
    return;
  }
  // The routine keeps the camera of this moment. If CreateCamera replaces it during the delay, the
  // shake is dropped and doesn't move to the new camera.
  StartRoutine(DelayedShake(Ref<MyScriptController>(this), objCamera, val1, val2, time, delay, type));
}

// Overwrites any shake in progress and starts again from phase 0 at val1. The time is split evenly
// over the three phases: 0.9 s gives 0.3 s each.
void MyScriptController::StartShake(SceneObject* target, float val1, float val2, float time, int type) {
  objShake = Ref<SceneObject>(target);
  shake = shakeL = val1;
  shakeR = val2;
  shakeTime = time / 3.0f;
  shakeType = static_cast<EShakeType>(type);
  shakeIndex = 0;
  tempTime = 0.0f;
  bShake = true;
}

int MyScriptController::ShockSteps(int nSecond) {
  // Whole 0.1 s steps in nSecond milliseconds, counted in integers so 500 ms gives exactly 5.
  if (nSecond <= 0) return 0;
  // Integer division drops a partial step: 550 gives 5, 99 gives 0, and 20000 gives 200, which is
  // capped at 100.
  return std::min(nSecond / 100, kMaxShockSteps);
}

void MyScriptController::ShowShock(int nFrequency, int nSecond) {
  // The cast comes before the division, so a frequency of 5 gives 0.05 and not 0.
  const float base = static_cast<float>(nFrequency) / 100.0f;
  StartRoutine(Tremor(base, ShockSteps(nSecond)));
}

void MyScriptController::OnAnimation(const std::string& objName, const std::string& strDo,
                                     const std::string& strAnimation) {
  SceneObject* obj = SceneChild(objName);
  if (!obj) return;
  // The object is switched on before anything else is checked, so it becomes active even when it
  // has no Animation or `strDo` is unknown.
  obj->SetActive(true);
  auto* anim = obj->GetComponent<engine::anim::Animation>();
  if (!anim) return;
  if (strDo == "Play") {
    if (strAnimation.empty())
      anim->Play();
    else
      anim->Play(strAnimation);
  } else if (strDo == "Stop") {
    if (strAnimation.empty())
      anim->Stop();
    else
      anim->Stop(strAnimation);
  } else if (strDo == "Reset" && !strAnimation.empty()) {
    // An unknown clip has no first pose to rest in.
    engine::anim::AnimationState* state = anim->GetState(strAnimation);
    if (!state) return;
    // Rewinds the clip first, so the one frame played by RestInFirstPose shows its start.
    state->SetNormalizedTime(0.0f);
    StartRoutine(RestInFirstPose(Ref<engine::anim::Animation>(anim), strAnimation));
  }
}

// ---- Physics step -------------------------------------------------------------------------------

void MyScriptController::FixedUpdate() {
  // The clock advances only while a cut-scene runs with a nonzero id. With 0.02 s steps and
  // fNextTime 0.05 it reads 0.02, 0.04, 0.06, so Execute is first called on the third step. It is
  // called again each step until the scripts change the clock or the due time.
  if (bStartScript_ && CurMovieID != 0) {
    temptime += engine::Time::fixedDeltaTime();
    if (nextTime == -1)
      world_scripts::Call(ScriptStop());
    else if (temptime > fNextTime && !bRefreshTalk)
      world_scripts::Call(ScriptExecute());
  }
  // Runs outside the cut-scene test, so a shake goes on after the script flag is cleared. The flag
  // blocks come last, so a flag raised by Execute or Stop is served in the same step.
  UpdateShake();
  // Each flag is cleared before its call, so a script that raises it again gets another call.
  if (bDoStopInfo) {
    bDoStopInfo = false;
    world_scripts::Call(ScriptDoStop());
  }
  if (bRefreshTalk) {
    bRefreshTalk = false;
    world_scripts::Call(ScriptRefreshTalk());
  }
  if (needUpdateRegion) {
    needUpdateRegion = false;
    world_scripts::Call(ScriptUpdateRegion());
  }
}

void MyScriptController::UpdateShake() {
  SceneObject* target = objShake.Get();
  if (!bShake || !target) return;
  // StepShakePhase works on this object's shake fields and returns the offset for the current
  // step; `shakeType` decides which axis receives it.
  const float v = StepShakePhase(*this, engine::Time::fixedDeltaTime());
  switch (shakeType) {
    case EShakeType::SHAKE_X: offsetX = v; break;
    case EShakeType::SHAKE_Y: offsetY = v; break;
    case EShakeType::SHAKE_Z: offsetZ = v; break;
    case EShakeType::NONE: offsetX = offsetY = offsetZ = 0.0f; break;
  }
  target->transform()->SetPosition(target->transform()->position() + Vector3(offsetX, offsetY, offsetZ));
}

// Covers only the class-wide fields; the shake fields belong to each instance. Clearing the
// handles drops the references and does not destroy the objects.
void MyScriptController::ResetClassState() {
  bStartScript_ = false;
  CurMovieID = 0;
  temptime = 0.0f;
  nextTime = 0;
  fNextTime = 0.0f;
  bRefreshTalk = false;
  bDoStopInfo = false;
  needUpdateRegion = false;
  scriptEffect = {};
  objCamera = {};
  mainCamera = {};
}

// ---- Registration -------------------------------------------------------------------------------

namespace {

// The quoted names are what scripts use, so renaming one breaks them without a compile error.
// `startScript` is written through SetStartScript so that the joystick reset is raised; the other
// state fields are written directly.
void BindCutScene(::lua_State* L) {
  using engine::lua::Class;
  using M = MyScriptController;
  Class<M>(L, "MyScriptController", "VelGame")
      .Base<Manager>()
      .StaticProperty("startScript", &M::startScript, &M::SetStartScript)
      .StaticProperty("CurMovieID", &M::CurMovieID)
      .StaticProperty("temptime", &M::temptime)
      .StaticProperty("nextTime", &M::nextTime)
      .StaticProperty("fNextTime", &M::fNextTime)
      .StaticProperty("bRefreshTalk", &M::bRefreshTalk)
      .StaticProperty("bDoStopInfo", &M::bDoStopInfo)
      .StaticProperty("needUpdateRegion", &M::needUpdateRegion)
      .Static("Init", &M::InitScriptEffect)
      .Static("GetScriptObj", &M::GetScriptObj)
      .Static("DestroyObjCamera", &M::DestroyObjCamera)
      .Static("CreateCamera", &M::CreateCamera)
      .Static("ShowMainCamera", &M::ShowMainCamera)
      .Static("SetRegionChange", &M::SetRegionChange)
      .Static("SetReginon", &M::SetReginon)
      .Static("DestoryAll", &M::DestoryAll)
      .Static("SetCameraMov", &M::SetCameraMov)
      .Method("OnAnimation", &M::OnAnimation)
      .Method("SetShake", &M::SetShake)
      .Method("ShowShock", &M::ShowShock);
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("MyScript", [] { return Manager::MyScript(); });
}

}  // namespace

// May be called again: the binder is registered once and the links are simply assigned anew. The
// lambdas capture nothing and read the state when called, so they also work before Init and after
// a reset.
void RegisterCutScene() {
  if (!engine::lua::HasBinder("world.cutscene")) engine::lua::RegisterBinder("world.cutscene", BindCutScene);
  // The sweep, cut-scene objects and cut-scene effects read the running flag and the root.
  ObjectManager::CutScene().running = [] { return MyScriptController::startScript(); };
  ObjectManager::CutScene().root = [] { return MyScriptController::GetScriptObj(); };
  EffectManager::CutScene().running = [] { return MyScriptController::startScript(); };
  EffectManager::CutScene().root = []() -> engine::Transform* {
    // The effect manager wants a transform, so a root that doesn't exist yet has to be passed on
    // as null and not dereferenced.
    SceneObject* root = MyScriptController::GetScriptObj();
    return root ? root->transform() : nullptr;
  };
}

}  // namespace VelGame

namespace {
// Constructed during static initialization. The lambda touches the class state only when the reset
// runs, so the order of initialization between source files doesn't matter here.
const engine::ResetHook kResetCutScene(engine::ResetLayer::Game, "world.cutscene",
                                       [] { VelGame::MyScriptController::ResetClassState(); });
}  // namespace
