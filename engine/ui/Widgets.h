// Interactive controls: selectable base, button, toggle and toggle group, slider, drop-down,
// input field and scroll view. They react to the event system's pointer events and keep their
// state where tests and scripts can read it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/RectTransform.h"
#include "engine/Ref.h"
#include "engine/ui/EventList.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PersistentCalls.h"
#include "engine/ui/Text.h"

namespace engine::ui {

struct ColorBlock {
  Color normalColor = Color::white();
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color selectedColor{0.96f, 0.96f, 0.96f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  float colorMultiplier = 1.0f;
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  enum class SelectionState { Normal = 0, Highlighted, Pressed, Selected, Disabled };
  Ref<Graphic> targetGraphic;
  ColorBlock colors;

  void Awake() override;
  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  // Interactable, enabled and not switched off by a canvas group above.
  bool IsInteractable() const;
  SelectionState currentSelectionState() const;
  // The tint the current state gives the target graphic.
  Color tintColor() const;
  bool isPointerInside() const { return pointerInside_; }
  bool isPointerDown() const { return pointerDown_; }

  void OnPointerDown(PointerEventData& d) override;
  void OnPointerUp(PointerEventData& d) override;
  void OnPointerEnter(PointerEventData& d) override;
  void OnPointerExit(PointerEventData& d) override;
  void OnSelect() override { selected_ = true; }
  void OnDeselect() override { selected_ = false; }

 private:
  bool interactable_ = true;
  bool pointerInside_ = false;
  bool pointerDown_ = false;
  bool selected_ = false;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  EventList<> onClick;
  // Calls wired on the template, made after the listeners.
  std::vector<PersistentCall> onClickCalls;
  void OnPointerClick(PointerEventData& d) override;
  // As a click, when interactable.
  void Press();
};

class Toggle;

class ToggleGroup : public Component {
 public:
  bool allowSwitchOff = false;
  void RegisterToggle(Toggle* t);
  void UnregisterToggle(Toggle* t);
  // Turns every other toggle of the group off.
  void NotifyToggleOn(Toggle* t, bool sendCallback = true);
  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;
  void SetAllTogglesOff(bool sendCallback = true);

 private:
  std::vector<Ref<Toggle>> toggles_;
};

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  // The check mark: enabled while on.
  Ref<Graphic> graphic;
  EventList<bool> onValueChanged;

  void OnEnable() override;
  void OnDisable() override;
  bool isOn() const { return isOn_; }
  void SetIsOn(bool on) { Set(on, true); }
  void SetIsOnWithoutNotify(bool on) { Set(on, false); }
  void SetGroup(ToggleGroup* g);
  ToggleGroup* group() const { return group_.Get(); }
  void OnPointerClick(PointerEventData& d) override;

 private:
  friend class ToggleGroup;
  void Set(bool on, bool notify);
  void UpdateGraphic();
  bool isOn_ = false;
  Ref<ToggleGroup> group_;
};

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
 public:
  enum class Direction { LeftToRight = 0, RightToLeft, BottomToTop, TopToBottom };
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  Direction direction = Direction::LeftToRight;
  EventList<float> onValueChanged;

  float minValue() const { return minValue_; }
  float maxValue() const { return maxValue_; }
  void SetMinValue(float v);
  void SetMaxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void SetWholeNumbers(bool on);
  float value() const { return value_; }
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float normalizedValue() const;
  void SetNormalizedValue(float v);

  void OnPointerDown(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnInitializePotentialDrag(PointerEventData& d) override { d.useDragThreshold = false; }

 private:
  void Set(float v, bool notify);
  float Clamp(float v) const;
  void UpdateVisuals();
  void UpdateDrag(const PointerEventData& d);
  float minValue_ = 0.0f, maxValue_ = 1.0f, value_ = 0.0f;
  bool wholeNumbers_ = false;
};

class Dropdown : public Selectable, public IPointerClickHandler {
 public:
  struct OptionData {
    std::string text;
    std::shared_ptr<Sprite> image;
  };
  std::vector<OptionData> options;
  Ref<Text> captionText;
  Ref<Image> captionImage;
  EventList<int> onValueChanged;

  int value() const { return value_; }
  // Clamped to the options (0 when there are none).
  void SetValue(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  void AddOptions(const std::vector<std::string>& texts);
  void AddOptions(const std::vector<OptionData>& opts);
  void ClearOptions();
  // Shows the chosen option in the caption.
  void RefreshShownValue();
  bool isExpanded() const { return expanded_; }
  void Show();
  void Hide();
  // What choosing an item in the opened list does.
  void SelectOption(int index);
  void OnPointerClick(PointerEventData& d) override;

 private:
  void Set(int v, bool notify);
  int value_ = 0;
  bool expanded_ = false;
};

class InputField : public Selectable, public IPointerClickHandler {
 public:
  enum class ContentType { Standard = 0, IntegerNumber, DecimalNumber, Alphanumeric, Password };
  enum class LineType { SingleLine = 0, MultiLine };
  Ref<Text> textComponent;
  Ref<Graphic> placeholder;
  ContentType contentType = ContentType::Standard;
  LineType lineType = LineType::SingleLine;
  bool readOnly = false;
  EventList<std::string> onValueChanged;
  EventList<std::string> onEndEdit;
  EventList<std::string> onSubmit;

  const std::string& text() const { return text_; }
  void SetText(const std::string& t) { Set(t, true); }
  void SetTextWithoutNotify(const std::string& t) { Set(t, false); }
  // In code points; 0 for no limit.
  int characterLimit() const { return characterLimit_; }
  void SetCharacterLimit(int n);
  bool isFocused() const { return focused_; }
  void ActivateInputField();
  // Ends the edit: onEndEdit with the text, when focused.
  void DeactivateInputField();
  // Typed text at the end (focused, not read-only); the limit and content type apply.
  void AppendText(const std::string& typed);
  void Backspace();
  // The return key: onSubmit and the end of the edit.
  void Submit();

  void OnPointerClick(PointerEventData& d) override;
  void OnDeselect() override;

 private:
  void Set(const std::string& t, bool notify);
  std::string Filter(const std::string& t) const;
  void UpdateLabel();
  std::string text_;
  int characterLimit_ = 0;
  bool focused_ = false;
};

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // null: the scroll view's own rectangle
  bool horizontal = true;
  bool vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;
  bool inertia = true;
  float decelerationRate = 0.135f;
  EventList<Vector2> onValueChanged;

  // Drag handling; subclasses may take it over.
  void OnInitializePotentialDrag(PointerEventData& d) override;
  void OnBeginDrag(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnEndDrag(PointerEventData& d) override;
  void LateUpdate() override;

  // 0 left / bottom, 1 right / top of the content's scrollable range.
  Vector2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
  void SetNormalizedPosition(const Vector2& p);
  float horizontalNormalizedPosition() const { return NormalizedOnAxis(0); }
  float verticalNormalizedPosition() const { return NormalizedOnAxis(1); }
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedOnAxis(v, 0); }
  void SetVerticalNormalizedPosition(float v) { SetNormalizedOnAxis(v, 1); }
  Vector2 velocity() const { return velocity_; }
  void SetVelocity(const Vector2& v) { velocity_ = v; }
  void StopMovement() { velocity_ = Vector2(); }
  bool isDragging() const { return dragging_; }
  RectTransform* viewRect() const;

 protected:
  struct Bounds {
    Vector2 min, max;
    Vector2 size() const { return max - min; }
  };
  Bounds ViewBounds() const;
  Bounds ContentBounds() const;
  // The move that brings the content back inside the view after moving it by `delta`.
  Vector2 CalculateOffset(const Vector2& delta) const;
  void SetContentAnchoredPosition(Vector2 position);
  float NormalizedOnAxis(int axis) const;
  void SetNormalizedOnAxis(float v, int axis);

  bool dragging_ = false;
  Vector2 pointerStartLocalCursor_;
  Vector2 contentStartPosition_;
  Vector2 prevPosition_;
  Vector2 velocity_;
};

}  // namespace engine::ui
