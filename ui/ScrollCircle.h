// ScrollCircle: the floating movement joystick. It shows itself where a drag begins, publishes
// the drag as a direction in TouchDir (JoystickInput: read by the local player each physics
// step), and tells the scripts when a drag starts and ends. Every pointer down on it is also a
// world tap (the panel manager's UIOther). Not exposed to the scripts. Main thread only.
#pragma once
#include <climits>

#include "core/JoystickInput.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "engine/Ref.h"
#include "engine/ui/EventSystem.h"

namespace VelGame {

class ScrollCircle : public engine::Component,
                     public JoystickInput,
                     public engine::ui::IDragHandler,
                     public engine::ui::IPointerDownHandler,
                     public engine::ui::IBeginDragHandler,
                     public engine::ui::IEndDragHandler,
                     public engine::ui::IPointerUpHandler {
 public:
  // Axis flags of activatedAxis.
  enum Direction : int { Horizontal = 1, Vertical = 2 };
  static constexpr int kNoFinger = INT_MIN;

  float maxRadius = 100.0f;  // drag pixels of a full deflection; 0 or less: no deflection
  int activatedAxis = -1;    // Direction bits (all by default)
  bool showDirection = true;
  engine::Ref<engine::ui::RectTransform> backGround;
  engine::Ref<engine::ui::RectTransform> handle;
  engine::Ref<engine::ui::RectTransform> direction;
  engine::Vector2 joystickValue;
  engine::Vector3 backGroundOriginLocalPostion;
  engine::Vector3 backGroundPressedPostion;
  int fingerId = kNoFinger;

  bool IsDraging() const { return fingerId != kNoFinger; }

  void Awake() override;
  void FixedUpdate() override;
  void OnDrag(engine::ui::PointerEventData& d) override;
  void OnPointerDown(engine::ui::PointerEventData& d) override;
  void OnBeginDrag(engine::ui::PointerEventData& d) override;
  void OnEndDrag(engine::ui::PointerEventData& d) override;
  void OnPointerUp(engine::ui::PointerEventData& d) override;

 private:
  void ResetDisplay();
};

// Registers ScrollCircle, UIOther and UIRayEvent with the component factory (their template
// fields through the field table) and the script binder "ui.taps".
void RegisterJoystickAndTaps();

}  // namespace VelGame
