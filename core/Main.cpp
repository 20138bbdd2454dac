/*
 * Starts the application when the entry component wakes, and at quit ends its connections and
 * timer thread.
 */
#include "core/Main.h"

#include "core/AppFacade.h"
#include "core/LOG.h"
#include "core/Manager.h"

void Main::Awake() {
  AppFacade* facade = AppFacade::Instance();
  facade->AppStart();
  // Lets this object outlive its scene, so the quit callback still arrives later.
  engine::DontDestroyOnLoad(gameObject());
}

void Main::OnApplicationQuit() {
  if (VelGame::Manager* net = VelGame::Manager::Fetch(VelGame::Manager::Name::Net)) net->Quit();
  if (VelHelper::LOG::UseLog()) VelHelper::LOG::Log("ApplicationQuit");
  // The build-status timer thread ends with the application.
  VelHelper::LOG::StopBuildTimer();
}
