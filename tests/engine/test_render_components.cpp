// Templates carrying render and tween components: fields from JSON, bad values refused, copies.
#include <gtest/gtest.h>

#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "engine/ui/TweenAnimation.h"
#include "engine/ui/TweenComponents.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::render;
using namespace engine::tween;

namespace {

// Templates are parsed from JSON and instantiated, and the resulting components are read back.
// Type names in a template can be found once the render and tween components are registered, and
// material names go through the resolver, so the set-up does both before a test parses anything.
// The manual clock moves 0.1 s a frame, which makes the tween's end a matter of counting frames.
class RenderComponentsTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.1);
    RegisterRenderComponents();
    RegisterTweenComponents();
    stone_ = std::make_shared<Material>(Shader::Register("Test/Std"), "stone");
    // Names other than "stone" resolve to null, which lets a template ask for a material that does
    // not exist.
    SetMaterialResolver([this](const std::string& n) { return n == "stone" ? stone_ : nullptr; });
  }
  std::shared_ptr<Material> stone_;
};

// Most values are in range; the field of view of 500 and the material "missing" are there to be
// corrected or reported.
constexpr const char* kTemplate = R"({
  "name": "rig",
  "components": [
    {"type": "Camera", "fields": {"orthographic": true, "orthographicSize": 4, "fieldOfView": 500,
                                  "depth": 2, "cullingMask": 32, "clearFlags": 2, "rect": [0, 0, 0.5, 1],
                                  "backgroundColor": [0, 0, 0]}},
    {"type": "Light", "fields": {"shadows": 2, "intensity": 0.5}},
    {"type": "PostProcessing"}
  ],
  "children": [
    {"name": "model", "components": [
      {"type": "SkinnedMeshRenderer", "fields": {"materials": ["stone", "missing"], "sortingOrder": 7,
                                                 "shadowCastingMode": 0}},
      {"type": "LineRenderer", "fields": {"positions": [[0,0,0],[1,2,3]], "startWidth": 0.2}},
      {"type": "TweenAnimation", "fields": {"id": "show", "animationType": 2, "endValueV3": [0, 5, 0],
                                            "duration": 1, "easeType": 0, "loops": 1}}
    ]}
  ]
})";

TEST_F(RenderComponentsTest, TemplateFieldsReachTheComponents) {
  std::string error;
  auto tpl = Template::Parse(kTemplate, "rig", &error);
  ASSERT_TRUE(tpl) << error;
  // The capture starts after parsing, so the warning found below comes from Instantiate, where
  // material names are looked up.
  LogCapture logs;
  auto root = tpl->Instantiate();
  ASSERT_TRUE(root);
  auto* cam = root->GetComponent<Camera>();
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(cam->orthographic);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 4);
  // 500 is brought into the camera's range of 1 to 179 instead of being stored as it is.
  EXPECT_FLOAT_EQ(cam->fieldOfView(), 179);
  EXPECT_FLOAT_EQ(cam->depth, 2);
  EXPECT_EQ(cam->cullingMask, 32);
  EXPECT_EQ(cam->clearFlags, CameraClearFlags::SolidColor);
  EXPECT_EQ(cam->rect, Rect(0, 0, 0.5f, 1));
  EXPECT_EQ(root->GetComponent<Light>()->shadows, LightShadows::Soft);
  EXPECT_NE(root->GetComponent<PostProcessing>(), nullptr);
  SceneObject* model = root->transform()->Find("model")->gameObject();
  auto* smr = model->GetComponent<SkinnedMeshRenderer>();
  // A material that is not found keeps its slot as null. Dropping it would shift the materials
  // after it to the wrong slots.
  ASSERT_EQ(smr->sharedMaterials().size(), 2u);
  EXPECT_EQ(smr->sharedMaterials()[0], stone_);
  EXPECT_EQ(smr->sharedMaterials()[1], nullptr);
  EXPECT_TRUE(logs.Contains("material not found: missing", LogLevel::Warning));
  EXPECT_EQ(smr->sortingOrder, 7);
  EXPECT_EQ(smr->shadowCastingMode, ShadowCastingMode::Off);
  EXPECT_EQ(model->GetComponent<LineRenderer>()->GetPosition(1), Vector3(1, 2, 3));
  auto* anim = model->GetComponent<TweenAnimation>();
  EXPECT_TRUE(anim->isValid());
  // Eleven frames of 0.1 s make 1.1 s, past the tween's duration of 1 s. Ten would reach the end
  // only if the rounded steps added up to a full second.
  Runtime::Instance().RunFrames(11);
  EXPECT_NEAR(model->transform()->localPosition().y, 5.0f, 1e-4f);

  // A copy of the tree keeps the settings; its tween runs on its own.
  auto copy = Instantiate(root.Get());
  ASSERT_TRUE(copy);
  EXPECT_FLOAT_EQ(copy->GetComponent<Camera>()->orthographicSize, 4);
  SceneObject* m2 = copy->transform()->Find("model")->gameObject();
  // The copy points to the same material object; copying a tree does not copy its shared
  // materials.
  EXPECT_EQ(m2->GetComponent<SkinnedMeshRenderer>()->sharedMaterials()[0], stone_);
  EXPECT_EQ(m2->GetComponent<TweenAnimation>()->id, "show");
}

TEST_F(RenderComponentsTest, BadValuesAreRefused) {
  const char* bad = R"({"name": "x", "components": [
    {"type": "Light", "fields": {"shadows": 9, "intensity": "high"}},
    {"type": "LineRenderer", "fields": {"positions": [[0, 0]]}},
    {"type": "TweenAnimation", "fields": {"animationType": -3, "easeType": 1000}}
  ]})";
  auto tpl = Template::Parse(bad, "x");
  // Parsing accepts the text, since it is well formed. The wrong values are turned down one field
  // at a time during Instantiate, and the components are still made.
  ASSERT_TRUE(tpl);
  LogCapture logs;
  auto root = tpl->Instantiate();
  ASSERT_TRUE(root);
  // 9 is no shadow mode and "high" is no number, so both fields keep their defaults, None and 1.
  EXPECT_EQ(root->GetComponent<Light>()->shadows, LightShadows::None);
  EXPECT_FLOAT_EQ(root->GetComponent<Light>()->intensity, 1.0f);
  // A position needs three numbers; the pair is refused, not filled up with a zero.
  EXPECT_EQ(root->GetComponent<LineRenderer>()->positionCount(), 0);
  EXPECT_EQ(root->GetComponent<TweenAnimation>()->animationType, AnimationType::None);
  EXPECT_FALSE(logs.Entries().empty());
}

}  // namespace
