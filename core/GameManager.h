// GameManager (manager Game 0): the frame-stepped start-up routine and the game start.
#pragma once
#include "core/Manager.h"
#include "engine/Routine.h"

namespace VelGame {

class GameManager : public Manager {
 public:
  // Set by the scripts before the check ends: the update-over step then reports stage 3.
  bool UpdateSuccess = false;

  void MyInitialize() override {}
  // Called once by the start-up check panel when the check has ended (success or failure).
  void OnUpdateOver();

  // The start-up routine, one frame between steps; started by the start-up command.
  engine::Routine AppStartUI();
  // Starts AppStartUI on this manager; IsStartingUp is true while it runs.
  void StartStartup() { startup_ = StartRoutine(AppStartUI()); }
  bool IsStartingUp() const { return startup_ && IsRoutineRunning(startup_); }
  // Caps the screen width at 1600 pixels, scaling the height by the same factor.
  static void SetResolution();

 private:
  void InitBaseStep();
  void MyInitStep();
  void GameStart();

  engine::RoutineHandle startup_;
};

}  // namespace VelGame
