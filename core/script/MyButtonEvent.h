// MyButtonEvent: forwards the pointer and drag events of an interface object as one JSON text to
// the script function named on the component (module CallLuaModel, function CallLuaMethod).
#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/ui/EventSystem.h"

class MyButtonEvent : public engine::Component,
                      public engine::ui::IPointerEnterHandler,
                      public engine::ui::IPointerDownHandler,
                      public engine::ui::IPointerUpHandler,
                      public engine::ui::IPointerExitHandler,
                      public engine::ui::IBeginDragHandler,
                      public engine::ui::IDragHandler,
                      public engine::ui::IEndDragHandler {
 public:
  enum class MyButtonEventType : int {
    PointerEnter = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerExit = 4,
    BeginDrag = 5,
    OnDrag = 6,
    EndDrag = 7,
  };

  // What the script receives, written with its keys in this order: eventType, position {x, y},
  // clickCount, clickTime, delta {x, y}.
  struct MyButtonEventJson {
    int eventType = 0;
    engine::Vector2 position;
    int clickCount = 0;
    float clickTime = 0.0f;
    engine::Vector2 delta;
    std::string ToJson() const;
  };

  std::string CallLuaModel;
  std::string CallLuaMethod;
  bool SendPointerEnter = true;
  bool SendPointerDown = true;
  bool SendPointerUp = true;
  bool SendPointerExit = true;
  bool SendBeginDrag = true;
  bool SendOnDrag = true;
  bool SendEndDrag = true;

  void OnPointerEnter(engine::ui::PointerEventData& d) override;
  void OnPointerDown(engine::ui::PointerEventData& d) override;
  void OnPointerUp(engine::ui::PointerEventData& d) override;
  void OnPointerExit(engine::ui::PointerEventData& d) override;
  void OnBeginDrag(engine::ui::PointerEventData& d) override;
  void OnDrag(engine::ui::PointerEventData& d) override;
  void OnEndDrag(engine::ui::PointerEventData& d) override;

  // Builds the JSON text of the event and calls the named script function with it.
  void CallLuaFunction(MyButtonEventType type, const engine::ui::PointerEventData& d);
  static MyButtonEventJson MakeJson(MyButtonEventType type, const engine::ui::PointerEventData& d);
};
