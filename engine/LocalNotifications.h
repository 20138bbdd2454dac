// Stand-in for the phone's local-notification plug-in: a component that keeps channels and
// scheduled notifications in memory and records every call, so tests and the demo can read what
// the client asked of the phone. Nothing is shown to anybody. Main thread only.
//
// Ids are handed out from 1 in sequence, one per notification the first time it is scheduled;
// scheduling a notification that already has an id keeps the id and is recorded again (the
// record shows a double schedule), the pending entry replaced.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {

enum class NotificationImportance { None = 0, Low = 2, Default = 3, High = 4 };
enum class NotificationVisibility { Secret = -1, Private = 0, Public = 1 };

struct NotificationChannel {
  std::string id;
  std::string name;
  std::string description;
  bool showsBadge = false;
  bool showsLights = false;
  bool vibrates = false;
  bool highPriority = false;
  NotificationImportance style = NotificationImportance::Default;
  NotificationVisibility privacy = NotificationVisibility::Private;
  std::vector<int> vibrationPattern;
};

struct LocalNotification {
  int id = 0;  // 0 until scheduled
  std::string title;
  std::string body;
  std::string channelId;
  std::chrono::system_clock::time_point deliveryTime;
};

// What Schedule hands back: the entry the service keeps, with its reschedule flag.
struct PendingNotification {
  LocalNotification notification;
  bool reschedule = false;
};

class LocalNotificationService : public Component {
 public:
  using NowFn = std::function<std::chrono::system_clock::time_point()>;

  // The service's clock (the system clock unless a test sets one; null restores it).
  static void SetClock(NowFn now);
  static std::chrono::system_clock::time_point Now();

  // Puts the plug-in on a kept scene object of that name (once: an object of that name that
  // already carries the service is kept as it is). The client's start-up calls it.
  static LocalNotificationService* Install(const std::string& objectName);

  void Initialize(std::vector<NotificationChannel> channels);
  bool initialized() const { return initialized_; }
  const std::vector<NotificationChannel>& channels() const { return channels_; }

  // Schedules the notification (giving it an id when it has none) and returns its pending
  // entry, valid until the next Schedule or cancel.
  PendingNotification* ScheduleNotification(LocalNotification& notification);
  void CancelNotification(int id);
  void CancelAllNotifications();

  // Scheduled and not cancelled, in id order.
  const std::vector<PendingNotification>& pending() const { return pending_; }
  // Every Schedule call, in order (a copy of the notification as scheduled).
  const std::vector<LocalNotification>& scheduleLog() const { return scheduleLog_; }
  int cancelAllCount() const { return cancelAllCount_; }
  const std::vector<int>& cancelLog() const { return cancelLog_; }

 private:
  std::vector<NotificationChannel> channels_;
  std::vector<PendingNotification> pending_;
  std::vector<LocalNotification> scheduleLog_;
  std::vector<int> cancelLog_;
  int nextId_ = 1;
  int cancelAllCount_ = 0;
  bool initialized_ = false;
};

}  // namespace engine
