/*
 * Keeps scheduled notifications in memory as a scene component and logs the calls made on it.
 * Install finds or creates the component, and scheduling and cancelling then edit the pending list
 * while the logs keep growing. The clock is shared by all instances and cleared by the reset hook.
 */
#include "engine/LocalNotifications.h"

#include <algorithm>

#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"

namespace engine {

namespace {
LocalNotificationService::NowFn& ClockFn() {
  static LocalNotificationService::NowFn fn;
  return fn;
}
const ResetHook kReset(ResetLayer::Engine, "engine.local_notifications", [] { ClockFn() = nullptr; },
                       reset_place::kParts);
}  // namespace

void LocalNotificationService::SetClock(NowFn now) { ClockFn() = std::move(now); }

std::chrono::system_clock::time_point LocalNotificationService::Now() {
  return ClockFn() ? ClockFn()() : std::chrono::system_clock::now();
}

LocalNotificationService* LocalNotificationService::Install(const std::string& objectName) {
  if (SceneObject* found = SceneObject::Find(objectName))
    if (auto* service = found->GetComponent<LocalNotificationService>()) return service;
  SceneObject* obj = SceneObject::Create(objectName).Get();
  DontDestroyOnLoad(obj);
  return obj->AddComponent<LocalNotificationService>();
}

void LocalNotificationService::Initialize(std::vector<NotificationChannel> channels) {
  channels_ = std::move(channels);
  initialized_ = true;
}

PendingNotification* LocalNotificationService::ScheduleNotification(LocalNotification& notification) {
  // The new id is written into the caller's object, so scheduling that object again finds its
  // existing entry.
  if (notification.id <= 0) notification.id = nextId_++;
  scheduleLog_.push_back(notification);
  auto same = [&](const PendingNotification& p) { return p.notification.id == notification.id; };
  auto it = std::find_if(pending_.begin(), pending_.end(), same);
  if (it != pending_.end()) {
    // Replaced in place: the entry keeps its position in the list, and its reschedule flag is
    // cleared.
    it->notification = notification;
    it->reschedule = false;
    return &*it;
  }
  pending_.push_back({notification, false});
  return &pending_.back();
}

void LocalNotificationService::CancelNotification(int id) {
  // Logged even when no pending entry has this id.
  cancelLog_.push_back(id);
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&](const PendingNotification& p) { return p.notification.id == id; }),
                 pending_.end());
}

void LocalNotificationService::CancelAllNotifications() {
  // Counted separately; the individual ids do not enter the cancel log.
  ++cancelAllCount_;
  pending_.clear();
}

}  // namespace engine
