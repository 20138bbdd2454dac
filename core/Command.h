// Commands and the controller interface of the facade, with the message ids in use.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "core/Message.h"

class IView;

class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void Execute(IMessage* message) = 0;
};

// A "command class": makes a new command object for each message. A factory that yields null
// (an object that is no command) runs nothing.
using CommandClass = std::function<std::unique_ptr<ICommand>()>;

template <class T>
CommandClass CommandClassOf() {
  return [] { return std::unique_ptr<ICommand>(new T()); };
}

class IController {
 public:
  virtual ~IController() = default;
  virtual void RegisterCommand(int commandID, CommandClass commandClass) = 0;
  virtual void RegisterViewCommand(IView* view, const std::vector<int>& commandIDs) = 0;
  virtual void ExecuteCommand(IMessage* message) = 0;
  virtual void RemoveCommand(int commandID) = 0;
  virtual void RemoveViewCommand(IView* view, const std::vector<int>& commandIDs) = 0;
  virtual bool HasCommand(int commandID) = 0;
};

class ControllerCommand : public ICommand {
 public:
  void Execute(IMessage*) override {}
};

// Never registered; kept for the scripts' view of the command classes.
class SocketCommand : public ControllerCommand {
 public:
  void Execute(IMessage*) override {}
};

struct ConstCMD {
  static constexpr int AppStart = 1;
  static constexpr int NetMessage = 2;
  static constexpr int UPDATE_MESSAGE = 10001;
  static constexpr int UPDATE_EXTRACT = 10002;
  static constexpr int UPDATE_DOWNLOAD = 10003;
  static constexpr int UPDATE_PROGRESS = 10004;
  static constexpr int UPDATE_OVER = 10005;
};
