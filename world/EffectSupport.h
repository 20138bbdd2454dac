// Small components that content puts on effect templates and interface objects:
// - EffectSystem replays the object's particle systems and animations each time the object is
//   switched on, optionally after a delay;
// - EarlyWarningEffect (VelHelper) is the ground warning of an area skill: its inner fill grows
//   over the warning time, then the object goes back to its pool;
// - UV and RawImage_UV play a flip-book from a texture sheet on a renderer's own material or on
//   a raw image;
// - SetRenderQueue sets the sorting order of the renderers below it, fixed or relative to the
//   nearest canvas.
// Every setting is a template field. Main thread only.
#pragma once
#include <memory>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/render/Material.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

struct lua_State;

namespace VelGame {

class EffectSystem : public engine::Component {
 public:
  float delayTime = 0.0f;
  bool loop = false;
  bool includeChildren = true;

  void Awake() override;
  void OnEnable() override { Play(); }
  // As a switch-on: children off, then the variant of (loop, includeChildren), now or delayed.
  void Play();
  // Runs a pending delayed once-play now (nothing without a delay).
  void PlayImmediate();

  void DelayPlayAllLoop() { PlayVariant(true, true); }
  void DelayPlayAllOnce() { PlayVariant(false, true); }
  void DelayPlaySelfLoop() { PlayVariant(true, false); }
  void DelayPlaySelfOnce() { PlayVariant(false, false); }

 private:
  void PlayVariant(bool looping, bool all);
  void SetChildrenActive(bool on);
};

class UV : public engine::Component {
 public:
  float scrollSpeed = 5.0f;
  float countX = 4.0f;
  float countY = 4.0f;
  static constexpr float FTime = 1.0f;
  float tempTime = 1.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  engine::Vector2 singleTexSize;
  std::shared_ptr<engine::render::Material> myMat;

  void Start() override;
  void Update() override;
  void ReStart();

 private:
  void Apply();
  bool started_ = false;
};

class RawImage_UV : public engine::Component {
 public:
  float scrollSpeed = 15.0f;
  float countX = 4.0f;
  float countY = 4.0f;
  static constexpr float FTime = 1.0f;
  float tempTime = 1.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  engine::Vector2 singleTexSize;
  engine::Ref<engine::ui::RawImage> myImage;
  engine::Rect myUV;

  void Start() override;
  void Update() override;
  void ReStart();

 private:
  void Apply();
};

class SetRenderQueue : public engine::Component {
 public:
  int order = 0;
  int offset = 0;
  bool SetNow = false;

  void Start() override { Apply(); }
  void Update() override;
  // The nearest canvas on this object or an ancestor (null when none).
  engine::ui::Canvas* GetParentComponent() const;

 private:
  void Apply();
};

// One frame's share of a sheet of `countX` x `countY` frames (each count at least 1).
engine::Vector2 FlipBookFrame(float countX, float countY);

void RegisterEffectSupportComponents();
void BindEffectSupport(::lua_State* L);

}  // namespace VelGame

namespace VelHelper {

class EarlyWarningEffect : public engine::Component {
 public:
  engine::Ref<engine::Transform> tranScaleObj;
  float MaxScaleSize = 7.0f;
  float TotalTime = 5.0f;
  float NowShowTime = 0.0f;
  bool bShowEarlyWarning = false;
  bool OnlyScaleX = false;

  void ShowEarlyWarning(float ScaleX, float ScaleY, float WarningTime);
  void FixedUpdate() override;

 private:
  void BackToPool();
};

}  // namespace VelHelper
