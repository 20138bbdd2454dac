// Local placement of a model part under a parent: position zero, rotation identity, a uniform
// scale. Shared by the model, attachment, idle-effect and equipment-effect code of BaseObject.
#pragma once
#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace VelGame {

inline void PlaceUnder(engine::SceneObject* obj, engine::Transform* parent, float scale = 1.0f) {
  engine::Transform* t = obj->transform();
  t->SetParent(parent, false);
  t->SetLocalPosition(engine::Vector3::zero());
  t->SetLocalRotation(engine::Quaternion::identity());
  t->SetLocalScale(engine::Vector3(scale, scale, scale));
}

}  // namespace VelGame
