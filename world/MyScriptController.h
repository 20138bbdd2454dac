// MyScriptController (manager ClientScript 13): the native side of client cut-scenes. The steps
// and their timing live in the script module MyScriptLuaController; this manager keeps the clock
// that tells the scripts when the next step is due, the flags through which the scripts ask for
// a call back on the next physics step, the persistent root "ScriptEffect" of cut-scene effects
// and objects, a copy of the main camera that a cut-scene moves and shakes, animations of named
// objects under the scene root "SCENE", and a random tremor of the local player's camera.
// While `startScript` is true the object manager stops its area sweep and cut-scene effects may
// play (under "ScriptEffect"). Main thread only.
#pragma once
#include <string>

#include "core/Manager.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "world/BaseObject.h"

namespace VelGame {

class MyScriptController : public Manager {
 public:
  // ---- Class-wide state (one copy for the process) ------------------------------------------
  // Id of the running cut-scene; 0 = none.
  static inline int CurMovieID = 0;
  // Seconds of the cut-scene clock.
  static inline float temptime = 0.0f;
  // -1 = the cut-scene has ended; any other value = running.
  static inline int nextTime = 0;
  // Clock value at which the next step is due.
  static inline float fNextTime = 0.0f;
  // The scripts ask for RefreshTalk on the next step (holding back Execute in that step).
  static inline bool bRefreshTalk = false;
  // The scripts ask for DoMyStopScriptByCS on the next step.
  static inline bool bDoStopInfo = false;
  // The scripts ask for UpdateRegionInfo on the next step.
  static inline bool needUpdateRegion = false;
  // The persistent root "ScriptEffect", the cut-scene camera and the main camera last looked up.
  static inline engine::Ref<engine::SceneObject> scriptEffect;
  static inline engine::Ref<engine::SceneObject> objCamera;
  static inline engine::Ref<engine::SceneObject> mainCamera;
  static constexpr const char* SceneRoot = "SCENE";

  // A cut-scene runs. Setting true also asks the joystick to reset itself and its direction.
  static bool startScript() { return bStartScript_; }
  static void SetStartScript(bool on);

  // Creates the persistent root "ScriptEffect", or renames the existing one.
  void Init() override { InitScriptEffect(); }
  static void InitScriptEffect();
  // The "ScriptEffect" root (null before Init).
  static engine::SceneObject* GetScriptObj() { return scriptEffect.Get(); }
  // A new cut-scene camera copying the main camera's placement, clear mode, field of view and
  // far clip distance at depth 0. An earlier cut-scene camera is destroyed first.
  static void CreateCamera();
  static void DestroyObjCamera();
  // Switches the main camera on or off. A main camera hidden here is not found by its tag
  // again, so showing falls back to the one kept in `mainCamera`.
  static void ShowMainCamera(bool bShow);
  static void SetRegionChange() { needUpdateRegion = true; }
  // Under "SCENE", the descendant at `ObjName` (inactive ones too) on for state 1, else off.
  static void SetReginon(int state, const std::string& ObjName);
  // Every child of "ScriptEffect" is destroyed 0.1 s later.
  static void DestoryAll();
  // Type 1 moves the cut-scene camera's local position from `from` to `to`; any other type
  // turns its local rotation between those Euler angles (degrees); over `time` seconds.
  static void SetCameraMov(int type, const engine::Vector3& from, const engine::Vector3& to, float time);

  // ---- Instance operations ------------------------------------------------------------------
  // Three-phase shake of the cut-scene camera (now, or `delay` scaled seconds later).
  void SetShake(float val1, float val2, float time, float delay, int type);
  // Tremor of the local player's follow camera: one 0.1 s shake per 0.1 s of `nSecond`
  // milliseconds (at most 100), each of `nFrequency` / 100 plus 0.01..0.1 on a random axis.
  void ShowShock(int nFrequency, int nSecond);
  // Plays ("Play"), stops ("Stop") or rests in the first pose of ("Reset") a clip of the
  // clip-list player on the object at `objName` under "SCENE", switching that object on.
  void OnAnimation(const std::string& objName, const std::string& strDo, const std::string& strAnimation);

  // Shake of the cut-scene camera.
  EShakeType shakeType = EShakeType::NONE;
  engine::Ref<engine::SceneObject> objShake;
  int shakeIndex = 0;
  bool bShake = false;
  float shake = 0.0f;
  float shakeL = 0.0f, shakeR = 0.0f;
  float shakeTime = 0.0f;
  float tempTime = 0.0f;
  float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;

  // Clock, shake and the scripts' requested calls, in that order.
  void FixedUpdate() override;

  // Starts a shake now on `target`.
  void StartShake(engine::SceneObject* target, float val1, float val2, float time, int type);
  // The tremor's count of 0.1 s steps for `nSecond` milliseconds (0 for negative, at most 100).
  static int ShockSteps(int nSecond);

  static void ResetClassState();

 private:
  void UpdateShake();
  static inline bool bStartScript_ = false;
};

// Registers the script bindings (binder "world.cutscene") and links the object and effect
// managers to the cut-scene state.
void RegisterCutScene();

}  // namespace VelGame
