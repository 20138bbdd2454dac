// Controller: routes numbered messages to a registered command class, else to subscribed views.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "core/Command.h"
#include "engine/Ref.h"
#include "engine/Component.h"

class Controller : public IController {
 public:
  // The process-wide controller, created on first use (double-checked under a static lock).
  static IController* Instance();
  // Drops the singleton (tests).
  static void ResetForTests();

  Controller();
  ~Controller() override = default;

  virtual void InitializeController();
  void ExecuteCommand(IMessage* message) override;
  void RegisterCommand(int commandID, CommandClass commandClass) override;
  void RegisterViewCommand(IView* view, const std::vector<int>& commandIDs) override;
  bool HasCommand(int commandID) override;
  void RemoveCommand(int commandID) override;
  void RemoveViewCommand(IView* view, const std::vector<int>& commandIDs) override;

  // Message ids a view listens to (empty when unknown); for tests and diagnostics.
  std::vector<int> ViewCommands(IView* view);
  size_t ViewCount();

 private:
  // A view is held by handle when it is a component: once destroyed it is skipped and dropped.
  struct ViewEntry {
    IView* view = nullptr;
    engine::Ref<engine::Component> handle;
    bool isComponent = false;
    std::vector<int> ids;
    bool Alive() const { return !isComponent || handle.IsAlive(); }
  };
  ViewEntry* FindLocked(IView* view);
  void DropDeadLocked();

  std::mutex syncRoot;
  std::map<int, CommandClass> commandMap;
  std::vector<ViewEntry> viewCommandMap;  // registration order

  static std::atomic<Controller*> instance;
  static std::mutex staticSyncRoot;
};
