// UIManager (manager UI 3): interface panels in their layers.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class UIManager : public Manager {};

// Registers the interface library's managers with the start-up's manager table.
void RegisterUIManagers();

}  // namespace VelGame
