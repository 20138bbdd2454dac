// AppFacade: the application's facade singleton; its creation registers the start-up command.
#pragma once
#include "core/Facade.h"

class AppFacade : public Facade {
 public:
  // The singleton, created on first read (main thread only).
  static AppFacade* Instance();
  // Drops the facade, the controller and the manager registry (tests).
  static void ResetForTests();

  void Initialize() override;
  // Sends AppStart with no body, then removes its command: the start-up runs once per process.
  void AppStart();

 private:
  static AppFacade* _instance;
};
