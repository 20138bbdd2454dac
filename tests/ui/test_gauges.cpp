// The timed gauges on the manual clock (one physics step of 0.02 s per frame): the countdown's
// eight layouts and its string-table formats, the cooldown overlay, the boss health gauge and
// the self-hiding notice, with the script callbacks they make.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/DataManager.h"
#include "content/DataTables.h"
#include "core/AppFacade.h"
#include "core/Manager.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/anim/AnimComponents.h"
#include "engine/anim/Animator.h"
#include "engine/lua/Lua.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "ui/Gauges.h"
#include "widget_test_support.h"

namespace {

using engine::SceneObject;
using engine::ui::Image;
using engine::ui::Text;
using test_support::Trace;
using VelHelper::CloseUIAutoItem;
using VelHelper::Item_CDInfo;
using VelHelper::ItemBossHpProcess;

// Shared fixture: one panel object carries the gauges, while their images and labels are child
// objects. Tests set a gauge up, step the clock with Frames and read the results back from the
// fill amounts, the label text and the script trace.
class GaugeTest : public widget_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    root = SceneObject::Create("Panel");
    engine::ui::EnsureRectTransform(root.Get());
  }

  // Adds the component to the shared panel, so a second call in the same test puts another gauge
  // beside the first instead of replacing it.
  template <class T>
  T* Widget() {
    return root->AddComponent<T>();
  }
  Image* NewImage(const std::string& name) {
    auto o = SceneObject::Create(name, root);
    engine::ui::EnsureRectTransform(o.Get());
    return o->AddComponent<Image>();
  }
  Text* NewText(const std::string& name) {
    auto o = SceneObject::Create(name, root);
    engine::ui::EnsureRectTransform(o.Get());
    return o->AddComponent<Text>();
  }
  // A countdown with its fill image and label.
  struct Tick {
    Item_TimeTick* tick;
    Image* fill;
    Text* label;
  };
  // The initializer order must match the fields of Tick, and the tests unpack the result in that
  // same order as tick, fill, label.
  Tick NewTick() {
    Tick t{Widget<Item_TimeTick>(), NewImage("fill"), NewText("time")};
    t.tick->InitComponent(t.fill, t.label);
    return t;
  }
  // A script function that writes "<name> <args...>" into the trace.
  engine::lua::LuaFunction Recorder(const std::string& name) {
    // select('#', ...) counts nil arguments too, and tostring is needed because table.concat
    // rejects nil and booleans. With no arguments the line is the bare name, so a plain end
    // callback reads "OnCDEnd". The function is a script global, so reusing a name within a test
    // replaces it.
    Run("function " + name + "(...) local t = {'" + name + "'} for i = 1, select('#', ...) do t[#t + 1] = tostring(select(i, ...)) end TraceLine(table.concat(t, ' ')) end");
    return lua->GetFunction(name);
  }

  engine::Ref<SceneObject> root;
};

// ---- Countdown ----------------------------------------------------------------------------------

TEST_F(GaugeTest, DurationLayoutsDropTheLeftOutParts) {
  // 90061 is 86400 + 3600 + 60 + 1, one of each unit, so a wrong split shows up in the text. 3725
  // is 1 h 2 min 5 s: layout 3 keeps hours and minutes, layout 4 minutes and seconds. 125 is 2 min
  // 5 s: layout 5 shows only the 5, while layout 1 shows the whole count undivided.
  struct Case {
    uint32_t seconds;
    int source, layout;
    std::string text;
  } cases[] = {
      {90061, 1, 6, "1 01:01:01"},  // days-hours-minutes-seconds
      {90061, 1, 7, "1 01:01"},     {90061, 1, 8, "1 01"},
      {90000, 1, 2, "01:00:00"},    // 25 hours: the day is dropped, not carried
      {3725, 1, 3, "01:02"},        {3725, 1, 4, "02:05"},
      {125, 1, 5, "5"},             {125, 1, 1, "125"},
      {125, 2, 1, "125"},           // Origin needs no string
      {125, 1, 9, ""},              {125, 1, 0, ""},  // layouts outside 1..8
      {125, 3, 5, ""},              // an unknown source
  };
  // One countdown serves the whole table, so text from the row before is still on the label. The
  // first row with an unknown layout follows "125" and therefore proves that the label is cleared,
  // not just left alone.
  auto* tick = Widget<Item_TimeTick>();
  Text* label = NewText("time");
  // The fill image is optional: a countdown with only a label still writes its text.
  tick->InitComponent(nullptr, label);
  for (const Case& c : cases) {
    // No frame runs before the check, so the text has to be written by SetTotalTime itself.
    tick->SetTotalTime(c.seconds, 0, c.source, c.layout);
    EXPECT_EQ(label->text(), c.text) << c.seconds << " source " << c.source << " layout " << c.layout;
  }
}

TEST_F(GaugeTest, FullLayoutsReadTheirFormatsFromTheStringTable) {
  auto* data = AppFacade::Instance()->AddManager<VelGame::DataManager>(VelGame::Manager::Name::Data);
  VelGame::XMLLanguage lang;
  // The later steps depend on two gaps here: entry 510102 lacks its closing brace and 510101 is
  // absent. A format such as {1:00} pads the number to two digits.
  lang.list = {{545126, "{0}d {1:00}h {2:00}m {3:00}s", ""}, {510102, "{0}:{1:00", ""}, {510103, "{0} s", ""}};
  data->SetLan(&lang);
  auto* tick = Widget<Item_TimeTick>();
  Text* label = NewText("time");
  tick->InitComponent(nullptr, label);

  // Source 2 takes the layout from the string table: layout 6 reads entry 545126, while layouts 4
  // and 5 read 510102 and 510103.
  tick->SetTotalTime(90061, 0, 2, 6);
  EXPECT_EQ(label->text(), "1d 01h 01m 01s");
  // 65 s is 1 min 5 s, and layout 5 passes on only the seconds part, hence "5 s" and not "65 s".
  tick->SetTotalTime(65, 0, 2, 5);
  EXPECT_EQ(label->text(), "5 s");
  {
    engine::LogCapture log;  // a broken format shows its raw text
    tick->SetTotalTime(65, 0, 2, 4);
    EXPECT_EQ(label->text(), "{0}:{1:00");
    EXPECT_TRUE(log.Contains("{0}:{1:00", engine::LogLevel::Error));
  }
  tick->SetTotalTime(65, 0, 2, 3);  // 510101 is missing: the empty format
  EXPECT_EQ(label->text(), "");
}

TEST_F(GaugeTest, CountdownShowsEachSecondThenStopsAtZero) {
  auto [tick, fill, label] = NewTick();
  // Source 1 with layout 5 shows the seconds part alone, which for a total under a minute is
  // simply the time left.
  tick->SetTotalTime(3, 0, 1, 5);
  EXPECT_EQ(label->text(), "3");
  EXPECT_FLOAT_EQ(fill->fillAmount(), 1.0f);
  std::vector<std::pair<int, std::string>> shown;
  // 220 frames are 4.4 s, well past the 3 s total, so a countdown that ran on below zero would add
  // further entries to the list.
  for (int frame = 1; frame <= 220; ++frame) {
    Frames(1);
    // Records only changes of the text, with the frame they came on. Until the first change the
    // comparison is against the starting "3".
    if (label->text() != (shown.empty() ? "3" : shown.back().second)) shown.push_back({frame, label->text()});
    // Frame 75 is 1.5 s in, halfway between two text changes: the label still reads "2" while the
    // fill is at 1.5 / 3. The fill moves with the steps, not with whole seconds.
    if (frame == 75) { EXPECT_NEAR(fill->fillAmount(), 0.5f, 1e-4); }
  }
  // Must stop the test on a wrong count, because the loop below indexes the three expected strings
  // by position.
  ASSERT_EQ(shown.size(), 3u);
  const char* expected[] = {"2", "1", "0"};
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].second, expected[i]);
    EXPECT_EQ(shown[i].first, 50 * static_cast<int>(i + 1));  // one second apart
  }
  EXPECT_FALSE(tick->inTimeTick);
  EXPECT_EQ(tick->totalTime, 0u);
  EXPECT_NEAR(fill->fillAmount(), 0.0f, 1e-5);
}

TEST_F(GaugeTest, CountdownStartsFromThePassedTime) {
  auto [tick, fill, label] = NewTick();
  // 100 - 40 leaves 60 s, but the fill is still measured against the full total: 60 / 100 = 0.6.
  tick->SetTotalTime(100, 40, 1, 1);
  EXPECT_EQ(label->text(), "60");
  EXPECT_NEAR(fill->fillAmount(), 0.6f, 1e-6);
  EXPECT_TRUE(tick->inTimeTick);
}

// The times are unsigned, so a plain 10 - 25 would wrap to over four billion seconds. A passed
// time at or beyond the total has to count as finished from the start.
TEST_F(GaugeTest, NothingLeftShowsZeroAndNeverWrapsBelowIt) {
  struct Case {
    uint32_t total, passed;
  } cases[] = {{10, 10}, {10, 25}, {0, 0}};
  for (const Case& c : cases) {
    // Each pass adds a further countdown with its own image and label to the same panel, so the
    // checks read only the newest one.
    auto [tick, fill, label] = NewTick();
    tick->SetTotalTime(c.total, c.passed, 1, 6);
    // 2.4 s of steps, enough for more than two further second changes if the countdown were still
    // running.
    Frames(120);
    EXPECT_EQ(label->text(), "0 00:00:00") << c.total << " - " << c.passed;
    EXPECT_FALSE(tick->inTimeTick);
    EXPECT_FLOAT_EQ(fill->fillAmount(), 0.0f);  // also when the total is 0
  }
}

// ---- Cooldown -----------------------------------------------------------------------------------

TEST_F(GaugeTest, CooldownFillsTheSecondsLeftAndEndsOnce) {
  auto* cd = Widget<Item_CDInfo>();
  Image* fill = NewImage("cd");
  Text* label = NewText("seconds");
  cd->InitItem(fill, label, Recorder("OnCDEnd"));
  // 5.5 s left out of 10. The label drops the fraction, and the fill starts full; only from the
  // first step does it show the share left, 5.48 / 10.
  cd->SetCD(5.5f, 10.0f);
  EXPECT_EQ(label->text(), "5");
  EXPECT_FLOAT_EQ(fill->fillAmount(), 1.0f);
  Frames(1);
  EXPECT_NEAR(fill->fillAmount(), 5.48f / 10.0f, 1e-4);
  std::vector<std::pair<int, std::string>> shown;
  for (int frame = 2; frame <= 300; ++frame) {
    Frames(1);
    // The boundary at frame 25 leaves exactly 5 s, so the text does not change there and the first
    // entry comes at frame 75, with 4 s left.
    if (label->text() != (shown.empty() ? "5" : shown.back().second)) shown.push_back({frame, label->text()});
    // After 2 s, 3.5 of the 10 s are left.
    if (frame == 100) { EXPECT_NEAR(fill->fillAmount(), 3.5f / 10.0f, 1e-3); }
  }
  // The whole seconds left at each second boundary (0.5 s, 1.5 s, ...); at 0 the text clears.
  EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{{75, "4"}, {125, "3"}, {175, "2"}, {225, "1"}, {275, ""}}));
  // The loop ran 25 frames past the end at frame 275, so a repeated end callback would show up
  // here as a second line.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnCDEnd"}));
  EXPECT_FALSE(cd->isCD);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.0f);
}

TEST_F(GaugeTest, ReducingByMoreThanIsLeftClearsAtOnce) {
  auto* cd = Widget<Item_CDInfo>();
  Text* label = NewText("seconds");
  cd->InitItem(NewImage("cd"), label, Recorder("OnCDEnd"));
  cd->SetCD(3.0f, 10.0f);
  // Asks for 10 s off when only 3 are left. The unsigned CDTime must stop at 0, and the end
  // callback has to come from this call, since no frame runs.
  cd->ReduceCDTime(10);
  EXPECT_FALSE(cd->isCD);
  EXPECT_EQ(cd->CDTime, 0u);
  EXPECT_EQ(label->text(), "");
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnCDEnd"}));
  // The same widget can be started again after its end. 8 - 3 leaves 5 s, and both the text and
  // the fill (5 / 10) follow at once, without a step.
  cd->SetCD(8.0f, 10.0f);
  cd->ReduceCDTime(3);
  EXPECT_EQ(label->text(), "5");
  EXPECT_NEAR(cd->sprCD->fillAmount(), 0.5f, 1e-6);
}

TEST_F(GaugeTest, CooldownHoldsItsAnimationOnlyWithATotal) {
  auto* cd = Widget<Item_CDInfo>();
  auto* animator = root->AddComponent<engine::anim::Animator>();
  cd->aniCDEffect = engine::Ref<engine::anim::Animator>(animator);
  cd->aniName = "cd";
  Image* fill = NewImage("cd");
  // Neither a label nor an end callback is given; the cooldown has to run with the fill alone.
  cd->InitItem(fill, nullptr, {});
  // The animator has no controller: each play asks for a state it lacks and says so.
  engine::LogCapture log;
  // No total yet: nothing to hold, the fill stays empty and nothing is divided by zero.
  cd->SetCD(2.0f, 0.0f);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.0f);
  Frames(10);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.0f);
  // A negative total counts as no total, just like 0.
  cd->ResetSkillTCD(-1.0f);
  Frames(10);
  EXPECT_FLOAT_EQ(fill->fillAmount(), 0.0f);
  EXPECT_EQ(log.Count("Animator.Play"), 0u);
  // With a total the fill follows the seconds left and the animation is held each step.
  cd->SetCD(2.0f, 4.0f);
  Frames(50);
  EXPECT_NEAR(fill->fillAmount(), 0.25f, 1e-3);
  // The capture spans the whole test and held no such line before, so these 50 belong to the 50
  // steps just run. They took 1 s off the 2 s, leaving 1 / 4 of the total.
  EXPECT_EQ(log.Count("Animator.Play"), 50u);
}

// ---- Boss health --------------------------------------------------------------------------------

class BossTest : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    boss = Widget<ItemBossHpProcess>();
    front = NewImage("cur");
    under = NewImage("sub");
    boss->imageCur = engine::Ref<Image>(front);
    boss->imageSub = engine::Ref<Image>(under);
    boss->InitLuaFunction(Recorder("OnBars"), Recorder("OnEmpty"));
    boss->InitHpValue(3.3f);
    // The front bar starts at the fraction of 3.3. The expected fills below are counted from this
    // 0.3.
    front->SetFillAmount(0.3f);
  }
  // Steps until the change has drained; the number of steps.
  int Drain() {
    // The limit of 500 steps keeps a change that never ends from hanging the run; it then shows as
    // a wrong step count. With no change pending the result is 0.
    int steps = 0;
    while (boss->bChange && steps < 500) {
      Frames(1);
      ++steps;
    }
    return steps;
  }
  ItemBossHpProcess* boss = nullptr;
  Image* front = nullptr;
  Image* under = nullptr;
};

TEST_F(BossTest, LossWithinTheBarDrainsTheUnderlay) {
  boss->SetChanged(3.1f, 0.2f, 0.0f);
  EXPECT_NEAR(front->fillAmount(), 0.1f, 1e-5);  // the end at once
  EXPECT_NEAR(under->fillAmount(), 0.3f, 1e-6);
  EXPECT_TRUE(under->gameObject()->activeSelf());
  Frames(5);
  EXPECT_NEAR(under->fillAmount(), 0.26f, 1e-5);  // 0.2 x 2 x 0.02 a step
  // The rate grows with the size of the loss: 0.2 / 0.008 is 25 steps, and the loss of 0.5 in the
  // next test takes 25 as well. The tolerance of one step absorbs float rounding.
  const int steps = 5 + Drain();
  EXPECT_NEAR(steps, 25, 1);  // 0.5 s
  EXPECT_NEAR(front->fillAmount(), 0.1f, 1e-5);
  EXPECT_FALSE(under->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(boss->TotalHpValue, 3.1f);
  EXPECT_TRUE(Trace().empty());  // the whole part stays 3
}

TEST_F(BossTest, LossAcrossABarRefillsFromTheNextOne) {
  // 3.3 to 2.8 uses up the 0.3 in the front bar and takes 0.2 from the next. At 0.5 x 2 x 0.02 =
  // 0.02 a step the front is empty after 15 steps, and the other 10 drain the underlay from full
  // down to 0.8.
  boss->SetChanged(2.8f, 0.5f, 0.0f);
  EXPECT_FALSE(under->gameObject()->activeSelf());
  EXPECT_NEAR(front->fillAmount(), 0.3f, 1e-6);  // the front bar drains itself
  int emptiedAt = 0;
  for (int step = 1; step <= 16 && !emptiedAt; ++step) {
    Frames(1);
    // The first trace line marks the step on which the bar ran out, as the callbacks are made only
    // then.
    if (!Trace().empty()) emptiedAt = step;
  }
  EXPECT_NEAR(emptiedAt, 15, 1);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnBars 2", "OnEmpty"}));
  EXPECT_TRUE(under->gameObject()->activeSelf());
  EXPECT_NEAR(front->fillAmount(), 0.8f, 1e-5);
  EXPECT_GT(under->fillAmount(), 0.9f);
  const int steps = emptiedAt + Drain();
  EXPECT_NEAR(steps, 25, 1);
  EXPECT_NEAR(front->fillAmount(), 0.8f, 1e-5);
  EXPECT_FALSE(under->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(boss->TotalHpValue, 2.8f);
  // Still the same two lines: finishing the drain makes no further callback.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnBars 2", "OnEmpty"}));
}

TEST_F(BossTest, NoChangeAndNoSpeed) {
  boss->SetChanged(3.3f, 0.0f, 0.0f);
  EXPECT_FALSE(boss->bChange);
  // A speed of 0 (or less) would never drain: the change lands at the next step.
  for (float speed : {0.0f, -2.0f}) {
    // Both the total and the front fill are put back, since the pass before left them at 3.1 and
    // 0.1.
    boss->InitHpValue(3.3f);
    front->SetFillAmount(0.3f);
    boss->MoveTime = speed;
    boss->SetChanged(3.1f, 0.2f, 0.0f);
    // GetCurTotal is the loss still to be drained: the full 0.2 before the step, 0 after it.
    EXPECT_FLOAT_EQ(boss->GetCurTotal(), 0.2f);
    EXPECT_EQ(Drain(), 1) << speed;
    EXPECT_NEAR(front->fillAmount(), 0.1f, 1e-5);
    EXPECT_FLOAT_EQ(boss->GetCurTotal(), 0.0f);
  }
  boss->SetChanged(2.8f, 0.5f, 0.0f);
  // Drops a pending loss on the spot; no frame runs between the call and the checks.
  boss->ClearInfo();
  EXPECT_FALSE(boss->bChange);
  EXPECT_FLOAT_EQ(boss->GetCurTotal(), 0.0f);
}

// ---- Self-hiding notice -------------------------------------------------------------------------

TEST_F(GaugeTest, NoticeHidesAfterItsTimeAndHandsBackItsInfo) {
  auto* notice = Widget<CloseUIAutoItem>();
  // The script notes whether the object is still active when it is called. "false" in the trace
  // therefore proves that the notice hides first and calls back afterwards.
  Run("function OnClosed(item, info) TraceLine(tostring(item.gameObject.activeSelf) .. ' ' .. info) end");
  root->SetActive(false);
  // Even a time of 0 waits for the next step: the object is active right after the call and hidden
  // one frame later.
  notice->CloseUIByTime(0.0f, lua->GetFunction("OnClosed"), "info");
  EXPECT_TRUE(root->activeSelf());  // shown again by the start
  Frames(1);
  EXPECT_FALSE(root->activeSelf());
  EXPECT_EQ(Trace(), (std::vector<std::string>{"false info"}));

  // An empty callback is allowed. One second is 50 steps, so 49 must leave the notice up; two more
  // leave room for rounding at the boundary.
  notice->CloseUIByTime(1.0f, {}, "");
  Frames(49);
  EXPECT_TRUE(root->activeSelf());
  Frames(2);
  EXPECT_FALSE(root->activeSelf());
}

// ---- Templates and scripts ----------------------------------------------------------------------

TEST_F(GaugeTest, TemplatesSetTheFieldsAndScriptsDriveTheGauges) {
  // The numbers 2 and 3 in the fields refer to the children by their "id". The gauges share these
  // children: the countdown and the cooldown write to the same text.
  auto tpl = engine::Template::Parse(R"({"name": "Gauges", "rectTransform": {},
    "components": [
      {"type": "Item_TimeTick", "fields": {"imgTT": 2, "textTT": 3}},
      {"type": "Item_CDInfo", "fields": {"sprCD": 2, "textCD": 3, "aniName": "cd"}},
      {"type": "ItemBossHpProcess", "fields": {"MoveTime": 4, "imageCur": 2, "TotalHpValue": 1e40}},
      {"type": "CloseUIAutoItem", "fields": {"CloseTime": 2.5, "MyLuaInfo": "x"}}],
    "children": [
      {"name": "fill", "id": 2, "rectTransform": {}, "components": [{"type": "Image"}]},
      {"name": "text", "id": 3, "rectTransform": {}, "components": [{"type": "Text"}]}]})",
                                     "Gauges");
  ASSERT_NE(tpl, nullptr);
  // Must be in place before Instantiate, because the out-of-range field is reported while the
  // template's values are applied.
  engine::LogCapture log;
  auto obj = tpl->Instantiate();
  EXPECT_TRUE(log.Contains("ItemBossHpProcess.TotalHpValue"));  // out of range for float: kept
  auto* boss = obj->GetComponent<ItemBossHpProcess>();
  EXPECT_FLOAT_EQ(boss->MoveTime, 4.0f);
  // 1e40 is beyond the largest float, so the field keeps the value it had before the template, 50.
  EXPECT_FLOAT_EQ(boss->TotalHpValue, 50.0f);
  EXPECT_FLOAT_EQ(obj->GetComponent<CloseUIAutoItem>()->CloseTime, 2.5f);

  lua->SetGlobal("Root", obj.Get());
  // T is read before the cooldown starts, as SetCD then overwrites the shared text. 0 / 0 is NaN
  // in the script, and pcall turns the error raised for it into a false result.
  Run(R"(
    local tick = Root:GetComponent("Item_TimeTick")
    tick:SetTotalTime(90061, 1, Item_TimeTick.TimeShowType.Simple, Item_TimeTick.TimeShowFormat.DHMS)
    T = Root.transform:Find("text").gameObject:GetComponent("Text").text
    local cd = Root:GetComponent("Item_CDInfo")
    cd:SetCD(2, 4)
    A = cd.aniName
    local ok, e = pcall(function() cd:SetCD(0 / 0, 4) end)
    B = ok
    local hp = Root:GetComponent("ItemBossHpProcess")
    hp:InitHpValue(2)
    C = hp:GetCurTotal()
  )");
  // 90061 less the 1 s already passed is 90060, so the seconds part is 00.
  EXPECT_EQ(lua->GetGlobal<std::string>("T"), "1 01:01:00");
  // The rejected NaN call left the text of the earlier SetCD(2, 4) in place.
  EXPECT_EQ(obj->transform()->Find("text")->gameObject()->GetComponent<Text>()->text(), "2");  // the cooldown's
  EXPECT_EQ(lua->GetGlobal<std::string>("A"), "cd");
  EXPECT_FALSE(lua->GetGlobal<bool>("B"));
  EXPECT_FLOAT_EQ(boss->TotalHpValue, 2.0f);
}

}  // namespace
