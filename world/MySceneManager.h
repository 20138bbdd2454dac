// MySceneManager (manager Scene 6): scene loading and scene types.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class MySceneManager : public Manager {};

// Registers the world library's managers with the start-up's manager table.
void RegisterWorldManagers();

}  // namespace VelGame
