// Tweens on the manual clock: ends reached, eases, delays, loops, callbacks, control by handle
// and by id, destroyed targets, tween components.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicTweens.h"
#include "engine/ui/TweenAnimation.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::tween;

namespace {

// Frames(n) moves the tweens on by n tenths of a second, so a tween of 1 s needs ten frames. The
// frame counts in these tests depend on that step.
class TweenTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 0.1 s frames: exact in the runtime's microsecond time.
    UseManualClock(0.1);
  }
};

void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Runs four tweens at once on a parent and its child. The child's tweens work on local values, so
// the parent's own move must not disturb them.
TEST_F(TweenTest, TransformTweensReachTheirEnds) {
  auto o = SceneObject::Create("o");
  Transform* t = o->transform();
  auto child = SceneObject::Create("c", o);
  o->transform()->SetPosition({1, 0, 0});
  Transform* c = child->transform();
  auto move = Move(t, {5, 6, 7}, 1.0f);
  // Half a second is five frames, so this one ends while the other three are still running.
  auto local = LocalMoveY(c, 3, 0.5f);
  auto scale = Scale(c, 2.0f, 1.0f);
  auto rot = LocalRotate(c, Vector3(0, 90, 0), 1.0f);
  // The handles are dereferenced below, so a missing one has to stop the test here.
  ASSERT_TRUE(move && local && scale && rot);
  EXPECT_TRUE(move->IsPlaying());
  Frames(5);
  EXPECT_FALSE(local->IsActive());  // done and killed
  EXPECT_TRUE(move->IsPlaying());
  Frames(5);
  ExpectNear(t->position(), {5, 6, 7});
  ExpectNear(c->localPosition(), {0, 3, 0});
  ExpectNear(c->localScale(), {2, 2, 2});
  EXPECT_NEAR(c->localEulerAngles().y, 90.0f, 1e-2f);
  // The handle still reports completion after the manager has let the tween go, which the count of
  // zero below confirms.
  EXPECT_TRUE(move->IsComplete());
  EXPECT_FALSE(move->IsPlaying());
  EXPECT_EQ(TweenManager::ActiveCount(), 0);
}

TEST_F(TweenTest, EasesShapeTheWay) {
  float v = 0;
  struct Case {
    Ease ease;
    float atHalf;
  };
  // The expected values are the curves at 0.5: OutCubic is 1 - 0.5^3 = 0.875, InQuad is 0.5^2 =
  // 0.25 and OutQuad is 1 - 0.5^2 = 0.75.
  const Case cases[] = {{Ease::Linear, 0.5f}, {Ease::OutCubic, 0.875f}, {Ease::InQuad, 0.25f}, {Ease::OutQuad, 0.75f}};
  for (auto& c : cases) {
    v = 0;
    // The getter supplies the start value and the setter receives each new one. Both hold v by
    // reference, so v has to outlive the running tween.
    auto tw = To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
    tw->SetEase(c.ease);
    Frames(5);
    EXPECT_NEAR(v, c.atHalf, 1e-4f) << static_cast<int>(c.ease);
    Frames(5);
    EXPECT_FLOAT_EQ(v, 1.0f);
  }
  // Walks the numeric values from 0 up to InOutBounce, so it relies on the enum having no gaps,
  // and an ease placed after that one would not be covered. Meeting 0 and 1 at the ends is what
  // lets a tween start and finish on its exact values.
  for (int e = 0; e <= static_cast<int>(Ease::InOutBounce); ++e) {
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 0.0f), 0.0f, 1e-6f) << e;
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 1.0f), 1.0f, 1e-6f) << e;
  }
  // An unknown number falls back to Linear, and a NaN time evaluates to 0 instead of spreading
  // into the target.
  EXPECT_EQ(EaseFromInt(999), Ease::Linear);
  EXPECT_EQ(Evaluate(Ease::OutCubic, NAN), 0.0f);
}

// The start value is read when the delay ends, not when the tween is made. Moving the object
// during the wait therefore changes where the motion begins.
TEST_F(TweenTest, DelayStartValueAndCompletion) {
  auto o = SceneObject::Create("o");
  Transform* t = o->transform();
  int completed = 0, started = 0;
  auto tw = LocalMoveX(t, 10, 1.0f);
  tw->SetEase(Ease::Linear).SetDelay(0.5f).OnStart([&] { ++started; }).OnComplete([&] { ++completed; });
  Frames(3);  // 0.3 s: still waiting; the start value is taken later
  EXPECT_EQ(started, 0);
  t->SetLocalPosition({2, 0, 0});
  Frames(2);  // delay over at 0.5 s: begins from x = 2
  EXPECT_EQ(started, 1);
  EXPECT_NEAR(t->localPosition().x, 2.0f, 1e-4f);
  Frames(5);
  // Half of the way from 2 to 10 is 2 + 8 * 0.5 = 6. Had the start been taken at creation, this
  // would be 5.
  EXPECT_NEAR(t->localPosition().x, 6.0f, 1e-4f);
  Frames(5);
  EXPECT_NEAR(t->localPosition().x, 10.0f, 1e-4f);
  EXPECT_EQ(completed, 1);
  // Extra frames after the end show that the completion callback does not fire again.
  Frames(3);
  EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, PausePlayKillAndCreatedPaused) {
  float v = 0;
  auto tw = To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
  // Pausing before the first frame keeps the tween from beginning at all, so the three frames that
  // follow do not count towards its time.
  tw->SetEase(Ease::Linear).Pause();
  Frames(3);
  EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(tw->IsPlaying());
  EXPECT_FALSE(tw->IsBegun());
  tw->Play();
  Frames(3);
  EXPECT_NEAR(v, 0.3f, 1e-4f);
  tw->Pause();
  Frames(3);
  EXPECT_NEAR(v, 0.3f, 1e-4f);
  int completed = 0;
  tw->OnComplete([&] { ++completed; });
  // A plain kill leaves the value where it is and skips the completion callback. The handle stays
  // usable, but playing it again has no effect.
  tw->Kill();
  EXPECT_FALSE(tw->IsActive());
  tw->Play();
  Frames(10);
  EXPECT_NEAR(v, 0.3f, 1e-4f);
  EXPECT_EQ(completed, 0);
  // Kill with completion jumps to the end.
  float w = 0;
  auto t2 = To([&] { return w; }, [&](float x) { w = x; }, 4.0f, 1.0f);
  t2->OnComplete([&] { ++completed; });
  // No frame has run yet, so the value goes straight from 0 to 4 within this call and the
  // completion callback fires.
  t2->Kill(true);
  EXPECT_FLOAT_EQ(w, 4.0f);
  EXPECT_EQ(completed, 1);
  // The manager's default can create tweens paused.
  TweenManager::SetDefaultAutoPlay(false);
  auto t3 = To([&] { return w; }, [&](float x) { w = x; }, 0.0f, 1.0f);
  // The default is shared by tweens created later, so it is put back at once. The tween above
  // keeps the paused state it was created with.
  TweenManager::SetDefaultAutoPlay(true);
  EXPECT_FALSE(t3->IsPlaying());
  EXPECT_TRUE(t3->IsActive());
}

TEST_F(TweenTest, LoopsRestartYoyoAndIncremental) {
  struct Case {
    LoopType type;
    int loops;
    float end;
  };
  // Restart ends at 1 after each pass. Yoyo returns to 0 after an even number of passes and ends
  // at 1 after an odd one. Incremental adds the distance every time, so three passes reach 3.
  const Case cases[] = {{LoopType::Restart, 2, 1.0f}, {LoopType::Yoyo, 2, 0.0f}, {LoopType::Yoyo, 3, 1.0f},
                        {LoopType::Incremental, 3, 3.0f}};
  for (auto& c : cases) {
    float v = 0;
    int steps = 0;
    auto tw = To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
    tw->SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnStepComplete([&] { ++steps; });
    Frames(15);
    if (c.type == LoopType::Yoyo) {
      EXPECT_NEAR(v, 0.5f, 1e-4f);  // half way back
    }
    // Together with the 15 frames above this runs past the last loop, which shows that the value
    // holds and that no further step is counted.
    Frames(c.loops * 10);
    EXPECT_NEAR(v, c.end, 1e-4f) << static_cast<int>(c.type) << " " << c.loops;
    // The last pass counts as a step too, so the callback fires once per loop.
    EXPECT_EQ(steps, c.loops);
    EXPECT_FALSE(tw->IsActive());
  }
  float v = 0;
  auto endless = To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
  endless->SetEase(Ease::Linear).SetLoops(-1);
  Frames(35);
  EXPECT_NEAR(v, 0.5f, 1e-4f);
  EXPECT_TRUE(endless->IsPlaying());
  // 35 frames are 3.5 passes: three are finished and the fourth is half way.
  EXPECT_EQ(endless->CompletedLoops(), 3);
}

TEST_F(TweenTest, ADestroyedTargetEndsItsTweenQuietly) {
  auto o = SceneObject::Create("o");
  int completed = 0, killed = 0;
  auto tw = Move(o->transform(), {10, 0, 0}, 1.0f);
  tw->OnComplete([&] { ++completed; }).OnUpdate([&] {
    // Never reached with a dead target.
    ASSERT_TRUE(o.IsAlive());
  });
  tw->OnKill([&] { ++killed; });
  Frames(3);
  // The object is still alive after this call and goes at the end of the next frame. Log capture
  // starts after that frame, so it covers the time when the target is gone.
  Destroy(o);
  Frames(1);  // destroyed at the end of this frame
  {
    LogCapture logs;
    Frames(10);
    EXPECT_TRUE(logs.Entries().empty());
  }
  EXPECT_FALSE(tw->IsActive());
  EXPECT_EQ(completed, 0);
  // Losing the target ends the tween without the completion or the kill callback. Code that must
  // run at the end in any case cannot rely on either of them.
  EXPECT_EQ(killed, 0);
  EXPECT_EQ(TweenManager::ActiveCount(), 0);
  // Control calls on it do nothing.
  tw->Restart();
  tw->Complete();
  EXPECT_EQ(completed, 0);
  // Tweens on rect transforms and graphics too.
  auto canvas = SceneObject::Create("canvas");
  auto img = SceneObject::Create("img", canvas);
  auto* rect = ui::EnsureRectTransform(img.Get());
  auto* image = img->AddComponent<ui::Image>();
  auto a = AnchorPosX(rect, 100, 1.0f);
  auto f = Fade(image, 0.0f, 1.0f);
  Frames(2);
  // Takes the image component and the rect transform away together, so both tweens lose their
  // target between two frames.
  DestroyImmediate(img);
  Frames(2);
  EXPECT_FALSE(a->IsActive());
  EXPECT_FALSE(f->IsActive());
}

TEST_F(TweenTest, InterfaceTweens) {
  auto canvas = SceneObject::Create("canvas");
  auto* root = ui::EnsureRectTransform(canvas.Get());
  root->SetSizeDelta({800, 600});
  auto obj = SceneObject::Create("panel", canvas);
  auto* rect = ui::EnsureRectTransform(obj.Get());
  auto* image = obj->AddComponent<ui::Image>();
  auto* group = obj->AddComponent<ui::CanvasGroup>();
  image->SetColor(Color(1, 1, 1, 0.2f));
  group->SetAlpha(0.4f);
  auto tx = AnchorPosX(rect, 120, 1.0f);
  auto tp = AnchorPos(rect, {0, -50}, 0.5f);  // y only ends here; x runs on
  auto ts = SizeDelta(rect, {64, 64}, 0.3f);
  auto fi = Fade(image, 1.0f, 1.0f);
  auto fg = Fade(group, 0.0f, 1.0f);
  // This ends at 0.2 s while the fade on the same image runs to 1 s. Green staying at 0 shows that
  // the fade writes alpha alone, and both tweens end at alpha 1, so they agree there.
  auto col = ColorTo(image, Color(1, 0, 0, 1), 0.2f);
  Frames(11);
  EXPECT_NEAR(rect->anchoredPosition().x, 120.0f, 1e-3f);
  EXPECT_NEAR(rect->anchoredPosition().y, -50.0f, 1e-3f);
  EXPECT_NEAR(rect->sizeDelta().x, 64.0f, 1e-3f);
  EXPECT_NEAR(image->color.a, 1.0f, 1e-4f);
  EXPECT_NEAR(image->color.g, 0.0f, 1e-4f);
  EXPECT_NEAR(group->alpha, 0.0f, 1e-4f);
  // A null target gives a null handle instead of a tween, so callers that may pass null must check
  // before chaining settings.
  EXPECT_EQ(AnchorPos(nullptr, {}, 1), nullptr);
  EXPECT_EQ(Move(nullptr, {}, 1), nullptr);
  // The cast picks the overload for groups, because a bare null pointer would fit the one for
  // graphics as well.
  EXPECT_EQ(Fade(static_cast<ui::CanvasGroup*>(nullptr), 0, 1), nullptr);
}

TEST_F(TweenTest, CatmullRomPathPassesThroughItsPoints) {
  auto o = SceneObject::Create("o");
  Transform* t = o->transform();
  std::vector<Vector3> mids;
  // The object's current position serves as the first point, so the two given points make a path
  // of two segments.
  auto tw = Path(t, {{5, 4, 0}, {10, 0, 0}}, 1.0f, PathType::CatmullRom, 10);
  tw->SetEase(Ease::Linear).OnUpdate([&] { mids.push_back(t->position()); });
  Frames(11);
  ExpectNear(t->position(), {10, 0, 0});
  ASSERT_GE(mids.size(), 5u);
  // Half way along a symmetric path is its middle point.
  ExpectNear(mids[4], {5, 4, 0}, 0.05f);
  // Two segments of 10 steps plus the first point make 21 points, and the given points sit at
  // indices 0, 10 and 20. The huge count further down yields 101, so steps are capped at 100 per
  // segment.
  auto pts = CatmullRomPoints({{0, 0, 0}, {5, 4, 0}, {10, 0, 0}}, 10);
  ASSERT_EQ(pts.size(), 21u);
  ExpectNear(pts[0], {0, 0, 0});
  ExpectNear(pts[10], {5, 4, 0});
  ExpectNear(pts[20], {10, 0, 0});
  // Counts from outside are bounded.
  EXPECT_EQ(CatmullRomPoints({{0, 0, 0}, {1, 0, 0}}, 1 << 30).size(), 101u);
  EXPECT_EQ(CatmullRomPoints({}, 10).size(), 0u);
}

TEST_F(TweenTest, RestartAndPauseById) {
  auto o = SceneObject::Create("o");
  float a = 0, b = 0, c = 0;
  auto ta = To([&] { return a; }, [&](float x) { a = x; }, 1.0f, 1.0f);
  auto tb = To([&] { return b; }, [&](float x) { b = x; }, 1.0f, 1.0f);
  auto tc = To([&] { return c; }, [&](float x) { c = x; }, 1.0f, 1.0f);
  // Without this a finished tween would be dropped by the manager, and the restart by id below
  // would not find it.
  for (auto& t : {ta, tb, tc}) t->SetEase(Ease::Linear).SetAutoKill(false);
  ta->SetId("row");
  tb->SetId("row");
  tc->SetId("other");
  Frames(5);
  EXPECT_EQ(TweenManager::PauseById("row"), 2);
  EXPECT_FALSE(TweenManager::IsTweening("row"));
  EXPECT_TRUE(TweenManager::IsTweening("other"));
  Frames(2);
  EXPECT_NEAR(a, 0.5f, 1e-4f);
  EXPECT_NEAR(c, 0.7f, 1e-4f);
  Frames(5);  // c completes, stays alive (no auto kill)
  EXPECT_TRUE(tc->IsComplete());
  // A restart rewinds the value at once, before another frame runs, and also sets paused tweens
  // playing again.
  EXPECT_EQ(TweenManager::RestartById("row"), 2);
  EXPECT_EQ(TweenManager::RestartById("other"), 1);
  EXPECT_FLOAT_EQ(a, 0.0f);
  EXPECT_FLOAT_EQ(c, 0.0f);
  Frames(10);
  EXPECT_FLOAT_EQ(a, 1.0f);
  EXPECT_FLOAT_EQ(c, 1.0f);
  EXPECT_EQ(TweenManager::KillById("row"), 2);
  EXPECT_EQ(TweenManager::RestartById("row"), 0);
  // These tweens were built from a getter and a setter and have no target object, so there is
  // nothing to kill for this transform.
  EXPECT_EQ(TweenManager::KillTarget(Ref<Object>(o->transform())), 0);
}

TEST_F(TweenTest, TweenComponentsBuildPlayAndRestartById) {
  auto o = SceneObject::Create("row");
  auto* anim = o->AddComponent<TweenAnimation>();
  anim->animationType = AnimationType::LocalMove;
  anim->endValueV3 = {0, 5, 0};
  anim->duration = 1.0f;
  anim->easeType = Ease::Linear;
  anim->id = "show";
  // Settings are made after the component woke: build again.
  EXPECT_TRUE(anim->CreateTween());
  auto* scale = o->AddComponent<TweenAnimation>();
  scale->animationType = AnimationType::Scale;
  scale->endValueV3 = {2, 2, 2};
  scale->autoPlay = false;
  scale->id = "show";
  scale->easeType = Ease::Linear;
  scale->CreateTween();
  Frames(11);
  ExpectNear(o->transform()->localPosition(), {0, 5, 0});
  ExpectNear(o->transform()->localScale(), {1, 1, 1});  // not auto-played
  // The id is shared by both components, so this also starts the scale tween that was built with
  // auto play off. The move is put back to its start immediately.
  EXPECT_EQ(TweenManager::RestartById("show"), 2);
  ExpectNear(o->transform()->localPosition(), {0, 0, 0});
  Frames(11);
  ExpectNear(o->transform()->localScale(), {2, 2, 2});
  // Called on one component, this pauses the tweens that carry the id.
  anim->PauseAllById("show");
  EXPECT_FALSE(anim->IsPlaying());
  // A new delay applies from the next restart.
  anim->SetDelay(0.5f);
  anim->Restart();
  Frames(4);
  ExpectNear(o->transform()->localPosition(), {0, 0, 0});
  Frames(6);
  // Ten frames are 1 s, of which 0.5 s is delay, so the move is half way to 5.
  EXPECT_NEAR(o->transform()->localPosition().y, 2.5f, 1e-4f);
  // Nothing to animate: invalid.
  auto* none = o->AddComponent<TweenAnimation>();
  EXPECT_FALSE(none->isValid());
  auto* fade = o->AddComponent<TweenAnimation>();
  fade->animationType = AnimationType::Fade;
  // The object has neither a graphic nor a group to fade, so no tween is built and the call
  // returns false.
  EXPECT_FALSE(fade->CreateTween());  // no graphic or group
  // Destroying the object ends its tweens.
  DestroyImmediate(o);
  EXPECT_EQ(TweenManager::RestartById("show"), 0);
}

TEST_F(TweenTest, RuntimeResetForgetsTweensAndTheManagerComesBack) {
  float v = 0;
  auto t1 = To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
  EXPECT_EQ(TweenManager::ActiveCount(), 1);
  // Drops the running tween although a handle to it is still held here.
  Runtime::Reset();
  EXPECT_EQ(TweenManager::ActiveCount(), 0);
  v = 0;
  // Creating a tween is enough to get a working manager after the reset, with no other setup
  // before the frames run.
  auto t2 = To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.5f);
  Runtime::Instance().RunFrames(20);
  EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST_F(TweenTest, DelayedCallsAndCallbackErrors) {
  int calls = 0;
  auto d = DelayedCall(0.3f, [&] { ++calls; });
  Frames(2);
  EXPECT_EQ(calls, 0);
  Frames(1);
  EXPECT_EQ(calls, 1);
  auto cancelled = DelayedCall(0.3f, [&] { ++calls; });
  // Killed before its time is up. The count still being 1 at the end proves that it did not fire.
  cancelled->Kill();
  // A throwing callback is logged and does not stop other tweens.
  float v = 0;
  // Made before the tween that must survive it, and it throws in the first frame while the other
  // still has a frame to go.
  auto bad = DelayedCall(0.1f, [] { throw std::runtime_error("boom"); });
  auto good = To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.2f);
  LogCapture logs;
  Frames(5);
  EXPECT_TRUE(logs.Contains("boom", LogLevel::Error));
  EXPECT_FLOAT_EQ(v, 1.0f);
  EXPECT_EQ(calls, 1);
}

}  // namespace
