/*
 * Drives buttons, toggles, sliders, drop-downs, input fields and polygon colliders as a user
 * would, and checks their values and the notices they send. Most input enters as pointer events on
 * the EventSystem, which finds the widget under the point on the shared canvas; the rest goes
 * straight to the widget's own methods. Listeners append to local logs, so the tests see the order
 * and number of notices as well as the final value. Setters that change nothing, and those named
 * WithoutNotify, must leave the logs alone.
 */
#include <gtest/gtest.h>

#include "engine/ui/EventSystem.h"
#include "engine/ui/PolygonCollider2D.h"
#include "engine/ui/Widgets.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class Widgets : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    canvas = MakeCanvas("canvas");
  }
  // The rectangle is centred on (x, y), so with the default size a widget at (400, 300) covers x
  // 350 to 450 and y 250 to 350. The Image goes on before the widget; a Button takes it as its
  // targetGraphic without being told.
  template <class W>
  W* Make(const std::string& name, float x, float y, Vector2 size = {100, 100}) {
    RectTransform* r = MakeRect(name, canvas->rectTransform(), size);
    r->SetPosition(Vector3(x, y, 0));
    r->gameObject()->AddComponent<Image>();
    return r->gameObject()->AddComponent<W>();
  }
  // Press and release at the same point with the same pointer id, which makes a click.
  void Tap(Vector2 p) {
    events->PointerDown(0, p);
    events->PointerUp(0, p);
  }
  EventSystem* events = nullptr;
  Canvas* canvas = nullptr;
};

TEST_F(Widgets, ButtonClicksReachEveryListenerUnlessNotInteractable) {
  auto* b = Make<Button>("b", 400, 300);
  int a = 0, c = 0;
  b->onClick.AddListener([&] { ++a; });
  int id = b->onClick.AddListener([&] { ++c; });
  b->onClick.AddListener([&] { ++a; });  // added twice: called twice per click
  Tap({400, 300});
  EXPECT_EQ(a, 2);
  EXPECT_EQ(c, 1);
  // Removal goes by the id that AddListener returned, so c stays at 1 for the rest of the test
  // while the two listeners on a remain.
  b->onClick.RemoveListener(id);
  b->SetInteractable(false);
  Tap({400, 300});
  EXPECT_EQ(a, 2);
  b->SetInteractable(true);
  // A second way to block the button: its own flag is on again, but the group on the same object
  // refuses the click.
  auto* g = b->gameObject()->AddComponent<CanvasGroup>();
  g->interactable = false;
  Tap({400, 300});
  EXPECT_EQ(a, 2);
  g->interactable = true;
  // Clicks without a pointer. Both remaining listeners run, taking a from 2 to 4.
  b->Press();
  EXPECT_EQ(a, 4);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(b->targetGraphic.Get(), b->gameObject()->GetComponent<Image>());
}

TEST_F(Widgets, ButtonStatesFollowThePointer) {
  auto* b = Make<Button>("b", 400, 300);
  events->PointerDown(-1, {400, 300});
  EXPECT_EQ(b->currentSelectionState(), Selectable::SelectionState::Pressed);
  events->PointerUp(-1, {400, 300});
  // Releasing does not move the pointer away, so it still counts as inside until the move to (10,
  // 10).
  EXPECT_TRUE(b->isPointerInside());
  events->PointerMove(-1, {10, 10});
  EXPECT_FALSE(b->isPointerInside());
  b->SetInteractable(false);
  EXPECT_EQ(b->currentSelectionState(), Selectable::SelectionState::Disabled);
  EXPECT_EQ(b->tintColor(), b->colors.disabledColor);
}

TEST_F(Widgets, TogglesAndGroups) {
  auto* t1 = Make<Toggle>("t1", 200, 300);
  auto* t2 = Make<Toggle>("t2", 400, 300);
  RectTransform* check = MakeRect("check", dynamic_cast<RectTransform*>(t1->transform()), {10, 10});
  auto* mark = check->gameObject()->AddComponent<Image>();
  t1->graphic = mark;
  std::vector<std::string> log;
  t1->onValueChanged.AddListener([&](bool on) { log.push_back(std::string("t1:") + (on ? "on" : "off")); });
  t2->onValueChanged.AddListener([&](bool on) { log.push_back(std::string("t2:") + (on ? "on" : "off")); });
  Tap({200, 300});
  EXPECT_TRUE(t1->isOn());
  EXPECT_TRUE(mark->enabled());
  Tap({200, 300});
  EXPECT_FALSE(t1->isOn());
  EXPECT_FALSE(mark->enabled());
  // Turns t1 on without a log entry, which also leaves it on for the group test that follows.
  t1->SetIsOnWithoutNotify(true);
  EXPECT_EQ(log, (std::vector<std::string>{"t1:on", "t1:off"}));

  auto* group = SceneObject::Create("group")->AddComponent<ToggleGroup>();
  t1->SetGroup(group);
  t2->SetGroup(group);
  log.clear();
  // Turning t2 on makes the group switch t1 off, and t1's notice comes first, so a listener on t2
  // already finds the others off.
  Tap({400, 300});
  EXPECT_TRUE(t2->isOn());
  EXPECT_FALSE(t1->isOn());
  EXPECT_EQ(log, (std::vector<std::string>{"t1:off", "t2:on"}));
  // The last one on stays on unless the group allows none.
  Tap({400, 300});
  EXPECT_TRUE(t2->isOn());
  group->allowSwitchOff = true;
  Tap({400, 300});
  EXPECT_FALSE(group->AnyTogglesOn());
  // A destroyed toggle leaves the group without harm.
  DestroyImmediate(t1->gameObject());
  t2->SetIsOn(true);
  EXPECT_EQ(group->ActiveToggles(), std::vector<Toggle*>{t2});
}

TEST_F(Widgets, SliderValuesAndDrags) {
  auto* s = Make<Slider>("s", 400, 300, {200, 20});
  RectTransform* fill = MakeRect("fill", dynamic_cast<RectTransform*>(s->transform()), {0, 0});
  s->fillRect = fill;
  std::vector<float> seen;
  s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  s->SetMinValue(0);
  s->SetMaxValue(10);
  struct Case {
    float in, out;
  };
  // Values are clamped to 0..10, and NaN, which no comparison can clamp, ends at the minimum.
  for (Case c : {Case{5, 5}, Case{-3, 0}, Case{42, 10}, Case{NAN, 0}}) {
    s->SetValue(c.in);
    EXPECT_FLOAT_EQ(s->value(), c.out);
  }
  s->SetWholeNumbers(true);
  s->SetValue(3.6f);
  EXPECT_FLOAT_EQ(s->value(), 4);
  EXPECT_FLOAT_EQ(s->normalizedValue(), 0.4f);
  // The fill is drawn by moving its right anchor to the normalised value: 4 of 10 gives 0.4.
  EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.4f);
  // Press at three quarters of the slider, drag to its right end.
  seen.clear();
  // The slider spans x 300 to 500, so 450 is 0.75 of the way, or 7.5 of 10.
  events->PointerDown(0, {450, 300});
  EXPECT_FLOAT_EQ(s->value(), 8);  // 7.5 rounded
  // Past the right end at 500, yet the drag goes on and the value stops at the maximum.
  events->PointerMove(0, {520, 300});
  EXPECT_FLOAT_EQ(s->value(), 10);
  events->PointerUp(0, {520, 300});
  EXPECT_EQ(seen, (std::vector<float>{8, 10}));
  s->SetValueWithoutNotify(1);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Widgets, DropdownOptionsAndValue) {
  auto* d = Make<Dropdown>("d", 400, 300);
  RectTransform* cap = MakeRect("caption", dynamic_cast<RectTransform*>(d->transform()));
  d->captionText = cap->gameObject()->AddComponent<Text>();
  std::vector<int> seen;
  d->onValueChanged.AddListener([&](int v) { seen.push_back(v); });
  // Filling the list shows the first option in the caption but sends no notice, as the log later
  // holds just 2 and 0.
  d->AddOptions(std::vector<std::string>{"a", "", "b"});
  EXPECT_EQ(d->captionText->text(), "a");
  Tap({400, 300});
  EXPECT_TRUE(d->isExpanded());
  d->SelectOption(2);
  EXPECT_FALSE(d->isExpanded());
  EXPECT_EQ(d->value(), 2);
  EXPECT_EQ(d->captionText->text(), "b");
  d->SetValue(99);
  EXPECT_EQ(d->value(), 2);  // clamped, no change
  d->SetValue(-5);
  EXPECT_EQ(d->value(), 0);
  EXPECT_EQ(seen, (std::vector<int>{2, 0}));
  // The value was already 0, so clearing sends no notice; the caption is emptied all the same.
  d->ClearOptions();
  EXPECT_EQ(d->value(), 0);
  EXPECT_EQ(d->captionText->text(), "");
  d->SelectOption(0);  // nothing to choose
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Widgets, InputFieldEditing) {
  auto* f = Make<InputField>("f", 400, 300);
  RectTransform* lbl = MakeRect("label", dynamic_cast<RectTransform*>(f->transform()));
  f->textComponent = lbl->gameObject()->AddComponent<Text>();
  std::vector<std::string> changed, ended, submitted;
  f->onValueChanged.AddListener([&](const std::string& s) { changed.push_back(s); });
  f->onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });
  f->onSubmit.AddListener([&](const std::string& s) { submitted.push_back(s); });
  // The limit counts code points, not bytes: the four characters kept below take 3 + 3 + 1 + 1 = 8
  // bytes in UTF-8.
  f->SetCharacterLimit(4);
  f->AppendText("x");  // not focused: ignored
  Tap({400, 300});
  EXPECT_TRUE(f->isFocused());
  f->AppendText("中文ab\ncd");
  EXPECT_EQ(f->text(), "中文ab");  // four code points, the line break dropped
  f->Backspace();
  EXPECT_EQ(f->text(), "中文a");
  // Submitting also ends the edit, so onSubmit and onEndEdit both fire and the focus is lost.
  f->Submit();
  EXPECT_FALSE(f->isFocused());
  EXPECT_EQ(submitted, std::vector<std::string>{"中文a"});
  EXPECT_EQ(ended, std::vector<std::string>{"中文a"});
  EXPECT_EQ(changed, (std::vector<std::string>{"中文ab", "中文a"}));
  // Pressing elsewhere ends an edit too.
  Tap({400, 300});
  Tap({10, 10});
  EXPECT_EQ(ended.size(), 2u);
  f->contentType = InputField::ContentType::Password;
  f->SetText("abc");
  // Only the label is masked, with one star per character.
  EXPECT_EQ(f->textComponent->text(), "***");
  f->contentType = InputField::ContentType::IntegerNumber;
  // A minus sign is kept only at the front, and the letter is dropped, leaving "-12".
  f->SetText("-1a2-");
  EXPECT_EQ(f->text(), "-12");
}

TEST_F(Widgets, PolygonColliderPointTest) {
  auto o = SceneObject::Create("poly");
  auto* p = o->AddComponent<PolygonCollider2D>();
  EXPECT_FALSE(p->OverlapPoint(Vector2(0, 0)));  // no outline
  p->SetPoints({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  struct Case {
    Vector2 pt;
    bool in;
  };
  // Points on an edge or a corner count as inside, as (0, 5) and (10, 10) show.
  for (Case c : {Case{{5, 5}, true}, Case{{0, 5}, true}, Case{{10, 10}, true}, Case{{11, 5}, false}, Case{{-1, -1}, false}}) {
    SCOPED_TRACE(c.pt.x);
    EXPECT_EQ(p->OverlapPoint(c.pt), c.in);
  }
  // A concave outline and a moved, scaled object.
  p->SetPoints({{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}});
  // The outline dips to (5, 2) between its two upper corners. At y = 8 the gap runs from x 1.25 to
  // 8.75, so (5, 8) is outside, while at y = 5 it ends at 6.875, so (8, 5) is inside.
  EXPECT_FALSE(p->OverlapPoint(Vector2(5, 8)));
  EXPECT_TRUE(p->OverlapPoint(Vector2(8, 5)));
  o->transform()->SetPosition(Vector3(100, 100, 0));
  o->transform()->SetLocalScale(Vector3(2, 2, 1));
  // The world point goes back into local space first: (116 - 100) / 2 = 8 and (110 - 100) / 2 = 5,
  // the point found inside before.
  EXPECT_TRUE(p->OverlapPoint(Vector2(116, 110)));
  EXPECT_FALSE(p->OverlapPoint(Vector2(8, 5)));
  p->offset = {1, 0};
  // The offset is in local units, so a shift of 1 moves the outline by 2 in the world.
  EXPECT_TRUE(p->OverlapPoint(Vector2(118, 110)));
  EXPECT_EQ(p->GetPath(5).size(), 0u);
  p->SetPath(5, {{1, 1}});  // out of range: ignored
  EXPECT_EQ(p->GetTotalPointCount(), 5);
}

TEST_F(Widgets, PolygonColliderAsRaycastFilter) {
  auto* b = Make<Button>("b", 400, 300);
  auto* p = b->gameObject()->AddComponent<PolygonCollider2D>();
  p->filterRaycasts = true;
  p->SetPoints({{-50, -50}, {50, -50}, {-50, 50}});  // lower-left triangle of the box
  int clicks = 0;
  b->onClick.AddListener([&] { ++clicks; });
  // Relative to the button's centre this is (-20, -20), inside the triangle. The next tap is at
  // (30, 30), within the button's box but beyond the slanted edge, so the filter rejects it and
  // one click is counted.
  Tap({380, 280});
  Tap({430, 330});
  EXPECT_EQ(clicks, 1);
}

}  // namespace
