// NotificationManager (manager Notification 14): schedules and cancels local notifications on
// one channel through the phone's local-notification service (the component on the scene object
// "NotificationManager").
#pragma once
#include <string>
#include <vector>

#include "core/Manager.h"
#include "engine/LocalNotifications.h"
#include "engine/Ref.h"

namespace VelGame {

class NotificationManager : public Manager {
 public:
  static constexpr const char* ChannelId = "game_channel0";
  static constexpr const char* ServiceObjectName = "NotificationManager";

  // The time record of a schedule request, read from the scripts' JSON text.
  struct LuaTimeJson {
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, nextTriggerSecond = 0;
  };

  engine::Ref<engine::LocalNotificationService> m_notification;
  std::vector<int> registerIdList;

  // Game start's hook: InitService.
  void Init() override { InitService(); }
  // Finds the service, registers the channel and cancels everything scheduled. False (logged)
  // when the service object or component is missing.
  bool InitService();
  // Schedules one notification; argument errors (and a missing service) throw
  // std::invalid_argument, which reaches the calling script as an error.
  void Register(int id, const std::string& content, const std::string& timeStamp, bool repeat);
  void Unregister(int id);
  void ClearAll();
  void Dispose();

  // The one channel the service is initialised with.
  static engine::NotificationChannel Channel();
  // Reads a time record; throws std::invalid_argument naming "timeStamp" when it cannot.
  static LuaTimeJson ParseTime(const std::string& timeStamp);
};

}  // namespace VelGame
