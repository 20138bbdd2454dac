/*
 * Casts rays at colliders placed at known spots and checks which one is hit, how far away and on
 * which side. Make puts a named object on a layer and gives it one collider; tests then change
 * that collider or its transform and cast again, since a query must see the present state. Boxes
 * and spheres are one unit wide unless a test changes them, so one at z = 5 is met 4.5 from the
 * origin. The trigger setting is static, so the fixture restores it before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/LayerMask.h"
#include "engine/Runtime.h"
#include "engine/Transform.h"
#include "engine/physics/Physics.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::physics;

namespace {

class RaycastTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Physics::SetQueriesHitTriggers(true);
  }

  // The raw pointer is good only until its object is destroyed; a test that needs to look at the
  // collider after that holds a Ref instead.
  template <class T>
  T* Make(const std::string& name, const Vector3& pos, int layer = 0) {
    auto o = SceneObject::Create(name);
    o->layer = layer;
    o->transform()->SetPosition(pos);
    return o->AddComponent<T>();
  }
};

std::vector<std::string> Names(const std::vector<RaycastHit>& hits) {
  std::vector<std::string> out;
  for (auto& h : hits) out.push_back(h.collider->gameObject()->name);
  return out;
}

TEST_F(RaycastTest, NearestHitGivesPointNormalDistanceColliderAndTransform) {
  // The farther box is made first, so a query that simply returned the first collider created
  // would fail.
  auto* far = Make<BoxCollider>("far", {0, 0, 10});
  auto* near = Make<BoxCollider>("near", {0, 0, 5});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_EQ(hit.collider.Get(), near);
  EXPECT_EQ(hit.transform(), near->transform());
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  EXPECT_NEAR(hit.point.z, 4.5f, 1e-3f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  (void)far;
  // The ray form answers the same.
  Ray ray{Vector3(0, 0, 0), Vector3(0, 0, 1)};
  ASSERT_TRUE(Physics::Raycast(ray, &hit));
  EXPECT_EQ(hit.collider.Get(), near);
}

TEST_F(RaycastTest, DistanceAndMaskTable) {
  Make<BoxCollider>("walk", {0, 0, 5}, LayerMask::NameToLayer("Walk"));
  Make<BoxCollider>("monster", {0, 0, 10}, LayerMask::NameToLayer("Monster"));
  struct Case {
    float maxDistance;
    int mask;
    const char* expect;  // "" = no hit
  };
  // The box faces are at 4.5 and 9.5, so limits of 4.4 and 9.4 stop just short. The row with only
  // the Monster layer shows that a box on an excluded layer does not hide the one behind it.
  const Case cases[] = {
      {Physics::kInfinity, Physics::kAllLayers, "walk"},
      {4.4f, Physics::kAllLayers, ""},
      {4.6f, Physics::kAllLayers, "walk"},
      {100.0f, LayerMask::GetMask({"Monster"}), "monster"},
      {9.4f, LayerMask::GetMask({"Monster"}), ""},
      {100.0f, LayerMask::GetMask({"Walk", "Monster"}), "walk"},
      {100.0f, LayerMask::GetMask({"Player"}), ""},
      {100.0f, 0, ""},
      {-1.0f, Physics::kAllLayers, ""},
      {NAN, Physics::kAllLayers, ""},
  };
  for (const auto& c : cases) {
    RaycastHit hit;
    bool any = Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit, c.maxDistance, c.mask);
    std::string got = any ? hit.collider->gameObject()->name : "";
    EXPECT_EQ(got, c.expect) << "distance " << c.maxDistance << " mask " << c.mask;
  }
}

TEST_F(RaycastTest, RaycastAllGivesOneHitPerColliderInCreationOrder) {
  Make<SphereCollider>("b", {0, 0, 10});
  Make<BoxCollider>("a", {0, 0, 5});
  auto* mesh = Make<MeshCollider>("ground", {0, 0, 0});
  // A floor quad facing up under the ray's path is not crossed; a wall facing the ray is.
  mesh->transform()->SetPosition({0, 0, 20});
  // For the first triangle cross(b - a, c - a) is (0, 0, -4), so the wall faces back toward the
  // ray's origin and shows it a front face.
  mesh->SetMesh({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {0, 1, 2, 0, 2, 3});
  auto hits = Physics::RaycastAll(Vector3(0, 0, 0), Vector3(0, 0, 1));
  // The order is that of creation, not distance: the distances below run 9.5, 4.5, 20. A caller
  // wanting the nearest must compare them.
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"b", "a", "ground"}));
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_NEAR(hits[0].distance, 9.5f, 1e-3f);
  EXPECT_NEAR(hits[1].distance, 4.5f, 1e-3f);
  EXPECT_NEAR(hits[2].distance, 20.0f, 1e-3f);
  EXPECT_EQ(Names(Physics::RaycastAll(Vector3(0, 0, 0), Vector3(0, 0, 1), 7.0f)), (std::vector<std::string>{"a"}));
  // The mesh's back face is not hit from behind.
  EXPECT_TRUE(Physics::RaycastAll(Vector3(0, 0, 30), Vector3(0, 0, -1), 5.0f).empty());
}

TEST_F(RaycastTest, FollowsTransformScaleRotationAndCenter) {
  auto* box = Make<BoxCollider>("box", {0, 0, 5});
  RaycastHit hit;
  // Stretched to 4 along Z, the box reaches 2 each way, so its face is at 5 - 2 = 3.
  box->transform()->SetLocalScale({1, 1, 4});
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_NEAR(hit.distance, 3.0f, 1e-3f);
  // Turned a quarter around Y, the long side lies along X.
  box->transform()->SetEulerAngles({0, 90, 0});
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  box->transform()->SetEulerAngles({0, 0, 0});
  box->transform()->SetLocalScale({1, 1, 1});
  // With scale and rotation reset, center shifts the box to z = 3 and its face to 2.5; the size of
  // 3 set below brings the face to 3 - 1.5 = 1.5.
  box->center = Vector3(0, 0, -2);
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
  box->size = Vector3(1, 1, 3);
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);
  // Moving with a parent.
  auto parent = SceneObject::Create("parent");
  box->transform()->SetParent(parent->transform(), false);
  box->transform()->SetLocalPosition({0, 0, 5});
  box->center = Vector3();
  box->size = Vector3(1, 1, 1);
  // Only the parent moves here, yet the collider must follow: 10 + 5 - 0.5 = 14.5.
  parent->transform()->SetPosition({0, 0, 10});
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), &hit));
  EXPECT_NEAR(hit.distance, 14.5f, 1e-3f);
}

TEST_F(RaycastTest, DisabledInactiveDestroyedAndTriggerColliders) {
  auto* box = Make<BoxCollider>("box", {0, 0, 5});
  EXPECT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 1)));
  box->SetEnabled(false);
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(0, 0, 1)));
  box->SetEnabled(true);
  box->gameObject()->SetActive(false);
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(0, 0, 1)));
  box->gameObject()->SetActive(true);
  EXPECT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 1)));

  box->isTrigger = true;
  EXPECT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 1)));
  // The argument overrides the static setting both ways: Ignore while it is on, Collide while it
  // is off. The mask -1 has every bit set, so it excludes no layer.
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(0, 0, 1), nullptr, 100, -1, QueryTriggerInteraction::Ignore));
  Physics::SetQueriesHitTriggers(false);
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(0, 0, 1)));
  EXPECT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 1), nullptr, 100, -1, QueryTriggerInteraction::Collide));

  Ref<Collider> ref(box);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 1), &hit, 100, -1, QueryTriggerInteraction::Collide));
  DestroyImmediate(box->gameObject());
  EXPECT_FALSE(ref.IsAlive());
  // The stored hit outlives its collider and answers null instead of a dangling pointer.
  EXPECT_EQ(hit.transform(), nullptr);
  // Collide is passed because triggers were switched off above; without it the ray would miss even
  // if the box were still there.
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(0, 0, 1), nullptr, 100, -1, QueryTriggerInteraction::Collide));
}

TEST_F(RaycastTest, LayerChangeAndBadRays) {
  auto* s = Make<SphereCollider>("s", {0, 0, 5});
  int walk = LayerMask::GetMask({"Walk"});
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(0, 0, 1), nullptr, 100, walk));
  // The layer changes after the collider exists, and the next query must already use it.
  s->gameObject()->layer = LayerMask::NameToLayer("Walk");
  EXPECT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 1), nullptr, 100, walk));
  // Zero and non-finite directions, non-finite origins.
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(), nullptr));
  EXPECT_FALSE(Physics::Raycast(Vector3(), Vector3(NAN, 0, 1), nullptr));
  EXPECT_FALSE(Physics::Raycast(Vector3(NAN, 0, 0), Vector3(0, 0, 1), nullptr));
  EXPECT_TRUE(Physics::RaycastAll(Vector3(), Vector3()).empty());
  // A direction that is not unit length is normalised: the distance is in world units.
  RaycastHit hit;
  // Without normalising, the ray parameter at the face would be 4.5 / 7, about 0.64.
  ASSERT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 7), &hit));
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
}

TEST_F(RaycastTest, CapsuleAxesAndMeshGround) {
  auto* cap = Make<CapsuleCollider>("cap", {0, 0, 0});
  cap->radius = 0.5f;
  // The height includes the rounded ends, so the capsule reaches 4 / 2 = 2 from its center along
  // its axis.
  cap->height = 4.0f;
  RaycastHit hit;
  // Vertical capsule: top at y = 2.
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 10, 0), Vector3(0, -1, 0), &hit));
  // (Curved surfaces are found to within a few thousandths.)
  EXPECT_NEAR(hit.point.y, 2.0f, 5e-3f);
  cap->direction = 0;  // along X: top at y = 0.5
  ASSERT_TRUE(Physics::Raycast(Vector3(0, 10, 0), Vector3(0, -1, 0), &hit));
  EXPECT_NEAR(hit.point.y, 0.5f, 5e-3f);
  ASSERT_TRUE(Physics::Raycast(Vector3(10, 0, 0), Vector3(-1, 0, 0), &hit));
  EXPECT_NEAR(hit.point.x, 2.0f, 5e-3f);
  DestroyImmediate(cap->gameObject());

  auto* ground = Make<MeshCollider>("ground", {0, 1, 0}, LayerMask::NameToLayer("Walk"));
  // Two triangles facing up: cross(b - a, c - a) points to +Y.
  ASSERT_TRUE(ground->SetMesh({{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}}, {0, 1, 2, 0, 2, 3}));
  ASSERT_TRUE(Physics::Raycast(Vector3(2, 50, 3), Vector3(0, -1, 0), &hit, 100, LayerMask::GetMask({"Walk"})));
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
  EXPECT_FALSE(Physics::Raycast(Vector3(2, -50, 3), Vector3(0, 1, 0), &hit));
  // Bad meshes are refused and leave no shape.
  EXPECT_FALSE(ground->SetMesh({{0, 0, 0}}, {0, 1, 2}));
  EXPECT_FALSE(ground->SetMesh({{0, 0, 0}, {1, 0, 0}}, {0, 1}));
  EXPECT_FALSE(ground->SetMesh({{0, NAN, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}));
  // The same ray hit the quad earlier, so this miss shows that a refused SetMesh also drops the
  // shape that was there before.
  EXPECT_FALSE(Physics::Raycast(Vector3(2, 50, 3), Vector3(0, -1, 0), &hit));
  EXPECT_FALSE(ground->inWorld());
}

TEST_F(RaycastTest, RayStartingInsideAConvexShapeDoesNotHitIt) {
  // The ray starts at the center of this sphere. Its way out at 0.5 is not reported, and the box
  // face at 4.5 is.
  Make<SphereCollider>("around", {0, 0, 0});
  Make<BoxCollider>("ahead", {0, 0, 5});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vector3(), Vector3(0, 0, 1), &hit));
  EXPECT_EQ(hit.collider->gameObject()->name, "ahead");
}

}  // namespace
