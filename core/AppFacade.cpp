/*
 * Creates the one facade on demand, binds the start-up command to it and fires that command; the
 * reset hook takes the same state down again.
 */
#include "core/AppFacade.h"

#include "core/AppCommand.h"
#include "core/CommandController.h"
#include "engine/ResetHooks.h"

AppFacade* AppFacade::_instance = nullptr;

AppFacade* AppFacade::Instance() {
  if (_instance == nullptr) {
    auto* facade = new AppFacade();
    facade->Initialize();
    // Stored only after Initialize returns, so Initialize must not call Instance(): it would find
    // null and build a second facade.
    _instance = facade;
  }
  return _instance;
}

void AppFacade::ResetForTests() {
  delete _instance;
  _instance = nullptr;
  Controller::ResetForTests();
  Facade::ClearManagers();
  VelGame::Manager::ResetAccessorCaches();
}

void AppFacade::Initialize() {
  Facade::Initialize();
  RegisterCommand(ConstCMD::AppStart, CommandClassOf<AppCommand>());
}

void AppFacade::AppStart() {
  SendMessageCommand(ConstCMD::AppStart);
  RemoveMultiCommand({ConstCMD::AppStart});
}

namespace {
// A fresh process: no facade, command controller, managers or cached manager accessors.
const engine::ResetHook kResetCoreFacade(engine::ResetLayer::Core, "core.facade", [] {
  AppFacade::ResetForTests();
});
}  // namespace
