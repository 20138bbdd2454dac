// Base, View and AppView: the component bases of managers and message views.
#pragma once
#include <string>
#include <vector>

#include "core/Message.h"
#include "engine/Component.h"

class AppFacade;

// A subscriber of numbered messages sent through the facade.
class IView {
 public:
  virtual ~IView() = default;
  virtual void OnMessage(IMessage* message) = 0;
};

// Component base of every manager and view: reaches the facade and (un)subscribes views.
class Base : public engine::Component {
 public:
  // The application facade, taken on first read and kept.
  AppFacade* facade();

 protected:
  // Subscribe / unsubscribe `view` to the ids; a null or empty list does nothing.
  void RegisterMessage(IView* view, const std::vector<int>* messageList);
  void RemoveMessage(IView* view, const std::vector<int>* messageList);

 private:
  AppFacade* _facade = nullptr;
};

class View : public Base, public IView {
 public:
  void OnMessage(IMessage*) override {}
  virtual void InitComponent() {}
};

// Keeps the latest start-up progress text; removes itself when the update is over.
class AppView : public View {
 public:
  std::string message;
  static const std::vector<int>& MessageList();

  void Awake() override;
  void OnMessage(IMessage* msg) override;

  void UpdateMessage(const std::string& text) { message = text; }
  void UpdateExtract(const std::string& text) { message = text; }
  void UpdateDownload(const std::string& text) { message = text; }
  void UpdateProgress(const std::string& text) { message = text; }

 private:
  void UpdateOver();
};
