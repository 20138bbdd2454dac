// Templates set the fields of the animation, particle and helper components that the core
// registration registers, copies keep them, and refused values leave the defaults.
#include <gtest/gtest.h>

#include <string>

#include "core/Bezier.h"
#include "core/HUDBillboard.h"
#include "core/Manager.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/render/ParticleSystem.h"
#include "support/EngineFixture.h"

namespace {

using engine::anim::Animation;
using engine::anim::Animator;
using engine::anim::AnimatorController;
using engine::render::ParticleSystem;
using VelHelper::HelperCurve;

// The numbers for enum fields are checked by name in ExpectRig: wrapMode 4 must read back as
// PingPong, axis 2 as Z and offsetDir 1 as Right. The billboard's ref 3 names an id in this same
// template, the "head" child, which is listed after the "label" that points to it.
const char* kRig = R"({
  "name": "rig", "id": 1,
  "components": [
    {"type": "Animator", "fields": {"speed": 1.5, "controller": "AnimatorPlayer/P_war"}},
    {"type": "Animation", "fields": {"wrapMode": 4, "playAutomatically": false}},
    {"type": "ParticleSystem", "fields": {"duration": 2.5, "loop": false, "startDelay": 0.5, "startLifetime": 1.25,
                                          "playOnAwake": false, "simulationSpeed": 2}},
    {"type": "HelperCurve", "fields": {"MidOffset": [0.25, 0.75], "StartPoint": [1, 2, 3], "EndPoint": [4, 5, 6],
                                       "axis": 2, "offsetDir": 1, "Speed": 3, "RemoveOnEnd": true}}
  ],
  "children": [
    {"name": "label", "id": 2, "components": [{"type": "HUDBillboard", "fields": {"traget": {"ref": 3}}}]},
    {"name": "head", "id": 3}
  ]
})";

class ComponentFieldsTest : public test_support::EngineTest {
 protected:
  // The controller has to be registered before a test instantiates a template, because the
  // Animator's "controller" field is only a path that is looked up among the built-ins. The key is
  // the whole path, while the controller's own name is the short "P_war", which is what ExpectRig
  // compares.
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.02);
    VelGame::RegisterCoreManagers();
    auto war = AnimatorController::FromJson(
        "P_war", nlohmann::ordered_json::parse(R"({"default": "stand", "states": [{"name": "stand"}]})"), nullptr);
    AnimatorController::RegisterBuiltIn("AnimatorPlayer/P_war", war);
  }
  // The built-in controllers are static and outlive the fixture, so they are cleared here or the
  // next test would still find P_war.
  void TearDown() override {
    AnimatorController::ClearBuiltIns();
    EngineTest::TearDown();
  }
};

// Run on both the template's instance and its copy, with `what` telling in a failure which of the
// two was wrong. A failed ASSERT leaves only this helper, so the calling test goes on after it.
void ExpectRig(engine::SceneObject* rig, const char* what) {
  auto* animator = rig->GetComponent<Animator>();
  ASSERT_NE(animator, nullptr) << what;
  EXPECT_FLOAT_EQ(animator->speed, 1.5f) << what;
  ASSERT_NE(animator->controller(), nullptr) << what;
  EXPECT_EQ(animator->controller()->name, "P_war") << what;
  auto* animation = rig->GetComponent<Animation>();
  ASSERT_NE(animation, nullptr) << what;
  EXPECT_EQ(animation->wrapMode, engine::anim::WrapMode::PingPong) << what;
  EXPECT_FALSE(animation->playAutomatically) << what;
  auto* ps = rig->GetComponent<ParticleSystem>();
  ASSERT_NE(ps, nullptr) << what;
  EXPECT_FLOAT_EQ(ps->duration, 2.5f) << what;
  EXPECT_FALSE(ps->loop) << what;
  EXPECT_FLOAT_EQ(ps->startDelay, 0.5f) << what;
  EXPECT_FLOAT_EQ(ps->startLifetime, 1.25f) << what;
  EXPECT_FALSE(ps->playOnAwake) << what;
  EXPECT_FLOAT_EQ(ps->simulationSpeed, 2.0f) << what;
  auto* curve = rig->GetComponent<HelperCurve>();
  ASSERT_NE(curve, nullptr) << what;
  EXPECT_EQ(curve->MidOffset, engine::Vector2(0.25f, 0.75f)) << what;
  EXPECT_EQ(curve->StartPoint, engine::Vector3(1, 2, 3)) << what;
  EXPECT_EQ(curve->EndPoint, engine::Vector3(4, 5, 6)) << what;
  EXPECT_EQ(curve->axis, HelperCurve::AXIS::Z) << what;
  EXPECT_EQ(curve->offsetDir, HelperCurve::OffsetDir::Right) << what;
  EXPECT_FLOAT_EQ(curve->Speed, 3.0f) << what;
  EXPECT_TRUE(curve->RemoveOnEnd) << what;
  auto* billboard = rig->transform()->Find("label")->gameObject()->GetComponent<HUDBillboard>();
  ASSERT_NE(billboard, nullptr) << what;
  // Both sides are looked up under the same rig, so a copy whose reference still led to the first
  // rig's "head" fails here although the pointer is not null.
  EXPECT_EQ(billboard->traget.Get(), rig->transform()->Find("head")) << what;
}

TEST_F(ComponentFieldsTest, TemplatesSetEveryFieldAndCopiesKeepThem) {
  auto tmpl = engine::Template::Parse(kRig, "rig");
  ASSERT_NE(tmpl, nullptr);
  engine::Ref<engine::SceneObject> rig = tmpl->Instantiate();
  ASSERT_TRUE(rig.Get());
  ExpectRig(rig.Get(), "template");
  // The first rig is still alive while it is copied and checked, so a reference that was not
  // redirected would show up as a wrong object and not as null.
  engine::Ref<engine::SceneObject> copy = engine::Instantiate(rig.Get());
  ASSERT_TRUE(copy.Get());
  ExpectRig(copy.Get(), "copy");  // the billboard's target is the copy's own "head"
}

TEST_F(ComponentFieldsTest, RefusedValuesKeepTheDefaults) {
  // Opened before Parse, so that it holds what is reported while parsing as well as while
  // instantiating.
  engine::LogCapture logs;
  // Each value is refused for its own reason: an unknown controller path, text for a number, a
  // wrapMode that is not accepted, an axis past Z (2), a negative offsetDir and one number where a
  // Vector2 needs two. Parsing and instantiation must still succeed, since a refused field costs
  // neither the component nor the object.
  auto tmpl = engine::Template::Parse(R"({"name": "bad", "components": [
      {"type": "Animator", "fields": {"controller": "AnimatorPlayer/none", "speed": "fast"}},
      {"type": "Animation", "fields": {"wrapMode": 3}},
      {"type": "HelperCurve", "fields": {"axis": 3, "offsetDir": -1, "MidOffset": [1]}}]})",
                                      "bad");
  ASSERT_NE(tmpl, nullptr);
  engine::Ref<engine::SceneObject> obj = tmpl->Instantiate();
  ASSERT_TRUE(obj.Get());
  EXPECT_EQ(obj->GetComponent<Animator>()->controller(), nullptr);
  EXPECT_FLOAT_EQ(obj->GetComponent<Animator>()->speed, 1.0f);
  EXPECT_EQ(obj->GetComponent<Animation>()->wrapMode, engine::anim::WrapMode::Default);
  auto* curve = obj->GetComponent<HelperCurve>();
  EXPECT_EQ(curve->axis, HelperCurve::AXIS::X);
  EXPECT_EQ(curve->offsetDir, HelperCurve::OffsetDir::Left_Right);
  EXPECT_EQ(curve->MidOffset, engine::Vector2(0.5f, 0.5f));
  EXPECT_TRUE(logs.Contains("Template field Animator.controller: \"AnimatorPlayer/none\" names no built-in animator controller"));
  EXPECT_TRUE(logs.Contains("Template field HelperCurve.axis"));
}

}  // namespace
