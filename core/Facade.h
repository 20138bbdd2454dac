// Facade: persistent root objects, the process-wide manager registry and the command controller.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/Command.h"
#include "core/Manager.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"

class Facade {
 public:
  Facade();
  virtual ~Facade() = default;
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  virtual void Initialize();
  virtual void RegisterCommand(int commandID, CommandClass commandClass);
  virtual void RemoveCommand(int commandID);
  virtual bool HasCommand(int commandID);

  void RegisterMultiCommand(CommandClass commandClass, const std::vector<int>& commandIDs);
  void RemoveMultiCommand(const std::vector<int>& commandIDs);
  // Wraps id and body in a new Message (no type) and hands it to the controller; returns after
  // the command or every listening view has handled it.
  void SendMessageCommand(int message, MessageBody body = {});

  // The persistent root object of that name ("Manager", "Pools"), created on first request
  // (and again if it was destroyed); it survives scene loads.
  engine::SceneObject* GetRoot(const std::string& objName);

  // Adds a T to the root "Manager" (it wakes inside this call), registers it under `name`
  // (replacing an earlier entry) and returns it.
  template <class T>
  T* AddManager(VelGame::Manager::Name name) {
    T* manager = GetRoot("Manager")->AddComponent<T>();
    Register(name, manager);
    return manager;
  }
  // The registered manager of that id as T; null when absent, destroyed or not a T.
  template <class T>
  T* GetManager(VelGame::Manager::Name name) {
    return dynamic_cast<T*>(Lookup(name));
  }

  IController* controller = nullptr;

  // Forgets every registered manager (tests start from a fresh runtime).
  static void ClearManagers();

 protected:
  static void Register(VelGame::Manager::Name name, VelGame::Manager* manager);
  static VelGame::Manager* Lookup(VelGame::Manager::Name name);

 private:
  std::map<std::string, engine::Ref<engine::SceneObject>> objList;
  // Spelling kept: the system's own name for it.
  static std::map<VelGame::Manager::Name, engine::Ref<VelGame::Manager>>& mangers();
};
