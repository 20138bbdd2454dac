// HUDManager (manager HUD 12): floating texts over world objects.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class HUDManager : public Manager {};

}  // namespace VelGame
