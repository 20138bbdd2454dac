#include "core/AppCommand.h"

#include <array>

#include "core/AppFacade.h"
#include "core/AppSettings.h"
#include "core/GameManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "engine/Application.h"

using VelGame::Manager;
using VelGame::ManagerFactories;

namespace {

// The order in which the managers are added (each wakes inside its own call).
constexpr std::array<Manager::Name, Manager::kNameCount> kManagerOrder = {
    Manager::Name::Data,         Manager::Name::Net,       Manager::Name::Scene,      Manager::Name::BaseObject,
    Manager::Name::Sound,        Manager::Name::UI,        Manager::Name::Lua,        Manager::Name::SDK,
    Manager::Name::Resource,     Manager::Name::HUD,       Manager::Name::ClientScript, Manager::Name::Notification,
    Manager::Name::Voice,        Manager::Name::Effect,    Manager::Name::InputCtrl,  Manager::Name::Head,
    Manager::Name::Game,
};

}  // namespace

void AppCommand::Execute(IMessage*) { AppInitialize(); }

void AppCommand::AppInitialize() {
  if (!VelHelper::Platform::Check()) return;
  CommandInitiialize();
  BaseSetting();
  ManagerAdd();
  if (auto* game = AppFacade::Instance()->GetManager<VelGame::GameManager>(Manager::Name::Game))
    game->StartStartup();
}

void AppCommand::CommandInitiialize() {
  // The hot-update component lives in a later library; it registers its factory there.
  if (!ManagerFactories::CreateUpdateManager(*AppFacade::Instance()) && VelHelper::LOG::UseLog())
    VelHelper::LOG::LogWarning("no hot-update component registered");
}

void AppCommand::BaseSetting() {
  engine::Application::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
  VelHelper::AppSettings::Initiialize();
  VelHelper::AssetsSettings::Initiialize();
  VelHelper::RuntimeSettings::Initiialize();
  // The configuration files need single DES: check once that the cipher works (logs if not).
  VelHelper::Helper::DesSelfTest();
}

void AppCommand::ManagerAdd() {
  AppFacade& facade = *AppFacade::Instance();
  for (Manager::Name id : kManagerOrder) ManagerFactories::Create(id, facade);
}
