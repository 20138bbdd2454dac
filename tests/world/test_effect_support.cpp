// Effect support and prop components on the manual clock (one 0.02 s physics step per frame):
// EffectSystem delays, the early warning fill and its way back to the pool, the UV flip-book,
// SetRenderQueue, the wing timeline and the laser beam.
#include <gtest/gtest.h>

#include <vector>

#include "content/Pool.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"
#include "object_test_util.h"
#include "world/EffectSupport.h"
#include "world/Props.h"

namespace {

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

// The fixture adds nothing to ObjectTest, which supplies the scene, the pools behind res and
// Steps. Tests move time by calling Steps, so each expected moment is worked out as a count of
// 0.02 s steps.
class EffectSupportTest : public object_test::ObjectTest {};

TEST_F(EffectSupportTest, EffectSystemPlaysAtOnceOrAfterItsDelay) {
  for (float delay : {0.005f, 0.5f}) {
    auto go = SceneObject::Create("fx");
    // The root stays inactive while it is assembled, because activation starts the effect:
    // delayTime has to be set before then, and the play count taken as a baseline.
    go->SetActive(false);
    auto child = SceneObject::Create("child", go);
    auto* ps = child->AddComponent<engine::render::ParticleSystem>();
    auto* system = go->AddComponent<VelGame::EffectSystem>();
    system->delayTime = delay;
    const int plays = ps->playCount();
    go->SetActive(true);
    if (delay < 0.01f) {
      EXPECT_TRUE(child->activeSelf());
      EXPECT_GT(ps->playCount(), plays);
      continue;
    }
    // The longer delay switches the child off while the root stays active. 20 steps reach 0.4 s,
    // short of 0.5 s; six more reach 0.52 s, when the child is on again and has played.
    EXPECT_FALSE(child->activeSelf());
    Steps(20);  // 0.4 s
    EXPECT_FALSE(child->activeSelf());
    Steps(6);
    EXPECT_TRUE(child->activeSelf());
    EXPECT_GT(ps->playCount(), plays);
  }
}

TEST_F(EffectSupportTest, SelfOnlyLoopRestartsItselfButNotItsChildren) {
  auto go = SceneObject::Create("fx");
  go->SetActive(false);
  auto* own = go->AddComponent<engine::render::ParticleSystem>();
  auto child = SceneObject::Create("child", go);
  auto* childPs = child->AddComponent<engine::render::ParticleSystem>();
  // With playOnAwake off, activation itself adds no play, so an unchanged count shows that the
  // system left the child's particles alone.
  childPs->playOnAwake = false;
  auto* system = go->AddComponent<VelGame::EffectSystem>();
  system->loop = true;
  system->includeChildren = false;
  // Cleared before activation, so the true value found afterwards has to come from the system's
  // own loop setting.
  own->loop = false;
  const int childPlays = childPs->playCount();
  go->SetActive(true);
  EXPECT_TRUE(own->loop);
  EXPECT_TRUE(own->isPlaying());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_EQ(childPs->playCount(), childPlays);
}

TEST_F(EffectSupportTest, EarlyWarningFillsThenGoesBackToItsPool) {
  auto tmpl = SceneObject::Create("warn");
  ASSERT_TRUE(res->CreatePool("warn", tmpl.Get(), 1, false));
  // The pool has to work from its own copy, as the template is gone before an object is drawn.
  engine::DestroyImmediate(tmpl.Get());
  SceneObject* go = res->GetPool("warn")->GetObject();
  go->transform()->SetParent(nullptr);
  go->SetActive(true);
  auto fill = SceneObject::Create("fill", engine::Ref<SceneObject>(go));
  auto* w = go->AddComponent<VelHelper::EarlyWarningEffect>();
  w->tranScaleObj = engine::Ref<engine::Transform>(fill->transform());
  // The arguments are the x scale, the z scale and the seconds to fill. The fill grows to 7 along
  // x in that one second, so 25 steps (0.5 s) give 3.5.
  w->ShowEarlyWarning(3.0f, 2.0f, 1.0f);
  EXPECT_EQ(go->transform()->localScale(), Vector3(3, 1, 2));
  Steps(25);
  EXPECT_NEAR(fill->transform()->localScale().x, 3.5f, 1e-3f);
  // Step 49 is 0.98 s and the warning still shows; step 51 is 1.02 s and it is hidden. The
  // tolerance of 0.15 leaves room for one step of growth, 7 * 0.02 = 0.14.
  Steps(24);
  EXPECT_TRUE(go->activeSelf());
  Steps(2);
  EXPECT_NEAR(fill->transform()->localScale().x, 7.0f, 0.15f);
  EXPECT_FALSE(go->activeSelf());
  EXPECT_EQ(res->GetPool("warn")->freeObjs.size(), 1u);

  // Named without "@": destroyed. No warning time: full at the first step.
  auto lone = SceneObject::Create("lonely");
  // Unlike the first fill, this one is not a child of the warning, so its scale can still be read
  // after the step that destroys lone.
  auto lfill = SceneObject::Create("fill");
  auto* lw = lone->AddComponent<VelHelper::EarlyWarningEffect>();
  lw->tranScaleObj = engine::Ref<engine::Transform>(lfill->transform());
  lw->OnlyScaleX = true;
  lw->ShowEarlyWarning(1.0f, 1.0f, 0.0f);
  Steps(1);
  EXPECT_EQ(lfill->transform()->localScale(), Vector3(7, 7, 1));
  EXPECT_FALSE(lone);
}

TEST_F(EffectSupportTest, FlipBookRunsLeftToRightTopToBottom) {
  auto go = SceneObject::Create("sheet");
  auto* r = go->AddComponent<engine::render::MeshRenderer>();
  r->SetSharedMaterial(std::make_shared<engine::render::Material>(nullptr));
  auto* uv = go->AddComponent<VelGame::UV>();
  Steps(1);
  // This material is read until the end of the test, so the component has to keep writing its
  // offsets to the same instance.
  auto mat = r->material();
  EXPECT_EQ(mat->GetTextureScale("_MainTex"), Vector2(0.25f, 0.25f));
  // About five frames a second, left to right, rows top to bottom, then the first again.
  std::vector<Vector2> seen{mat->GetTextureOffset("_MainTex")};
  // Each change of offset is recorded once. 18 entries need 17 changes, about 3.4 s or 170 steps,
  // so the limit of 200 leaves some slack and still ends a run that is stuck.
  for (int i = 0; i < 200 && seen.size() < 18; ++i) {
    Steps(1);
    const Vector2 o = mat->GetTextureOffset("_MainTex");
    if (!(o == seen.back())) seen.push_back(o);
    if (seen.size() == 2) {
      // i = 8 is the ninth step of the loop and the tenth with the one before it, which makes 0.2
      // s.
      EXPECT_GE(i, 8);  // the first frame shows about 0.2 s
    }
  }
  ASSERT_EQ(seen.size(), 18u);
  // Frame f lies in column f % 4 and row f / 4; y is 0.75 for the top row and drops 0.25 per row.
  // Frame 5 is at (0.25, 0.5), and k = 16 wraps to frame 0.
  for (int k = 0; k < 17; ++k) {
    const int f = k % 16;
    EXPECT_NEAR(seen[k].x, 0.25f * static_cast<float>(f % 4), 1e-4f) << k;
    EXPECT_NEAR(seen[k].y, 0.75f - 0.25f * static_cast<float>(f / 4), 1e-4f) << k;
  }
  uv->ReStart();
  EXPECT_EQ(mat->GetTextureOffset("_MainTex"), Vector2(0.0f, 0.75f));
  // A sheet of no columns counts as one.
  EXPECT_EQ(VelGame::FlipBookFrame(0.0f, -3.0f), Vector2(1.0f, 1.0f));
}

TEST_F(EffectSupportTest, RenderQueueOrders) {
  struct Case {
    int order, offset, expected;
  } cases[] = {{0, 2, 12}, {5, 2, 5}, {-1, -3, 7}};
  // A positive order is used as it stands and the offset is ignored (5 stays 5). With 0 or -1 the
  // canvas order of 10 plus the offset applies: 10 + 2 = 12, 10 - 3 = 7.
  for (const Case& c : cases) {
    auto canvasObj = SceneObject::Create("canvas");
    canvasObj->AddComponent<engine::ui::Canvas>()->SetSortingOrder(10);
    auto go = SceneObject::Create("fx", canvasObj);
    auto hidden = SceneObject::Create("hidden", go);
    hidden->SetActive(false);
    auto* r1 = go->AddComponent<engine::render::MeshRenderer>();
    auto* r2 = hidden->AddComponent<engine::render::MeshRenderer>();
    auto* q = go->AddComponent<VelGame::SetRenderQueue>();
    q->order = c.order;
    q->offset = c.offset;
    Steps(1);
    EXPECT_EQ(r1->sortingOrder, c.expected);
    // The renderer on the inactive child has to be reached as well.
    EXPECT_EQ(r2->sortingOrder, c.expected);
    EXPECT_EQ(q->GetParentComponent(), canvasObj->GetComponent<engine::ui::Canvas>());
  }
  // Without a canvas and without an order nothing changes.
  auto go = SceneObject::Create("free");
  auto* r = go->AddComponent<engine::render::MeshRenderer>();
  r->sortingOrder = 3;
  go->AddComponent<VelGame::SetRenderQueue>()->offset = 4;
  Steps(1);
  EXPECT_EQ(r->sortingOrder, 3);
}

TEST_F(EffectSupportTest, WingTimelineWithoutAnAnimator) {
  auto wing = SceneObject::Create("wing");
  wing->SetActive(false);
  auto fx1 = SceneObject::Create("fx_wing_01", wing);
  fx1->AddComponent<VelGame::WingEffect>();
  auto fx2 = SceneObject::Create("fx_wing_02", wing);
  fx2->AddComponent<VelGame::WingEffect>();
  auto* c = wing->AddComponent<VelGame::MyWingController>();
  wing->SetActive(true);
  EXPECT_EQ(c->nowState, VelGame::WingAnimationState::WingOpen);
  EXPECT_TRUE(fx1->activeSelf());
  EXPECT_FALSE(fx2->activeSelf());
  // 148 steps are 2.96 s, just inside the opening phase; the next four reach 3.04 s and cross its
  // end.
  Steps(148);
  EXPECT_EQ(c->nowState, VelGame::WingAnimationState::WingOpen);
  Steps(4);  // 3 s open
  EXPECT_EQ(c->nowState, VelGame::WingAnimationState::WingStand2);
  Steps(500);  // 10 s stand
  EXPECT_EQ(c->nowState, VelGame::WingAnimationState::WingClose);
  // Closing takes another 3 s. The total is now 802 steps, or 16.04 s, and the two effects have
  // swapped.
  Steps(150);
  EXPECT_EQ(c->nowState, VelGame::WingAnimationState::WingStand1);
  EXPECT_FALSE(fx1->activeSelf());
  EXPECT_TRUE(fx2->activeSelf());
}

TEST_F(EffectSupportTest, LaserPoints) {
  auto go = SceneObject::Create("laser");
  auto* line = go->AddComponent<engine::render::LineRenderer>();
  auto* laser = go->AddComponent<VelGame::MyLaser>();
  // A line needs both ends, so a count of 1 is raised to 2.
  for (int max : {1, 2}) {
    laser->SetLaser(Vector3(0, 0, 0), Vector3(0, 0, 4), max, false);
    EXPECT_EQ(line->positionCount(), 2);
  }
  laser->SetLaser(Vector3(0, 0, 0), Vector3(0, 0, 4), 5, false);
  ASSERT_EQ(line->positionCount(), 5);
  // Five points split the 4 units into four equal gaps, which puts point i at z = i, both ends
  // included.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(line->GetPosition(i).z, static_cast<float>(i), 1e-5f);
  laser->SetMaxCount(1 << 30);
  EXPECT_EQ(laser->maxCount(), VelGame::MyLaser::kMaxPoints);

  // Following: redrawn while both ends live, then kept as it was.
  auto a = SceneObject::Create("a");
  auto b = SceneObject::Create("b");
  b->transform()->SetPosition({0, 0, 2});
  laser->test_start = engine::Ref<engine::Transform>(a->transform());
  laser->test_end = engine::Ref<engine::Transform>(b->transform());
  laser->SetNow = true;
  Steps(1);
  EXPECT_EQ(line->positionCount(), 30);
  b->transform()->SetPosition({0, 0, 6});
  Steps(1);
  EXPECT_NEAR(line->GetPosition(29).z, 6.0f, 1e-5f);
  // With one end destroyed the last drawn points stay, so the line still ends at z = 6.
  engine::DestroyImmediate(b.Get());
  Steps(1);
  EXPECT_NEAR(line->GetPosition(29).z, 6.0f, 1e-5f);

  // Without a line renderer nothing is drawn and nothing fails.
  auto bare = SceneObject::Create("bare");
  bare->AddComponent<VelGame::MyLaser>()->SetLaser(Vector3(), Vector3(1, 0, 0), 5, true);
  Steps(1);
}

}  // namespace
