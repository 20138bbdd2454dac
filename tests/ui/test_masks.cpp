// The spotlight masks: MaskImage's hole matrix and shader parameters (the worked case, the
// softness, sends only on change, follow mode, sprite holes, world targets, guards), touches
// passing only through the hole in the real event system, MaskImage_2 / MaskImage_3 parameters,
// and MyImageMeshModify's outline and forwarding.
#include <gtest/gtest.h>

#include <limits>

#include "controls_test_support.h"
#include "engine/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/ui/GraphicMaterial.h"
#include "engine/ui/Widgets.h"
#include "ui/Masks.h"

using namespace ui_test;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using engine::render::Material;
using engine::ui::RectTransform;
using VelHelper::MaskImage;

namespace {

const engine::Color kDim(0, 0, 0, 0.7f);

// Maps a point of the canvas plane into the hole's own space, where the target's rectangle runs
// from 0 to 1 on both axes and its centre is at 0.5.
glm::vec4 Apply(const MaskImage::Matrix4x4& m, float x, float y) { return m * glm::vec4(x, y, 0, 1); }

class MaskTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The mask builds its material from a shader looked up by this name when it is enabled, so the
    // shader is registered before the component is added.
    engine::render::Shader::Register(MaskImage::kAreaMaskShader);
    // A world canvas at the origin: its local-to-world matrix is the identity.
    auto root = SceneObject::Create("MaskCanvas");
    engine::ui::EnsureRectTransform(root.Get())->SetSizeDelta({1334, 750});
    root->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
    root->transform()->SetPosition(Vector3::zero());  // a new canvas starts in overlay mode
    canvas = root.Get();
    mask = Rect("Mask", {1334, 750}, {0, 0})->gameObject()->AddComponent<MaskImage>();
    target = Rect("Target", {200, 100}, {0, 0});
  }
  // The canvas sits at the origin with an identity matrix, so the world position set here is also
  // the canvas position, and a rectangle reaches half its size to either side of it.
  RectTransform* Rect(const std::string& name, Vector2 size, Vector2 at) {
    auto obj = SceneObject::Create(name, engine::Ref<SceneObject>(canvas));
    RectTransform* r = engine::ui::EnsureRectTransform(obj.Get());
    r->SetSizeDelta(size);
    r->SetPosition(Vector3(at.x, at.y, 0));
    return r;
  }
  std::shared_ptr<Material> Mat() const { return mask->maskMaterial(); }

  SceneObject* canvas = nullptr;
  MaskImage* mask = nullptr;
  RectTransform* target = nullptr;
};

TEST_F(MaskTest, EnablingGivesTheImageAnAreaMaskMaterialThatDiesWithIt) {
  ASSERT_TRUE(Mat());
  EXPECT_EQ(Mat()->shader()->name(), MaskImage::kAreaMaskShader);
  EXPECT_TRUE(mask->m_IsClear);
  EXPECT_FALSE(mask->IsRaycastLocationValid({5, 5}, nullptr) == false);  // clear: catches every touch
  // The second owner keeps the material object in memory, so that destroyed() can still be asked
  // once the mask is gone.
  auto m = Mat();
  engine::DestroyImmediate(mask->gameObject());
  EXPECT_TRUE(m->destroyed());
}

TEST_F(MaskTest, TheWorkedCase) {
  mask->ShowMask(kDim, 0.5f, target);
  const glm::vec4 centre = Apply(mask->m_MaskAreaMatrix, 0, 0);
  // The target is 200 by 100 around the origin, so x maps to x / 200 + 0.5 and y to y / 100 + 0.5.
  // The corner (100, 50) gives (1, 1), and the touches at x = 101 and 99 lie just outside and just
  // inside the half width of 100.
  const glm::vec4 corner = Apply(mask->m_MaskAreaMatrix, 100, 50);
  EXPECT_NEAR(centre.x, 0.5f, 1e-6);
  EXPECT_NEAR(centre.y, 0.5f, 1e-6);
  EXPECT_NEAR(corner.x, 1.0f, 1e-6);
  EXPECT_NEAR(corner.y, 1.0f, 1e-6);
  EXPECT_TRUE(mask->IsRaycastLocationValid({101, 0}, nullptr));   // caught by the mask
  EXPECT_FALSE(mask->IsRaycastLocationValid({99, 0}, nullptr));   // through the hole
  EXPECT_EQ(mask->color, kDim);
  EXPECT_EQ(Mat()->GetMatrix("internalWorldToMaskMatrix"), mask->m_MaskAreaMatrix);
  // x is the softness, half of 0.5, and y is 1 while a hole is shown and 0 after ClearMask.
  EXPECT_EQ(Mat()->GetVector("internalClipAtten"), Vector4(0.25f, 1, 0, 0));
  EXPECT_TRUE(Mat()->HasProperty("_MaskTex"));
  EXPECT_EQ(Mat()->GetTexture("_MaskTex"), nullptr);
  Frames(3);  // the proxy gives the same matrix: nothing is sent again
  EXPECT_EQ(Mat()->SetCount("internalWorldToMaskMatrix"), 1);
  mask->useRaycastMask = false;
  EXPECT_TRUE(mask->IsRaycastLocationValid({99, 0}, nullptr));
}

TEST_F(MaskTest, SoftnessIsHalfTheClampedAtten) {
  struct Case {
    float atten, softness;
  };
  // The value is cut to 0..1 and then halved: 3 becomes 1 and gives 0.5, -1 becomes 0 and stays 0.
  // NaN is treated as 0.
  for (Case c : {Case{3, 0.5f}, Case{-1, 0}, Case{0.4f, 0.2f}, Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    mask->ShowMask(kDim, c.atten, target);
    EXPECT_EQ(mask->m_Atten, c.softness) << c.atten;
    EXPECT_EQ(Mat()->GetVector("internalClipAtten").x, c.softness) << c.atten;
  }
}

TEST_F(MaskTest, ClearingSendsOnceAndTheNextShowSendsAgain) {
  mask->ShowMask(kDim, 1, target);
  mask->ShowMask(kDim, 1, target);  // same softness, not clear: not sent again
  EXPECT_EQ(Mat()->SetCount("internalClipAtten"), 1);
  mask->ClearMask();
  mask->ClearMask();
  EXPECT_EQ(Mat()->SetCount("internalClipAtten"), 2);
  EXPECT_EQ(Mat()->GetVector("internalClipAtten"), Vector4(0.5f, 0, 0, 0));
  EXPECT_TRUE(mask->enabled());
  EXPECT_TRUE(mask->IsRaycastLocationValid({0, 0}, nullptr));  // no hole: caught
  // The softness is still 0.5 at this point. It is sent again because the clear state has changed,
  // which flips y from 0 to 1.
  mask->ShowMask(kDim, 1, target);
  EXPECT_EQ(Mat()->SetCount("internalClipAtten"), 3);
  EXPECT_EQ(Mat()->GetVector("internalClipAtten"), Vector4(0.5f, 1, 0, 0));
}

TEST_F(MaskTest, FollowModeTracksTheTargetOtherwiseOnlyTheMaskMoves) {
  mask->SetFollowMask(kDim, 0, target);
  target->SetPosition(Vector3(300, 0, 0));
  Frames(1);
  EXPECT_NEAR(Apply(mask->m_MaskAreaMatrix, 300, 0).x, 0.5f, 1e-5);

  // This call places the hole at the target's present position, x = 300, and ends the following.
  // The proxy keeps that place relative to the mask, so moving the mask by 10 carries the centre
  // from 300 to 310.
  mask->ShowMask(kDim, 0, target);  // follow mode off
  target->SetPosition(Vector3(-200, 0, 0));
  Frames(1);
  EXPECT_NEAR(Apply(mask->m_MaskAreaMatrix, 300, 0).x, 0.5f, 1e-5);  // stays where it was set
  mask->transform()->SetPosition(Vector3(10, 0, 0));  // the proxy is the mask's child
  Frames(1);
  EXPECT_NEAR(Apply(mask->m_MaskAreaMatrix, 310, 0).x, 0.5f, 1e-5);
  ASSERT_TRUE(mask->m_TargetRectTransform.IsAlive());
  EXPECT_EQ(mask->m_TargetRectTransform->gameObject()->name, "[Mask]");
  EXPECT_EQ(mask->m_TargetRectTransform->parent(), mask->transform());
}

TEST_F(MaskTest, TargetsWithoutAreaOrFrameKeepThePreviousMatrix) {
  mask->ShowMask(kDim, 0, target);
  const auto before = mask->m_MaskAreaMatrix;
  // A width of 0 leaves nothing to divide by, and a rectangle turned 90 degrees about x is seen
  // from the side, so neither gives a usable mapping. The last good matrix stays in use, through
  // the following frames as well.
  RectTransform* flat = Rect("Flat", {0, 100}, {50, 50});
  mask->ShowMask(kDim, 0, flat);
  Frames(2);
  EXPECT_EQ(mask->m_MaskAreaMatrix, before);
  RectTransform* edgeOn = Rect("EdgeOn", {100, 100}, {50, 50});
  edgeOn->SetRotation(engine::Quaternion::Euler(Vector3(90, 0, 0)));
  mask->ShowMask(kDim, 0, edgeOn);
  Frames(2);
  EXPECT_EQ(mask->m_MaskAreaMatrix, before);
  // The casts choose the overload; a bare nullptr would fit both pointer types.
  mask->ShowMask(kDim, 0, static_cast<RectTransform*>(nullptr));
  mask->ShowMask(kDim, 0, static_cast<engine::ui::Image*>(nullptr));
  EXPECT_EQ(mask->m_MaskAreaMatrix, before);
}

TEST_F(MaskTest, SpriteHolesSendTheTextureAndItsOffset) {
  auto* image = target->gameObject()->AddComponent<engine::ui::Image>();
  auto tex = std::make_shared<engine::Texture>();
  tex->width = 256;
  tex->height = 128;
  auto sprite = std::make_shared<engine::Sprite>();
  sprite->texture = tex;
  sprite->rect = engine::Rect(32, 16, 64, 32);
  image->SetSprite(sprite);
  mask->ShowMask(kDim, 0, image);
  EXPECT_EQ(Mat()->GetTexture("_MaskTex"), tex);
  // The first two numbers are the sprite's share of the texture, 64 / 256 and 32 / 128, the last
  // two its start, 32 / 256 and 16 / 128.
  EXPECT_EQ(Mat()->GetVector("_Offset"), Vector4(0.25f, 0.25f, 0.125f, 0.125f));
  EXPECT_FALSE(mask->IsRaycastLocationValid({95, 45}, nullptr));  // the whole rectangle passes
  image->SetSprite(nullptr);  // no sprite: no mask texture
  mask->SetFollowMask(kDim, 0, image);
  EXPECT_EQ(Mat()->GetTexture("_MaskTex"), nullptr);
  EXPECT_TRUE(mask->m_FollowMask);
}

TEST_F(MaskTest, WorldTargetsArePlacedByTheMainCamera) {
  engine::LogCapture log;
  auto world = SceneObject::Create("Monster");
  world->transform()->SetPosition(Vector3(0, 0, 10));
  mask->ShowMaskToWorldTarget(kDim, 0, world->transform(), {80, 40});  // no main camera yet
  EXPECT_TRUE(log.Contains("no world target or main camera", engine::LogLevel::Warning));
  EXPECT_FALSE(mask->m_IsClear);

  auto camObj = SceneObject::Create("Main Camera");
  camObj->tag = "MainCamera";
  auto* cam = camObj->AddComponent<engine::render::Camera>();
  // Follow mode is switched on first, so that m_FollowMask being false further down shows that the
  // world target call turned it off.
  mask->SetFollowMask(kDim, 0, target);
  mask->ShowMaskToWorldTarget(kDim, 0, world->transform(), {80, 40}, 30);
  RectTransform* proxy = mask->m_TargetRectTransform.Get();
  const Vector3 s = cam->WorldToScreenPoint(world->transform()->position());
  // Screen points count from the lower left corner and the proxy's position from the canvas
  // centre, hence minus half of 1334 and half of 750.
  EXPECT_NEAR(proxy->anchoredPosition().x, s.x - 667, 1e-3);
  EXPECT_NEAR(proxy->anchoredPosition().y, s.y - 375, 1e-3);
  EXPECT_EQ(proxy->sizeDelta(), Vector2(80, 40));
  EXPECT_NEAR(proxy->eulerAngles().z, 30, 1e-3);
  EXPECT_FALSE(mask->m_FollowMask);
  mask->ShowMaskToWorldTarget(kDim, 0, world->transform(), {80, 40}, std::numeric_limits<float>::infinity());
  EXPECT_NEAR(proxy->eulerAngles().z, 0, 1e-3);
}

// The mask over the whole GUI canvas, a button inside the hole and one outside it.
TEST_F(MaskTest, TouchesReachWhatLiesBelowOnlyThroughTheHole) {
  int inside = 0, outside = 0;
  Widget("Inside", {400, 300}, {100, 60})->AddComponent<engine::ui::Button>()->onClick.AddListener([&] { ++inside; });
  Widget("Outside", {900, 300}, {100, 60})->AddComponent<engine::ui::Button>()->onClick.AddListener([&] { ++outside; });
  SceneObject* cover = Widget("Cover", {667, 375}, {1334, 750});
  // The widget's own Image is removed at once, before MaskImage is added, so that it cannot catch
  // the touches in the hole.
  engine::DestroyImmediate(cover->GetComponent<engine::ui::Image>());
  auto* m = cover->AddComponent<MaskImage>();
  Tap({400, 300});
  Tap({900, 300});
  EXPECT_EQ(inside + outside, 0);  // clear: the mask catches everything
  // The hole is now the 100 by 60 rectangle around (400, 300). The tap at x = 900 is far outside
  // it and stays with the mask.
  m->ShowMask(kDim, 0, engine::SceneObject::Find("UISystem/GUI/Inside")->GetComponent<engine::ui::Graphic>()->rectTransform());
  Tap({400, 300});
  Tap({900, 300});
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(outside, 0);
}

// ---- MaskImage_2 and MaskImage_3 ----------------------------------------------------------------

TEST_F(MaskTest, RectangleAndCircleHolesWriteTheirCentreAndSize) {
  SceneObject* t = Widget("Icon", {400, 300}, {200, 100});
  SceneObject* cover2 = Widget("Cover2", {667, 375}, {1334, 750});
  // A material without a shader is enough, because the test just reads back the stored parameters.
  // It is set on the image before the mask component is added, so the component finds it there.
  auto m2mat = std::make_shared<Material>(nullptr);
  engine::render::SetGraphicMaterial(*cover2->GetComponent<engine::ui::Image>(), m2mat);
  auto* m2 = cover2->AddComponent<VelHelper::MaskImage_2>();
  m2->BorderOffset = Vector2(5, 7);
  auto* rect = t->GetComponent<engine::ui::Image>()->rectTransform();
  m2->FocusOn(rect);
  EXPECT_EQ(m2mat->GetVector("_Center"), Vector4(400 - 667, 300 - 375, 0, 0));
  // The sliders are half the target's size plus the border: 200 / 2 + 5 = 105 and 100 / 2 + 7 =
  // 57. The centre is measured from the middle of the canvas.
  EXPECT_FLOAT_EQ(m2mat->GetFloat("_SliderX"), 105);
  EXPECT_FLOAT_EQ(m2mat->GetFloat("_SliderY"), 57);
  EXPECT_EQ(m2->corners.size(), 4u);

  SceneObject* cover3 = Widget("Cover3", {667, 375}, {1334, 750});
  auto m3mat = std::make_shared<Material>(nullptr);
  engine::render::SetGraphicMaterial(*cover3->GetComponent<engine::ui::Image>(), m3mat);
  cover3->SetActive(false);
  auto* m3 = cover3->AddComponent<VelHelper::MaskImage_3>();
  cover3->SetActive(true);  // takes the material and the canvas when it wakes
  m3->FocusOn(rect, 80);
  EXPECT_EQ(m3mat->GetVector("_Center"), Vector4(400 - 667, 300 - 375, 0, 0));
  EXPECT_FLOAT_EQ(m3mat->GetFloat("_Silder"), 80);

  // No target, no image material or no GUI canvas: nothing happens.
  m2->FocusOn(nullptr);
  auto* bare3 = SceneObject::Create("Bare3")->AddComponent<VelHelper::MaskImage_3>();
  bare3->FocusOn(rect, 10);
  // The mask and its target leave the canvas first, so they outlive it.
  cover2->transform()->SetParent(nullptr, true);
  t->transform()->SetParent(nullptr, true);
  engine::DestroyImmediate(engine::SceneObject::Find("UISystem"));
  m2->FocusOn(rect);
  // One write in total: neither the null target nor the call after the canvas was gone touched the
  // material.
  EXPECT_EQ(m2mat->SetCount("_Center"), 1);
}

// ---- MyImageMeshModify ------------------------------------------------------------------------------

struct DragProbe : engine::Component, engine::ui::IDragHandler, engine::ui::IEndDragHandler, engine::ui::IPointerClickHandler {
  // Records the order of the calls, so that a missing, extra or early forward shows in one
  // comparison.
  std::vector<std::string> seen;
  void OnDrag(engine::ui::PointerEventData&) override { seen.push_back("drag"); }
  void OnEndDrag(engine::ui::PointerEventData&) override { seen.push_back("end"); }
  void OnPointerClick(engine::ui::PointerEventData&) override { seen.push_back("click"); }
};

TEST_F(MaskTest, MeshModifyForwardsInsideItsOutlineAfterSetCall) {
  auto* probe = Widget("Target", {100, 100})->AddComponent<DragProbe>();
  auto area = SceneObject::Create("Area");
  auto* poly = area->AddComponent<engine::ui::PolygonCollider2D>();
  auto* mm = area->AddComponent<MyImageMeshModify>();
  engine::ui::PointerEventData d;
  d.position = Vector2(5, 5);
  mm->OnPointerClick(d);  // before SetCall: ignored
  mm->OnEndDrag(d);
  EXPECT_TRUE(probe->seen.empty());
  EXPECT_TRUE(area->activeSelf());

  engine::LogCapture log;
  mm->SetCall("Nowhere/Else", " F ", "M");
  EXPECT_TRUE(log.Contains("GameObject not found. path is 'Nowhere/Else'", engine::LogLevel::Error));
  // A failed SetCall can be followed by a good one. File and method names lose the blanks around
  // them.
  mm->SetCall("UISystem/GUI/Target", "  Guide ", " OnTouch  ");
  EXPECT_EQ(mm->callBackLuaFile, "Guide");
  EXPECT_EQ(mm->callBackMethod, "OnTouch");

  mm->SetColliderPoint(0, {1, 1});  // an empty outline stays empty
  EXPECT_EQ(poly->GetTotalPointCount(), 0);
  mm->SetColliderPointLength(3);
  struct Case {
    int index;
    Vector2 p;
  };
  // With three points, index 3 is one past the end and is taken as the last, index 2, while -1 and
  // 4 are ignored.
  for (Case c : {Case{0, {0, 0}}, Case{1, {10, 0}}, Case{3, {0, 10}}, Case{-1, {50, 50}}, Case{4, {50, 50}}})
    mm->SetColliderPoint(c.index, c.p);
  EXPECT_EQ(poly->points(), (std::vector<Vector2>{{0, 0}, {10, 0}, {0, 10}}));  // index 3 wrote the last

  // The point lies on the slanted edge itself, as 5 + 5 = 10, so the edge counts as inside.
  mm->OnPointerClick(d);  // (5, 5): inside
  mm->OnDrag(d);
  d.position = Vector2(20, 20);
  mm->OnPointerClick(d);  // outside: not forwarded
  mm->OnDrag(d);
  mm->OnEndDrag(d);       // forwarded always, then the area hides
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"click", "drag", "end"}));
  EXPECT_FALSE(area->activeSelf());
}

}  // namespace
