/*
 * Gives the interface widgets their behaviour: pointer and text input changes a widget's state,
 * which is then shown through the graphics, texts and rects it refers to. Selectable holds the
 * pressed, hovered and selected flags that the widgets derived from it share. Value widgets funnel
 * changes through a Set method that cleans the value, stops if nothing changed, stores it, updates
 * the visuals and only then notifies, so listeners see a finished state. ScrollRect works
 * differently: drag events place the content, and LateUpdate adds inertia and the pull back to the
 * edges.
 */
#include "engine/ui/Widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

namespace {
// Null when the component has no object or the object carries a plain Transform, so callers must
// check.
RectTransform* RectOf(const Component* c) {
  return c->gameObject() ? dynamic_cast<RectTransform*>(c->gameObject()->transform()) : nullptr;
}
bool IsPrimary(const PointerEventData& d) { return d.pointerId >= -1; }  // touches and the left button
}  // namespace

// Selectable ----------------------------------------------------------------------------------

void Selectable::Awake() {
  EnsureRectTransform(gameObject());
  // A graphic that was already assigned wins over the one found on the object.
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

bool Selectable::IsInteractable() const { return interactable_ && isActiveAndEnabled() && GroupsInteractable(gameObject()); }

Selectable::SelectionState Selectable::currentSelectionState() const {
  // The order is the priority. Disabled hides the rest, and a selected widget under the pointer
  // shows its selected colour, not the highlighted one.
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown_) return SelectionState::Pressed;
  if (selected_) return SelectionState::Selected;
  if (pointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

Color Selectable::tintColor() const {
  Color c;
  switch (currentSelectionState()) {
    case SelectionState::Normal: c = colors.normalColor; break;
    case SelectionState::Highlighted: c = colors.highlightedColor; break;
    case SelectionState::Pressed: c = colors.pressedColor; break;
    case SelectionState::Selected: c = colors.selectedColor; break;
    case SelectionState::Disabled: c = colors.disabledColor; break;
  }
  return c * colors.colorMultiplier;
}

void Selectable::OnPointerDown(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  // Recorded even while the widget is not interactable; currentSelectionState masks the flag until
  // it is.
  pointerDown_ = true;
}
void Selectable::OnPointerUp(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  pointerDown_ = false;
}
// Hover is not limited to primary pointers, unlike presses.
void Selectable::OnPointerEnter(PointerEventData&) { pointerInside_ = true; }
void Selectable::OnPointerExit(PointerEventData&) { pointerInside_ = false; }

// Button --------------------------------------------------------------------------------------

void Button::OnPointerClick(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  Press();
}

void Button::Press() {
  // Checked here and not in the click handler, so calling Press from code obeys it too.
  if (!IsInteractable()) return;
  onClick.Invoke();
  InvokePersistentCalls(onClickCalls);
}

// Toggle --------------------------------------------------------------------------------------

void ToggleGroup::RegisterToggle(Toggle* t) {
  for (auto& r : toggles_)
    if (r.Get() == t) return;
  toggles_.emplace_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
  // References to destroyed toggles are swept out on the same pass.
  std::erase_if(toggles_, [t](const Ref<Toggle>& r) { return !r.IsAlive() || r.Get() == t; });
}

void ToggleGroup::NotifyToggleOn(Toggle* t, bool sendCallback) {
  // Works on a copy, because Set can run listeners that enable, disable or regroup toggles and so
  // change toggles_ during the loop.
  auto list = toggles_;
  for (auto& r : list)
    if (Toggle* o = r.Get(); o && o != t && o->isOn()) o->Set(false, sendCallback);
}

bool ToggleGroup::AnyTogglesOn() const {
  for (auto& r : toggles_)
    if (Toggle* t = r.Get(); t && t->isOn()) return true;
  return false;
}

// Returns raw pointers that are good only while the toggles live, so use them at once and do not
// store them.
std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (auto& r : toggles_)
    if (Toggle* t = r.Get(); t && t->isOn()) out.push_back(t);
  return out;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  // Without this the last toggle would refuse to go off. The group's own setting is put back at
  // the end.
  bool keep = allowSwitchOff;
  allowSwitchOff = true;
  auto list = toggles_;
  for (auto& r : list)
    if (Toggle* t = r.Get()) t->Set(false, sendCallback);
  allowSwitchOff = keep;
}

void Toggle::OnEnable() {
  // Only enabled toggles are listed in the group; OnDisable takes them out again.
  if (ToggleGroup* g = group_.Get()) g->RegisterToggle(this);
  UpdateGraphic();
}

void Toggle::OnDisable() {
  if (ToggleGroup* g = group_.Get()) g->UnregisterToggle(this);
}

void Toggle::SetGroup(ToggleGroup* g) {
  if (ToggleGroup* old = group_.Get()) old->UnregisterToggle(this);
  group_ = g;
  // A disabled toggle just remembers its group and joins it in OnEnable. One that is already on
  // switches the others off as it joins.
  if (g && isActiveAndEnabled()) {
    g->RegisterToggle(this);
    if (isOn_) g->NotifyToggleOn(this);
  }
}

void Toggle::Set(bool on, bool notify) {
  if (on == isOn_) return;
  ToggleGroup* g = group_.Get();
  // The last toggle of a group that may not be empty stays on.
  if (!on && g && !g->allowSwitchOff && isActiveAndEnabled() && g->ActiveToggles().size() <= 1) return;
  // Must be stored before the group is told. When B goes on while A is on, the group then counts
  // two active toggles, so A is allowed to go off; otherwise A would count as the last one and
  // stay.
  isOn_ = on;
  if (on && g && isActiveAndEnabled()) g->NotifyToggleOn(this, notify);
  UpdateGraphic();
  if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::UpdateGraphic() {
  if (Graphic* g = graphic.Get()) g->SetEnabled(isOn_);
}

void Toggle::OnPointerClick(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  SetIsOn(!isOn_);
}

// Slider --------------------------------------------------------------------------------------

float Slider::Clamp(float v) const {
  // NaN would pass through the comparisons of a clamp, so non-finite values fall back to the
  // minimum.
  if (!std::isfinite(v)) v = minValue_;
  // The limits may be given in reverse: a minimum of 10 and a maximum of 0 still clamp to 0
  // through 10.
  float lo = std::min(minValue_, maxValue_), hi = std::max(minValue_, maxValue_);
  v = math::Clamp(v, lo, hi);
  if (wholeNumbers_) v = std::round(v);
  return v;
}

void Slider::SetMinValue(float v) {
  if (!std::isfinite(v)) return;
  minValue_ = v;
  Set(value_, true);
  // Needed even when the value stays the same, because its place in the range moves: 5 is halfway
  // from 0 to 10 but a quarter of the way from 0 to 20.
  UpdateVisuals();
}
void Slider::SetMaxValue(float v) {
  if (!std::isfinite(v)) return;
  maxValue_ = v;
  Set(value_, true);
  UpdateVisuals();
}
void Slider::SetWholeNumbers(bool on) {
  wholeNumbers_ = on;
  Set(value_, true);
  UpdateVisuals();
}

float Slider::normalizedValue() const {
  // An empty range would divide by zero. A reversed one works: 8 between a minimum of 10 and a
  // maximum of 0 gives -2 / -10 = 0.2.
  if (math::Approximately(minValue_, maxValue_)) return 0.0f;
  return math::Clamp01((value_ - minValue_) / (maxValue_ - minValue_));
}

void Slider::SetNormalizedValue(float v) {
  if (!std::isfinite(v)) return;
  SetValue(minValue_ + (maxValue_ - minValue_) * math::Clamp01(v));
}

void Slider::Set(float v, bool notify) {
  float c = Clamp(v);
  // Comparing after the clamp means that pushing beyond a limit fires no further events.
  if (c == value_) return;
  value_ = c;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

void Slider::UpdateVisuals() {
  int axis = (direction == Direction::LeftToRight || direction == Direction::RightToLeft) ? 0 : 1;
  bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  float n = normalizedValue();
  if (RectTransform* f = fillRect.Get()) {
    Vector2 mn = f->anchorMin(), mx = f->anchorMax();
    // At n = 0.25 a reversed fill spans 0.75 to 1 and the handle sits at 0.75. Only the anchors
    // along the slider's axis change.
    if (reverse) {
      mn[axis] = 1 - n;
      mx[axis] = 1;
    } else {
      mn[axis] = 0;
      mx[axis] = n;
    }
    f->SetAnchors(mn, mx);
  }
  if (RectTransform* h = handleRect.Get()) {
    Vector2 mn = h->anchorMin(), mx = h->anchorMax();
    mn[axis] = mx[axis] = reverse ? 1 - n : n;
    h->SetAnchors(mn, mx);
  }
}

void Slider::UpdateDrag(const PointerEventData& d) {
  RectTransform* area = nullptr;
  // The track is the handle's parent, then the fill's parent, then the slider's own rect.
  if (RectTransform* h = handleRect.Get()) area = h->parentRect();
  if (!area)
    if (RectTransform* f = fillRect.Get()) area = f->parentRect();
  if (!area) area = RectOf(this);
  if (!area) return;
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(area, d.position, d.pressEventCamera(), &local)) return;
  int axis = (direction == Direction::LeftToRight || direction == Direction::RightToLeft) ? 0 : 1;
  Rect r = area->rect();
  float len = r.size()[axis];
  if (len <= 0.0f) return;
  // On a track from -50 to 50, a pointer at 25 gives 0.75, or 0.25 when the direction is reversed.
  float n = math::Clamp01((local[axis] - r.min()[axis]) / len);
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) n = 1 - n;
  SetNormalizedValue(n);
}

void Slider::OnPointerDown(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  Selectable::OnPointerDown(d);
  // The value jumps to the pressed spot without waiting for a drag.
  UpdateDrag(d);
}

void Slider::OnDrag(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  UpdateDrag(d);
}

// Dropdown ------------------------------------------------------------------------------------

void Dropdown::Set(int v, bool notify) {
  int n = static_cast<int>(options.size());
  // An empty list is handled apart, since std::clamp needs its low bound not to exceed the high
  // one. With three options, 7 becomes 2.
  int c = n == 0 ? 0 : std::clamp(v, 0, n - 1);
  if (c == value_) {
    // The index may be the same while the options behind it have changed, so the caption is
    // redrawn anyway.
    RefreshShownValue();
    return;
  }
  value_ = c;
  RefreshShownValue();
  if (notify) onValueChanged.Invoke(value_);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (auto& t : texts) options.push_back({t, nullptr});
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& opts) {
  options.insert(options.end(), opts.begin(), opts.end());
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  value_ = 0;
  RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
  // Null for an empty list, where value_ is 0 but points at nothing; the caption is then cleared.
  const OptionData* o = value_ >= 0 && value_ < static_cast<int>(options.size()) ? &options[static_cast<size_t>(value_)] : nullptr;
  if (Text* t = captionText.Get()) t->SetText(o ? o->text : std::string());
  if (Image* i = captionImage.Get()) {
    i->SetSprite(o ? o->image : nullptr);
    // Switched off when the option has no image, so that the graphic does not show without a
    // sprite.
    i->SetEnabled(o && o->image);
  }
}

void Dropdown::Show() {
  if (IsInteractable() && !options.empty()) expanded_ = true;
}
void Dropdown::Hide() { expanded_ = false; }

void Dropdown::SelectOption(int index) {
  // A bad index is ignored, not clamped, and the list stays open.
  if (index < 0 || index >= static_cast<int>(options.size())) return;
  SetValue(index);
  Hide();
}

void Dropdown::OnPointerClick(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  if (expanded_)
    Hide();
  else
    Show();
}

// InputField ----------------------------------------------------------------------------------

void InputField::SetCharacterLimit(int n) {
  characterLimit_ = std::max(0, n);
  // Filters the present text again, so a lower limit cuts it at once. 0 means no limit.
  Set(text_, true);
}

std::string InputField::Filter(const std::string& t) const {
  // Works on code points, so the limit counts an accented letter once however many bytes it takes.
  std::u32string cps = DecodeUtf8(t);
  std::u32string out;
  bool seenDot = false;
  for (char32_t c : cps) {
    if (lineType == LineType::SingleLine && (c == U'\n' || c == U'\r')) continue;
    switch (contentType) {
      case ContentType::IntegerNumber:
        // The continue drops the character and moves the outer loop on. A minus counts only while
        // nothing has been kept, so "a-5" gives "-5" and "1-2" gives "12".
        if (!((c >= U'0' && c <= U'9') || (c == U'-' && out.empty()))) continue;
        break;
      case ContentType::DecimalNumber:
        if (c == U'.') {
          // Only the first dot is kept: "1.2.3" becomes "1.23".
          if (seenDot) continue;
          seenDot = true;
        } else if (!((c >= U'0' && c <= U'9') || (c == U'-' && out.empty()))) {
          continue;
        }
        break;
      case ContentType::Alphanumeric:
        if (!((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) continue;
        break;
      default: break;
    }
    // Tested after the type filter, so dropped characters use up no room: "a1b2c3" as an integer
    // with a limit of 3 gives "123". This break ends the loop, not the switch.
    if (characterLimit_ > 0 && static_cast<int>(out.size()) >= characterLimit_) break;
    out.push_back(c);
  }
  return EncodeUtf8(out);
}

void InputField::Set(const std::string& t, bool notify) {
  std::string f = Filter(t);
  if (f == text_) {
    // The label is redrawn even for unchanged text, so it also follows a changed content type.
    UpdateLabel();
    return;
  }
  text_ = f;
  UpdateLabel();
  if (notify) onValueChanged.Invoke(text_);
}

void InputField::UpdateLabel() {
  if (Text* label = textComponent.Get()) {
    // Decoded just to count, giving one asterisk for each code point and not for each byte.
    if (contentType == ContentType::Password)
      label->SetText(std::string(DecodeUtf8(text_).size(), '*'));
    else
      label->SetText(text_);
  }
  if (Graphic* p = placeholder.Get()) p->SetEnabled(text_.empty());
}

void InputField::ActivateInputField() {
  if (!IsInteractable()) return;
  focused_ = true;
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the event, so a listener that deactivates the field again does not set off a
  // second one.
  focused_ = false;
  onEndEdit.Invoke(text_);
}

void InputField::AppendText(const std::string& typed) {
  if (!focused_ || readOnly) return;
  // Typed text goes at the end and through SetText, so the filter and limit apply to it.
  SetText(text_ + typed);
}

void InputField::Backspace() {
  if (!focused_ || readOnly || text_.empty()) return;
  std::u32string cps = DecodeUtf8(text_);
  // Removes a whole code point, so a multi-byte character is not cut in half.
  cps.pop_back();
  SetText(EncodeUtf8(cps));
}

void InputField::Submit() {
  if (!focused_) return;
  // Listeners hear the submit first and the end of editing second.
  onSubmit.Invoke(text_);
  DeactivateInputField();
}

void InputField::OnPointerClick(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  ActivateInputField();
}

void InputField::OnDeselect() {
  Selectable::OnDeselect();
  DeactivateInputField();
}

// ScrollRect ----------------------------------------------------------------------------------

RectTransform* ScrollRect::viewRect() const {
  if (RectTransform* v = viewport.Get()) return v;
  return RectOf(this);
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
  RectTransform* v = viewRect();
  if (!v) return {};
  Rect r = v->rect();
  return {r.min(), r.max()};
}

ScrollRect::Bounds ScrollRect::ContentBounds() const {
  RectTransform* c = content.Get();
  RectTransform* v = viewRect();
  if (!c || !v) return {};
  auto corners = c->GetWorldCorners();
  Vector3 mn(INFINITY, INFINITY, 0), mx(-INFINITY, -INFINITY, 0);
  // Corners are taken into the view's space, so scaling or rotation of the content is accounted
  // for.
  for (auto& w : corners) {
    Vector3 l = v->InverseTransformPoint(w);
    mn = Vector3::Min(mn, l);
    mx = Vector3::Max(mx, l);
  }
  Bounds b{{mn.x, mn.y}, {mx.x, mx.y}};
  // Content smaller than the view counts as the view's size, grown around its pivot.
  Bounds view = ViewBounds();
  for (int a = 0; a < 2; ++a) {
    // With a view 100 high, content 60 high and a pivot of 1, the excess of 40 is added below and
    // the top edge stays put.
    float excess = view.size()[a] - b.size()[a];
    if (excess > 0.0f) {
      b.min[a] -= excess * c->pivot()[a];
      b.max[a] += excess * (1 - c->pivot()[a]);
    }
  }
  return b;
}

Vector2 ScrollRect::CalculateOffset(const Vector2& delta) const {
  Vector2 offset;
  if (movementType == MovementType::Unrestricted) return offset;
  Bounds view = ViewBounds(), cb = ContentBounds();
  // Tests the content as if moved by delta; the result is the correction that would close a gap at
  // the edge.
  Vector2 mn = cb.min + delta, mx = cb.max + delta;
  for (int a = 0; a < 2; ++a) {
    if (a == 0 ? !horizontal : !vertical) continue;
    // With a view from 0 to 100 and content from 10 to 210, the offset is -10. The small tolerance
    // keeps rounding noise from counting as a gap.
    if (mn[a] > view.min[a] + 0.001f)
      offset[a] = view.min[a] - mn[a];
    else if (mx[a] < view.max[a] - 0.001f)
      offset[a] = view.max[a] - mx[a];
  }
  return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
  RectTransform* c = content.Get();
  if (!c) return;
  Vector2 cur = c->anchoredPosition();
  if (!horizontal) position.x = cur.x;
  if (!vertical) position.y = cur.y;
  // An unchanged position returns early, so content at rest raises no event.
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || position == cur) return;
  c->SetAnchoredPosition(position);
  onValueChanged.Invoke(normalizedPosition());
}

float ScrollRect::NormalizedOnAxis(int axis) const {
  if (!content.Get()) return 0.0f;
  Bounds view = ViewBounds(), cb = ContentBounds();
  float hidden = cb.size()[axis] - view.size()[axis];
  if (hidden <= 0.001f) return view.min[axis] > cb.min[axis] + 0.001f ? 1.0f : 0.0f;
  // For a view from 0 to 100 and content from -50 to 150, 100 units are hidden and the position is
  // 50 / 100 = 0.5.
  return (view.min[axis] - cb.min[axis]) / hidden;
}

void ScrollRect::SetNormalizedOnAxis(float v, int axis) {
  RectTransform* c = content.Get();
  if (!c || !std::isfinite(v)) return;
  Bounds view = ViewBounds(), cb = ContentBounds();
  float hidden = cb.size()[axis] - view.size()[axis];
  // The inverse of NormalizedOnAxis: in that same layout, asking for 0.25 wants the lower edge at
  // -25, a shift of 25.
  float wantMin = view.min[axis] - v * hidden;
  float shift = wantMin - cb.min[axis];
  // Shifts are in view space; the content's anchored position is in its parent's units.
  float scale = c->localScale()[axis];
  if (scale != 0.0f) shift /= scale;
  Vector2 pos = c->anchoredPosition();
  if (std::fabs(shift) < 0.001f) return;
  pos[axis] += shift;
  c->SetAnchoredPosition(pos);
  // Stops leftover inertia from carrying the content away from the place just set.
  velocity_[axis] = 0.0f;
  onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::SetNormalizedPosition(const Vector2& p) {
  // The axes are set one after the other, so a move on both raises the event twice.
  SetNormalizedOnAxis(p.x, 0);
  SetNormalizedOnAxis(p.y, 1);
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  // Pressing stops coasting content even if no drag follows.
  velocity_ = Vector2();
}

void ScrollRect::OnBeginDrag(PointerEventData& d) {
  RectTransform* c = content.Get();
  if (!IsPrimary(d) || !isActiveAndEnabled() || !c) return;
  pointerStartLocalCursor_ = Vector2();
  RectTransformUtility::ScreenPointToLocalPointInRectangle(viewRect(), d.position, d.pressEventCamera(),
                                                           &pointerStartLocalCursor_);
  // A drag is measured from this start and not summed event by event, so errors do not build up.
  contentStartPosition_ = c->anchoredPosition();
  dragging_ = true;
}

namespace {
float RubberDelta(float overStretching, float viewSize) {
  // The result grows ever more slowly and stays below the view size: a stretch of 100 in a view of
  // 100 gives about 35.5.
  if (viewSize <= 0.0f) return 0.0f;
  float s = overStretching < 0 ? -1.0f : 1.0f;
  return (1 - (1 / ((std::fabs(overStretching) * 0.55f / viewSize) + 1))) * viewSize * s;
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * dt;
  // Approximates exp(-x), which keeps the damped spring stable on long frames.
  float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // True when the step has passed the target, from either side; it then lands exactly on it.
  if ((target - current > 0.0f) == (out > target)) {
    out = target;
    velocity = dt > 0 ? (out - target) / dt : 0.0f;
  }
  return out;
}
}  // namespace

void ScrollRect::OnDrag(PointerEventData& d) {
  RectTransform* c = content.Get();
  if (!dragging_ || !IsPrimary(d) || !isActiveAndEnabled() || !c) return;
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(viewRect(), d.position, d.pressEventCamera(), &local))
    return;
  Vector2 delta = local - pointerStartLocalCursor_;
  Vector2 scale(c->localScale().x, c->localScale().y);
  if (scale.x != 0) delta.x /= scale.x;
  if (scale.y != 0) delta.y /= scale.y;
  Vector2 position = contentStartPosition_ + delta;
  // CalculateOffset expects a move from where the content is now, hence the difference.
  Vector2 offset = CalculateOffset(position - c->anchoredPosition());
  position += offset;
  if (movementType == MovementType::Elastic) {
    Bounds view = ViewBounds();
    for (int a = 0; a < 2; ++a)
      if (offset[a] != 0.0f) position[a] -= RubberDelta(offset[a], view.size()[a]);
  }
  SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  // The velocity is kept, so LateUpdate can coast on from it.
  dragging_ = false;
}

void ScrollRect::LateUpdate() {
  RectTransform* c = content.Get();
  if (!c) return;
  // Unscaled time keeps scrolling alive while the game's time scale is zero. The check that
  // follows also guards the division by dt below.
  float dt = Time::unscaledDeltaTime();
  if (dt <= 0.0f) return;
  Vector2 offset = CalculateOffset(Vector2());
  if (!dragging_ && (offset != Vector2() || velocity_ != Vector2())) {
    Vector2 position = c->anchoredPosition();
    for (int a = 0; a < 2; ++a) {
      if (movementType == MovementType::Elastic && offset[a] != 0.0f) {
        float speed = velocity_[a];
        position[a] = SmoothDamp(position[a], position[a] + offset[a], speed, elasticity, dt);
        // Below one unit per second the content counts as stopped, which lets the motion end.
        if (std::fabs(speed) < 1.0f) speed = 0.0f;
        velocity_[a] = speed;
      } else if (inertia) {
        // decelerationRate is the share of speed left after one second, whatever the frame rate:
        // at 0.25, half a second leaves half.
        velocity_[a] *= std::pow(decelerationRate, dt);
        if (std::fabs(velocity_[a]) < 1.0f) velocity_[a] = 0.0f;
        position[a] += velocity_[a] * dt;
      } else {
        velocity_[a] = 0.0f;
      }
    }
    // Applied after the step, so clamped content is brought back to the edge before it is shown.
    if (movementType == MovementType::Clamped) position += CalculateOffset(position - c->anchoredPosition());
    SetContentAnchoredPosition(position);
  }
  if (dragging_ && inertia) {
    Vector2 nv = (c->anchoredPosition() - prevPosition_) / dt;
    // Blends in the latest speed by ten times dt: a frame of 0.02 s counts for a fifth, and one of
    // 0.1 s or longer replaces the old speed.
    velocity_ = Vector2::LerpUnclamped(velocity_, nv, std::min(1.0f, dt * 10.0f));
  }
  // Also stored when no drag is under way, so the first frame of the next drag measures only its
  // own movement.
  prevPosition_ = c->anchoredPosition();
}

}  // namespace engine::ui
