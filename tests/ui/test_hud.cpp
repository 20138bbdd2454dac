// The floating-text HUD on the manual clock (1/32 s a frame: a spawn tick every fourth frame at
// the default 0.1 s interval): queue orders, full queues and full HUDs, stacking, the
// "normaltip" places, fixed HUDs and pick-up notices, curves, pools, placement under a tilted
// parent, the billboard's turn, and the failures (unknown types, bad notices).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/MyColor.h"
#include "core/AppFacade.h"
#include "core/HUDBillboard.h"
#include "core/Manager.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/Time.h"
#include "engine/render/Camera.h"
#include "engine/ui/TextMeasurer.h"
#include "engine/ui/UiComponents.h"
#include "support/ScriptManagerFixture.h"
#include "ui/HUDManager.h"
#include "ui/MyHUD.h"

namespace {

using engine::Ref;
using engine::SceneObject;
using engine::Vector3;
using VelGame::HUDManager;
using VelHelper::MyHUD;
namespace eui = engine::ui;

// Types: "dmg" (a label that rises 40 a second for 2 s at full alpha), "bg" (a label on a
// background), "goods" (a background, a label and the notice group) and "normaltip" with the
// constructor's curves.
constexpr const char* kHudInfo = R"({"name": "HUDInfo", "children": [
  {"name": "dmg", "components": [{"type": "HUDResInfo", "fields": {
      "offsetYCurve": [[0, 0, 40, 40], [2, 80, 40, 40]], "offsetXCurve": [[0, 0], [2, 0]],
      "alphaCurve": [[0, 1], [2, 1]], "scaleCurve": [[0, 0], [2, 1]], "textSize": 0.5}}],
   "children": [{"name": "Entry", "rectTransform": {}, "components": [{"type": "Text"}]}]},
  {"name": "bg", "components": [{"type": "HUDResInfo"}],
   "children": [{"name": "Entry", "rectTransform": {}, "children": [
      {"name": "Bg", "rectTransform": {}, "components": [{"type": "Image"}]},
      {"name": "Txt", "rectTransform": {}, "components": [{"type": "Text"}]}]}]},
  {"name": "goods", "components": [{"type": "HUDResInfo"}],
   "children": [{"name": "Entry", "rectTransform": {}, "children": [
      {"name": "Bg", "rectTransform": {}, "components": [{"type": "Image"}]},
      {"name": "Txt", "rectTransform": {}, "components": [{"type": "Text"}]},
      {"name": "GoodsGet", "rectTransform": {}, "components": [{"type": "CanvasGroup"}], "children": [
         {"name": "sprQua", "rectTransform": {}, "components": [{"type": "Image"}]},
         {"name": "sprIcon", "rectTransform": {}, "components": [{"type": "Image"}]},
         {"name": "TextPro", "rectTransform": {}, "components": [{"type": "Text"}]}]}]}]},
  {"name": "normaltip", "components": [{"type": "HUDResInfo"}],
   "children": [{"name": "Entry", "rectTransform": {}, "components": [{"type": "Text"}]}]}]})";

// The notice is JSON inside JSON: otherData is itself a string, so its quotes are escaped and it
// has to be parsed a second time to reach its members. GetTip is the text that later shows up in
// labGetTip.
const std::string kNotice = R"({"subType": "GoodsGet", "otherData": "{\"ImgeQuality\": \"q\", \"ImgIcon\": \"i\", \"GetTip\": \"Sword x1\"}"})";

class HudTest : public test_support::ScriptManagerTest {
 protected:
  // The order matters. The component types are registered before the template that names them is
  // instantiated, and huds->go is set before InitData, which builds the types that GetHudRes hands
  // out. hudObj hangs under owner so that a test can tilt the parent and read the HUD's local
  // position.
  void SetUp() override {
    ScriptManagerTest::SetUp();
    UseManualClock(1.0 / 32.0);
    eui::SetDefaultTextMeasurer(std::make_shared<eui::FixedAdvanceTextMeasurer>());
    eui::RegisterUiComponents();
    VelGame::RegisterHUD();
    huds = AppFacade::Instance()->AddManager<HUDManager>(VelGame::Manager::Name::HUD);
    auto tpl = engine::Template::Parse(kHudInfo, "HUDInfo");
    ASSERT_NE(tpl, nullptr);
    huds->go = tpl->Instantiate();
    huds->InitData();
    owner = SceneObject::Create("owner");
    hudObj = SceneObject::Create("hud", owner);
  }

  // maxCount caps the waiting queue (show_list) and showCount the entries on screen (objs). With
  // update false the HUD is a fixed one that shows its text at once, without a tick. The type
  // picks what happens when the HUD is full and whether entries stack.
  MyHUD* NewHud(int maxCount, int showCount, bool update, uint8_t type) {
    return huds->NewHUD(maxCount, showCount, update, hudObj->transform(), false, type);
  }
  static std::string TextOf(const MyHUD::Entity& e) { return e.tmp ? e.tmp->text() : "<none>"; }
  static float Y(const MyHUD::Entity& e) { return e.tran->localPosition().y; }

  // Runs frames until the queue is empty (at most `limit`), giving the text of each entry in
  // the order the entries were made.
  std::vector<std::string> Drain(MyHUD* hud, int limit = 200) {
    // A new entry is noticed by a change of the last object's address. An object that comes back
    // from the pool still counts unless it was the last one seen in this call. The default limit
    // of 200 frames is 6.25 s, or 50 spawn ticks, so a queue that cannot move ends the loop
    // instead of hanging the test.
    std::vector<std::string> made;
    const SceneObject* last = hud->objs.empty() ? nullptr : hud->objs.back().obj.Get();
    for (int i = 0; i < limit && !hud->show_list.empty(); ++i) {
      Frames(1);
      if (!hud->objs.empty() && hud->objs.back().obj.Get() != last) {
        last = hud->objs.back().obj.Get();
        made.push_back(TextOf(hud->objs.back()));
      }
    }
    return made;
  }
  int PoolSize(const std::string& type) { return huds->GetHudRes(type)->pool_root->childCount(); }

  HUDManager* huds = nullptr;
  Ref<SceneObject> owner, hudObj;
};

TEST_F(HudTest, ElevenTextsInOneTickLoseTheOldestAndComeOutNewestFirstOnePerTick) {
  // Twenty places on screen leave the queue of 10 as the sole limit. New texts go to the front, so
  // the eleventh call pushes t0 off the back and t10 is the first to show.
  MyHUD* hud = NewHud(10, 20, true, 2);
  for (int i = 0; i <= 10; ++i) hud->SetHud("dmg", "t" + std::to_string(i), "");
  EXPECT_EQ(hud->show_list.size(), 10u);
  std::vector<int> tickFrames;
  const int before = engine::Time::frameCount();
  size_t shown = 0;
  // Ten ticks of 4 frames need about 40 frames, within the limit of 60. The first entry lives 2 s,
  // or 64 frames, so none expires during the loop and the size of objs counts the spawns.
  for (int f = 0; f < 60 && !hud->show_list.empty(); ++f) {
    Frames(1);
    if (hud->objs.size() != shown) {
      EXPECT_EQ(hud->objs.size(), shown + 1) << "at most one entry per tick";
      shown = hud->objs.size();
      tickFrames.push_back(engine::Time::frameCount() - before);
    }
  }
  std::vector<std::string> texts;
  for (const auto& e : hud->objs) texts.push_back(TextOf(e));
  EXPECT_EQ(texts, (std::vector<std::string>{"t10", "t9", "t8", "t7", "t6", "t5", "t4", "t3", "t2", "t1"}));
  ASSERT_EQ(tickFrames.size(), 10u);
  // Three frames are 0.094 s and fall short of the 0.1 s interval, four are 0.125 s. The 0.025 s
  // left over is dropped at each tick: if it were carried on, some gaps would shrink to 3 frames.
  for (size_t i = 1; i < tickFrames.size(); ++i) EXPECT_EQ(tickFrames[i] - tickFrames[i - 1], 4) << i;
}

TEST_F(HudTest, NoticesWaitBehindPlainTextsAndAreDroppedFirstFromAFullQueue) {
  MyHUD* hud = NewHud(4, 20, true, 2);
  for (const char* t : {"a", "b", "c"}) hud->SetHud("goods", t, "");
  hud->SetHud("goods", "", kNotice);
  std::vector<std::string> order;
  for (const auto& r : hud->show_list) order.push_back(r.subType.empty() ? r.str : "notice");
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a", "notice"}));

  hud->SetHud("goods", "d", "");  // full: the notice at the end goes
  order.clear();
  for (const auto& r : hud->show_list) order.push_back(r.subType.empty() ? r.str : "notice");
  EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "b", "a"}));
  hud->SetHud("goods", "e", "");  // full, no notice: the oldest plain text goes
  EXPECT_EQ(hud->show_list.back().str, "b");

  hud->show_list.clear();
  for (const char* t : {"a", "b", "c"}) hud->SetHud("goods", t, "");
  hud->SetHud("goods", "", kNotice);
  EXPECT_EQ(Drain(hud), (std::vector<std::string>{"c", "b", "a", ""}));
  const MyHUD::Entity& notice = hud->objs.back();
  ASSERT_TRUE(notice.goodsGet);
  EXPECT_TRUE(notice.goodsGet->activeSelf());
  EXPECT_EQ(notice.labGetTip->text(), "Sword x1");
  EXPECT_FLOAT_EQ(notice.image->color.a, 0.0f);
  EXPECT_FALSE(hud->objs.front().goodsGet->activeSelf());  // a plain text hides the notice group
}

TEST_F(HudTest, AFullHudOfTypeOneReplacesItsOldestEntryOthersWait) {
  for (uint8_t type : {uint8_t{1}, uint8_t{2}}) {
    MyHUD* hud = NewHud(10, 3, true, type);
    // Draining after each text fixes the age order as a, b, c. Queued together they would come out
    // newest first and "c" would be the oldest.
    for (const char* t : {"a", "b", "c"}) {
      hud->SetHud("dmg", t, "");
      Drain(hud);
    }
    ASSERT_EQ(hud->objs.size(), 3u);
    Ref<SceneObject> oldest = hud->objs.front().obj;
    const int pooled = PoolSize("dmg");
    hud->SetHud("dmg", "d", "");
    Frames(4);
    std::vector<std::string> texts;
    for (const auto& e : hud->objs) texts.push_back(TextOf(e));
    if (type == 1) {
      EXPECT_EQ(texts, (std::vector<std::string>{"b", "c", "d"}));
      EXPECT_TRUE(oldest);  // pooled and reused for "d"
      EXPECT_EQ(PoolSize("dmg"), pooled);
    } else {
      EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c"}));
      EXPECT_EQ(hud->show_list.size(), 1u);
      // "a" expires after 2 s, then "d" shows at the next tick.
      Frames(64);
      EXPECT_EQ(TextOf(hud->objs.back()), "d");
    }
    hud->Init(10, 3, true, false, 0);  // clears: every entry back to the pool
    EXPECT_TRUE(hud->objs.empty());
  }
}

TEST_F(HudTest, OlderEntriesStackAboveNewerOnesBelowTypeHundred) {
  struct Case {
    uint8_t type;
    std::vector<float> gaps;  // older minus newer, on the frames after the newer entry appears
  } cases[] = {
      {99, {0, 8, 16, 24, 30, 30}},
      {150, {5, 5, 5, 5, 5, 5}},  // no stacking: 0.125 s of a 40-a-second rise
  };
  for (const Case& c : cases) {
    MyHUD* hud = NewHud(10, 3, true, c.type);
    // With 30 as the least distance, the natural distance of 5 is too small, and for type 99 the
    // gap widens by 8 a frame: 0, 8, 16, 24, then 30 because 32 would overshoot, and it stays
    // there.
    hud->MinOffsetY = 30;
    hud->SetHud("dmg", "old", "");
    Drain(hud);
    hud->SetHud("dmg", "new", "");
    Drain(hud);
    ASSERT_EQ(hud->objs.size(), 2u);
    std::vector<float> gaps;
    for (size_t i = 0; i < c.gaps.size(); ++i) {
      Frames(1);
      gaps.push_back(Y(hud->objs[0]) - Y(hud->objs[1]));
    }
    for (size_t i = 0; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], c.gaps[i], 1e-3) << int(c.type) << " frame " << i;
    hud->Init(10, 3, true, false, 0);
  }
}

TEST_F(HudTest, NormalTipsStartAtTheirPlaces) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  hud->SetHud("normaltip", "first", "");
  Drain(hud);
  EXPECT_FLOAT_EQ(Y(hud->objs[0]), 40.0f);
  // After 8 frames (0.25 s) the default curve, which climbs to 40 over 3 s, would still be far
  // lower, so a reading of 40 shows that the curve is not applied.
  Frames(8);
  EXPECT_FLOAT_EQ(Y(hud->objs[0]), 40.0f) << "the first keeps its place while at most two show";

  hud->SetHud("normaltip", "second", "");
  Drain(hud);
  EXPECT_FLOAT_EQ(Y(hud->objs[1]), 0.0f);
  Frames(1);
  EXPECT_GT(Y(hud->objs[1]), 0.0f) << "the second follows its curve from its first frame";
  EXPECT_FLOAT_EQ(Y(hud->objs[0]), 40.0f);

  hud->SetHud("normaltip", "third", "");
  Drain(hud);
  MyHUD::Entity& third = hud->objs[2];
  EXPECT_FLOAT_EQ(Y(third), -25.0f);
  ASSERT_TRUE(third.tween);
  Frames(2);  // 1/16 s of the 0.1 s move
  EXPECT_LT(Y(third), 0.0f);
  EXPECT_GT(Y(third), -25.0f);
  Frames(2);  // the move has ended at 0; the curve takes over from the next frame
  EXPECT_FALSE(third.tween->IsPlaying());
  Frames(1);
  EXPECT_GT(Y(third), 0.0f);
  EXPECT_LT(Y(hud->objs[0]), 40.0f) << "with three showing, the first follows its curve too";
}

TEST_F(HudTest, MovingEntriesNeverExceedAlmostOpaqueAndKeepScaleOne) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  hud->SetHud("bg", "hit", 0, "");
  Drain(hud);
  const MyHUD::Entity& e = hud->objs[0];
  ASSERT_TRUE(e.image);
  EXPECT_FLOAT_EQ(e.rect_image->sizeDelta().y, 35.0f);
  EXPECT_FLOAT_EQ(e.rect_image->sizeDelta().x, e.tmp->preferredWidth() + 100.0f);
  EXPECT_FALSE(e.tmp->raycastTarget);
  // Forty frames are 1.25 s. The default alpha curve has its key of 1 at 1 s and falls from there,
  // so this stretch includes the values that the cap of 0.99 has to hold down.
  for (int i = 0; i < 40; ++i) {
    Frames(1);
    if (hud->objs.empty()) break;
    EXPECT_LE(hud->objs[0].tmp->color.a, 0.99f);
    EXPECT_LE(hud->objs[0].image->color.a, 0.99f);
    EXPECT_EQ(hud->objs[0].tran->localScale(), Vector3::one());
  }
}

TEST_F(HudTest, AFixedHudKeepsOneEntryAndReplacesItsContent) {
  MyHUD* hud = NewHud(10, 3, false, 0);
  hud->SetHud("goods", "hello", "");
  ASSERT_EQ(hud->objs.size(), 1u) << "shown at once";
  Frames(32 * 10);
  ASSERT_EQ(hud->objs.size(), 1u) << "never expires";
  // The reference is taken once and used through three more SetHud calls: the fixed HUD rewrites
  // this entry and neither adds nor swaps one.
  MyHUD::Entity& e = hud->objs[0];
  EXPECT_EQ(TextOf(e), "hello");
  hud->SetHud("goods", "again", "");
  EXPECT_EQ(TextOf(e), "again");
  hud->SetHud("goods", "", kNotice);
  EXPECT_TRUE(e.goodsGet->activeSelf());
  EXPECT_EQ(TextOf(e), "");
  EXPECT_EQ(e.labGetTip->text(), "Sword x1");
  EXPECT_FLOAT_EQ(e.goodsCanvas->alpha, 1.0f);
  hud->SetHud("goods", "plain", "");
  EXPECT_FALSE(e.goodsGet->activeSelf());
  EXPECT_EQ(TextOf(e), "plain");
  EXPECT_EQ(hud->objs.size(), 1u);
}

TEST_F(HudTest, ColoursWrapTheTextByTheColourTable) {
  // The table is static, so it is shared by the whole program. It has no entry for -5, 0 or 1, and
  // these leave the text plain, while 999, which is missing too, gives an empty text. "No colour"
  // is thus decided by the number and not by a failed lookup.
  VelHelper::MyColor::MyColors = {{2, "ff0000"}, {3, "00ff00"}};
  struct Case {
    int color;
    std::string text;
  } cases[] = {{0, "x"}, {-5, "x"}, {1, "x"}, {2, "<#ff0000>x"}, {3, "<#00ff00>x"}, {999, ""}};
  MyHUD* hud = NewHud(10, 3, false, 0);
  for (const Case& c : cases) {
    hud->SetHud("dmg", "x", c.color, "");
    EXPECT_EQ(TextOf(hud->objs[0]), c.text) << c.color;
  }
}

TEST_F(HudTest, PlacementUnderATiltedParent) {
  MyHUD* hud = NewHud(10, 3, true, 0);
  struct Case {
    float tilt, pY;
    Vector3 expected;
  } cases[] = {
      {30, 2, {0, 2, -1.1547f}},
      {0, 2, {0, 2, 0}},
      {-30, 2, {0, 2, 1.1547f}},  // read back as 330 degrees
      {90, 2, {0, 2, -2 * 57.28996f}},  // counted as 89 degrees
      {-90, 1, {0, 1, 57.28996f}},  // read back as 270: pulled forward, as at -30
      {89.5f, 1, {0, 1, -57.28996f}},
  };
  // The shift is z = -pY * tan(tilt): at 30 degrees and height 2 it is -2 * 0.57735 = -1.1547. The
  // tilt is held at 89 degrees, where the tangent is 57.29, because it grows without bound towards
  // 90.
  for (const Case& c : cases) {
    owner->transform()->SetLocalEulerAngles(Vector3(c.tilt, 0, 0));
    hud->SetMyPosWithY(c.pY);
    Vector3 p = hudObj->transform()->localPosition();
    EXPECT_NEAR(p.x, c.expected.x, 1e-3) << c.tilt;
    EXPECT_NEAR(p.y, c.expected.y, 1e-3) << c.tilt;
    // The tolerance is wider for z: near 89 degrees the tangent changes by about 3283 per radian,
    // so a tiny rounding error in the angle shows up enlarged.
    EXPECT_NEAR(p.z, c.expected.z, 1e-2) << c.tilt;
  }
  hud->SetMyPosWithY(std::nanf(""));
  EXPECT_TRUE(std::isfinite(hudObj->transform()->localPosition().z));
  // ReSetPos re-places the HUD at its own height on its next frame.
  owner->transform()->SetLocalEulerAngles(Vector3(30, 0, 0));
  hudObj->transform()->SetLocalPosition(Vector3(0, 2, 0));
  hud->ReSetPos = true;
  Frames(1);
  EXPECT_FALSE(hud->ReSetPos);
  EXPECT_NEAR(hudObj->transform()->localPosition().z, -1.1547f, 1e-3);
}

TEST_F(HudTest, CurvesOfATypeAndFourZerosForAnUnknownOne) {
  EXPECT_EQ(huds->GetCurve("nope", 1.0f), (std::vector<float>{0, 0, 0, 0}));
  // The four values are offset Y, offset X, alpha and scale, in that order. The "dmg" offset has
  // slope 40 at both keys and rises 80 in 2 s, so it is a straight line and gives 40 at 1 s.
  std::vector<float> f4 = huds->GetCurve("dmg", 1.0f);
  ASSERT_EQ(f4.size(), 4u);
  EXPECT_NEAR(f4[0], 40.0f, 1e-4);
  EXPECT_NEAR(f4[1], 0.0f, 1e-4);
  EXPECT_NEAR(f4[2], 1.0f, 1e-4);
  // Constructor defaults where content sets nothing: offset Y (0,0)-(3,40), alpha (1,1)-(3,0).
  std::vector<float> d = huds->GetCurve("normaltip", 3.0f);
  EXPECT_NEAR(d[0], 40.0f, 1e-4);
  EXPECT_NEAR(d[2], 0.0f, 1e-4);
  EXPECT_NEAR(d[3], 1.0f, 1e-4);
  EXPECT_FLOAT_EQ(huds->GetHudRes("normaltip")->TotalTime(), 3.0f);
  EXPECT_FLOAT_EQ(huds->GetHudRes("dmg")->textSize, 0.5f);
  EXPECT_EQ(huds->GetHudRes("nope"), nullptr);
}

TEST_F(HudTest, EntriesAgeInRealTimeAndSpawnInScaledTime) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  hud->SetHud("dmg", "a", "");
  Drain(hud);
  // With a time scale of 0 the spawn timer stands still while entries go on ageing. The scale must
  // go back to 1 before the last Drain, or the queue would not move.
  engine::Time::SetTimeScale(0.0f);
  hud->SetHud("dmg", "b", "");
  Frames(32 * 3);  // 3 s of real time: "a" (2 s) has expired, "b" never got a tick
  EXPECT_TRUE(hud->objs.empty());
  EXPECT_EQ(hud->show_list.size(), 1u);
  engine::Time::SetTimeScale(1.0f);
  EXPECT_EQ(Drain(hud), (std::vector<std::string>{"b"}));
}

TEST_F(HudTest, ExpiredEntriesGoBackToTheirPoolAndAreReused) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  hud->SetHud("dmg", "a", "");
  Drain(hud);
  Ref<SceneObject> first = hud->objs[0].obj;
  EXPECT_FLOAT_EQ(hud->objs[0].oSize, 0.5f);
  Frames(70);
  EXPECT_TRUE(hud->objs.empty());
  EXPECT_EQ(PoolSize("dmg"), 1);
  EXPECT_FALSE(first->activeSelf());
  hud->SetHud("dmg", "b", "");
  Drain(hud);
  EXPECT_EQ(hud->objs[0].obj.Get(), first.Get());
  EXPECT_EQ(PoolSize("dmg"), 0);
  EXPECT_EQ(first->transform()->parent(), hudObj->transform());
}

TEST_F(HudTest, HiddenHudsWaitAndDestroyWhatTheyDelete) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  hud->SetHud("dmg", "a", "");
  Drain(hud);
  Ref<SceneObject> a = hud->objs[0].obj;
  hud->Hide();
  EXPECT_FALSE(hudObj->activeSelf());
  hud->Init(10, 3, true, false, 2);  // deletes while hidden: destroyed, not pooled
  // The Ref turns false when the object is really gone, so a frame runs first to let the
  // destruction take effect.
  Frames(1);
  EXPECT_FALSE(a);
  EXPECT_EQ(PoolSize("dmg"), 0);
  hud->SetHud("dmg", "b", "");
  EXPECT_TRUE(hudObj->activeSelf());
  EXPECT_EQ(Drain(hud), (std::vector<std::string>{"b"}));
}

TEST_F(HudTest, UnknownTypesLeaveNothingBehind) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  hud->SetHud("nope", "x", "");
  Frames(4);
  ASSERT_EQ(hud->objs.size(), 1u);
  // An unknown type has no HUDResInfo, hence no pool to return to. A Ref is held on the object so
  // that its destruction can be seen after objs has let go of it.
  Ref<SceneObject> err = hud->objs[0].obj;
  ASSERT_TRUE(err);
  EXPECT_EQ(err->name, "ErrorType:nope");
  Frames(2);  // expires at its first step and is destroyed rather than left in the scene
  EXPECT_TRUE(hud->objs.empty());
  EXPECT_FALSE(err);
}

TEST_F(HudTest, BadNoticesAreRefusedOrShownEmpty) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  // The four cases are text that is no JSON, JSON that is no object, a subType that is no string
  // and a missing otherData. The refusal comes before queuing, so show_list stays empty.
  for (const char* bad : {"not json", "[1]", R"({"subType": 1, "otherData": "x"})", R"({"subType": "goodsget"})"})
    EXPECT_THROW(hud->SetHud("goods", "", bad), std::invalid_argument) << bad;
  EXPECT_TRUE(hud->show_list.empty());
  // otherData that is no object, or lacks members: the notice shows empty texts and no sprites.
  hud->SetHud("goods", "", R"({"subType": "goodsget", "otherData": "oops"})");
  hud->SetHud("goods", "", R"({"subType": "goodsget", "otherData": "{\"GetTip\": 5}"})");
  EXPECT_EQ(Drain(hud).size(), 2u);
  for (const auto& e : hud->objs) {
    EXPECT_EQ(e.labGetTip->text(), "");
    EXPECT_EQ(e.imgIcon->sprite, nullptr);
  }
  // From a script the refusal is a clean error.
  // The manager classes first (the client's start-up registers them before the interface's).
  VelGame::RegisterFrameBindings();
  AddScriptManager([](lua_State* s) {
    engine::lua::RunBinders(s);
    VelGame::BindHUD(s);
  });
  lua->lua->SetGlobal("Hud", hud);
  try {
    Run(R"(Hud:SetHud("goods", "", "{"))");
    // ADD_FAILURE records the failure and by default does not throw, so the catch below does not
    // swallow it. The message is searched for a part, which allows for text the script layer puts
    // around it.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("goodsGet is not a JSON object"), std::string::npos) << e.what();
  }
}

TEST_F(HudTest, ReadingTheTypesAgainReusesEachPool) {
  MyHUD* hud = NewHud(10, 3, true, 2);
  hud->SetHud("dmg", "a", "");
  Drain(hud);
  hud->Init(10, 3, true, false, 2);
  ASSERT_EQ(PoolSize("dmg"), 1);
  // The request is picked up on the next frame and clears itself. An entry is put in the pool
  // first, so that a second reading that built a new pool would show as two "Pool" children or as
  // an empty one.
  huds->TestInit = true;
  Frames(1);
  EXPECT_FALSE(huds->TestInit);
  engine::Transform* type = huds->GetHudRes("dmg")->transform();
  int pools = 0;
  for (int i = 0; i < type->childCount(); ++i) pools += type->GetChild(i)->gameObject()->name == "Pool";
  EXPECT_EQ(pools, 1);
  EXPECT_EQ(PoolSize("dmg"), 1);
  EXPECT_EQ(huds->GetHudRes("dmg")->go_original->name, "Entry");
  EXPECT_FALSE(huds->GetHudRes("dmg")->go_original->activeSelf());
}

TEST_F(HudTest, BillboardLooksTheWayTheCameraLooks) {
  auto camObj = SceneObject::Create("cam");
  camObj->tag = "MainCamera";
  camObj->AddComponent<engine::render::Camera>();
  camObj->transform()->SetEulerAngles(Vector3(30, 45, 0));
  auto head = SceneObject::Create("head");
  head->transform()->SetPosition(Vector3(0, 3, 0));
  auto label = SceneObject::Create("label");
  label->transform()->SetPosition(Vector3(1, 0, 2));
  auto* b = label->AddComponent<HUDBillboard>();
  b->SetTarget(head->transform());
  Frames(1);
  const engine::Transform* lt = label->transform();
  const engine::Transform* ct = camObj->transform();
  // The label takes the camera's rotation and the target's height, 3, but keeps its own x and z of
  // 1 and 2. The axes are compared instead of the quaternions because q and -q stand for the same
  // rotation.
  for (auto [got, want] : {std::pair{lt->forward(), ct->forward()}, std::pair{lt->up(), ct->up()},
                           std::pair{lt->right(), ct->right()}}) {
    EXPECT_NEAR(got.x, want.x, 1e-4);
    EXPECT_NEAR(got.y, want.y, 1e-4);
    EXPECT_NEAR(got.z, want.z, 1e-4);
  }
  EXPECT_NEAR(lt->position().y, 3.0f, 1e-5);
  EXPECT_NEAR(lt->position().x, 1.0f, 1e-5);
  EXPECT_NEAR(lt->position().z, 2.0f, 1e-5);
}

}  // namespace
