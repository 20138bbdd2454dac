/*
 * Routes each message by its ID: a registered command class handles it alone, and subscribed views
 * receive it, in registration order, only when the ID has no command entry. Instance creates the
 * shared controller on demand, and syncRoot guards both tables once a controller is built. The
 * methods ending in Locked rely on their caller holding that mutex. Views that are components are
 * followed through handles, so a destroyed one stops matching at once and its entry is erased by a
 * later sweep.
 */
#include "core/CommandController.h"

#include <algorithm>

#include "core/View.h"

std::atomic<Controller*> Controller::instance{nullptr};
std::mutex Controller::staticSyncRoot;

IController* Controller::Instance() {
  Controller* c = instance.load(std::memory_order_acquire);
  if (c == nullptr) {
    std::lock_guard<std::mutex> lock(staticSyncRoot);
    // Another thread may have created the controller between the first load and the lock, so look
    // again. Relaxed order is enough here because the mutex already orders this read.
    c = instance.load(std::memory_order_relaxed);
    if (c == nullptr) {
      c = new Controller();
      instance.store(c, std::memory_order_release);
    }
  }
  return c;
}

void Controller::ResetForTests() {
  std::lock_guard<std::mutex> lock(staticSyncRoot);
  delete instance.exchange(nullptr, std::memory_order_acq_rel);
}

Controller::Controller() { InitializeController(); }

void Controller::InitializeController() {
  commandMap.clear();
  viewCommandMap.clear();
}

// The pointer leads into viewCommandMap, so it holds only until the vector grows or is swept; use
// it under the same lock.
Controller::ViewEntry* Controller::FindLocked(IView* view) {
  for (auto& e : viewCommandMap)
    if (e.view == view && e.Alive()) return &e;
  return nullptr;
}

void Controller::DropDeadLocked() {
  std::erase_if(viewCommandMap, [](const ViewEntry& e) { return !e.Alive(); });
}

void Controller::RegisterCommand(int commandID, CommandClass commandClass) {
  std::lock_guard<std::mutex> lock(syncRoot);
  // A second registration of the same id replaces the first.
  commandMap[commandID] = std::move(commandClass);
}

bool Controller::HasCommand(int commandID) {
  std::lock_guard<std::mutex> lock(syncRoot);
  return commandMap.count(commandID) != 0;
}

void Controller::RemoveCommand(int commandID) {
  std::lock_guard<std::mutex> lock(syncRoot);
  commandMap.erase(commandID);
}

void Controller::RegisterViewCommand(IView* view, const std::vector<int>& commandIDs) {
  if (view == nullptr) return;
  std::lock_guard<std::mutex> lock(syncRoot);
  // A destroyed view's address may be reused by a new one: drop dead entries first.
  DropDeadLocked();
  if (ViewEntry* e = FindLocked(view)) {
    for (int id : commandIDs)
      if (std::find(e->ids.begin(), e->ids.end(), id) == e->ids.end()) e->ids.push_back(id);
    return;
  }
  ViewEntry entry;
  entry.view = view;
  if (auto* comp = dynamic_cast<engine::Component*>(view)) {
    entry.isComponent = true;
    entry.handle = engine::Ref<engine::Component>(comp);
  }
  entry.ids = commandIDs;
  viewCommandMap.push_back(std::move(entry));
}

void Controller::RemoveViewCommand(IView* view, const std::vector<int>& commandIDs) {
  std::lock_guard<std::mutex> lock(syncRoot);
  if (ViewEntry* e = FindLocked(view)) {
    // The entry stays even when its last id is removed, so ViewCount still counts the view.
    for (int id : commandIDs) {
      auto it = std::find(e->ids.begin(), e->ids.end(), id);
      if (it != e->ids.end()) e->ids.erase(it);
    }
  }
}

std::vector<int> Controller::ViewCommands(IView* view) {
  std::lock_guard<std::mutex> lock(syncRoot);
  if (ViewEntry* e = FindLocked(view)) return e->ids;
  return {};
}

size_t Controller::ViewCount() {
  std::lock_guard<std::mutex> lock(syncRoot);
  DropDeadLocked();
  return viewCommandMap.size();
}

void Controller::ExecuteCommand(IMessage* message) {
  if (message == nullptr) return;
  // The factory and the targets are copied out under the lock and run after it is released. A
  // handler can therefore register or remove commands without blocking on syncRoot, which is not
  // recursive.
  CommandClass commandClass;
  struct Target {
    IView* view;
    engine::Ref<engine::Component> handle;
    bool isComponent;
  };
  std::vector<Target> views;
  {
    std::lock_guard<std::mutex> lock(syncRoot);
    auto it = commandMap.find(message->ID());
    if (it != commandMap.end()) {
      commandClass = it->second;
    } else {
      DropDeadLocked();
      for (auto& e : viewCommandMap)
        if (std::find(e.ids.begin(), e.ids.end(), message->ID()) != e.ids.end())
          views.push_back({e.view, e.handle, e.isComponent});
    }
  }
  if (commandClass) {
    std::unique_ptr<ICommand> command = commandClass();
    if (command) command->Execute(message);
    return;
  }
  for (auto& t : views) {
    // A view destroyed by an earlier view's handler is skipped.
    if (t.isComponent && !t.handle.IsAlive()) continue;
    t.view->OnMessage(message);
  }
}
