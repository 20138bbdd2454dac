/*
 * Checks the engine's vector, quaternion and transform arithmetic against hand-computed results in
 * a left-handed, Y-up space with angles in degrees. Rotations are mostly judged by what they do to
 * a vector or by the angle between two quaternions, since different numbers can describe the same
 * rotation. The hierarchy tests build small parent and child trees and compare world values with
 * local ones. Degenerate input such as zero vectors, zero scale and bad child indices must give a
 * defined result. Many steps act on the state left by the step before, so their order matters.
 */
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

using namespace engine;

namespace {
class Transforms : public test_support::EngineTest {};

// The tolerance is absolute and applies per axis. A failed check is reported at these lines, not
// at the caller's, so look at the test name and the printed values to find the case.
void ExpectVec(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
// Same rotation (q and -q are the same).
void ExpectRot(const Quaternion& a, const Quaternion& b) { EXPECT_LT(Quaternion::Angle(a, b), 0.05f); }
}  // namespace

TEST_F(Transforms, AxesFollowTheLeftHandedConventions) {
  struct Case {
    Vector3 euler;
    Vector3 forward;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{0, 90, 0}, {1, 0, 0}},    // positive yaw turns +Z toward +X
      {{0, -90, 0}, {-1, 0, 0}},
      {{90, 0, 0}, {0, -1, 0}},   // positive pitch looks down
      {{0, 0, 90}, {0, 0, 1}},    // roll keeps forward
  };
  for (const auto& c : cases) ExpectVec(Quaternion::Euler(c.euler) * Vector3::forward(), c.forward);
  // Roll turns right toward up.
  ExpectVec(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up());
  // Order: Z first, then X, then Y.
  Quaternion q = Quaternion::Euler(30, 40, 50);
  // A product acts on a vector from right to left, so the roll written last is applied first and
  // the yaw written first is applied last.
  Quaternion manual = Quaternion::AngleAxis(40, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                      Quaternion::AngleAxis(50, Vector3::forward());
  ExpectRot(q, manual);
}

TEST_F(Transforms, EulerRoundTripReadsBackInRange) {
  // The inputs include negative angles and more than two full turns, such as 735, which must read
  // back as the same rotation as 15. The angles themselves are not compared with the input here,
  // because several triples can describe one rotation.
  const Vector3 cases[] = {{10, 20, 30}, {-10, -20, -30}, {80, 170, 350}, {0, 359, 0}, {45, 0, 0}, {0, 720 + 15, 0}};
  for (const auto& e : cases) {
    Vector3 back = Quaternion::Euler(e).eulerAngles();
    for (float v : {back.x, back.y, back.z}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 360.0f);
    }
    ExpectRot(Quaternion::Euler(back), Quaternion::Euler(e));
  }
  // Each negative angle gains one turn, so -10 reads as 350. The tolerance is wider because floats
  // near 350 are spaced about 0.00003 apart.
  ExpectVec(Quaternion::Euler(-10, -20, -30).eulerAngles(), {350, 340, 330}, 1e-3f);
  // Straight down: gimbal case still round-trips.
  Quaternion down = Quaternion::Euler(90, 30, 20);
  // At a pitch of 90 yaw and roll turn about the same line, so 30 and 20 cannot be told apart
  // again. What must survive is the combined rotation.
  ExpectRot(Quaternion::Euler(down.eulerAngles()), down);
}

TEST_F(Transforms, LookRotationAndZeroVectors) {
  ExpectVec(Quaternion::LookRotation({1, 0, 0}) * Vector3::forward(), {1, 0, 0});
  ExpectVec(Quaternion::LookRotation({0, 1, 0}) * Vector3::forward(), {0, 1, 0});  // parallel to up
  ExpectRot(Quaternion::LookRotation(Vector3::zero()), Quaternion::identity());
  EXPECT_EQ(Vector3::zero().normalized(), Vector3::zero());
  // The length is 5, so the parts become 3/5 and 4/5.
  ExpectVec(Vector3(3, 0, 4).normalized(), {0.6f, 0, 0.8f});
  auto o = SceneObject::Create("o");
  Transform* t = o->transform();
  t->SetEulerAngles({0, 45, 0});
  Quaternion before = t->rotation();
  t->LookAt(t->position());  // zero direction: rotation kept
  ExpectRot(t->rotation(), before);
  t->SetForward(Vector3::zero());
  ExpectRot(t->rotation(), before);
  t->LookAt(Vector3(0, 0, -5));
  ExpectVec(t->forward(), {0, 0, -1});
  ExpectRot(Quaternion::FromToRotation({1, 0, 0}, {-1, 0, 0}) * Quaternion::identity(),
            Quaternion::FromToRotation({1, 0, 0}, {-1, 0, 0}));
  // Opposite vectors have a zero cross product and so no unique turning axis. The result may use
  // any perpendicular axis, which is why the mapped vector is what gets checked.
  ExpectVec(Quaternion::FromToRotation({1, 0, 0}, {-1, 0, 0}) * Vector3(1, 0, 0), {-1, 0, 0});
  ExpectVec(Quaternion::FromToRotation({0, 0, 1}, {0, 1, 0}) * Vector3(0, 0, 1), {0, 1, 0});
}

TEST_F(Transforms, SetParentKeepsWorldPlacementOrLocalValues) {
  auto p = SceneObject::Create("p");
  p->transform()->SetPosition({10, 0, 0});
  p->transform()->SetEulerAngles({0, 90, 0});
  p->transform()->SetLocalScale({2, 2, 2});
  auto c = SceneObject::Create("c");
  c->transform()->SetPosition({10, 0, 4});
  c->transform()->SetEulerAngles({0, 90, 0});

  // Passing true recomputes the child's local values so that its world placement survives. The
  // world scale of 1 under a parent scale of 2 becomes 0.5 locally, and two equal yaws of 90 leave
  // no local rotation.
  c->transform()->SetParent(p->transform(), true);
  ExpectVec(c->transform()->position(), {10, 0, 4});
  ExpectRot(c->transform()->rotation(), Quaternion::Euler(0, 90, 0));
  ExpectVec(c->transform()->lossyScale(), {1, 1, 1});
  ExpectVec(c->transform()->localPosition(), {-2, 0, 0});  // 4 units along world +Z = parent's -X, halved
  ExpectVec(c->transform()->localScale(), {0.5f, 0.5f, 0.5f});
  ExpectRot(c->transform()->localRotation(), Quaternion::identity());

  // Without keeping the world placement the local values stay.
  c->transform()->SetParent(nullptr, false);
  // With no parent the kept local position is read as the world position, so the object moves from
  // (10, 0, 4) to (-2, 0, 0).
  ExpectVec(c->transform()->position(), {-2, 0, 0});
  c->transform()->SetParent(p->transform(), false);
  ExpectVec(c->transform()->localPosition(), {-2, 0, 0});

  // Points and directions.
  Transform* pt = p->transform();
  // Scale comes first, then rotation, then position: (0, 0, 1) grows to (0, 0, 2), turns to (2, 0,
  // 0) and moves to (12, 0, 0).
  ExpectVec(pt->TransformPoint({0, 0, 1}), {12, 0, 0});
  ExpectVec(pt->InverseTransformPoint({12, 0, 0}), {0, 0, 1});
  // A direction is rotated only, while a vector is rotated and scaled. Neither takes the parent's
  // position of 10 into account.
  ExpectVec(pt->TransformDirection({0, 0, 1}), {1, 0, 0});
  ExpectVec(pt->TransformVector({0, 0, 1}), {2, 0, 0});
  ExpectVec(pt->right(), {0, 0, -1});
  ExpectVec(pt->up(), {0, 1, 0});

  // A parent cannot go under its own child.
  LogCapture cap;
  // The child is under this object at this point, so the call would close a loop. It is refused
  // with an error in the log, and the parent stays null.
  p->transform()->SetParent(c->transform());
  EXPECT_EQ(p->transform()->parent(), nullptr);
  EXPECT_TRUE(cap.Contains("under itself", LogLevel::Error));
}

TEST_F(Transforms, ZeroScaleParentDoesNotDivideByZero) {
  auto p = SceneObject::Create("p");
  p->transform()->SetLocalScale({0, 1, 0});
  p->transform()->SetPosition({1, 2, 3});
  auto c = SceneObject::Create("c");
  c->transform()->SetPosition({5, 5, 5});
  c->transform()->SetLocalScale({2, 2, 2});
  // Keeping the world placement means dividing the offset (4, 3, 2) and the scale by the parent's
  // scale, which is zero on x and z.
  c->transform()->SetParent(p->transform(), true);
  for (float v : {c->transform()->localPosition().x, c->transform()->localPosition().y,
                  c->transform()->localPosition().z, c->transform()->localScale().x, c->transform()->localScale().y,
                  c->transform()->localScale().z})
    EXPECT_TRUE(std::isfinite(v));
  Vector3 inv = p->transform()->InverseTransformPoint({9, 9, 9});
  EXPECT_TRUE(std::isfinite(inv.x) && std::isfinite(inv.y) && std::isfinite(inv.z));
  // The offset on x is 8 and the scale there is 0. The inverse gives exactly 0 instead of
  // infinity.
  EXPECT_EQ(inv.x, 0.0f);
}

TEST_F(Transforms, RotateTranslateAndHierarchyEdits) {
  auto o = SceneObject::Create("o");
  Transform* t = o->transform();
  t->Rotate({0, 90, 0});
  t->Translate({0, 0, 1});  // along its own forward (+X now)
  ExpectVec(t->position(), {1, 0, 0});
  t->Translate({0, 0, 1}, Space::World);
  ExpectVec(t->position(), {1, 0, 1});
  // This undoes the first yaw and turns the object in place, so the position stays (1, 0, 1) for
  // the next step.
  t->Rotate(Vector3::up(), -90, Space::World);
  ExpectVec(t->forward(), {0, 0, 1});
  // Unlike a plain rotation this also carries the position around the pivot: a yaw of 90 takes +X
  // to -Z and +Z to +X, so (1, 0, 1) lands on (1, 0, -1).
  t->RotateAround(Vector3::zero(), Vector3::up(), 90);
  ExpectVec(t->position(), {1, 0, -1});

  auto a = SceneObject::Create("a", o);
  auto b = SceneObject::Create("b", o);
  auto c = SceneObject::Create("c", o);
  EXPECT_EQ(t->childCount(), 3);
  EXPECT_EQ(c->transform()->GetSiblingIndex(), 2);
  // The others shift up by one, giving the order c, a, b.
  c->transform()->SetAsFirstSibling();
  EXPECT_EQ(t->GetChild(0), c->transform());
  EXPECT_EQ(a->transform()->GetSiblingIndex(), 1);
  // An index past the end is clamped to the last place, whereas reading a child at a bad index
  // below returns null.
  b->transform()->SetSiblingIndex(99);
  EXPECT_EQ(t->GetChild(2), b->transform());
  EXPECT_EQ(t->GetChild(7), nullptr);
  EXPECT_EQ(t->GetChild(-1), nullptr);
  t->DetachChildren();
  EXPECT_EQ(t->childCount(), 0);
  EXPECT_EQ(a->transform()->parent(), nullptr);
}

TEST_F(Transforms, MathHelpers) {
  EXPECT_FLOAT_EQ(Vector3::Distance({0, 0, 0}, {3, 4, 0}), 5.0f);
  ExpectVec(Vector3::Lerp({0, 0, 0}, {10, 0, 0}, 2.0f), {10, 0, 0});  // clamped
  ExpectVec(Vector3::MoveTowards({0, 0, 0}, {10, 0, 0}, 3.0f), {3, 0, 0});
  // The step of 3 is longer than the distance of 1, so the move stops at the target instead of
  // passing it.
  ExpectVec(Vector3::MoveTowards({0, 0, 0}, {1, 0, 0}, 3.0f), {1, 0, 0});
  EXPECT_NEAR(Vector3::Angle({1, 0, 0}, {0, 0, 1}), 90.0f, 1e-4f);
  EXPECT_EQ(Vector3::Angle({0, 0, 0}, {0, 0, 1}), 0.0f);
  ExpectVec(Vector3::Cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
  EXPECT_FLOAT_EQ(Vector3::Dot({1, 2, 3}, {4, 5, 6}), 32.0f);
  ExpectRot(Quaternion::Slerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f), Quaternion::Euler(0, 45, 0));
  ExpectRot(Quaternion::Inverse(Quaternion::Euler(0, 30, 0)), Quaternion::Euler(0, -30, 0));
  EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90.0f, 1e-3f);
  ExpectRot(Quaternion::AngleAxis(30, Vector3::zero()), Quaternion::identity());
  Quaternion q(0, 0, 0, 1);  // x, y, z, w
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  EXPECT_EQ(Color::Lerp(Color::black(), Color::white(), 0.5f), Color(0.5f, 0.5f, 0.5f, 1.0f));
  EXPECT_FLOAT_EQ(Vector2(3, 4).magnitude(), 5.0f);
  EXPECT_FLOAT_EQ(math::Repeat360(-30.0f), 330.0f);
  // The difference takes the short way across zero, so it is +20 and not -340.
  EXPECT_FLOAT_EQ(math::DeltaAngle(350.0f, 10.0f), 20.0f);
}

TEST_F(Transforms, CompoundOperatorsOnWrappers) {
  Vector3 a(1, 2, 3);
  a += Vector3(1, 1, 1);
  a -= Vector3(0, 1, 0);
  a *= 2.0f;
  a *= Vector3(1, 0.5f, 1);
  a /= Vector3(2, 1, 2);
  // Step by step: (2, 3, 4), (2, 2, 4), (4, 4, 8), (4, 2, 8) and finally (2, 2, 4).
  ExpectVec(a, {2, 2, 4});
  Vector2 b(1, 1);
  b += Vector2(2, 3);
  b /= 2.0f;
  EXPECT_EQ(b, Vector2(1.5f, 2.0f));
  Vector4 c(1, 1, 1, 1);
  c -= Vector4(1, 0, 0, 0);
  EXPECT_EQ(c, Vector4(0, 1, 1, 1));
  Quaternion q = Quaternion::Euler(0, 30, 0);
  q *= Quaternion::Euler(0, 60, 0);
  ExpectRot(q, Quaternion::Euler(0, 90, 0));
  Vector3 d = a + b.x * Vector3::one();  // mixes GLM results back into the wrapper
  ExpectVec(d, {3.5f, 3.5f, 5.5f});
}
