// HUDBillboard: keeps its object turned the way the main camera looks and, with a target, at
// the target's height. Only the parts the helpers need: the target (`SetTarget`) and the turn.
#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/render/Camera.h"

class HUDBillboard : public engine::Component {
 public:
  engine::Ref<engine::Transform> traget;
  engine::Ref<engine::Transform> tran;
  engine::Ref<engine::render::Camera> _camera;

  void SetTarget(engine::Transform* tr) { traget = engine::Ref<engine::Transform>(tr); }
  void OnEnable() override;
  void Update() override;
};
