// Head labels: the scale factors from the screen and the design size, projection of the target
// into the label's anchored position, registration by (role type, role id) with duplicates,
// destroyed targets and labels, and points the camera cannot project.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/AppFacade.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/render/Camera.h"
#include "support/ScriptManagerFixture.h"
#include "ui/HeadManager.h"
#include "ui/UIManager.h"

namespace {

using engine::Vector2;
using engine::Vector3;
using VelGame::HeadManager;
using VelGame::UIManager;

// Fixture for the head labels. The screen is twice the design size in both directions, so a pixel
// position halves into interface units: the screen centre (1334, 750) becomes (667, 375). Labels
// are registered with AddHUD, which places them once, and later passes of UpdateItemPos place them
// again.
class HeadLabelTest : public test_support::ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    engine::Application::SetScreenSize(2668, 1500);
    UIManager::UIWidth = 1334.0f;
    UIManager::UIHeight = 750.0f;
    heads = AppFacade::Instance()->AddManager<HeadManager>(VelGame::Manager::Name::Head);
    // Init works the scale factors out from the screen and design sizes, so these have to be set
    // first.
    heads->Init();
  }
  void TearDown() override {
    // The design size is static and outlives the test. One test leaves the width at 0, which would
    // otherwise carry over to whatever runs next.
    UIManager::UIWidth = 1334.0f;
    UIManager::UIHeight = 750.0f;
    ScriptManagerTest::TearDown();
  }
  // The main camera at the origin looking along +Z.
  engine::render::Camera* MakeCamera() {
    auto o = engine::SceneObject::Create("Main Camera");
    // The tag marks this as the main camera, the one the labels are projected through. A test that
    // skips this helper runs without a camera.
    o->tag = "MainCamera";
    return o->AddComponent<engine::render::Camera>();
  }
  engine::Transform* Target(const Vector3& at) {
    auto o = engine::SceneObject::Create("target");
    o->transform()->SetPosition(at);
    return o->transform();
  }
  engine::ui::RectTransform* Label() {
    auto o = engine::SceneObject::Create("label");
    // Swaps the plain transform for a rectangle, which AddHUD demands of a label; Target keeps the
    // plain one.
    return o->ReplaceTransform<engine::ui::RectTransform>();
  }

  HeadManager* heads = nullptr;
};

TEST_F(HeadLabelTest, ScaleFactorsTakeTheSmallerRatioToTheDesignSize) {
  // The second row has a taller screen and the third a narrower one, so the two ratios differ: 667
  // / 1334 = 0.5 against 750 / 750 = 1 gives 0.5.
  const struct { int w, h; float designW, designH, width, height, now; } cases[] = {
      {2668, 1500, 1334, 750, 2.0f, 2.0f, 2.0f},
      {1334, 1000, 1334, 750, 1.0f, 1000.0f / 750.0f, 1.0f},
      {667, 750, 1334, 750, 0.5f, 1.0f, 0.5f},
      {1920, 1080, 1920, 1080, 1.0f, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    engine::Application::SetScreenSize(c.w, c.h);
    UIManager::UIWidth = c.designW;
    UIManager::UIHeight = c.designH;
    heads->Init();
    EXPECT_FLOAT_EQ(heads->widthScale, c.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(heads->heightScale, c.height) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(heads->nowScale, c.now) << c.w << "x" << c.h;
  }
  // A design size of 0 written by a script keeps the factors instead of dividing by it.
  UIManager::UIWidth = 0.0f;
  heads->Init();
  // 1.0 is what the last row of the table left behind.
  EXPECT_FLOAT_EQ(heads->nowScale, 1.0f);
}

TEST_F(HeadLabelTest, AddHUDPlacesAtOnceInInterfaceUnits) {
  engine::render::Camera* cam = MakeCamera();
  // The world point the camera shows at pixel (1000, 600), 10 units ahead, minus the offset.
  const Vector3 at = cam->ScreenToWorldPoint(Vector3(1000.0f, 600.0f, 10.0f));
  engine::ui::RectTransform* label = Label();
  // The target stands 1.5 below the chosen point and the offset lifts it back, so the projection
  // lands on pixel (1000, 600), which is (500, 300) in units at a scale of 2. No pass runs before
  // the checks, so AddHUD does the placing.
  heads->AddHUD(1, 42, Target(at - Vector3(0.0f, 1.5f, 0.0f)), label, 1.5f);
  EXPECT_TRUE(heads->RoleHasHead(1, 42));
  // Role type and role id are not interchangeable: the swapped pair is a different key.
  EXPECT_FALSE(heads->RoleHasHead(42, 1));
  EXPECT_NEAR(label->anchoredPosition().x, 500.0f, 1e-2f);
  EXPECT_NEAR(label->anchoredPosition().y, 300.0f, 1e-2f);
}

TEST_F(HeadLabelTest, DuplicatePairsAreAllPlacedAndRemovedOldestFirst) {
  MakeCamera();
  engine::Transform* target = Target(Vector3(0.0f, 0.0f, 10.0f));
  engine::ui::RectTransform* first = Label();
  engine::ui::RectTransform* second = Label();
  heads->AddHUD(2, 7, target, first, 0.0f);
  heads->AddHUD(2, 7, target, second, 0.0f);
  // Moves both labels off the place AddHUD gave them, so the checks below can only pass if
  // UpdateItemPos places both entries.
  first->SetAnchoredPosition(Vector2(-1, -1));
  second->SetAnchoredPosition(Vector2(-1, -1));
  heads->UpdateItemPos();
  EXPECT_NEAR(first->anchoredPosition().x, 667.0f, 1e-2f);  // the screen centre, in units
  EXPECT_NEAR(second->anchoredPosition().y, 375.0f, 1e-2f);
  heads->RemoveHUD(2, 7);
  // Guards the index below: removing a pair takes out one entry, not both.
  ASSERT_EQ(heads->_list.size(), 1u);
  EXPECT_EQ(heads->_list[0].RectHead.Get(), second);
  EXPECT_TRUE(heads->RoleHasHead(2, 7));
  heads->RemoveHUD(2, 7);
  EXPECT_FALSE(heads->RoleHasHead(2, 7));
  heads->RemoveHUD(2, 7);  // nothing left: harmless
}

TEST_F(HeadLabelTest, ADestroyedTargetLeavesItsLabelAndResetHeadPosRaises) {
  MakeCamera();
  engine::Transform* target = Target(Vector3(1.0f, 0.0f, 10.0f));
  engine::ui::RectTransform* label = Label();
  heads->AddHUD(3, 1, target, label, 0.0f);
  const Vector2 last = label->anchoredPosition();
  engine::DestroyImmediate(target->gameObject());
  // The pass skips an entry whose target is gone, but keeps it registered with its label at the
  // last position.
  heads->UpdateItemPos();
  EXPECT_EQ(label->anchoredPosition(), last);
  EXPECT_TRUE(heads->RoleHasHead(3, 1));
  // Unlike the pass, a direct call for an entry with a destroyed target raises, so callers have to
  // be ready for it.
  EXPECT_THROW(heads->ResetHeadPos(3, 1, 2.0f), std::runtime_error);
  heads->ResetHeadPos(9, 9, 2.0f);  // no such entry: nothing
}

TEST_F(HeadLabelTest, ResetHeadPosMovesByTheNewOffset) {
  MakeCamera();
  engine::ui::RectTransform* label = Label();
  heads->AddHUD(4, 1, Target(Vector3(0.0f, 0.0f, 10.0f)), label, 0.0f);
  const float y0 = label->anchoredPosition().y;
  // Stores the new offset and places the label at once; no pass runs before the check. Raising the
  // point by 2 moves the label up the screen.
  heads->ResetHeadPos(4, 1, 2.0f);
  EXPECT_FLOAT_EQ(heads->_list[0].OffsetY, 2.0f);
  EXPECT_GT(label->anchoredPosition().y, y0);
}

TEST_F(HeadLabelTest, AddHUDErrorsAreLoggedNotRaised) {
  MakeCamera();
  engine::LogCapture log;
  // The label passed here is a plain transform, so the entry is refused and nothing is registered.
  heads->AddHUD(5, 1, Target(Vector3(0, 0, 10)), Target(Vector3()), 0.0f);  // not a rectangle
  EXPECT_FALSE(heads->RoleHasHead(5, 1));
  heads->AddHUD(5, 2, nullptr, Label(), 0.0f);  // no target: kept, skipped by passes
  EXPECT_TRUE(heads->RoleHasHead(5, 2));
  // Has to get past the entry without a target and not raise.
  heads->UpdateItemPos();
  EXPECT_TRUE(log.Contains("not an interface rectangle", engine::LogLevel::Error));
  EXPECT_TRUE(log.Contains("no target", engine::LogLevel::Error));
}

TEST_F(HeadLabelTest, PointsInTheCameraPlaneAreSkippedBehindStillPlaced) {
  MakeCamera();
  engine::ui::RectTransform* inPlane = Label();
  engine::ui::RectTransform* behind = Label();
  inPlane->SetAnchoredPosition(Vector2(11, 22));
  // At z = 0 the target has no depth in front of the camera, and perspective projection would
  // divide by zero. The label must keep its (11, 22).
  heads->AddHUD(6, 1, Target(Vector3(2.0f, 1.0f, 0.0f)), inPlane, 0.0f);
  heads->AddHUD(6, 2, Target(Vector3(2.0f, 1.0f, -10.0f)), behind, 0.0f);
  EXPECT_EQ(inPlane->anchoredPosition(), Vector2(11, 22));
  EXPECT_TRUE(std::isfinite(behind->anchoredPosition().x));
  // A target behind the camera still projects to a finite point, so the label leaves its starting
  // position.
  EXPECT_NE(behind->anchoredPosition(), Vector2(0, 0));
}

TEST_F(HeadLabelTest, WithoutACameraNothingMovesUntilOneAppears) {
  engine::ui::RectTransform* label = Label();
  // The entry is registered even though it cannot be placed yet. That is why the later pass can
  // place the label once a camera exists, without a second AddHUD.
  heads->AddHUD(7, 1, Target(Vector3(0.0f, 0.0f, 10.0f)), label, 0.0f);
  EXPECT_EQ(label->anchoredPosition(), Vector2(0, 0));
  heads->UpdateItemPos();
  EXPECT_EQ(label->anchoredPosition(), Vector2(0, 0));
  MakeCamera();
  heads->UpdateItemPos();
  EXPECT_NEAR(label->anchoredPosition().x, 667.0f, 1e-2f);
}

TEST_F(HeadLabelTest, ALabelDestroyedBeforeItsEntryIsSkipped) {
  MakeCamera();
  engine::ui::RectTransform* label = Label();
  engine::ui::RectTransform* other = Label();
  heads->AddHUD(8, 1, Target(Vector3(0.0f, 0.0f, 10.0f)), label, 0.0f);
  heads->AddHUD(8, 2, Target(Vector3(0.0f, 0.0f, 10.0f)), other, 0.0f);
  engine::DestroyImmediate(label->gameObject());
  // Clears the position given by AddHUD, so the last check proves that the pass went on past the
  // dead first entry.
  other->SetAnchoredPosition(Vector2());
  heads->UpdateItemPos();
  EXPECT_NEAR(other->anchoredPosition().x, 667.0f, 1e-2f);
}

}  // namespace
