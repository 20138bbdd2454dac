// ObjectManager (manager BaseObject 10): the registry of world objects and area streaming.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

// The world object BaseObject (this library; not built yet) will be bound to the scripts as
// VelGame.BaseObject. Binding that class replaces the table VelGame.BaseObject, which already
// holds the nested record class MyEquipEffect (core/MyEquipEffect.h): right after
// Class<BaseObject>(L, "BaseObject", "VelGame")..., call VelGame::BindMyEquipEffect(L) again so
// that VelGame.BaseObject.MyEquipEffect stays reachable.
class ObjectManager : public Manager {};

}  // namespace VelGame
