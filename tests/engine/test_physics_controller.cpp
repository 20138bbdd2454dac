#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Transform.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/Physics.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::physics;

namespace {

class ControllerTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Ground: a large flat box whose top is y = 0.
    auto g = SceneObject::Create("ground");
    g->transform()->SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>()->size = Vector3(100, 1, 100);
  }

  // The world objects' controller set-up: center (0, 1, 0), radius 0.5, height 2.
  CharacterController* Character(const Vector3& pos, float slopeLimit = 90.0f) {
    auto o = SceneObject::Create("role");
    o->transform()->SetPosition(pos);
    auto* cc = o->AddComponent<CharacterController>();
    cc->center = Vector3(0, 1, 0);
    cc->slopeLimit = slopeLimit;
    cc->skinWidth = 0.13f;
    return cc;
  }
  // One move like a world object's physics step: (dir + (0, -100, 0)) * speed / 50000.
  static CollisionFlags Step(CharacterController* cc, const Vector3& dir, float speed = 5000.0f) {
    return cc->Move((dir + Vector3(0, -100, 0)) * (speed / 50000.0f));
  }
};

TEST_F(ControllerTest, FallsOntoTheGroundAndIsGrounded) {
  auto* cc = Character({0, 3, 0});
  EXPECT_FALSE(cc->isGrounded());
  CollisionFlags f = cc->Move(Vector3(0, -100, 0));
  EXPECT_EQ(f, CollisionBelow);
  EXPECT_TRUE(cc->isGrounded());
  // The capsule rests skinWidth above the ground.
  EXPECT_NEAR(cc->transform()->position().y, 0.13f, 0.01f);
  // Nothing below: a fall with no ground is not grounded.
  auto* air = Character({200, 3, 0});
  EXPECT_EQ(air->Move(Vector3(0, -1, 0)), CollisionNone);
  EXPECT_NEAR(air->transform()->position().y, 2.0f, 1e-4f);
  EXPECT_FALSE(air->isGrounded());
  // Standing within the skin of the ground, a small pull down keeps it grounded in place.
  EXPECT_EQ(cc->Move(Vector3(0, -0.01f, 0)), CollisionBelow);
  EXPECT_NEAR(cc->transform()->position().y, 0.13f, 0.01f);
}

TEST_F(ControllerTest, WalksIntoAWallAndSlidesAlongIt) {
  auto wall = SceneObject::Create("wall");
  wall->transform()->SetPosition({0, 2, 5});
  wall->AddComponent<BoxCollider>()->size = Vector3(20, 4, 1);  // face at z = 4.5
  auto* cc = Character({0, 0.13f, 0});
  int sides = 0;
  for (int i = 0; i < 100; ++i)
    if (Step(cc, Vector3(0, 0, 1)) & CollisionSides) ++sides;
  Vector3 p = cc->transform()->position();
  EXPECT_GT(sides, 0);
  EXPECT_NEAR(p.z, 4.5f - 0.5f - 0.13f, 0.02f);  // radius and skin short of the face
  EXPECT_NEAR(p.x, 0.0f, 1e-3f);
  EXPECT_TRUE(cc->isGrounded());
  // Pushing diagonally into the wall slides along it.
  for (int i = 0; i < 20; ++i) Step(cc, Vector3(1, 0, 1).normalized());
  p = cc->transform()->position();
  EXPECT_GT(p.x, 1.0f);
  EXPECT_LT(p.z, 4.5f - 0.5f);
  // The wall is solid from any angle: it never gets through.
  EXPECT_LT(cc->transform()->position().z, 4.0f);
}

TEST_F(ControllerTest, WalksUpAndDownARamp) {
  // A 20 degree ramp rising along +Z from z = 2, made of one tilted box.
  auto ramp = SceneObject::Create("ramp");
  float angle = 20.0f;
  float len = 10.0f;
  float rad = angle * math::Deg2Rad;
  // The top face passes through (0, 0, 2) and rises with tan(20).
  ramp->transform()->SetPosition({0, std::sin(rad) * len / 2 - std::cos(rad) * 0.5f, 2 + std::cos(rad) * len / 2 + std::sin(rad) * 0.5f});
  ramp->transform()->SetEulerAngles({-angle, 0, 0});
  ramp->AddComponent<BoxCollider>()->size = Vector3(4, 1, len);
  auto* cc = Character({0, 0.13f, 0});
  for (int i = 0; i < 50; ++i) Step(cc, Vector3(0, 0, 1));  // 5 units forward
  Vector3 p = cc->transform()->position();
  EXPECT_GT(p.z, 4.0f);
  float surface = std::tan(rad) * (p.z - 2.0f);
  EXPECT_GT(p.y, surface - 0.05f);
  EXPECT_LT(p.y, surface + 0.6f);
  EXPECT_TRUE(cc->isGrounded());
  // And back down to the flat.
  for (int i = 0; i < 80; ++i) Step(cc, Vector3(0, 0, -1));
  p = cc->transform()->position();
  EXPECT_LT(p.z, 0.0f);
  EXPECT_NEAR(p.y, 0.13f, 0.02f);
  EXPECT_TRUE(cc->isGrounded());
}

TEST_F(ControllerTest, SlopeLimitTurnsASteepRampIntoAWall) {
  auto ramp = SceneObject::Create("steep");
  ramp->transform()->SetPosition({0, 0, 4});
  ramp->transform()->SetEulerAngles({-60, 0, 0});
  ramp->AddComponent<BoxCollider>()->size = Vector3(4, 1, 8);
  auto* cc = Character({0, 0.13f, 0}, 45.0f);
  for (int i = 0; i < 60; ++i) Step(cc, Vector3(0, 0, 1));
  EXPECT_LT(cc->transform()->position().y, 0.6f);
  EXPECT_TRUE(cc->collisionFlags() & CollisionSides);
}

TEST_F(ControllerTest, StepOffsetClimbsLowStepsOnly) {
  auto low = SceneObject::Create("low");
  low->transform()->SetPosition({0, 0.1f, 3});
  low->AddComponent<BoxCollider>()->size = Vector3(4, 0.2f, 2);  // top at 0.2
  auto high = SceneObject::Create("high");
  high->transform()->SetPosition({10, 0.5f, 3});
  high->AddComponent<BoxCollider>()->size = Vector3(4, 1.0f, 2);  // top at 1.0
  auto* a = Character({0, 0.13f, 0});
  auto* b = Character({10, 0.13f, 0});
  for (int i = 0; i < 30; ++i) {
    Step(a, Vector3(0, 0, 1));
    Step(b, Vector3(0, 0, 1));
  }
  EXPECT_NEAR(a->transform()->position().y, 0.2f + 0.13f, 0.02f);
  EXPECT_GT(a->transform()->position().z, 2.5f);
  EXPECT_NEAR(b->transform()->position().y, 0.13f, 0.02f);
  EXPECT_LT(b->transform()->position().z, 2.0f - 0.5f);
}

TEST_F(ControllerTest, VelocityCeilingTriggersAndInactiveController) {
  // Velocity is the achieved motion over the frame time (1/30 s with the default clock).
  auto* cc = Character({0, 0.13f, 0});
  struct Driver : Component {
    CharacterController* cc = nullptr;
    void Update() override { cc->Move(Vector3(0.1f, -1, 0)); }
  };
  auto* d = cc->gameObject()->AddComponent<Driver>();
  d->cc = cc;
  Runtime::Instance().Frame();
  EXPECT_NEAR(cc->velocity().x, 3.0f, 0.01f);
  EXPECT_NEAR(cc->velocity().y, 0.0f, 0.01f);
  d->SetEnabled(false);

  // A ceiling stops upward motion.
  auto roof = SceneObject::Create("roof");
  roof->transform()->SetPosition({0, 3.5f, 0});
  roof->AddComponent<BoxCollider>()->size = Vector3(4, 1, 4);  // bottom at 3.0
  EXPECT_EQ(cc->Move(Vector3(0, 5, 0)), CollisionAbove);
  EXPECT_NEAR(cc->transform()->position().y, 3.0f - 2.0f - 0.13f, 0.02f);
  DestroyImmediate(roof.Get());

  // Triggers do not block.
  auto zone = SceneObject::Create("zone");
  zone->transform()->SetPosition({3, 1, 0});
  auto* z = zone->AddComponent<BoxCollider>();
  z->isTrigger = true;
  z->size = Vector3(1, 4, 4);
  float x0 = cc->transform()->position().x;
  cc->Move(Vector3(5, 0, 0));
  EXPECT_NEAR(cc->transform()->position().x, x0 + 5, 1e-3f);

  // Tiny and inactive moves do nothing.
  Vector3 before = cc->transform()->position();
  EXPECT_EQ(cc->Move(Vector3(0.0001f, 0, 0)), CollisionNone);
  cc->gameObject()->SetActive(false);
  LogCapture capture;
  EXPECT_EQ(cc->Move(Vector3(1, 0, 0)), CollisionNone);
  EXPECT_EQ(cc->transform()->position(), before);
}

TEST_F(ControllerTest, RaysHitTheController) {
  auto* cc = Character({0, 0.13f, 0});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 1, -10), Vector3(0, 0, 1), &hit));
  EXPECT_EQ(hit.collider.Get(), cc);
  EXPECT_NEAR(hit.distance, 9.5f, 5e-3f);
}

}  // namespace
