// The text bubble, the carousel and nested scroll lists, the more-content arrows, positions by
// language, the off-screen arrow and child renaming, on the manual clock (one physics step of
// 0.02 s per frame), built from templates where content would build them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/AppLocalization.h"
#include "core/AppFacade.h"
#include "core/Manager.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "ui/ScrollLists.h"
#include "ui/TextBubble.h"
#include "widget_test_support.h"

namespace {

using engine::Ref;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using engine::ui::RectTransform;
using engine::ui::Text;
using test_support::Trace;
using Lines = std::vector<std::string>;

// Fixture for the tests below. Each one builds its objects from a JSON template, hands script
// functions over as callbacks, and then compares the lines those functions wrote into the trace.
// An exact comparison with the trace therefore checks the number and the order of the calls as
// well as their arguments.
class ListTest : public widget_test::WidgetTest {
 protected:
  // The language is a static value that outlives a test. PositionByLanguage changes it, so it is
  // put back here, or the next test would start in the language of the last case.
  void TearDown() override {
    VelGame::AppLocalization::Localization = "cn";
    WidgetTest::TearDown();
  }

  // A function that returns a value cannot use ASSERT, so a template that fails to parse is
  // reported with the parser's message and an empty Ref comes back instead of a call on a null
  // template.
  Ref<SceneObject> Build(const std::string& json) {
    std::string error;
    auto tpl = engine::Template::Parse(json, "test", &error);
    EXPECT_NE(tpl, nullptr) << error;
    return tpl ? tpl->Instantiate() : Ref<SceneObject>();
  }
  // An empty path means the root itself. The result is null both when the path leads nowhere and
  // when the object found has a plain Transform instead of a RectTransform.
  static RectTransform* Rect(SceneObject* root, const std::string& path) {
    engine::Transform* t = path.empty() ? root->transform() : root->transform()->Find(path);
    return t ? dynamic_cast<RectTransform*>(t) : nullptr;
  }
  // A script function that writes "<name> <argument's object name>" into the trace.
  engine::lua::LuaFunction Recorder(const std::string& name) {
    // The function becomes a script global, so asking for the same name again replaces the earlier
    // one. A callback that is called without an argument writes "nil", as in "OnEnd nil" further
    // down.
    Run("function " + name + "(o) TraceLine('" + name + " ' .. (o and o.name or 'nil')) end");
    return lua->GetFunction(name);
  }
};

// ---- Text bubble ------------------------------------------------------------------------------

// A bubble with a rich-text label of font size 30 (narrow letters 15 wide, sprites 30, lines 30).
constexpr const char* kRichBubble = R"({"name": "Bubble", "rectTransform": {},
  "components": [{"type": "ImageFitterText", "fields": {"rt": 1, "textMesh": 2, "FixWidth": 20, "FixHeight": 10,
                                                        "BubbleTalkMaxWidth": %MAX%}}],
  "id": 1,
  "children": [{"name": "Label", "rectTransform": {}, "components": [{"type": "Text", "id": 2, "fields": {"fontSize": 30}}]}]})";

TEST_F(ListTest, RichBubbleWidthTable) {
  struct Case {
    std::string max, text;
    // The bubble is the label plus FixWidth 20 and FixHeight 10. Twelve letters of 15 make a label
    // of 180 x 30 and so a bubble of 200 x 40; a second line adds another 30 to the height. A
    // label height of 0 in the table means that the height is not compared.
    Vector2 bubble, label;
  } cases[] = {
      // 180 wide with two sprite tags: 180 + 2 x 4.5 = 189 > 185, wrapped at 185 and counted as two lines.
      {"185", "abcdefgh<sprite=1><sprite=2>", {205, 70}, {185, 0}},
      // No tags: 180 fits.
      {"185", "abcdefghijkl", {200, 40}, {180, 30}},
      // Wider than the limit by itself: the label wraps it at the limit (two lines of 12 and 8).
      {"185", "abcdefghijklmnopqrst", {200, 70}, {180, 60}},
      // No limit: never wraps by this rule.
      {"0", "abcdefghijklmnopqrstuvwxyz<sprite=3>", {20 + 420 + 4.5f, 40}, {424.5f, 30}},
      // Tags that are not sprite tags count as text.
      {"0", "<sprite=>x<sprite=a>", {20 + 300, 40}, {300, 30}},
  };
  for (const Case& c : cases) {
    std::string json = kRichBubble;
    // The placeholder is five characters long, hence the 5. The number goes in without quotes, so
    // the field is read as a JSON number.
    json.replace(json.find("%MAX%"), 5, c.max);
    auto bubble = Build(json);
    auto* fitter = bubble->GetComponent<VelGame::ImageFitterText>();
    fitter->SetText(c.text, {});
    EXPECT_EQ(Rect(bubble.Get(), "")->sizeDelta(), c.bubble) << c.text;
    EXPECT_FLOAT_EQ(Rect(bubble.Get(), "Label")->sizeDelta().x, c.label.x) << c.text;
    if (c.label.y > 0) { EXPECT_FLOAT_EQ(Rect(bubble.Get(), "Label")->sizeDelta().y, c.label.y) << c.text; }
    engine::DestroyImmediate(bubble.Get());
  }
}

// A tag counts when it holds nothing but digits between "=" and ">". In "<sprite=<sprite=4>" the
// broken start must not swallow the good tag that begins inside it, so the count there is 1. A
// sign, a space or a missing ">" makes it 0.
TEST_F(ListTest, SpriteTagsAreCountedLeftToRight) {
  struct Case {
    const char* text;
    int tags;
  } cases[] = {{"", 0}, {"<sprite=12>", 1}, {"<sprite=1><sprite=22>x<sprite=3>", 3}, {"<sprite=<sprite=4>", 1},
               {"<sprite=1", 0}, {"<sprite=-1>", 0}, {"<sprite=1 >", 0}};
  for (const Case& c : cases) EXPECT_EQ(VelGame::ImageFitterText::CountSpriteTags(c.text), c.tags) << c.text;
}

// The label here has its own ContentSizeFitter, and the bubble adds its margins to the size that
// comes out. Four letters of 10 at font size 20 give 40 x 20, and with 10 and 6 added the bubble
// is 50 x 26.
TEST_F(ListTest, PlainBubbleAddsTheFittedLabel) {
  auto bubble = Build(R"({"name": "Bubble", "id": 1, "rectTransform": {},
    "components": [{"type": "ImageFitterText", "fields": {"rt": 1, "myText": 2, "FixWidth": 10, "FixHeight": 6}}],
    "children": [{"name": "Label", "rectTransform": {"sizeDelta": [100, 0]}, "components": [
      {"type": "Text", "id": 2, "fields": {"fontSize": 20}},
      {"type": "ContentSizeFitter", "fields": {"horizontalFit": 2, "verticalFit": 2}}]}]})");
  auto* fitter = bubble->GetComponent<VelGame::ImageFitterText>();
  Run("function OnSized() TraceLine('sized') end");
  // No frame runs between this call and the checks, so both the sizing and the callback have to
  // happen inside SetText.
  fitter->SetText("abcd", lua->GetFunction("OnSized"));
  EXPECT_EQ(Rect(bubble.Get(), "Label")->sizeDelta(), Vector2(40, 20));
  EXPECT_EQ(Rect(bubble.Get(), "")->sizeDelta(), Vector2(50, 26));
  EXPECT_EQ(Trace(), (Lines{"sized"}));
  // A re-size asked by the scripts runs at the next physics step, the callback with it.
  fitter->FixWidth = 30;
  // Changing FixWidth alone is followed by no check; the flag is what asks for the new size. The
  // step clears it after use, the callback given to SetText is kept and runs a second time, and
  // the width becomes 40 + 30 = 70.
  fitter->resetText = true;
  Frames(1);
  EXPECT_EQ(Rect(bubble.Get(), "")->sizeDelta(), Vector2(70, 26));
  EXPECT_EQ(Trace(), (Lines{"sized", "sized"}));
  EXPECT_FALSE(fitter->resetText);
}

// With rt set but no label, both calls must leave the component as it was: the size stays 5 x 5,
// no countdown starts, and the callback is not run.
TEST_F(ListTest, BubbleWithoutLabelOrBackgroundIgnoresTexts) {
  auto bubble = Build(R"({"name": "Bubble", "id": 1, "rectTransform": {"sizeDelta": [5, 5]},
    "components": [{"type": "ImageFitterText", "fields": {"rt": 1}}]})");
  auto* fitter = bubble->GetComponent<VelGame::ImageFitterText>();
  fitter->SetText("abc", Recorder("OnSized"));
  fitter->SetTextWithTime("{0}", 3, {});
  EXPECT_EQ(Rect(bubble.Get(), "")->sizeDelta(), Vector2(5, 5));
  EXPECT_FALSE(fitter->bupdateTime);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ListTest, BubbleCountdownShowsEachSecondAndCallsBackAfterZero) {
  std::string json = kRichBubble;
  json.replace(json.find("%MAX%"), 5, "0");
  auto bubble = Build(json);
  auto* fitter = bubble->GetComponent<VelGame::ImageFitterText>();
  Text* label = bubble->transform()->Find("Label")->gameObject()->GetComponent<Text>();
  // The script reads the label at the moment of the call. The line "done 0" therefore proves that
  // the zero was already on the label when the callback ran.
  Run("function OnDone() TraceLine('done ' .. Label.text) end");
  lua->SetGlobal("Label", label);
  fitter->SetTextWithTime("{0}", 3, lua->GetFunction("OnDone"));
  EXPECT_EQ(label->text(), "3");
  EXPECT_TRUE(Trace().empty());  // no callback while the countdown runs
  std::vector<std::pair<int, std::string>> shown;
  // At 0.02 s a frame, 50 frames make a second, so 2, 1 and 0 are due at frames 50, 100 and 150.
  // The 100 frames after that would reveal a step below zero or a second callback.
  for (int frame = 1; frame <= 250; ++frame) {
    Frames(1);
    // Only changes are recorded, each with its frame. The first comparison is with "3", the text
    // SetTextWithTime shows at once.
    if (label->text() != (shown.empty() ? "3" : shown.back().second)) shown.push_back({frame, label->text()});
  }
  ASSERT_EQ(shown.size(), 3u);
  const char* expected[] = {"2", "1", "0"};
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].second, expected[i]);
    EXPECT_EQ(shown[i].first, 50 * static_cast<int>(i + 1));
  }
  EXPECT_EQ(Trace(), (Lines{"done 0"}));  // once, right after 0 is shown
  EXPECT_FALSE(fitter->bupdateTime);
  // The bubble follows the text it shows: "0" is one narrow letter.
  EXPECT_EQ(Rect(bubble.Get(), "")->sizeDelta(), Vector2(20 + 15, 40));
}

TEST_F(ListTest, BubbleCountdownFormats) {
  std::string json = kRichBubble;
  json.replace(json.find("%MAX%"), 5, "0");
  auto bubble = Build(json);
  auto* fitter = bubble->GetComponent<VelGame::ImageFitterText>();
  Text* label = bubble->transform()->Find("Label")->gameObject()->GetComponent<Text>();
  // The format "00" pads to two digits, so 5 is shown as "05".
  fitter->SetTextWithTime("Wait {0:00} s", 5, {});
  EXPECT_EQ(label->text(), "Wait 05 s");
  {
    // The capture has to exist before the call, because the error is logged while the text is
    // being set.
    engine::LogCapture log;  // a broken format shows its raw text, never throws
    fitter->SetTextWithTime("Wait {0 s", 5, {});
    EXPECT_EQ(label->text(), "Wait {0 s");
    EXPECT_TRUE(log.Contains("Wait {0 s", engine::LogLevel::Error));
  }
  // A new text stops the countdown without its callback.
  fitter->SetTextWithTime("{0}", 1, Recorder("OnDone"));
  fitter->SetText("plain", {});
  // 120 frames are 2.4 s, well past the end of the 1 s countdown. Had it survived SetText, the
  // label would have changed and OnDone would be in the trace.
  Frames(120);
  EXPECT_EQ(label->text(), "plain");
  EXPECT_TRUE(Trace().empty());
  // A countdown that starts at or below zero shows zero next and ends.
  fitter->SetTextWithTime("{0}", -5, Recorder("OnEnd"));
  // One frame more than a full second, so that the first tick is certainly over.
  Frames(51);
  EXPECT_EQ(label->text(), "0");
  EXPECT_EQ(Trace(), (Lines{"OnEnd nil"}));
}

// ---- Carousel ---------------------------------------------------------------------------------

// A list whose content holds items at the given anchored positions, each with one child.
std::string ListJson(bool vertical, const std::string& carouselFields, const std::vector<Vector2>& items) {
  // The item names count from 1, and carouselFields is pasted in as it is, so it must be a list of
  // JSON members without the braces around them. With no items the children list is simply empty.
  std::string children;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) children += ",";
    children += R"({"name": "Item)" + std::to_string(i + 1) + R"(", "rectTransform": {"anchoredPosition": [)" +
                std::to_string(items[i].x) + "," + std::to_string(items[i].y) +
                R"(]}, "children": [{"name": "Icon", "rectTransform": {}}]})";
  }
  return R"({"name": "List", "rectTransform": {"sizeDelta": [400, 600]}, "components": [
      {"type": "ScrollRect", "fields": {"content": 2, "movementType": 0, "horizontal": )" +
         std::string(vertical ? "false" : "true") + R"(, "vertical": )" + (vertical ? "true" : "false") + R"(}},
      {"type": "MyScrollPosContant", "fields": {)" + carouselFields + R"(}}],
    "children": [{"name": "Content", "id": 2, "rectTransform": {"sizeDelta": [400, 600]}, "children": [)" + children + "]}]}";
}

// The content ends at the centre line minus the chosen item's position. In the first case that is
// -200 - (-150) = -50. In the second both items are 75 from the line, Item1 wins, and the content
// goes to -75 - 0 = -75. In the horizontal case it is 180 - 200 = -20.
TEST_F(ListTest, CarouselSnapsTheNearestItemToTheCentreLine) {
  struct Case {
    bool vertical;
    float center;
    std::vector<Vector2> items;
    std::string chosen;
    Vector2 content;
  } cases[] = {
      {true, -200, {{0, 0}, {0, -150}, {0, -300}}, "Item2", {0, -50}},  // 50 from the line
      {true, -75, {{0, 0}, {0, -150}}, "Item1", {0, -75}},              // a tie: the first in child order
      {false, 180, {{0, 0}, {200, 0}, {400, 0}}, "Item2", {-20, 0}},
  };
  for (const Case& c : cases) {
    // The trace is shared by all rounds of the loop, so lines from the previous case would spoil
    // the exact comparison below.
    Trace().clear();
    auto list = Build(ListJson(c.vertical, R"("GoCenter": true, "UsePos": false, "CenterPos": )" + std::to_string(c.center), c.items));
    auto* carousel = list->GetComponent<VelGame::MyScrollPosContant>();
    EXPECT_FLOAT_EQ(list->GetComponent<engine::ui::ScrollRect>()->decelerationRate, 0.0f);
    carousel->Init(Recorder("OnCentred"), Recorder("OnArrived"));
    EXPECT_EQ(Trace(), (Lines{"OnCentred " + c.chosen})) << c.chosen;  // at once, not at the end
    Frames(10);  // 0.1 s and more
    EXPECT_EQ(Rect(list.Get(), "Content")->anchoredPosition(), c.content) << c.chosen;
    // Still one line after the move has ended: a snap reports to the first callback when it picks
    // its item and does not call the second, which ClickToGo uses.
    EXPECT_EQ(Trace().size(), 1u);
    engine::DestroyImmediate(list.Get());
  }
}

TEST_F(ListTest, CarouselSnapsAtTheEndOfADragAndTapsMoveToAnItem) {
  auto list = Build(ListJson(true, R"("GoCenter": true, "UsePos": false, "CenterPos": -200)", {{0, 0}, {0, -150}, {0, -300}}));
  auto* carousel = list->GetComponent<VelGame::MyScrollPosContant>();
  carousel->Init({}, Recorder("OnArrived"));
  // Lets the snap started by the wake and by Init finish, so that the move checked next comes from
  // the tap alone.
  Frames(10);
  // Item3 sits at -300, so bringing it to the line at -200 takes the content to 100.
  carousel->ClickToGo(Rect(list.Get(), "Content/Item3"));
  Frames(1);
  EXPECT_TRUE(Trace().empty());  // called when the move ends
  Frames(10);
  EXPECT_EQ(Rect(list.Get(), "Content")->anchoredPosition(), Vector2(0, 100));
  EXPECT_EQ(Trace(), (Lines{"OnArrived Item3"}));
  // A drag left the content between items: the end of the drag snaps again.
  Rect(list.Get(), "Content")->SetAnchoredPosition({0, 10});
  engine::ui::PointerEventData drag;
  // With the content at 10, Item2 appears at -140 and Item3 at -290, which is 60 and 90 away from
  // the line. Item2 is nearer, so the content returns to -50.
  engine::ui::ExecuteEvents::Execute(list.Get(), drag, engine::ui::EventKind::EndDrag);
  Frames(10);
  EXPECT_EQ(Rect(list.Get(), "Content")->anchoredPosition(), Vector2(0, -50));
}

TEST_F(ListTest, CarouselWithoutActiveItemsStaysAndItemsFollowTheCurves) {
  // The items stand at 0, 0.5 and 1, so that their positions fall on the start, the middle and the
  // end of the curves. The scale curve runs in a straight line from 1 to 2, which gives the middle
  // icon 1.5.
  auto list = Build(ListJson(false, R"("GoCenter": true, "UseSacle": true, "offsetSacle": [[0, 1, 1, 1], [1, 2, 1, 1]])",
                             {{0, 0}, {0.5f, 0}, {1, 0}}));
  auto* carousel = list->GetComponent<VelGame::MyScrollPosContant>();
  // Along a horizontal list the items' heights follow offsetPos and their icons' scales offsetSacle.
  const float heights[] = {0, 1, 0}, scales[] = {1, 1.5f, 2};
  for (int i = 0; i < 3; ++i) {
    const std::string item = "Content/Item" + std::to_string(i + 1);
    EXPECT_NEAR(Rect(list.Get(), item)->anchoredPosition().y, heights[i], 1e-5) << item;
    EXPECT_NEAR(list->transform()->Find(item + "/Icon")->localScale().x, scales[i], 1e-5) << item;
  }
  Frames(10);  // the snap of the wake
  // Inactive items are no candidates for the centre. With none left, Init must neither move the
  // content away from 33 nor call OnCentred.
  for (int i = 1; i <= 3; ++i) list->transform()->Find("Content/Item" + std::to_string(i))->gameObject()->SetActive(false);
  Rect(list.Get(), "Content")->SetAnchoredPosition({33, 0});
  carousel->Init(Recorder("OnCentred"), {});
  Frames(10);
  EXPECT_EQ(Rect(list.Get(), "Content")->anchoredPosition(), Vector2(33, 0));
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ListTest, CarouselCurvesFromTemplatesAreChecked) {
  // The refused values are, in order: something that is no list, a key with one number, a key with
  // three, a key with a text in place of a number, and two keys at the same time. A refusal costs
  // only that field; the rest of the list is still built.
  struct Case {
    const char* curve;
  } refused[] = {{"5"}, {"[[0]]"}, {"[[0, 1, 2]]"}, {"[[0, \"a\"]]"}, {"[[0, 1], [0, 2]]"}};
  for (const Case& c : refused) {
    engine::LogCapture log;
    auto list = Build(ListJson(true, std::string(R"("offsetPos": )") + c.curve, {}));
    EXPECT_TRUE(log.Contains("MyScrollPosContant.offsetPos", engine::LogLevel::Warning)) << c.curve;
    // The default curve is kept.
    EXPECT_EQ(list->GetComponent<VelGame::MyScrollPosContant>()->offsetPos.length(), 3) << c.curve;
    engine::DestroyImmediate(list.Get());
  }
}

// ---- Nested lists and arrows -------------------------------------------------------------------

TEST_F(ListTest, InnerListPassesItsDragsToTheOuterOne) {
  auto outer = Build(R"({"name": "Outer", "rectTransform": {"sizeDelta": [400, 600]},
    "components": [{"type": "ScrollRect", "id": 1, "fields": {"content": 2, "horizontal": false, "movementType": 0}},
                   {"type": "MyScroll_HV", "fields": {"scrollVertical": 1, "scrollHorizontal": 4}}],
    "children": [{"name": "Content", "id": 2, "rectTransform": {"sizeDelta": [400, 2000]}, "children": [
      {"name": "Row", "rectTransform": {"sizeDelta": [400, 100]},
       "components": [{"type": "MyScroll", "id": 4, "fields": {"content": 5, "vertical": false, "movementType": 0}}],
       "children": [{"name": "RowContent", "id": 5, "rectTransform": {"sizeDelta": [1200, 100]}}]}]}]})");
  // No field of the inner list names the outer one. MyScroll_HV on the outer object makes the link
  // from its two references, which the check of inner->scroll confirms.
  auto* inner = outer->transform()->Find("Content/Row")->gameObject()->GetComponent<MyScroll>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->scroll.Get(), outer->GetComponent<engine::ui::ScrollRect>());
  engine::ui::PointerEventData d;
  d.position = {0, 0};
  inner->OnBeginDrag(d);
  // One diagonal drag moves both lists: the inner one is horizontal and takes the -30, the outer
  // one is vertical and takes the 40.
  d.position = {-30, 40};
  inner->OnDrag(d);
  EXPECT_EQ(Rect(outer.Get(), "Content/Row/RowContent")->anchoredPosition().x, -30);
  EXPECT_EQ(Rect(outer.Get(), "Content")->anchoredPosition().y, 40);
  EXPECT_TRUE(outer->GetComponent<engine::ui::ScrollRect>()->isDragging());
  // The end of the drag has to be passed on like its beginning, or the outer list would stay in
  // its dragging state.
  inner->OnEndDrag(d);
  EXPECT_FALSE(outer->GetComponent<engine::ui::ScrollRect>()->isDragging());
  // Lists that pass drags around in a circle stop after one round.
  auto* other = outer->transform()->Find("Content/Row")->gameObject()->AddComponent<MyScroll>();
  other->content = inner->content;
  // The two lists now name each other as the next receiver. If the passing on did not stop, the
  // OnBeginDrag below would never return; that other is dragging shows that the event did reach
  // it.
  other->SetScrollOther(inner);
  inner->SetScrollOther(other);
  inner->OnBeginDrag(d);
  EXPECT_TRUE(other->isDragging());
}

TEST_F(ListTest, ArrowsShowWhereTheListHasMore) {
  auto list = Build(R"({"name": "List", "rectTransform": {"sizeDelta": [400, 100]},
    "components": [{"type": "ScrollRect", "id": 1, "fields": {"content": 2, "vertical": false}},
                   {"type": "MyScrollRect_P", "fields": {"myScroll": 1, "ObjUp": 3, "ObjDown": 4}}],
    "children": [{"name": "Content", "id": 2, "rectTransform": {"sizeDelta": [300, 100]}},
                 {"name": "Up", "id": 3}, {"name": "Down", "id": 4}]})");
  auto* arrows = list->GetComponent<MyScrollRect_P>();
  SceneObject* up = arrows->ObjUp.Get();
  SceneObject* down = arrows->ObjDown.Get();
  EXPECT_FALSE(up->activeSelf());  // the content fits: both hidden at wake
  EXPECT_FALSE(down->activeSelf());
  // 800 is wider than the view of 400, so from here on there is something to scroll to and the
  // scroll position decides which arrows show.
  Rect(list.Get(), "Content")->SetSizeDelta({800, 100});
  struct Case {
    float at;
    bool up, down;
  } cases[] = {{0, true, false}, {0.5f, true, true}, {1, false, true}};
  for (const Case& c : cases) {
    // Called directly with the scroll position from 0 to 1. The list is horizontal, so x is the
    // value that counts. At either end one arrow goes out, and between the ends both are lit.
    arrows->UpdateMyScoreItem({c.at, 0});
    EXPECT_EQ(up->activeSelf(), c.up) << c.at;
    EXPECT_EQ(down->activeSelf(), c.down) << c.at;
  }
  // Without both arrows the component switches itself off.
  auto lone = Build(R"({"name": "List", "components": [{"type": "MyScrollRect_P", "fields": {"ObjUp": 3}}],
    "children": [{"name": "Up", "id": 3}]})");
  EXPECT_FALSE(lone->GetComponent<MyScrollRect_P>()->enabled());
}

// ---- Language positions, renaming ---------------------------------------------------------------

TEST_F(ListTest, PositionByLanguage) {
  // The language is looked up in strArea and its index picks the entry of PosInfo. "cn" is entry 0
  // and gives (1, 2). "en" is entry 1, which has no position, so the item stays at (7, 7). "CN"
  // stays as well because case matters, and "fr" is not in the list.
  struct Case {
    const char* language;
    Vector2 at;
  } cases[] = {{"cn", {1, 2}}, {"en", {7, 7}}, {"CN", {7, 7}}, {"fr", {7, 7}}};
  for (const Case& c : cases) {
    VelGame::AppLocalization::Localization = c.language;
    auto item = Build(R"({"name": "Item", "rectTransform": {"anchoredPosition": [7, 7]},
      "components": [{"type": "ItemPosForLocal", "fields": {"strArea": ["cn", "en"], "PosInfo": [[1, 2]]}}]})");
    EXPECT_EQ(Rect(item.Get(), "")->anchoredPosition(), Vector2(7, 7));
    Frames(1);  // at the first frame
    EXPECT_EQ(Rect(item.Get(), "")->anchoredPosition(), c.at) << c.language;
    engine::DestroyImmediate(item.Get());
  }
}

TEST_F(ListTest, ChildrenAreNamedByNumber) {
  auto row = Build(R"({"name": "Row", "components": [{"type": "ItemBatchRename", "fields": {"strItemNamePre": "slot"}}],
    "children": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})");
  // The renaming happens in the first frame, numbers the children from 1 in child order, and then
  // switches the component off.
  Frames(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row->transform()->GetChild(i)->gameObject()->name, "slot" + std::to_string(i + 1));
  EXPECT_FALSE(row->GetComponent<ItemBatchRename>()->enabled());
}

// ---- Off-screen arrow -------------------------------------------------------------------------

class FakeScenes : public VelGame::Manager {
 public:
  // Lets a test enter and leave the map scene at will; the arrow changes only while this is true.
  bool map = true;
  bool IsInMapScene() const override { return map; }
};

TEST_F(ListTest, OffScreenArrowPointsAtTheTarget) {
  auto* scenes = AppFacade::Instance()->AddManager<FakeScenes>(VelGame::Manager::Name::Scene);
  auto cam = SceneObject::Create("Camera");
  // The camera and the player both stay at the origin, so the target positions below can be read
  // as directions from them: x to the right, z ahead.
  cam->tag = "MainCamera";
  cam->AddComponent<engine::render::Camera>();
  auto player = SceneObject::Create("Player");
  auto sign = Build(R"({"name": "Sign", "rectTransform": {}, "components": [{"type": "UISpeicalMShow"}],
    "children": [{"name": "ObjSign", "rectTransform": {"sizeDelta": [40, 40]}}]})");
  auto* show = sign->GetComponent<VelGame::UISpeicalMShow>();
  RectTransform* arrow = Rect(sign.Get(), "ObjSign");
  show->Init(player->transform());
  // The arrow's own size of 40 is taken off the screen size of 1334 x 750. Half of what is left,
  // 647 to the side, is the farthest its centre may go, so the whole arrow stays on the screen.
  EXPECT_FLOAT_EQ(show->Width, 1334 - 40);
  EXPECT_FLOAT_EQ(show->Height, 750 - 40);

  // Straight to the right of the player and out of view: at the right edge, turned -90 degrees.
  show->SetSpecialPos({100, 0, 0});
  EXPECT_TRUE(arrow->gameObject()->activeSelf());
  EXPECT_NEAR(arrow->localEulerAngles().z, 270.0f, 1e-3);
  EXPECT_EQ(arrow->anchoredPosition(), Vector2((1334 - 40) / 2.0f, 0));
  // Behind the camera, to the left: +angle.
  show->SetSpecialPos({-100, 0, -100});
  // The target lies as far behind as it lies to the left, which is 90 + 45 = 135 degrees from
  // straight ahead. Left turns count as positive.
  EXPECT_NEAR(arrow->localEulerAngles().z, 135.0f, 1e-3);
  // In view: hidden.
  show->SetSpecialPos({0, 0, 10});
  EXPECT_FALSE(arrow->gameObject()->activeSelf());
  // The target moves out of view again: the physics step follows it.
  show->signPos = {100, 0, 0};
  Frames(1);
  EXPECT_TRUE(arrow->gameObject()->activeSelf());
  // Outside a map scene nothing changes.
  scenes->map = false;
  // This position hid the arrow a moment ago. That it stays visible now shows the call was ignored
  // outside the map scene.
  show->SetSpecialPos({0, 0, 10});
  EXPECT_TRUE(arrow->gameObject()->activeSelf());
  scenes->map = true;
  // No target: hidden, and the steps stop updating until a new target comes.
  show->SetSpecialPos({0, 0, 0});
  EXPECT_FALSE(arrow->gameObject()->activeSelf());
  EXPECT_FALSE(show->bUpdatePos);
  show->signPos = {100, 0, 0};
  // The new signPos is out of view and would show the arrow if the steps were still reading it.
  Frames(2);
  EXPECT_FALSE(arrow->gameObject()->activeSelf());
}

TEST_F(ListTest, OffScreenArrowBeforeInitDoesNothing) {
  AppFacade::Instance()->AddManager<FakeScenes>(VelGame::Manager::Name::Scene);
  auto sign = Build(R"({"name": "Sign", "rectTransform": {}, "components": [{"type": "UISpeicalMShow"}],
    "children": [{"name": "ObjSign", "rectTransform": {}}]})");
  auto* show = sign->GetComponent<VelGame::UISpeicalMShow>();
  // Without Init there is no player to measure from, so neither the call nor the steps may touch
  // the arrow: it keeps the active state and the position of its template.
  show->SetSpecialPos({100, 0, 0});
  Frames(2);
  EXPECT_TRUE(Rect(sign.Get(), "ObjSign")->gameObject()->activeSelf());
  EXPECT_EQ(Rect(sign.Get(), "ObjSign")->anchoredPosition(), Vector2(0, 0));
}

// ---- Scripts ----------------------------------------------------------------------------------

TEST_F(ListTest, ScriptsReachTheFieldsAndOperations) {
  std::string json = kRichBubble;
  json.replace(json.find("%MAX%"), 5, "0");
  auto bubble = Build(json);
  lua->SetGlobal("Bubble", bubble.Get());
  // The callback reads the bubble's width after the sizing: two letters of 15 plus FixWidth 2 make
  // 32. In Lua 0 / 0 is NaN, which the field refuses with a script error, so pcall returns false.
  // The curve's value halfway between its keys 1 and 3 is 2.
  Run(R"(
    local b = Bubble:GetComponent("ImageFitterText")
    b.FixWidth = 2
    b:SetText("ab", function() TraceLine("sized " .. b.rt.sizeDelta.x) end)
    A = pcall(function() b.FixHeight = 0 / 0 end)
    local c = AnimationCurve.New()
    c:AddKey(0, 1)
    c:AddKey(1, 3)
    B = c:Evaluate(0.5)
  )");
  EXPECT_EQ(Trace(), (Lines{"sized 32"}));
  EXPECT_FALSE(lua->GetGlobal<bool>("A"));
  EXPECT_NEAR(lua->GetGlobal<double>("B"), 2.0, 1e-6);
}

}  // namespace
