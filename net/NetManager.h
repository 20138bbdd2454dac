// NetManager (manager Net 4): the login and game connections.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class NetManager : public Manager {};

// Registers the network library's managers with the start-up's manager table.
void RegisterNetManagers();

}  // namespace VelGame
