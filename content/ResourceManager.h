// ResourceManager (manager Resource 2): content packages, pools and the base script packages.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class ResourceManager : public Manager {};

// Registers the content library's managers with the start-up's manager table.
void RegisterContentManagers();

}  // namespace VelGame
