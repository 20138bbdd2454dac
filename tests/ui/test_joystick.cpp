// The joystick: drag table (deflection, knob, arrow), the axis filter, a second finger, the
// one-shot requests and a radius of 0.
#include <gtest/gtest.h>

#include "engine/RectTransform.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "support/EngineFixture.h"
#include "ui/ScrollCircle.h"

namespace {

using engine::Vector2;
using engine::Vector3;
using VelGame::ScrollCircle;

class JoystickTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.02);
    auto root = engine::SceneObject::Create("joystick");
    // The tree is complete before ScrollCircle is added: the test does not set handle or direction
    // itself, so the component has to find them among these children.
    auto bg = engine::SceneObject::Create("rectTran_Background", root);
    bg->ReplaceTransform<engine::ui::RectTransform>();
    for (const char* n : {"rectTran_Handle", "rectTran_Direction"})
      engine::SceneObject::Create(n, bg)->ReplaceTransform<engine::ui::RectTransform>();
    stick = root->AddComponent<ScrollCircle>();
  }
  engine::ui::PointerEventData At(int id, float x, float y) {
    engine::ui::PointerEventData d;
    d.pointerId = id;
    d.position = Vector2(x, y);
    return d;
  }
  ScrollCircle* stick = nullptr;
};

TEST_F(JoystickTest, DragTable) {
  struct Case {
    Vector2 drag;
    Vector3 dir;
    Vector3 knob;
    float arrowZ;  // degrees, in [0, 360)
  } cases[] = {
      {{50, 0}, {0.5f, 0, 0}, {-50, 0, 0}, 180.0f},
      {{0, 300}, {0, 0, 1}, {0, 100, 0}, 90.0f},
      {{-30, -40}, {-0.3f, 0, -0.4f}, {30, -40, 0}, 360.0f - 53.1301f},
  };
  // The deflection is drag / 100, cut to length 1: 50 px gives 0.5 and 300 px gives 1. Screen y
  // goes to z of TouchDir. The knob's x is mirrored, so the arrow, whose angle matches the knob's,
  // points to 180 degrees for a drag to the right, and the knob (30, -40) gives -53.13, read back
  // as 306.87.
  for (const Case& c : cases) {
    auto down = At(3, 200, 200);
    stick->OnBeginDrag(down);
    ASSERT_TRUE(stick->IsDraging());
    auto drag = At(3, 200 + c.drag.x, 200 + c.drag.y);
    stick->OnDrag(drag);
    EXPECT_NEAR(ScrollCircle::TouchDir.x, c.dir.x, 1e-5f);
    EXPECT_EQ(ScrollCircle::TouchDir.y, 0.0f);
    EXPECT_NEAR(ScrollCircle::TouchDir.z, c.dir.z, 1e-5f);
    const Vector3 knob = stick->handle->localPosition();
    EXPECT_NEAR(knob.x, c.knob.x, 1e-3f);
    EXPECT_NEAR(knob.y, c.knob.y, 1e-3f);
    EXPECT_NEAR(stick->direction->localEulerAngles().z, c.arrowZ, 1e-2f);
    stick->OnEndDrag(drag);
    EXPECT_EQ(ScrollCircle::TouchDir, Vector3::zero());
    EXPECT_FALSE(stick->IsDraging());
  }
}

TEST_F(JoystickTest, HorizontalOnlyAndSecondFinger) {
  stick->activatedAxis = ScrollCircle::Horizontal;
  auto first = At(1, 100, 100);
  stick->OnBeginDrag(first);
  auto diag = At(1, 130, 140);
  stick->OnDrag(diag);
  EXPECT_NEAR(ScrollCircle::TouchDir.x, 0.3f, 1e-5f);  // 30 of 50 px along x, normalised by the radius
  EXPECT_EQ(ScrollCircle::TouchDir.z, 0.0f);
  EXPECT_EQ(stick->handle->localPosition().y, 0.0f);
  // A second finger neither takes over nor ends the drag.
  auto second = At(2, 400, 400);
  // Pointer 2 goes through a whole begin, drag and end. The calls are matched against fingerId, so
  // the deflection of pointer 1 survives the foreign OnEndDrag too.
  stick->OnBeginDrag(second);
  stick->OnDrag(second);
  stick->OnEndDrag(second);
  EXPECT_EQ(stick->fingerId, 1);
  EXPECT_NEAR(ScrollCircle::TouchDir.x, 0.3f, 1e-5f);
}

TEST_F(JoystickTest, RequestsAndZeroRadius) {
  // forceEnd and reSet are static requests. The next frame uses them up, so one raised while idle
  // must not stay set and end a later drag.
  ScrollCircle::forceEnd = true;  // idle: only cleared
  Frames(1);
  EXPECT_FALSE(ScrollCircle::forceEnd);
  stick->maxRadius = 0.0f;  // no deflection, no division
  auto d = At(1, 10, 10);
  stick->OnBeginDrag(d);
  auto m = At(1, 60, 10);
  stick->OnDrag(m);
  EXPECT_EQ(ScrollCircle::TouchDir, Vector3::zero());
  stick->maxRadius = 100.0f;
  // The same event is sent again after the radius is back. It gives 50 / 100 = 0.5, so the start
  // point of the drag was kept while the radius was 0.
  stick->OnDrag(m);
  EXPECT_NEAR(ScrollCircle::TouchDir.x, 0.5f, 1e-5f);
  ScrollCircle::reSet = true;  // display and direction reset, the drag stays
  Frames(1);
  EXPECT_EQ(ScrollCircle::TouchDir, Vector3::zero());
  EXPECT_TRUE(stick->IsDraging());
  ScrollCircle::forceEnd = true;
  Frames(1);
  EXPECT_FALSE(stick->IsDraging());
}

}  // namespace
