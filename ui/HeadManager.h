// HeadManager (manager Head 16): head labels pinned to world objects.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class HeadManager : public Manager {};

}  // namespace VelGame
