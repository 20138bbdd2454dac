// HUDManager (manager HUD 12): the floating-text types read from the template "HUDInfo", their
// entry pools and the floating texts (MyHUD) of world objects. HUDResInfo: one type, a component
// on each child of "HUDInfo" (the child's name is the type name; its first child the entry
// template). Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Manager.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/lua/LuaState.h"
#include "engine/tween/AnimationCurve.h"

namespace VelHelper {
class MyHUD;
}

namespace VelGame {

class HUDResInfo : public engine::Component {
 public:
  bool UseXRandom = false;
  float XRandomMin = 0.0f;
  float XRandomMax = 0.0f;
  bool UseYRandom = false;
  float YRandomMin = 0.0f;
  float YRandomMax = 0.0f;
  float textSize = 0.35f;
  int UpdateFrameCount = 0;
  engine::tween::AnimationCurve offsetYCurve{std::vector<engine::tween::Keyframe>{{0.0f, 0.0f}, {3.0f, 40.0f}}};
  engine::tween::AnimationCurve alphaCurve{std::vector<engine::tween::Keyframe>{{1.0f, 1.0f}, {3.0f, 0.0f}}};
  engine::tween::AnimationCurve scaleCurve{std::vector<engine::tween::Keyframe>{{0.0f, 0.0f}, {0.25f, 1.0f}}};
  engine::tween::AnimationCurve offsetXCurve{std::vector<engine::tween::Keyframe>{{0.0f, 0.0f}, {3.0f, 40.0f}}};
  engine::Ref<engine::SceneObject> go_original;
  engine::Ref<engine::Transform> pool_root;
  std::string type;

  // Takes the type name, hides the entry template (the first child) and finds or makes the
  // child "Pool" that holds the idle entry objects.
  void Init(const std::string& typeName);
  // An entry object: the first pooled one, else a new inactive copy of the template at the
  // scene root. Null when the type has no template.
  engine::SceneObject* GetObj();
  // An active object goes back under the pool, deactivated; an inactive one is destroyed.
  void PoolBack(engine::SceneObject* obj);
  // The longest of the offset-Y, alpha and scale curves (their last keys' times).
  float TotalTime() const;
};

class HUDManager : public Manager {
 public:
  std::map<std::string, engine::Ref<HUDResInfo>> hud_configs;
  engine::Ref<engine::SceneObject> go;
  bool TestInit = false;

  // Game start: the instance of the template "HUDInfo" (kept across scenes), then InitData.
  void Init() override;
  // Reads the types from the children of `go` again.
  void InitData();
  HUDResInfo* GetHudRes(const std::string& type) const;
  // Offset Y, offset X, alpha and scale of the type at `time`; four zeros for an unknown type.
  std::vector<float> GetCurve(const std::string& type, float time) const;
  // An entry object of the type; for an unknown type a new empty object "ErrorType:" + type.
  engine::SceneObject* GetObj(const std::string& type);
  void PoolBack(const std::string& type, engine::SceneObject* obj);
  // The floating text of `tran`'s object (added when missing), initialised; null without `tran`.
  VelHelper::MyHUD* NewHUD(int maxCount, int showCount, bool NeedUpdate, engine::Transform* tran, bool ReSetPos,
                           uint8_t type);

  void Update() override;
};

// Template fields of the floating-text components and their script view (binder "ui.hud").
void RegisterHUD();
void BindHUD(lua_State* L);

}  // namespace VelGame
