// The three row animators on the manual clock at 1/64 s a frame (physics steps of 0.02 s): the
// timelines of their defaults, the pools, the script callback and the aborted batch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/LOG.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiComponents.h"
#include "support/ScriptManagerFixture.h"
#include "ui/RowAnimators.h"

namespace {

using engine::Ref;
using engine::SceneObject;
using engine::ui::RectTransform;
using VelHelper::MyHudForItem;
using VelHelper::MyHudForItem2;
using VelHelper::MyHudForItem3;

constexpr double kFrame = 1.0 / 64.0;

class RowsTest : public test_support::ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    UseManualClock(kFrame);
    engine::ui::RegisterUiComponents();
    VelHelper::RegisterRowAnimators();
    AddScriptManager([](lua_State* s) { VelHelper::BindRowAnimators(s); });
    Run("Done = 0; function OnDone() Done = Done + 1 end");
    panel = SceneObject::Create("Panel");
    engine::ui::EnsureRectTransform(panel.Get());
    pool = SceneObject::Create("Pool", panel);
    engine::ui::EnsureRectTransform(pool.Get());
    show = SceneObject::Create("Show", panel);
    engine::ui::EnsureRectTransform(show.Get());
    row = SceneObject::Create("Row");
    engine::ui::EnsureRectTransform(row.Get());
    row->AddComponent<engine::ui::CanvasGroup>();
    row->SetActive(false);
  }

  template <class T>
  T* Make() {
    T* c = panel->AddComponent<T>();
    c->tranPool = Ref<engine::Transform>(pool->transform());
    c->tranShowItem = Ref<engine::Transform>(show->transform());
    c->objItem = row;
    c->Init(lua->lua->GetFunction("OnDone"), 0.0f);
    return c;
  }
  int Done() { return lua->lua->GetGlobal<int>("Done"); }
  static double Now() { return engine::Time::time(); }
  static float Y(RectTransform* r) { return r->localPosition().y; }

  // Runs frames for `seconds`, calling `each` after every frame.
  void RunFor(double seconds, const std::function<void()>& each = {}) {
    const int n = static_cast<int>(std::lround(seconds / kFrame));
    for (int i = 0; i < n; ++i) {
      Frames(1);
      if (each) each();
    }
  }

  Ref<SceneObject> panel, pool, show, row;
};

// An event seen at a frame end lies within one frame of `t`: tweens count from the start of the
// frame they begin in, physics steps fall between frame ends.
void ExpectAt(double seen, double t, const std::string& what) { EXPECT_NEAR(seen, t, kFrame + 1e-6) << what; }

TEST_F(RowsTest, RowsRiseOneAfterAnotherAtOneSpeedAndCallBackEach) {
  auto* c = Make<MyHudForItem>();
  EXPECT_FLOAT_EQ(c->speed, 50.0f);
  std::vector<RectTransform*> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(c->GetMyHUDItem());
  ASSERT_NE(rows[2], nullptr);
  EXPECT_EQ(rows[0]->gameObject()->name, "1");
  EXPECT_EQ(rows[2]->gameObject()->name, "3");
  const double t0 = Now();
  for (RectTransform* r : rows) c->AddToShow(r);
  std::vector<double> started(3, -1), returned(3, -1);
  std::vector<float> startY(3, 0);
  EXPECT_TRUE(rows[0]->gameObject()->activeSelf());
  started[0] = 0;
  startY[0] = Y(rows[0]);
  RunFor(4.0, [&] {
    for (int i = 0; i < 3; ++i) {
      const bool shown = rows[i]->gameObject()->activeSelf() && rows[i]->parent() == show->transform();
      if (started[i] < 0 && shown) {
        started[i] = Now() - t0;
        startY[i] = rows[i]->anchoredPosition().y;
      }
      if (started[i] >= 0 && returned[i] < 0 && rows[i]->parent() == pool->transform()) returned[i] = Now() - t0;
    }
  });
  ExpectAt(started[1], 0.3, "second start");
  ExpectAt(started[2], 0.6, "third start");
  EXPECT_FLOAT_EQ(startY[0], 0.0f);
  EXPECT_NEAR(startY[1], -25.0f, 1.0f) << "40 below the first, which has risen about 15";
  for (int i = 0; i < 3; ++i) {
    // Each rises to 100 at 50 a second from where it started.
    const double rise = (100.0 - startY[i]) / 50.0;
    EXPECT_NEAR(returned[i] - started[i], rise, 2 * kFrame + 0.02) << i;
  }
  EXPECT_NEAR(returned[1] - started[1], 2.5, 0.05);
  EXPECT_EQ(Done(), 3);
  EXPECT_EQ(c->FreeObjList.size(), 3u);
  for (RectTransform* r : rows) EXPECT_FALSE(r->gameObject()->activeSelf());
  EXPECT_FALSE(c->objLastShowOne);
}

TEST_F(RowsTest, ABatchOfThreeStacksIntoSlotsThenSlidesOutToTheLeft) {
  auto* c = Make<MyHudForItem2>();
  c->SetShowCount(3);
  EXPECT_FALSE(c->bNext);
  std::vector<RectTransform*> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(c->GetMyHUDItem());
  EXPECT_EQ(rows[1]->gameObject()->name, "Row");  // copies keep the template's name
  const double t0 = Now();
  for (RectTransform* r : rows) c->AddToShow(r);
  std::vector<double> arrived(3, -1), leaving(3, -1);
  std::vector<float> fromY(3, 0), slotY(3, 0);
  double next = -1;
  arrived[0] = 0;
  fromY[0] = rows[0]->anchoredPosition().y;
  // Arrivals are seen in the physics step that makes them, before any tween has moved the row.
  auto hook = engine::Runtime::Instance().AddFrameHook(engine::FramePhase::FixedStep, [&] {
    for (int i = 0; i < 3; ++i)
      if (arrived[i] < 0 && rows[i]->gameObject()->activeSelf()) {
        arrived[i] = Now() - t0;
        fromY[i] = rows[i]->anchoredPosition().y;
      }
  });
  RunFor(4.0, [&] {
    const double t = Now() - t0;
    for (int i = 0; i < 3; ++i) {
      if (arrived[i] >= 0 && t < arrived[i] + 0.5 + kFrame / 2 && t > arrived[i] + 0.5 - kFrame / 2) slotY[i] = Y(rows[i]);
      if (leaving[i] < 0 && rows[i]->localPosition().x < 0) leaving[i] = t;
    }
    if (next < 0 && c->bNext) next = t;
  });
  engine::Runtime::Instance().RemoveFrameHook(hook);
  for (int i = 0; i < 3; ++i) {
    const int n = i + 1;
    EXPECT_NEAR(fromY[i], 125.0f - 45.0f * n, 1e-3) << n;
    EXPECT_NEAR(slotY[i], 185.0f - 45.0f * n, 1.0f) << n;  // slots 140, 95, 50
  }
  ExpectAt(arrived[1], 0.5, "second arrival");
  ExpectAt(arrived[2], 1.0, "third arrival");
  ExpectAt(leaving[0], 1.9, "first leave");
  ExpectAt(leaving[1], 2.4, "second leave");
  ExpectAt(leaving[2], 2.9, "third leave");
  ExpectAt(next, 3.4, "batch end");
  EXPECT_EQ(c->FreeObjList.size(), 3u);
  EXPECT_NEAR(rows[2]->localPosition().x, -170.0f, 1e-3);
}

TEST_F(RowsTest, ABatchOfThreeLinesUpThenLeavesOneByOne) {
  auto* c = Make<MyHudForItem3>();
  c->SetShowCount(3);
  std::vector<RectTransform*> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(c->GetMyHUDItem());
  EXPECT_EQ(c->GetMyHUDItem(), nullptr) << "MaxInstan 3";
  const double t0 = Now();
  for (RectTransform* r : rows) c->AddToShow(r);
  std::vector<double> arrived(3, -1), left(4, -1);
  std::vector<float> slot(3, 0);
  double next = -1;
  arrived[0] = 0;
  int count = 0;
  RunFor(6.0, [&] {
    const double t = Now() - t0;
    for (int i = 0; i < 3; ++i) {
      if (arrived[i] < 0 && rows[i]->gameObject()->activeSelf()) arrived[i] = t;
      if (std::fabs(t - 2.95) < kFrame / 2) slot[i] = Y(rows[i]);
    }
    if (c->CurCount > count && c->CurCount <= 3) left[static_cast<size_t>(c->CurCount)] = t;
    count = c->CurCount;
    if (next < 0 && c->bNext) next = t;
  });
  ExpectAt(arrived[1], 1.0, "second arrival");
  ExpectAt(arrived[2], 2.0, "third arrival");
  EXPECT_NEAR(slot[0], 90.0f, 1e-3);
  EXPECT_NEAR(slot[1], 25.0f, 1e-3);
  EXPECT_NEAR(slot[2], -40.0f, 1.0f);
  ExpectAt(left[1], 3.5, "first leave");
  ExpectAt(left[2], 4.0, "second leave");
  ExpectAt(left[3], 4.5, "third leave");
  ExpectAt(next, 5.5, "batch end");
  EXPECT_EQ(c->FreeObjList.size(), 3u);
  EXPECT_EQ(c->ShowCount, 0);
  EXPECT_TRUE(c->CanShowOne);
}

TEST_F(RowsTest, BackPoolsReturnsEveryRowOnceAndEndsTheirMoves) {
  auto* c = Make<MyHudForItem3>();
  c->MaxInstan = 5;
  c->SetShowCount(5);
  std::vector<RectTransform*> rows;
  for (int i = 0; i < 5; ++i) c->AddToShow(rows.emplace_back(c->GetMyHUDItem()));
  RunFor(1.5);  // two rows have arrived
  c->BackPools();
  EXPECT_EQ(c->FreeObjList.size(), 5u);
  EXPECT_EQ(c->CurInstan, 5);
  EXPECT_TRUE(c->DelayShowList.empty());
  EXPECT_TRUE(c->bNext);
  for (RectTransform* r : rows) {
    EXPECT_FALSE(r->gameObject()->activeSelf());
    EXPECT_EQ(r->parent(), pool->transform());
  }
  const float y = Y(rows[1]);
  RunFor(2.0);
  EXPECT_FLOAT_EQ(Y(rows[1]), y) << "the arrival move was ended";

  // A batch aborted while a row is leaving: the leave's end does not hand the row back again.
  c->SetShowCount(2);
  for (int i = 0; i < 2; ++i) c->AddToShow(c->GetMyHUDItem());
  RunFor(2.6);  // arrivals at 0 and 1, the pause ends at 2.5: the first row is leaving
  ASSERT_EQ(c->CurCount, 1);
  c->BackPools();
  RunFor(1.0);
  EXPECT_EQ(c->FreeObjList.size(), 5u);
}

TEST_F(RowsTest, EdgeCases) {
  // Init without a callback: an error line and nothing else.
  {
    auto* c = panel->AddComponent<MyHudForItem>();
    engine::LogCapture log;
    c->Init(engine::lua::LuaFunction(), 0.7f);
    EXPECT_TRUE(log.Contains("回调函数为空,初始化失败"));
    EXPECT_FALSE(c->bInit);
    EXPECT_FLOAT_EQ(c->DelayTime, 0.3f);
    c->Init(lua->lua->GetFunction("OnDone"), 0.7f);
    EXPECT_TRUE(c->bInit);
    EXPECT_FLOAT_EQ(c->DelayTime, 0.7f);
  }
  // A rise of no time: no division by zero; the row goes back at once.
  {
    auto* c = panel->AddComponent<MyHudForItem>();
    c->MoveTime = 0;
    c->tranPool = Ref<engine::Transform>(pool->transform());
    c->tranShowItem = Ref<engine::Transform>(show->transform());
    c->objItem = row;
    c->Init(lua->lua->GetFunction("OnDone"), 0.0f);
    EXPECT_FLOAT_EQ(c->speed, 0.0f);
    RectTransform* a = c->GetMyHUDItem();
    RectTransform* b = c->GetMyHUDItem();
    c->AddToShow(a);
    c->AddToShow(b);
    RunFor(1.0);
    EXPECT_EQ(Done(), 2);
    EXPECT_TRUE(std::isfinite(Y(b)));
  }
  // Idle rows that were destroyed are skipped; destroyed queued rows do not start.
  {
    auto* c = Make<MyHudForItem2>();
    RectTransform* a = c->GetMyHUDItem();
    RectTransform* b = c->GetMyHUDItem();
    c->FreeObjList = {Ref<RectTransform>(a), Ref<RectTransform>(b)};
    engine::DestroyImmediate(a->gameObject());
    EXPECT_EQ(c->GetMyHUDItem(), b);
    c->SetShowCount(2);
    c->AddToShow(c->GetMyHUDItem());  // arrives at once
    RectTransform* d = c->GetMyHUDItem();
    c->AddToShow(d);
    engine::DestroyImmediate(d->gameObject());  // destroyed while it waits
    RunFor(1.0);
    EXPECT_TRUE(c->DelayShowList.empty());
    EXPECT_EQ(c->ObjIndex, 2);
  }
  // MaxInstan rows made and none idle: null.
  {
    auto* c = Make<MyHudForItem>();
    c->MaxInstan = 1;
    EXPECT_NE(c->GetMyHUDItem(), nullptr);
    EXPECT_EQ(c->GetMyHUDItem(), nullptr);
  }
}

}  // namespace
