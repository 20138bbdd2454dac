// Camera projection: round trips between world, viewport and screen, rays, main camera lookup.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Application.h"
#include "engine/RectTransform.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransformUtility.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::render;

namespace {

// Tests place cameras by position and Euler angles and check their conversions against values
// worked out by hand, or by going there and back. Screen points have their origin at the bottom
// left, and their z is the distance along the camera's forward axis in world units, which the way
// back needs. The expected pixels rest on the 800 x 600 screen set after the base set-up has run.
class CameraTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetScreenSize(800, 600);
  }

  // The handle ends with this function while the returned camera stays in use, so the scene keeps
  // the object, not the caller. The pointer is good until its object is destroyed.
  static Camera* MakeCamera(const char* name, Vector3 pos = {}, Vector3 euler = {}) {
    auto o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    o->transform()->SetEulerAngles(euler);
    return o->AddComponent<Camera>();
  }
};

// Compares by component with an absolute tolerance; a NaN component fails, since its difference is
// not within any bound.
void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(CameraTest, PointOnTheAxisProjectsToTheScreenCentre) {
  Camera* cam = MakeCamera("cam", {1, 2, 3});
  Vector3 s = cam->WorldToScreenPoint({1, 2, 13});
  // The depth is 13 - 3 = 10, measured from the camera and not from the world origin.
  ExpectNear(s, {400, 300, 10});
  Vector3 v = cam->WorldToViewportPoint({1, 2, 13});
  ExpectNear(v, {0.5f, 0.5f, 10});
  ExpectNear(cam->ScreenToWorldPoint(s), {1, 2, 13});
}

TEST_F(CameraTest, PointOnTheEdgeOfTheFrustum) {
  Camera* cam = MakeCamera("cam");
  cam->SetFieldOfView(90.0f);  // half height at distance d is d
  // Top edge at distance 10: y = 10; right edge: x = 10 * aspect.
  ExpectNear(cam->WorldToScreenPoint({0, 10, 10}), {400, 600, 10});
  float aspect = 800.0f / 600.0f;
  // The field of view is vertical, so the width follows from the aspect: at distance 10 the half
  // width is 10 * 1.333 = 13.33. Pixel (0, 0) is therefore (-13.33, -10, 10).
  ExpectNear(cam->WorldToScreenPoint({10 * aspect, 0, 10}), {800, 300, 10});
  ExpectNear(cam->ScreenToWorldPoint({0, 0, 10}), {-10 * aspect, -10, 10});
}

TEST_F(CameraTest, RoundTripsForPerspectiveAndOrthographicTurnedCameras) {
  struct Case {
    bool ortho;
    Vector3 pos, euler, world;
  };
  const Case cases[] = {
      {false, {0, 0, 0}, {0, 0, 0}, {3, -2, 7}},
      {false, {5, 10, -4}, {30, 45, 0}, {7, 4, 9}},
      {false, {-3, 1, 2}, {0, 270, 10}, {-20, 3, 1}},
      {true, {0, 0, 0}, {0, 0, 0}, {2, 1, 5}},
      {true, {1, 20, 1}, {90, 0, 0}, {3, 0, -2}},
  };
  for (const auto& c : cases) {
    Camera* cam = MakeCamera("cam", c.pos, c.euler);
    cam->orthographic = c.ortho;
    Vector3 s = cam->WorldToScreenPoint(c.world);
    // The points of the table all lie in front of their cameras. In the last case the camera looks
    // straight down from y = 20 at a point with y = 0, so the depth is 20.
    EXPECT_GT(s.z, 0.0f);
    ExpectNear(cam->ScreenToWorldPoint(s), c.world, 2e-3f);
    Vector3 v = cam->WorldToViewportPoint(c.world);
    ExpectNear(cam->ViewportToWorldPoint(v), c.world, 2e-3f);
    ExpectNear(cam->ViewportToScreenPoint(v), s, 2e-3f);
    // The ray through the screen point passes through the world point.
    Ray ray = cam->ScreenPointToRay({s.x, s.y});
    Vector3 toPoint = Vector3(c.world - ray.origin);
    // With a unit direction the dot product is the distance along the ray to the spot nearest the
    // world point. If the ray missed the point, GetPoint would land beside it. The measure starts
    // from the ray's own origin because an orthographic ray does not start at the camera's
    // position.
    float along = Vector3::Dot(toPoint, ray.direction);
    EXPECT_GT(along, 0.0f);
    ExpectNear(ray.GetPoint(along), c.world, 5e-3f);
    // The next case makes its own camera, so this one is removed first and not touched again.
    DestroyImmediate(cam->gameObject());
  }
}

TEST_F(CameraTest, PointBehindTheCameraHasNegativeDepth) {
  Camera* cam = MakeCamera("cam", {0, 0, 0});
  // Dividing by a negative depth mirrors x and y. The sign must stay in z, as the same division
  // undone with it brings the point back.
  Vector3 s = cam->WorldToScreenPoint({1, 1, -10});
  EXPECT_LT(s.z, 0.0f);
  EXPECT_NEAR(s.z, -10.0f, 1e-4f);
  // The behind point still comes back where it was.
  ExpectNear(cam->ScreenToWorldPoint(s), {1, 1, -10});
  // A point in the camera plane stays finite.
  Vector3 p = cam->WorldToScreenPoint({1, 0, 0});
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(CameraTest, FieldOfViewIsKeptInRange) {
  Camera* cam = MakeCamera("cam");
  // The range is 1 to 179 degrees, both ends included. At 0 the view has no height, and at 180 the
  // tangent of the half angle has no finite value.
  const std::pair<float, float> cases[] = {{60, 60}, {0, 1}, {-5, 1}, {180, 179}, {1000, 179}, {1, 1}};
  for (auto [in, out] : cases) {
    cam->SetFieldOfView(in);
    EXPECT_FLOAT_EQ(cam->fieldOfView(), out) << in;
  }
  // Comparisons with NaN are false, so a plain clamp can let it through; it has to end at the
  // lower limit.
  cam->SetFieldOfView(NAN);
  EXPECT_FLOAT_EQ(cam->fieldOfView(), 1.0f);
}

TEST_F(CameraTest, PixelRectFollowsViewportRectAndTargetTexture) {
  Camera* cam = MakeCamera("cam");
  cam->rect = ui::Rect(0.5f, 0, 0.5f, 1);
  // The rectangle is in fractions of the target: 0.5 * 800 = 400 for both left edge and width. The
  // aspect comes from these pixels, not from the screen.
  EXPECT_EQ(cam->pixelRect(), ui::Rect(400, 0, 400, 600));
  EXPECT_NEAR(cam->aspect(), 400.0f / 600.0f, 1e-6f);
  // A point on the axis lands in the middle of the right half.
  Vector3 s = cam->WorldToScreenPoint({0, 0, 5});
  EXPECT_NEAR(s.x, 600.0f, 1e-3f);
  auto rt = RenderTexture::GetTemporary(512, 256, 24);
  cam->rect = ui::Rect(0, 0, 1, 1);
  cam->SetTargetTexture(rt);
  EXPECT_EQ(cam->pixelWidth(), 512);
  EXPECT_EQ(cam->pixelHeight(), 256);
  // With a target texture the pixels are taken against its size and not the screen's: 256 / 512 =
  // 0.5.
  cam->SetPixelRect(ui::Rect(0, 0, 256, 256));
  EXPECT_FLOAT_EQ(cam->rect.width, 0.5f);
  // The pool is static, so the texture is given back and the pool reset rather than left for a
  // later test.
  RenderTexture::ReleaseTemporary(rt);
  RenderTexture::ResetPool();
}

TEST_F(CameraTest, MainCameraIsTheFirstEnabledTaggedOne) {
  EXPECT_EQ(Camera::main(), nullptr);
  Camera* other = MakeCamera("other");
  Camera* a = MakeCamera("a");
  Camera* b = MakeCamera("b");
  a->gameObject()->tag = "MainCamera";
  b->gameObject()->tag = "MainCamera";
  EXPECT_EQ(Camera::main(), a);
  a->SetEnabled(false);
  EXPECT_EQ(Camera::main(), b);
  a->SetEnabled(true);  // enabled again: now after b
  // Enabling puts a camera at the end of the order, so b keeps its place as the main one. The
  // untagged camera was made before both and does not count.
  EXPECT_EQ(Camera::main(), b);
  b->gameObject()->SetActive(false);
  EXPECT_EQ(Camera::main(), a);
  DestroyImmediate(a->gameObject());
  // The tagged b still exists but is inactive, so there is no main camera.
  EXPECT_EQ(Camera::main(), nullptr);
  other->depth = 5;
  b->gameObject()->SetActive(true);
  auto all = Camera::allCameras();
  ASSERT_EQ(all.size(), 2u);
  // b became active after the other camera and still comes first, because this list goes by depth
  // and the other one has 5.
  EXPECT_EQ(all[0], b);
  EXPECT_EQ(all[1], other);
}

TEST_F(CameraTest, ProjectionMatrixAgreesWithWorldToViewport) {
  Camera* cam = MakeCamera("cam", {1, 2, -3}, {10, 20, 0});
  Vector3 w{2, 3, 8};
  glm::vec4 clip = cam->projectionMatrix() * cam->worldToCameraMatrix() * glm::vec4(w.x, w.y, w.z, 1.0f);
  Vector3 v = cam->WorldToViewportPoint(w);
  // Clip space runs from -1 to 1 after the division by w, and 0.5 * x + 0.5 maps it to 0 to 1. The
  // z values are left out: viewport z is a distance, not a projected depth.
  EXPECT_NEAR(clip.x / clip.w * 0.5f + 0.5f, v.x, 1e-4f);
  EXPECT_NEAR(clip.y / clip.w * 0.5f + 0.5f, v.y, 1e-4f);
}

TEST_F(CameraTest, LightAndPostProcessingAreRecordedState) {
  Camera* cam = MakeCamera("main");
  cam->gameObject()->tag = "MainCamera";
  auto* pp = cam->gameObject()->AddComponent<PostProcessing>();
  auto lo = SceneObject::Create("shadowslight");
  auto* light = lo->AddComponent<Light>();
  light->shadows = LightShadows::Soft;
  EXPECT_TRUE(Camera::main()->GetComponent<PostProcessing>()->enabled());
  pp->SetEnabled(false);
  EXPECT_FALSE(Camera::main()->GetComponent<PostProcessing>()->enabled());
  EXPECT_EQ(light->shadows, LightShadows::Soft);
  cam->Render();
  EXPECT_EQ(cam->renderCount(), 1);
}

TEST_F(CameraTest, DrivesACameraCanvasAndItsScreenConversions) {
  Camera* cam = MakeCamera("uicam", {0, 0, -10});
  cam->orthographic = true;
  // The size is half the height: six units over 600 pixels.
  cam->orthographicSize = 3.0f;  // 600 pixels high: 100 pixels per unit
  auto co = SceneObject::Create("GUI");
  ui::EnsureRectTransform(co.Get());
  auto* canvas = co->AddComponent<ui::Canvas>();
  canvas->renderMode = ui::RenderMode::ScreenSpaceCamera;
  canvas->SetWorldCamera(cam);
  EXPECT_EQ(canvas->worldCamera(), static_cast<ICameraProjection*>(cam));
  auto* rect = canvas->rectTransform();
  // The screen centre is the canvas centre; a point 100 pixels right is 100 canvas units right.
  Vector2 local;
  ASSERT_TRUE(ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, {400, 300}, cam, &local));
  EXPECT_NEAR(local.x, 0.0f, 1e-2f);
  EXPECT_NEAR(local.y, 0.0f, 1e-2f);
  ASSERT_TRUE(ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, {500, 300}, cam, &local));
  // Canvas units equal pixels only if the canvas is 800 wide, so the expected value is scaled by
  // its real width.
  float unitsPerPixel = rect->rect().width / 800.0f;
  EXPECT_NEAR(local.x, 100.0f * unitsPerPixel, 1e-2f);
  // A destroyed camera reads as none.
  DestroyImmediate(cam->gameObject());
  // The canvas must notice the end of the camera itself; it was not told to drop it.
  EXPECT_EQ(canvas->worldCamera(), nullptr);
}

}  // namespace
