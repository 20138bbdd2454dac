// DataManager (manager Data 5): data tables, string table and languages.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class DataManager : public Manager {};

}  // namespace VelGame
