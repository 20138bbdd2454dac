// ObjectManager (manager BaseObject 10): the registry of world objects and area streaming.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class ObjectManager : public Manager {};

}  // namespace VelGame
