/*
 * Links views to the message controller and keeps the text of the latest update message. AppView
 * registers its ids on waking, stores the body text of progress-type messages and removes itself
 * on UPDATE_OVER.
 */
#include "core/View.h"

#include "core/AppFacade.h"
#include "core/Command.h"
#include "core/CommandController.h"
#include "engine/Object.h"

AppFacade* Base::facade() {
  if (_facade == nullptr) _facade = AppFacade::Instance();
  return _facade;
}

void Base::RegisterMessage(IView* view, const std::vector<int>* messageList) {
  if (messageList == nullptr || messageList->empty()) return;
  Controller::Instance()->RegisterViewCommand(view, *messageList);
}

void Base::RemoveMessage(IView* view, const std::vector<int>* messageList) {
  if (messageList == nullptr || messageList->empty()) return;
  Controller::Instance()->RemoveViewCommand(view, *messageList);
}

// Registration and removal share this one list, so removal covers exactly what was registered.
const std::vector<int>& AppView::MessageList() {
  static const std::vector<int> ids = {ConstCMD::UPDATE_MESSAGE, ConstCMD::UPDATE_EXTRACT, ConstCMD::UPDATE_DOWNLOAD,
                                       ConstCMD::UPDATE_PROGRESS, ConstCMD::UPDATE_OVER};
  return ids;
}

void AppView::Awake() {
  // Removing first keeps a repeated wake from adding to an earlier registration.
  RemoveMessage(this, &MessageList());
  RegisterMessage(this, &MessageList());
}

void AppView::OnMessage(IMessage* msg) {
  if (msg == nullptr) return;
  switch (msg->ID()) {
    case ConstCMD::UPDATE_MESSAGE:
    case ConstCMD::UPDATE_EXTRACT:
    case ConstCMD::UPDATE_DOWNLOAD:
    case ConstCMD::UPDATE_PROGRESS:
      message = Message::BodyText(msg->Body());
      break;
    case ConstCMD::UPDATE_OVER:
      UpdateOver();
      break;
    default:
      break;
  }
}

void AppView::UpdateOver() {
  // The controller was given a plain pointer to this view, so it must be withdrawn before the
  // object is destroyed.
  RemoveMessage(this, &MessageList());
  engine::Destroy(gameObject());
}
