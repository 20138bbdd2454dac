/*
 * Tests building object trees from JSON templates and copying live ones. Template::Parse checks
 * the text and reports the reason for a refusal, and Instantiate then creates objects, sets
 * component fields, resolves references by id and lets active objects wake. The free Instantiate
 * function copies an existing tree instead. Both paths go through the functions registered with
 * ComponentFactory for the Probe type, so registration has to come first. Wakes are collected in a
 * global list that shows which objects woke and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ComponentFactory.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/Runtime.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

using namespace engine;
using json = nlohmann::json;

namespace {

std::vector<std::string> g_awakes;

// A component with one field of each kind the tests need: a number, a string, an object reference
// and a component reference.
struct Probe : Component {
  float speed = 0;
  std::string label;
  Ref<SceneObject> target;
  Ref<Component> buddy;
  // Starts at -1 so that a component that never woke can be told from one that woke with speed 0.
  float speedAtAwake = -1;
  void Awake() override {
    // Keeps the speed as it was on waking, which shows whether the fields were set before or
    // after.
    speedAtAwake = speed;
    g_awakes.push_back(gameObject()->name);
  }
};

// Registers Probe with two functions: one sets a field from JSON, the other copies the fields
// between two live instances.
void RegisterProbe() {
  ComponentFactory::Register<Probe>(
      "Probe",
      [](Component& c, std::string_view field, const json& v, const TemplateRefs& refs) {
        auto& p = static_cast<Probe&>(c);
        // The comma makes the assignment run first and then returns true, meaning the field is
        // known.
        if (field == "speed") return p.speed = v.get<float>(), true;
        if (field == "label") return p.label = v.get<std::string>(), true;
        if (field == "target") return p.target = Ref<SceneObject>(refs.Object(v)), true;
        if (field == "buddy") return p.buddy = Ref<Component>(refs.ComponentRef(v)), true;
        // Returning false marks the field as unknown, which the template code logs as a warning
        // such as "Probe.bogus".
        return false;
      },
      [](const Component& from, Component& to, const CloneRefs& refs) {
        auto& f = static_cast<const Probe&>(from);
        auto& t = static_cast<Probe&>(to);
        t.speed = f.speed;
        t.label = f.label;
        // Map turns a pointer into the source tree into its copy and returns a pointer to an
        // outside object unchanged.
        t.target = Ref<SceneObject>(refs.Map(f.target.Get()));
        t.buddy = Ref<Component>(refs.Map(f.buddy.Get()));
      });
}

class TemplateTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.02);
    RegisterProbe();
    g_awakes.clear();
  }
  void TearDown() override {
    ComponentFactory::Unregister("Probe");
    EngineTest::TearDown();
  }
};

// The root refers forward to ids 2 and 11, and the head refers back to id 1, so references can be
// resolved only after the whole tree exists. Body has an unknown component type and an unknown
// field on purpose.
const char* kBoss = R"({
  "name": "Boss01", "id": 1, "layer": 9, "tag": "Enemy",
  "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
  "components": [{"type": "Probe", "id": 10, "fields": {"speed": 4.5, "label": "root", "target": {"ref": 2},
                                                     "buddy": {"ref": 11}}}],
  "children": [
    {"name": "Head", "id": 2, "active": false,
     "components": [{"type": "Probe", "id": 11, "enabled": false, "fields": {"target": {"ref": 1}}}]},
    {"name": "Body", "transform": {"position": [0, 1, 0]},
     "components": [{"type": "NoSuchThing", "fields": {"x": 1}}, {"type": "Probe", "fields": {"bogus": 1}}]}
  ]
})";

}  // namespace

TEST_F(TemplateTest, InstantiatesTreeWithPlacementFieldsAndReferences) {
  std::string err;
  auto t = Template::Parse(kBoss, "Boss01", &err);
  ASSERT_TRUE(t) << err;
  EXPECT_EQ(t->objectCount(), 3u);
  // The capture starts after Parse, so the warnings checked below come from Instantiate. Parse
  // accepts unknown types and fields.
  LogCapture logs;
  auto parent = SceneObject::Create("Parent");
  Ref<SceneObject> root = t->Instantiate(parent->transform());
  ASSERT_TRUE(root.Get());
  EXPECT_EQ(root->name, "Boss01");
  EXPECT_EQ(root->layer, 9);
  EXPECT_EQ(root->tag, "Enemy");
  EXPECT_TRUE(root->activeInHierarchy());
  EXPECT_EQ(root->transform()->parent(), parent->transform());
  EXPECT_NEAR(root->transform()->localPosition().y, 2.0f, 1e-5);
  EXPECT_NEAR(root->transform()->localEulerAngles().y, 90.0f, 1e-3);
  EXPECT_NEAR(root->transform()->localScale().x, 2.0f, 1e-5);
  ASSERT_EQ(root->transform()->childCount(), 2);
  SceneObject* head = root->transform()->GetChild(0)->gameObject();
  SceneObject* body = root->transform()->GetChild(1)->gameObject();
  EXPECT_EQ(head->name, "Head");
  EXPECT_FALSE(head->activeSelf());
  EXPECT_TRUE(body->activeInHierarchy());

  auto* p = root->GetComponent<Probe>();
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->speed, 4.5f);
  EXPECT_FLOAT_EQ(p->speedAtAwake, 4.5f) << "fields are set before components wake";
  EXPECT_EQ(p->label, "root");
  // The root's reference to id 2 is resolved although the head comes later in the text.
  EXPECT_EQ(p->target.Get(), head);
  auto* hp = head->GetComponent<Probe>();
  ASSERT_TRUE(hp);
  EXPECT_EQ(p->buddy.Get(), hp);
  EXPECT_EQ(hp->target.Get(), root.Get());
  EXPECT_FALSE(hp->enabled());
  // The inactive child has not woken; root and body have.
  EXPECT_EQ(g_awakes, (std::vector<std::string>{"Boss01", "Body"}));

  // Unknown component type and unknown field: logged, the rest goes on.
  EXPECT_TRUE(logs.Contains("unknown component type \"NoSuchThing\"", LogLevel::Warning));
  EXPECT_TRUE(logs.Contains("Probe.bogus", LogLevel::Warning));
  // Only the unknown component is left out; the Probe next to it is still created despite its bad
  // field.
  EXPECT_EQ(body->GetComponents<Probe>().size(), 1u);
}

TEST_F(TemplateTest, InactiveRootStaysInactiveAndInstancesAreIndependent) {
  auto t = Template::Parse(R"({"name": "P", "active": false, "components": [{"type": "Probe"}]})", "P");
  ASSERT_TRUE(t);
  auto a = t->Instantiate();
  auto b = t->Instantiate();
  ASSERT_TRUE(a.Get() && b.Get());
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_FALSE(a->activeSelf());
  EXPECT_TRUE(g_awakes.empty());
  // Waking is put off until the object first becomes active. Only one "P" is recorded, so the
  // second instance stays asleep.
  a->SetActive(true);
  EXPECT_EQ(g_awakes, (std::vector<std::string>{"P"}));
}

TEST_F(TemplateTest, RectTransformNodes) {
  auto t = Template::Parse(R"({"name": "Panel", "rectTransform": {"anchorMin": [0, 0], "anchorMax": [1, 1],
      "pivot": [0.5, 0.5], "sizeDelta": [-20, -10], "anchoredPosition": [5, 6], "position": [0, 0, 3]},
      "children": [{"name": "Icon", "rectTransform": {"sizeDelta": [32, 32]}}]})",
                               "Panel");
  ASSERT_TRUE(t);
  auto root = t->Instantiate();
  // The key "rectTransform" selects the transform's type, so the cast succeeds for this node and
  // for its child.
  auto* rt = dynamic_cast<ui::RectTransform*>(root->transform());
  ASSERT_TRUE(rt);
  EXPECT_EQ(rt->anchorMax(), Vector2(1, 1));
  EXPECT_EQ(rt->sizeDelta(), Vector2(-20, -10));
  EXPECT_EQ(rt->anchoredPosition(), Vector2(5, 6));
  // Only the depth is checked against "position"; the x and y placement is checked through
  // anchoredPosition.
  EXPECT_FLOAT_EQ(rt->localPosition().z, 3.0f);
  auto* icon = dynamic_cast<ui::RectTransform*>(rt->GetChild(0));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->sizeDelta(), Vector2(32, 32));
}

TEST_F(TemplateTest, MalformedTreesAreRejected) {
  // Each row pairs a bad text with a piece of the message it must give, so a refusal for another
  // reason also fails the test.
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"not json", "not valid JSON"},
      {"[1, 2]", "not a JSON object"},
      {R"({"children": {}})", "children is not an array"},
      {R"({"children": [1]})", "not a JSON object"},
      {R"({"id": 1, "children": [{"id": 1}]})", "duplicate id"},
      {R"({"components": [{"fields": {}}]})", "without a type"},
      {R"({"layer": 40})", "layer"},
      {R"({"transform": {"position": [1, 2]}})", "position"},
      {R"({"name": 5})", "name"},
  };
  for (auto& c : cases) {
    std::string err;
    EXPECT_FALSE(Template::Parse(c.text, "bad", &err)) << c.text;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.text << " -> " << err;
  }
  // Depth is bounded.
  std::string deep;
  // The text is valid JSON, with as many closers as openers around an innermost empty object, so
  // its depth is the only reason to refuse it.
  for (int i = 0; i < Template::kMaxDepth + 2; ++i) deep += R"({"children": [)";
  deep += "{}";
  for (int i = 0; i < Template::kMaxDepth + 2; ++i) deep += "]}";
  std::string err;
  EXPECT_FALSE(Template::Parse(deep, "deep", &err));
  EXPECT_NE(err.find("deeper"), std::string::npos);
}

TEST_F(TemplateTest, DanglingReferenceIsLoggedAndNull) {
  // No node has the id 99. Parse still accepts the text, and the missing target shows up only when
  // the references are resolved.
  auto t = Template::Parse(R"({"name": "A", "components": [{"type": "Probe", "fields": {"target": {"ref": 99}}}]})", "A");
  ASSERT_TRUE(t);
  LogCapture logs;
  auto root = t->Instantiate();
  ASSERT_TRUE(root->GetComponent<Probe>());
  EXPECT_EQ(root->GetComponent<Probe>()->target.Get(), nullptr);
  EXPECT_TRUE(logs.Contains("unknown reference 99", LogLevel::Warning));
}

TEST_F(TemplateTest, CopyOfLiveTreeMapsInternalReferences) {
  auto t = Template::Parse(kBoss, "Boss01");
  ASSERT_TRUE(t);
  auto outside = SceneObject::Create("Outside");
  auto original = t->Instantiate();
  // Differs from the template's 4.5, so the copy's 7 proves that the values come from the live
  // object.
  original->GetComponent<Probe>()->speed = 7;
  // Child 1 is Body. Its target lies outside the tree being copied, unlike the root's target,
  // which is its own child.
  original->transform()->GetChild(1)->gameObject()->GetComponent<Probe>()->target = Ref<SceneObject>(outside.Get());
  original->SetActive(false);

  auto copy = Instantiate(original.Get());
  ASSERT_TRUE(copy.Get());
  EXPECT_NE(copy.Get(), original.Get());
  EXPECT_EQ(copy->name, "Boss01");
  EXPECT_FALSE(copy->activeSelf());
  EXPECT_EQ(copy->layer, 9);
  EXPECT_NEAR(copy->transform()->localPosition().z, 3.0f, 1e-5);
  auto* p = copy->GetComponent<Probe>();
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->speed, 7.0f);
  SceneObject* copyHead = copy->transform()->GetChild(0)->gameObject();
  EXPECT_EQ(p->target.Get(), copyHead) << "references inside the tree point to the copies";
  EXPECT_EQ(p->buddy.Get(), copyHead->GetComponent<Probe>());
  EXPECT_FALSE(copyHead->activeSelf());
  EXPECT_FALSE(copyHead->GetComponent<Probe>()->enabled());
  SceneObject* copyBody = copy->transform()->GetChild(1)->gameObject();
  EXPECT_EQ(copyBody->GetComponent<Probe>()->target.Get(), outside.Get()) << "outside references are kept";
  // Copying null gives an empty reference and does not fail.
  EXPECT_EQ(Instantiate(nullptr).Get(), nullptr);
}

TEST_F(TemplateTest, CopySkipsComponentsWithoutCopier) {
  struct Plain : Component {};
  // Registered without a setter or copier, so it can be created but its fields cannot be carried
  // over to a copy.
  ComponentFactory::Register<Plain>("Plain");
  auto o = SceneObject::Create("O");
  o->AddComponent<Plain>();
  o->AddComponent<Probe>();
  LogCapture logs;
  auto copy = Instantiate(o.Get());
  EXPECT_EQ(copy->GetComponent<Plain>(), nullptr);
  // The component without a copier is left out with a warning, and the rest of the object is still
  // copied.
  EXPECT_NE(copy->GetComponent<Probe>(), nullptr);
  EXPECT_TRUE(logs.Contains("no registered copier", LogLevel::Warning));
  // The type is local to this test, and the fixture's TearDown unregisters only Probe.
  ComponentFactory::Unregister("Plain");
}
