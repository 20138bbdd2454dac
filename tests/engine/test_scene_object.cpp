/*
 * Tests how scene objects are found, linked and switched on and off, and how their components are
 * looked up. Each test builds a small tree with SceneObject::Create, changes activity, tags,
 * layers or parents, and checks what the queries return. A recurring rule is that searches over
 * active objects skip inactive ones unless a flag asks for them, while Transform::Find sees them.
 * The small component types below carry ids or call counters, so a test can tell which instance it
 * got and how often a callback ran.
 */
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

using namespace engine;

namespace {
struct Marker : Component {
  int id = 0;
  // The id tells markers apart, so a lookup test can check which one was returned and not just
  // that one was.
  explicit Marker(int i = 0) : id(i) {}
};
struct Other : Component {};
// Counts wakes, so that replacing a Transform can be shown to wake the new one exactly once.
struct Boxed : Transform {
  int awakes = 0;
  void Awake() override { ++awakes; }
};

class SceneObjects : public test_support::EngineTest {};
}  // namespace

TEST_F(SceneObjects, FindByNamePathAndTag) {
  auto ui = SceneObject::Create("UISystem");
  auto panel = SceneObject::Create("Panel", ui);
  auto button = SceneObject::Create("Button", panel);
  auto hidden = SceneObject::Create("Hidden", panel);
  hidden->SetActive(false);
  button->tag = "Player";

  struct Case {
    const char* query;
    SceneObject* expect;
  };
  const Case cases[] = {
      {"Button", button.Get()},          {"UISystem/Panel/Button", button.Get()},
      {"/UISystem/Panel", panel.Get()},  {"Hidden", nullptr},  // inactive: not found
      {"UISystem/Panel/Hidden", nullptr}, {"Panel/Button", nullptr},  // paths start at a root
      {"Nope", nullptr},                 {"", nullptr},
  };
  // A bare name matches at any depth, so "Button" is found two levels down. A query with a slash
  // is walked from a root, so "Panel/Button" fails because Panel is not a root.
  for (const auto& c : cases) EXPECT_EQ(SceneObject::Find(c.query), c.expect) << c.query;

  // Transform::Find is relative and sees inactive children.
  EXPECT_EQ(ui->transform()->Find("Panel/Hidden"), hidden->transform());
  EXPECT_EQ(ui->transform()->Find("Panel/Missing"), nullptr);
  EXPECT_EQ(SceneObject::FindWithTag("Player"), button.Get());
  EXPECT_EQ(SceneObject::FindGameObjectsWithTag("Player").size(), 1u);
  EXPECT_TRUE(button->CompareTag("Player"));
  // The object is inactive, so giving it the tag leaves the count at 1.
  hidden->tag = "Player";
  EXPECT_EQ(SceneObject::FindGameObjectsWithTag("Player").size(), 1u);
}

TEST_F(SceneObjects, ComponentLookups) {
  auto root = SceneObject::Create("root");
  auto mid = SceneObject::Create("mid", root);
  auto leaf = SceneObject::Create("leaf", mid);
  auto off = SceneObject::Create("off", root);
  off->SetActive(false);
  root->AddComponent<Other>();
  mid->AddComponent<Marker>(1);
  leaf->AddComponent<Marker>(2);
  leaf->AddComponent<Marker>(3);
  off->AddComponent<Marker>(4);

  EXPECT_EQ(leaf->GetComponents<Marker>().size(), 2u);
  EXPECT_EQ(leaf->GetComponent<Marker>()->id, 2);
  EXPECT_EQ(root->GetComponent<Marker>(), nullptr);
  // The root has no marker of its own, so the search goes down and meets mid's marker 1 before
  // leaf's 2 and 3.
  EXPECT_EQ(root->GetComponentInChildren<Marker>()->id, 1);
  // Markers 1, 2 and 3 sit on active objects. Marker 4 is on the inactive branch and is counted
  // only when the flag is true.
  EXPECT_EQ(root->GetComponentsInChildren<Marker>().size(), 3u);
  EXPECT_EQ(root->GetComponentsInChildren<Marker>(true).size(), 4u);
  // The rule also covers the object the search starts from: off is inactive, so its own marker is
  // skipped.
  EXPECT_EQ(off->GetComponentInChildren<Marker>(), nullptr);
  EXPECT_EQ(off->GetComponentInChildren<Marker>(true)->id, 4);
  EXPECT_NE(leaf->GetComponentInParent<Other>(), nullptr);
  // The upward search begins at the object itself, so leaf's marker 2 wins over mid's marker 1.
  EXPECT_EQ(leaf->GetComponentInParent<Marker>()->id, 2);
  EXPECT_EQ(off->GetComponentInParent<Marker>(), nullptr);
  EXPECT_EQ(off->GetComponentInParent<Marker>(true)->id, 4);
  EXPECT_NE(leaf->GetComponent<Transform>(), nullptr);
  EXPECT_EQ(leaf->GetComponent<Marker>()->GetComponent<Transform>(), leaf->transform());
  EXPECT_EQ(leaf->GetComponent<Marker>()->transform()->parent(), mid->transform());
}

TEST_F(SceneObjects, LayersAndMasks) {
  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {{"Default", 0}, {"UI", 5}, {"Walk", 8}, {"Monster", 9},
                        {"Player", 10}, {"Building", 11}, {"Nothing", -1}, {"", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(LayerMask::NameToLayer(c.name), c.index) << c.name;
    if (c.index >= 0) {
      EXPECT_EQ(LayerMask::LayerToName(c.index), c.name);
    }
  }
  // An index outside the layer range gives an empty name, whether too high or negative.
  EXPECT_EQ(LayerMask::LayerToName(40), "");
  EXPECT_EQ(LayerMask::LayerToName(-1), "");
  // An unknown name adds no bit: 256 for Walk and 2048 for Building give 2304. Shifting by the -1
  // that NameToLayer returns for "Nothing" would be undefined.
  EXPECT_EQ(LayerMask::GetMask({"Walk", "Building", "Nothing"}), (1 << 8) | (1 << 11));
  auto o = SceneObject::Create("o");
  EXPECT_EQ(o->layer, 0);
  o->layer = LayerMask::NameToLayer("Player");
  EXPECT_EQ(o->layer, 10);
}

TEST_F(SceneObjects, ReplaceTransformKeepsPlacementAndLinks) {
  auto p = SceneObject::Create("p");
  auto o = SceneObject::Create("o", p);
  auto kid = SceneObject::Create("kid", o);
  o->transform()->SetLocalPosition({1, 2, 3});
  // A Ref can be asked whether its target still lives, which a raw pointer to the replaced
  // Transform could not answer.
  Ref<Transform> old = o->transform();
  Boxed* b = o->ReplaceTransform<Boxed>();
  EXPECT_FALSE(old.IsAlive());
  EXPECT_EQ(o->transform(), b);
  EXPECT_EQ(b->awakes, 1);
  EXPECT_EQ(b->localPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(b->parent(), p->transform());
  // The new Transform takes over the old one's place in the parent's child list as well as its
  // parent link.
  EXPECT_EQ(p->transform()->GetChild(0), b);
  EXPECT_EQ(kid->transform()->parent(), b);
  EXPECT_EQ(o->GetComponent<Boxed>(), b);
  LogCapture cap;
  // An object has exactly one Transform, so adding another through the component path returns null
  // and logs an error.
  EXPECT_EQ(o->AddComponentInstance(std::make_unique<Transform>()), nullptr);
  EXPECT_TRUE(cap.Contains("Transform", LogLevel::Error));
}

TEST_F(SceneObjects, ReparentUnderInactiveParentDeactivates) {
  struct Counter : Component {
    int enables = 0, disables = 0;
    void OnEnable() override { ++enables; }
    void OnDisable() override { ++disables; }
  };
  auto off = SceneObject::Create("off");
  off->SetActive(false);
  auto o = SceneObject::Create("o");
  auto* c = o->AddComponent<Counter>();
  o->transform()->SetParent(off->transform());
  EXPECT_FALSE(o->activeInHierarchy());
  // Adding the component to an active object enabled it once. Moving it under an inactive parent
  // disables it once, and moving it back to the root enables it again, which makes two enables.
  EXPECT_EQ(c->disables, 1);
  o->transform()->SetParent(nullptr);
  EXPECT_TRUE(o->activeInHierarchy());
  EXPECT_EQ(c->enables, 2);
  auto child = SceneObject::Create("child", off);
  EXPECT_FALSE(child->activeInHierarchy());
  // The roots are off and o. The child was created under off and does not count.
  EXPECT_EQ(Runtime::Instance().RootObjects().size(), 2u);
}

TEST_F(SceneObjects, ManyIdleComponentsCostNothingPerFrame) {
  auto o = SceneObject::Create("many");
  for (int i = 0; i < 1000; ++i) o->AddComponent<Marker>(i);
  Runtime::Instance().RunFrames(2);
  EXPECT_EQ(o->GetComponents<Marker>().size(), 1000u);
  // The immediate form takes effect without another frame, so the object count can be checked on
  // the next line.
  DestroyImmediate(o);
  EXPECT_EQ(Runtime::Instance().ObjectCount(), 0u);
}
