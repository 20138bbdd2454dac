/*
 * Routes command calls to the shared command controller, keeps named root objects that survive
 * scene loads, and holds one manager registry common to every facade. Initialize must run before
 * the command methods, which use the controller pointer without a null check; a controller that is
 * already set is kept.
 */
#include "core/Facade.h"

#include "core/CommandController.h"
#include "core/Message.h"
#include "engine/Component.h"

Facade::Facade() = default;

void Facade::Initialize() {
  if (controller == nullptr) controller = Controller::Instance();
}

void Facade::RegisterCommand(int commandID, CommandClass commandClass) {
  controller->RegisterCommand(commandID, std::move(commandClass));
}

void Facade::RemoveCommand(int commandID) { controller->RemoveCommand(commandID); }

bool Facade::HasCommand(int commandID) { return controller->HasCommand(commandID); }

void Facade::RegisterMultiCommand(CommandClass commandClass, const std::vector<int>& commandIDs) {
  for (int id : commandIDs) RegisterCommand(id, commandClass);
}

void Facade::RemoveMultiCommand(const std::vector<int>& commandIDs) {
  for (int id : commandIDs) RemoveCommand(id);
}

void Facade::SendMessageCommand(int message, MessageBody body) {
  Message msg(message, std::move(body));
  controller->ExecuteCommand(&msg);
}

engine::SceneObject* Facade::GetRoot(const std::string& objName) {
  auto it = objList.find(objName);
  if (it != objList.end()) {
    if (engine::SceneObject* root = it->second.Get()) return root;
  }
  // Reached for a new name or when the stored reference yields null; the assignment below then
  // replaces the dead entry, so a name has at most one entry.
  engine::Ref<engine::SceneObject> root = engine::SceneObject::Create(objName);
  engine::DontDestroyOnLoad(root.Get());
  objList[objName] = root;
  return root.Get();
}

std::map<VelGame::Manager::Name, engine::Ref<VelGame::Manager>>& Facade::mangers() {
  // A function-local static is built on first use, so registration works even during static
  // initialisation.
  static std::map<VelGame::Manager::Name, engine::Ref<VelGame::Manager>> registry;
  return registry;
}

void Facade::Register(VelGame::Manager::Name name, VelGame::Manager* manager) { mangers()[name] = manager; }

VelGame::Manager* Facade::Lookup(VelGame::Manager::Name name) {
  auto it = mangers().find(name);
  return it == mangers().end() ? nullptr : it->second.Get();
}

void Facade::ClearManagers() { mangers().clear(); }
