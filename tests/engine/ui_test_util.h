// Helpers shared by the interface-layer tests: a clean runtime, rectangles and a simple camera.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "support/EngineFixture.h"

namespace uitest {

using namespace engine;
using namespace engine::ui;

// Fixes the screen at 800 by 600 for each test, builds rectangle and canvas objects on it, and
// projects between world and screen through a simple camera. The camera reads the screen size from
// Application, the same state SetUp writes, so its results depend on that call having run. The
// ExpectNear overloads then compare the resulting vectors within a tolerance.
class UiTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetScreenSize(800, 600);
  }

  static RectTransform* MakeRect(const std::string& name, RectTransform* parent, Vector2 size = {100, 100},
                                 Vector2 pos = {0, 0}) {
    // Without a parent an empty Ref is passed, because a null parent must not be dereferenced.
    Ref<SceneObject> p = parent ? Ref<SceneObject>(parent->gameObject()) : Ref<SceneObject>();
    auto o = SceneObject::Create(name, p);
    RectTransform* r = EnsureRectTransform(o.Get());
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    return r;
  }
  // An overlay canvas covering the 800 x 600 screen.
  static Canvas* MakeCanvas(const std::string& name, int order = 0, bool raycaster = true) {
    auto o = SceneObject::Create(name);
    EnsureRectTransform(o.Get());
    auto* c = o->AddComponent<Canvas>();
    c->SetSortingOrder(order);
    if (raycaster) o->AddComponent<GraphicRaycaster>();
    return c;
  }
};

// A pinhole camera at `pos` looking along +Z (no rotation), vertical field of view in degrees,
// over the application's screen.
class TestCamera : public ICameraProjection {
 public:
  Vector3 pos;
  float fov = 60.0f;
  explicit TestCamera(Vector3 p = {0, 0, -10}, float f = 60.0f) : pos(p), fov(f) {}
  float W() const { return static_cast<float>(Application::screenWidth()); }
  float H() const { return static_cast<float>(Application::screenHeight()); }
  // Distance in pixels to the image plane: height 600 and fov 60 give 300 / tan(30°), about 519.6.
  float Focal() const { return (H() * 0.5f) / std::tan(fov * 0.5f * math::Deg2Rad); }
  Vector3 WorldToScreenPoint(const Vector3& w) const override {
    Vector3 d = w - pos;
    // Avoids dividing by zero in the camera's plane; the screen centre with depth 0 is returned
    // instead.
    if (std::fabs(d.z) < 1e-6f) return {W() * 0.5f, H() * 0.5f, 0};
    // Points behind the camera come out mirrored, with negative z. With the defaults, world (1, 0,
    // 0) has depth 10 and lands at x = 400 + 51.96.
    return {W() * 0.5f + d.x / d.z * Focal(), H() * 0.5f + d.y / d.z * Focal(), d.z};
  }
  Ray ScreenPointToRay(const Vector2& s) const override {
    Ray r;
    r.origin = pos;
    r.direction = Vector3(s.x - W() * 0.5f, s.y - H() * 0.5f, Focal()).normalized();
    return r;
  }
  Vector3 ScreenToWorldPoint(const Vector3& s) const override {
    // Inverts WorldToScreenPoint; s.z is depth along +Z, not distance along the ray.
    return pos + Vector3((s.x - W() * 0.5f) / Focal() * s.z, (s.y - H() * 0.5f) / Focal() * s.z, s.z);
  }
  Vector3 forward() const override { return Vector3::forward(); }
  Quaternion rotation() const override { return Quaternion::identity(); }
};

inline void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
inline void ExpectNear(const Vector2& a, const Vector2& b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

}  // namespace uitest
