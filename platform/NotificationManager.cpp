/*
 * Schedules and cancels local notifications for the scripts. InitService looks up the service
 * component and keeps it in m_notification, from which the other instance methods fetch it.
 * Without it Register throws, Unregister logs, and ClearAll and Dispose do nothing. Register reads
 * the scripts' JSON through ParseTime, has ValidDate test the calendar fields, and counts the
 * delivery time from the present moment.
 */
#include "platform/NotificationManager.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "content/DataManager.h"
#include "core/LOG.h"
#include "engine/SceneObject.h"

namespace VelGame {

using VelHelper::LOG;

namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(const NotificationManager::LuaTimeJson& t) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index, which keeps the table access within 0 to
  // 11. A record without a year, month or day holds 0 there and is refused, while a missing hour
  // or minute passes as 0.
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12) return false;
  // 29 February 2024 passes, since 28 + 1 = 29 days; in 2023 the sum stays 28 and the same day is
  // refused.
  int days = kDays[t.month - 1] + (t.month == 2 && IsLeap(t.year) ? 1 : 0);
  return t.day >= 1 && t.day <= days && t.hour >= 0 && t.hour <= 23 && t.min >= 0 && t.min <= 59;
}

}  // namespace

engine::NotificationChannel NotificationManager::Channel() {
  engine::NotificationChannel c;
  // Must match the channelId that Register puts on each notification.
  c.id = ChannelId;
  c.name = "Default";
  c.description = "Generic notifications";
  c.showsBadge = true;
  c.showsLights = false;
  c.vibrates = true;
  c.highPriority = false;
  c.style = engine::NotificationImportance::High;
  c.privacy = engine::NotificationVisibility::Public;
  return c;
}

bool NotificationManager::InitService() {
  engine::SceneObject* obj = engine::SceneObject::Find(ServiceObjectName);
  engine::LocalNotificationService* service = obj ? obj->GetComponent<engine::LocalNotificationService>() : nullptr;
  if (!service) {
    LOG::LogError("local notification service not found on \"NotificationManager\"");
    // Drops a service found by an earlier call, so later calls see that there is none.
    m_notification = {};
    return false;
  }
  m_notification = service;
  // Keeps the object across scene loads, so the stored reference outlasts the scene it was found
  // in.
  engine::DontDestroyOnLoad(obj);
  service->SetEnabled(true);
  service->Initialize({Channel()});
  // Works through m_notification, so it has to follow the assignment above. Scripts must register
  // their notifications again after each initialisation.
  ClearAll();
  return true;
}

NotificationManager::LuaTimeJson NotificationManager::ParseTime(const std::string& timeStamp) {
  // The false turns off parse exceptions: broken text yields a discarded value, which is not an
  // object, and so ends in the same invalid_argument as a JSON array.
  nlohmann::json j = nlohmann::json::parse(timeStamp, nullptr, false);
  if (!j.is_object()) throw std::invalid_argument("timeStamp: not a JSON object");
  LuaTimeJson t;
  const std::pair<const char*, int*> members[] = {{"year", &t.year},   {"month", &t.month},
                                                 {"day", &t.day},     {"hour", &t.hour},
                                                 {"min", &t.min},     {"sec", &t.sec},
                                                 {"nextTriggerSecond", &t.nextTriggerSecond}};
  for (const auto& [name, field] : members) {
    auto it = j.find(name);
    // Missing members keep their 0, and names outside the table are ignored.
    if (it == j.end()) continue;
    if (!it->is_number_integer()) throw std::invalid_argument(std::string("timeStamp: ") + name + " is not an integer");
    // Read wide first so that the range test sees the real number: 3000000000 exceeds 2147483647
    // and is refused instead of wrapping.
    long long v = it->get<long long>();
    if (v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument(std::string("timeStamp: ") + name + " is out of range");
    *field = static_cast<int>(v);
  }
  return t;
}

// Every check comes before the first scheduling call, so an exception leaves nothing scheduled.
void NotificationManager::Register(int id, const std::string& content, const std::string& timeStamp, bool repeat) {
  if (content.empty()) throw std::invalid_argument("content");
  if (timeStamp.empty()) throw std::invalid_argument("timeStamp");
  engine::LocalNotificationService* service = m_notification.Get();
  if (!service) throw std::invalid_argument("the local notification service is not initialised");
  std::string title;
  // The id selects the title among the data manager's strings; below 1, or without a data manager,
  // the title stays empty.
  if (id >= 1)
    if (DataManager* data = Manager::DataMgr()) title = data->GetString(id);
  LuaTimeJson t = ParseTime(timeStamp);
  if (!ValidDate(t)) throw std::invalid_argument("timeStamp: the date does not exist");

  engine::LocalNotification n;
  n.title = title;
  n.body = content;
  n.channelId = ChannelId;
  // Only nextTriggerSecond sets the time: 3600 means one hour from now. The calendar fields are
  // validated and logged.
  n.deliveryTime = engine::LocalNotificationService::Now() + std::chrono::seconds(t.nextTriggerSecond);
  // Handed to the service twice; the second entry is the one marked for rescheduling.
  service->ScheduleNotification(n);
  engine::PendingNotification* pending = service->ScheduleNotification(n);
  if (pending) pending->reschedule = true;

  if (LOG::UseError()) {
    // ValidDate has bounded the fields, so the text is 19 characters plus the terminator and fits.
    char date[32];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d:00", t.year, t.month, t.day, t.hour, t.min);
    LOG::LogErrorFormat("local push, id: {0}, title: {1},  content: {2}, AndroidTime: {3}, IosTriggerTime: {4}  repeat: {5}",
                        {n.id, title, content, t.nextTriggerSecond, std::string(date), repeat});
  }
}

void NotificationManager::Unregister(int id) {
  if (engine::LocalNotificationService* service = m_notification.Get()) {
    service->CancelNotification(id);
    return;
  }
  LOG::LogError("Unregister: the local notification service is not initialised");
}

void NotificationManager::ClearAll() {
  if (engine::LocalNotificationService* service = m_notification.Get()) service->CancelAllNotifications();
}

// Switches the component off but cancels nothing and keeps the reference.
void NotificationManager::Dispose() {
  if (engine::LocalNotificationService* service = m_notification.Get()) service->SetEnabled(false);
}

}  // namespace VelGame
