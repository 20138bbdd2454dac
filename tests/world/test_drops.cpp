// Drops on the manual clock (one 0.02 s frame with one physics step): the landing arc, the pick
// notice one second after landing, the pick-up glide with its shrink and single removal request,
// and the drops that must stay quiet (never initialised, no target, long frames).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "object_test_util.h"
#include "world/MyDropGoods.h"

namespace {

using engine::SceneObject;
using engine::Vector3;
using VelGame::MyDropGoods;

class DropsTest : public object_test::ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    Run(R"lua(
      DropCtrl = {}
      for _, n in ipairs({"SetPickTime", "TryDestroy"}) do
        DropCtrl[n] = function(id) TraceLine("DropCtrl." .. n .. "(" .. tostring(id) .. ")") end
      end
    )lua");
  }
  MyDropGoods* NewDrop(uint32_t id, bool registered = false) {
    return MyDropGoods::TryAdd(SceneObject::Create("drop").Get(), id, registered);
  }
  // Runs frames until the landing arc ends (at most `max`); the frames it took.
  static int Land(MyDropGoods* d, int max = 100) {
    int n = 0;
    while (d->UpdateBesierPos && n < max) {
      Frames(1);
      ++n;
    }
    return n;
  }
  static size_t Count(const std::string& call) { return Calls(call).size(); }
};

TEST_F(DropsTest, TryAddInitialisesARegisteredDropOfType500) {
  EXPECT_EQ(MyDropGoods::TryAdd(nullptr, 3, true), nullptr);
  MyDropGoods* d = NewDrop(3, true);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->bInit);
  EXPECT_EQ(d->ID(), 3u);
  EXPECT_EQ(d->Type(), VelGame::ObjectType::NTYPE_GOODS);
  EXPECT_EQ(objects->GetRole(500, 3), d);
  // The same object gives the same drop; an unregistered one stays out of the registry.
  EXPECT_EQ(MyDropGoods::TryAdd(d->gameObject(), 3, false), d);
  MyDropGoods* quiet = NewDrop(4, false);
  EXPECT_FALSE(objects->HasRole(500, 4));
  EXPECT_TRUE(quiet->bInit);
}

TEST_F(DropsTest, LandsAlongARaisedArcThenIsPickableOneSecondLater) {
  MyDropGoods* d = NewDrop(5);
  const Vector3 start(0, 0, 0), end(4, 0, 0);
  d->ShowByBesier(start, end);
  EXPECT_EQ(d->transform()->position(), start);
  EXPECT_TRUE(d->UpdateBesierPos);
  float highest = 0.0f;
  int frames = 0;
  while (d->UpdateBesierPos && frames < 100) {
    Frames(1);
    ++frames;
    highest = std::max(highest, d->transform()->position().y);
  }
  // Speed 2: half a second along the curve, well above the ground on the way.
  EXPECT_NEAR(frames, 26, 1);
  EXPECT_GT(highest, 1.0f);
  EXPECT_EQ(d->transform()->position(), end);
  EXPECT_EQ(Count("DropCtrl.SetPickTime"), 0u);  // the arc does not count toward the pick time
  EXPECT_FLOAT_EQ(d->canPickTime, 1.0f);
  Frames(48);
  EXPECT_EQ(Count("DropCtrl.SetPickTime"), 0u);
  Frames(3);
  EXPECT_EQ(Calls("DropCtrl."), std::vector<std::string>{"DropCtrl.SetPickTime(5)"});
  Frames(100);
  EXPECT_EQ(Count("DropCtrl.SetPickTime"), 1u);
}

TEST_F(DropsTest, GlideShrinksIntoThePickerAndAsksForRemovalOnce) {
  MyDropGoods* d = NewDrop(6);
  Frames(60);  // pickable
  auto picker = SceneObject::Create("picker");
  picker->transform()->SetPosition(Vector3(5, 0, 0));
  d->SetMove(picker->transform());
  float lastScale = 1.0f, lastGap = 5.0f;
  for (int i = 0; i < 19; ++i) {
    Frames(1);
    const float s = d->transform()->localScale().x;
    const float gap = Vector3::Distance(d->transform()->position(), picker->transform()->position());
    EXPECT_LT(s, lastScale) << "frame " << i;
    EXPECT_LE(gap, lastGap) << "frame " << i;
    lastScale = s;
    lastGap = gap;
  }
  EXPECT_NEAR(lastScale, 0.05f, 1e-3f);
  EXPECT_LT(lastGap, 1.0f);
  EXPECT_EQ(Count("DropCtrl.TryDestroy"), 0u);
  Frames(1);
  EXPECT_EQ(Count("DropCtrl.TryDestroy(6)"), 1u);
  EXPECT_FALSE(d->bMove);
  EXPECT_FALSE(d->tran);
  EXPECT_GE(d->transform()->localScale().x, 0.0f);
  Frames(30);
  EXPECT_EQ(Count("DropCtrl.TryDestroy"), 1u);
}

// How a glide that has no target, or loses it, ends: the removal request comes once.
TEST_F(DropsTest, GlideWithoutATargetAsksForRemovalOnce) {
  struct Case {
    const char* name;
    bool destroyBeforeStart;  // false: the picker is destroyed halfway through the glide
    size_t callsAtOnce;
  };
  for (const Case& c : {Case{"no target", true, 1u}, Case{"target destroyed mid-glide", false, 0u}}) {
    test_support::Trace().clear();
    MyDropGoods* d = NewDrop(8);
    auto picker = SceneObject::Create("picker");
    picker->transform()->SetPosition(Vector3(3, 0, 0));
    if (c.destroyBeforeStart) {
      engine::DestroyImmediate(picker.Get());
      d->SetMove(picker.Get() ? picker->transform() : nullptr);
    } else {
      d->SetMove(picker->transform());
      Frames(10);
      engine::DestroyImmediate(picker.Get());
    }
    EXPECT_EQ(Count("DropCtrl.TryDestroy(8)"), c.callsAtOnce) << c.name;
    const Vector3 held = d->transform()->position();
    Frames(40);
    EXPECT_EQ(Count("DropCtrl.TryDestroy(8)"), 1u) << c.name;
    EXPECT_EQ(d->transform()->position(), held) << c.name;
    EXPECT_FALSE(d->bMove) << c.name;
  }
}

TEST_F(DropsTest, ADropWithoutAnIdDoesNothingUntilInit) {
  MyDropGoods* d = NewDrop(0, true);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->bInit);
  EXPECT_FALSE(objects->HasRole(500, 0));
  d->ShowByBesier(Vector3(1, 0, 1), Vector3(3, 0, 1));
  d->SetMove(nullptr);
  Frames(80);
  EXPECT_TRUE(Calls("DropCtrl.").empty());
  EXPECT_EQ(d->transform()->position(), Vector3(1, 0, 1));  // the arc waits for Init
  d->Init(9, false);
  EXPECT_NEAR(Land(d), 26, 1);
  EXPECT_EQ(d->transform()->position(), Vector3(3, 0, 1));
  Frames(55);
  EXPECT_EQ(Calls("DropCtrl."), std::vector<std::string>{"DropCtrl.SetPickTime(9)"});
}

TEST_F(DropsTest, LongFramesKeepTheGlideFiniteAndTheScaleAtZero) {
  MyDropGoods* d = NewDrop(10);
  auto picker = SceneObject::Create("picker");
  picker->transform()->SetPosition(Vector3(2, 0, 0));
  d->SetMove(picker->transform());
  UseManualClock(0.3);  // two frames pass the whole glide time
  Frames(2);
  const Vector3 p = d->transform()->position();
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_EQ(d->transform()->localScale(), Vector3(0, 0, 0));
  EXPECT_EQ(Count("DropCtrl.TryDestroy(10)"), 1u);
}

TEST_F(DropsTest, PointsThatAreNotFiniteStartNoArc) {
  MyDropGoods* d = NewDrop(11);
  d->transform()->SetPosition(Vector3(1, 2, 3));
  d->ShowByBesier(Vector3(std::nanf(""), 0, 0), Vector3(1, 0, 0));
  d->ShowByBesier(Vector3(0, 0, 0), Vector3(0, INFINITY, 0));
  EXPECT_FALSE(d->UpdateBesierPos);
  EXPECT_EQ(d->transform()->position(), Vector3(1, 2, 3));
}

TEST_F(DropsTest, ScriptsDriveTheDrop) {
  VelGame::BindDrops(L);
  auto go = SceneObject::Create("drop_go");
  lua->lua->SetGlobal("dropObj", go.Get());
  Run(R"lua(
    local d = VelGame.MyDropGoods.TryAdd(dropObj, 12, false)
    d:ShowByBesier(Vector3.New(0, 0, 0), Vector3.New(2, 0, 0))
    d:SetMove(nil)
    TraceLine("type " .. d.Type .. " id " .. d.ID)
  )lua");
  EXPECT_EQ(Calls("DropCtrl."), std::vector<std::string>{"DropCtrl.TryDestroy(12)"});
  EXPECT_EQ(Count("type 500 id 12"), 1u);
}

}  // namespace
