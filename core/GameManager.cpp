/*
 * Takes the game from launch to running scripts in two stages, each calling the managers in a
 * fixed order. AppStartUI is a routine that spreads the first stage over frames: base set-up,
 * screen size and SDK, a wait for permission, then the step that opens the check panel. The second
 * stage starts when OnUpdateOver is called and ends in GameStart, which runs the managers' Init
 * and hands over to the scripts. Managers are looked up by name at each step, and a missing one is
 * skipped.
 */
#include "core/GameManager.h"

#include "core/AppFacade.h"
#include "core/Command.h"
#include "core/LOG.h"
#include "engine/Application.h"

namespace VelGame {

namespace {
Manager* Mgr(Manager::Name id) { return Manager::Fetch(id); }
}  // namespace

engine::Routine GameManager::AppStartUI() {
  InitBaseStep();
  co_await engine::WaitFrame();

  SetResolution();
  if (Manager* sdk = Mgr(Name::SDK)) sdk->InitCurrentSDK();
  co_await engine::WaitFrame();

  // Polls once a frame with a fresh lookup, so a missing SDK manager also ends the wait.
  // MyInitStep is not reached while permission is pending.
  for (;;) {
    Manager* sdk = Mgr(Name::SDK);
    if (sdk == nullptr || !sdk->IsCurrentSDKWaitingPermission()) break;
    co_await engine::WaitFrame();
  }

  MyInitStep();
}

void GameManager::InitBaseStep() {
  if (Manager* m = Mgr(Name::Resource)) m->InitBase();
  if (Manager* m = Mgr(Name::Lua)) m->MyInitialize();
  if (Manager* m = Mgr(Name::Effect)) m->MyInitialize();
  if (Manager* m = Mgr(Name::SDK)) m->MyInitialize();
  if (Manager* m = Mgr(Name::UI)) m->MyInitialize();
}

void GameManager::MyInitStep() {
  if (Manager* m = Mgr(Name::Resource)) m->MyInitialize();
  if (Manager* m = Mgr(Name::Data)) m->MyInitialize();
  if (Manager* m = Mgr(Name::Sound)) m->MyInitialize();
  MyInitialize();
  if (Manager* m = Mgr(Name::Data)) m->LoadLanguageBase();
  // The accessor's first read runs the head-label manager's Init, then it is called again.
  if (Manager* m = Mgr(Name::Head)) m->Init();
  if (Manager* m = Mgr(Name::UI)) m->OpenUIByName("UICheckData");
}

void GameManager::SetResolution() {
  const int w = engine::Application::screenWidth();
  const int h = engine::Application::screenHeight();
  if (VelHelper::LOG::UseLog())
    VelHelper::LOG::LogBare("当前分辨率:" + std::to_string(w) + "*" + std::to_string(h));
  // Narrower screens keep their size. A 3200*1440 screen gives 1600 / 3200 * 1440 = 720, so it
  // becomes 1600*720.
  if (w <= 1600) return;
  // Single precision, truncated toward zero.
  const float scaled = 1600.0f / static_cast<float>(w) * static_cast<float>(h);
  const int newHeight = static_cast<int>(scaled);
  engine::Application::SetResolution(1600, newHeight, true);
  if (VelHelper::LOG::UseLog()) VelHelper::LOG::LogBare("设置分辨率:1600*" + std::to_string(newHeight));
}

void GameManager::OnUpdateOver() {
  if (UpdateSuccess) CallScript("sdk", "upload_Info", {ScriptArg(3)});
  facade()->SendMessageCommand(ConstCMD::UPDATE_OVER, std::string("over"));
  GameStart();
}

void GameManager::GameStart() {
  if (Manager* m = Mgr(Name::Resource)) {
    m->LoadPalfomBase(true);
    m->InitManifest(true);
  }
  if (Manager* m = Mgr(Name::Lua)) m->Init();
  if (Manager* m = Mgr(Name::Data)) m->Init();
  if (Manager* m = Mgr(Name::Scene)) m->Init();
  if (Manager* m = Mgr(Name::UI)) m->Init();
  if (Manager* m = Mgr(Name::HUD)) m->Init();
  if (Manager* m = Mgr(Name::Notification)) m->Init();
  // Both files run before OnInitOK is called, so what they define exists by then.
  RunScriptFile("Logic/Game");
  RunScriptFile("Logic/Network");
  CallScript("Game", "OnInitOK");
}

}  // namespace VelGame
