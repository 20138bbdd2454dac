// AppCommand: the start-up command run once per process by AppFacade::AppStart.
#pragma once
#include "core/Command.h"

class AppCommand : public ControllerCommand {
 public:
  void Execute(IMessage* message) override;

 private:
  void AppInitialize();
  // Spelling kept: the system's own name for it.
  void CommandInitiialize();
  void BaseSetting();
  void ManagerAdd();
};
