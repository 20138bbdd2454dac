// NotificationManager (manager Notification 14): local notifications.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class NotificationManager : public Manager {};

}  // namespace VelGame
