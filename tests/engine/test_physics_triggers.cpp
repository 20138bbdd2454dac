/*
 * Tests the enter and exit notices of trigger colliders by running whole engine frames and
 * comparing the exact order of what was heard. Listener components on both objects append to one
 * shared log, so a single contact shows up as two lines, the trigger's side first. The fixture
 * builds trigger boxes and small balls that already carry a listener, and its manual clock makes
 * one frame equal one physics step, so frame counts can be read as step counts. Tests that care
 * only about later notices clear the log again after the first frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Physics.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::physics;

namespace {

std::vector<std::string> g_log;

// Entries read receiver:event:other, so the log tells who heard a notice as well as whom it was
// about.
struct Listener : Component, TriggerListener {
  bool destroyOtherOnEnter = false;
  void OnTriggerEnter(Collider* other) override {
    g_log.push_back(gameObject()->name + ":enter:" + other->gameObject()->name);
    // The log line comes first because it reads the other object's name, which must happen before
    // that object is destroyed.
    if (destroyOtherOnEnter) DestroyImmediate(other->gameObject());
  }
  void OnTriggerExit(Collider* other) override {
    g_log.push_back(gameObject()->name + ":exit:" + other->gameObject()->name);
  }
};

// Moves its object along +X by `speed` each physics step.
struct Mover : Component {
  float speed = 0.5f;
  void FixedUpdate() override { transform()->Translate(Vector3(speed, 0, 0), Space::World); }
};

class TriggerTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The log is a global that outlives each test, so lines from the previous one would otherwise
    // leak into the comparison.
    g_log.clear();
    // One physics step per frame.
    UseManualClock(0.02);
  }

  // The default size reaches 1 unit from the position on each axis.
  BoxCollider* Trigger(const std::string& name, const Vector3& pos, const Vector3& size = {2, 2, 2}) {
    auto o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    auto* b = o->AddComponent<BoxCollider>();
    b->size = size;
    b->isTrigger = true;
    o->AddComponent<Listener>();
    return b;
  }
  SphereCollider* Ball(const std::string& name, const Vector3& pos) {
    auto o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    auto* s = o->AddComponent<SphereCollider>();
    s->radius = 0.25f;
    o->AddComponent<Listener>();
    return s;
  }
};

TEST_F(TriggerTest, MovingObjectEntersAndLeavesOnce) {
  auto* trig = Trigger("zone", {0, 0, 0});
  auto* ball = Ball("ball", {-3, 0, 0});
  ball->gameObject()->AddComponent<Mover>()->speed = 0.5f;
  std::vector<size_t> enterStep, exitStep;
  for (int i = 0; i < 14; ++i) {
    // Both sides are told in the same frame, so looking at the first new entry is enough to
    // classify the frame.
    size_t before = g_log.size();
    Runtime::Instance().Frame();
    if (g_log.size() > before) {
      if (g_log[before].find(":enter:") != std::string::npos) enterStep.push_back(i);
      if (g_log[before].find(":exit:") != std::string::npos) exitStep.push_back(i);
    }
  }
  // Centre after step k: -3 + 0.5k. The ball (radius 0.25) first overlaps the zone (x in -1..1)
  // after step 4 and is clear of it after step 9.
  EXPECT_EQ(g_log, (std::vector<std::string>{"zone:enter:ball", "ball:enter:zone", "zone:exit:ball",
                                             "ball:exit:zone"}));
  // Stops the test here if nothing was recorded, since the lines below index the first element.
  ASSERT_EQ(enterStep.size(), 1u);
  ASSERT_EQ(exitStep.size(), 1u);
  // The loop counts from 0, so step 4 is index 3: the centre is at -1 and the ball's right edge at
  // -0.75. One step earlier that edge was at -1.25, still outside.
  EXPECT_EQ(enterStep[0], 3u);
  // After step 9 the centre is 1.5 and the left edge 1.25, past the zone's side at 1; after step 8
  // it was 0.75, still inside.
  EXPECT_EQ(exitStep[0], 8u);
  EXPECT_TRUE(Physics::OverlapsOf(trig).empty());
}

TEST_F(TriggerTest, OverlapListAndTriggersIgnoreEachOtherAndTheirOwnObject) {
  auto* zone = Trigger("zone", {0, 0, 0});
  // Spans x 0.8 to 2.8, so it cuts into the zone but stays clear of the ball, which ends at 0.25.
  Trigger("zone2", {1.8f, 0, 0});  // overlaps the zone only
  auto* ball = Ball("ball", {0, 0, 0});
  // A second, solid collider on the zone's own object is not reported.
  zone->gameObject()->AddComponent<SphereCollider>();
  Runtime::Instance().Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"zone:enter:ball", "ball:enter:zone"}));
  auto overlaps = Physics::OverlapsOf(zone);
  ASSERT_EQ(overlaps.size(), 1u);
  EXPECT_EQ(overlaps[0], ball);
  // Staying inside sends nothing more.
  g_log.clear();
  Runtime::Instance().RunFrames(3);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(TriggerTest, DisablingOrDeactivatingInsideSendsExit) {
  Trigger("zone", {0, 0, 0});
  auto* ball = Ball("ball", {0, 0, 0});
  Runtime::Instance().Frame();
  g_log.clear();
  // Only the collider goes off; the object and its listener stay active.
  ball->SetEnabled(false);
  Runtime::Instance().Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"zone:exit:ball", "ball:exit:zone"}));
  g_log.clear();
  ball->SetEnabled(true);
  Runtime::Instance().Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"zone:enter:ball", "ball:enter:zone"}));
  g_log.clear();
  // Here the listener's own object is inactive too, yet it is still expected to hear the exit.
  ball->gameObject()->SetActive(false);
  Runtime::Instance().Frame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"zone:exit:ball", "ball:exit:zone"}));
}

TEST_F(TriggerTest, DestroyedInsideGivesNoNoticeToAnyone) {
  Trigger("zone", {0, 0, 0});
  auto* ball = Ball("ball", {0, 0, 0});
  auto* ball2 = Ball("ball2", {0.2f, 0, 0});
  Runtime::Instance().Frame();
  g_log.clear();
  Destroy(ball->gameObject());  // at the end of this frame
  // The object and its listener survive, so this also checks that a living listener is not told
  // when its own collider is destroyed.
  DestroyImmediate(ball2);      // only the collider
  Runtime::Instance().RunFrames(3);
  // The streamed message is evaluated only on failure, when the log has a first entry to show.
  EXPECT_TRUE(g_log.empty()) << g_log.front();
}

TEST_F(TriggerTest, DestroyingTheOtherInsideTheEnterNoticeIsSafe) {
  auto* zone = Trigger("zone", {0, 0, 0});
  zone->GetComponent<Listener>()->destroyOtherOnEnter = true;
  Ball("ball", {0, 0, 0});
  Runtime::Instance().RunFrames(3);
  // The ball heard nothing: it was destroyed before its own notice.
  EXPECT_EQ(g_log, (std::vector<std::string>{"zone:enter:ball"}));
  EXPECT_TRUE(Physics::OverlapsOf(zone).empty());
}

TEST_F(TriggerTest, TriggerMovedOntoStillObjectAndAnExceptionInANoticeIsLogged) {
  struct Thrower : Component, TriggerListener {
    void OnTriggerEnter(Collider*) override { throw std::runtime_error("boom"); }
  };
  auto* zone = Trigger("zone", {10, 0, 0});
  zone->gameObject()->AddComponent<Thrower>();
  Ball("ball", {0, 0, 0});
  Runtime::Instance().Frame();
  EXPECT_TRUE(g_log.empty());
  // The box now spans x -0.5 to 1.5 and covers the ball, which never moved.
  zone->transform()->SetPosition({0.5f, 0, 0});
  Runtime::Instance().Frame();
  // The listener added before the thrower heard it, and so did the ball.
  EXPECT_EQ(g_log, (std::vector<std::string>{"zone:enter:ball", "ball:enter:zone"}));
}

TEST_F(TriggerTest, CharacterControllerWalkingThroughATrigger) {
  Trigger("gate", {0, 1, 3}, {4, 2, 1});
  auto role = SceneObject::Create("role");
  auto* cc = role->AddComponent<CharacterController>();
  cc->center = Vector3(0, 1, 0);
  role->AddComponent<Listener>();
  struct Walker : Component {
    CharacterController* cc = nullptr;
    void FixedUpdate() override { cc->Move(Vector3(0, 0, 0.25f)); }
  };
  role->AddComponent<Walker>()->cc = cc;
  // 40 steps of 0.25 make 10 units along z, through the gate at 2.5 to 3.5; a blocked controller
  // would stay far below the 8 checked next.
  Runtime::Instance().RunFrames(40);
  // The controller is not blocked by the trigger and hears it both ways.
  EXPECT_GT(cc->transform()->position().z, 8.0f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"gate:enter:role", "role:enter:gate", "gate:exit:role",
                                             "role:exit:gate"}));
}

}  // namespace
