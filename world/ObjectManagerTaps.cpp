// What a world tap learns of the object it hit: the interface reaches the world objects only
// through this hook of the object manager.
#include "engine/SceneObject.h"
#include "world/BaseObject.h"
#include "world/ObjectManager.h"

namespace VelGame {

bool ObjectManager::WorldObjectOf(const engine::SceneObject* obj, WorldObjectFacts* facts) const {
  const BaseObject* b = obj ? obj->GetComponent<BaseObject>() : nullptr;
  if (!b) return false;
  if (facts) *facts = {static_cast<int>(b->Type()), b->ID(), b->IsMain(), b->MonsterCanClick};
  return true;
}

}  // namespace VelGame
