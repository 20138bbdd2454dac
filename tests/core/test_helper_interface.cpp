// Helper's interface setters: fades and tween restarts on the manual clock, canvas coordinates
// on the design canvas (1334 x 750), text widths with the fixed-advance measurer, scroll views,
// the model preview through its hooks, and the names from Lua.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreBindings.h"
#include "core/Helper.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextMeasurer.h"
#include "engine/ui/TweenAnimation.h"
#include "engine/ui/Widgets.h"
#include "support/EngineFixture.h"

namespace {

using namespace VelHelper;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
namespace eui = engine::ui;
namespace tw = engine::tween;

// Puts the engine on a clock that moves 0.1 seconds per frame, so Frames(5) is half a second of
// tween time however fast the test runs. The static builders and BuildCanvas make the small scenes
// that the coordinate and script tests share.
class HelperInterfaceTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.1);
  }

  // "UISystem/GUI": a root canvas whose scaler keeps the design size 1334 x 750 on a screen
  // twice as large in each direction (scale factor 2).
  eui::Canvas* BuildCanvas(eui::RenderMode mode, engine::render::Camera* cam = nullptr) {
    // The screen size has to be set before the scaler runs, since the scale factor comes from it:
    // 2668 / 1334 and 1500 / 750 both give 2.
    engine::Application::SetScreenSize(2668, 1500);
    auto sys = SceneObject::Create("UISystem");
    // Helper finds the canvas by the path "UISystem/GUI", so these two names and the parent link
    // must stay as they are.
    auto gui = SceneObject::Create("GUI", sys);
    eui::EnsureRectTransform(gui.Get());
    auto* canvas = gui->AddComponent<eui::Canvas>();
    canvas->renderMode = mode;
    canvas->planeDistance = 10.0f;
    if (cam) canvas->SetWorldCamera(cam);
    auto* scaler = gui->AddComponent<eui::CanvasScaler>();
    scaler->uiScaleMode = eui::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = Vector2(1334, 750);
    // Applies the scale at once instead of waiting for a frame; the canvas update after it lets
    // the caller read scaleFactor and positions straight away.
    scaler->Handle();
    eui::Canvas::ForceUpdateCanvases();
    return canvas;
  }
  // A centred child rectangle of the canvas at an anchored position.
  static eui::RectTransform* Child(eui::Canvas* canvas, const Vector2& anchored) {
    // The parent is the canvas itself, so the anchored position is an offset from the canvas
    // centre in design units, the same units that Helper returns.
    auto obj = SceneObject::Create("icon", canvas->gameObject());
    auto* r = eui::EnsureRectTransform(obj.Get());
    r->SetSizeDelta({10, 10});
    r->SetAnchoredPosition(anchored);
    return r;
  }
  // The tag decides the camera's role: only one tagged "MainCamera" serves for turning world
  // points into screen points.
  static engine::render::Camera* MakeCamera(const std::string& name, const std::string& tag, bool ortho) {
    auto obj = SceneObject::Create(name);
    obj->tag = tag;
    auto* cam = obj->AddComponent<engine::render::Camera>();
    cam->orthographic = ortho;
    return cam;
  }
};

// Allows a hundredth of a design unit, because the points pass through float camera and canvas
// transforms.
void ExpectNear(const Vector2& got, const Vector2& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-2f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-2f) << what;
}

TEST_F(HelperInterfaceTest, CanvasPointsOnTheDesignCanvas) {
  struct Case {
    const char* name;
    eui::RenderMode mode;
    bool withCamera;
    bool expectPoint;  // false: (0, 0)
  };
  const Case cases[] = {
      {"overlay", eui::RenderMode::ScreenSpaceOverlay, false, true},
      {"camera", eui::RenderMode::ScreenSpaceCamera, true, true},
      {"world", eui::RenderMode::WorldSpace, false, false},
  };
  for (const Case& c : cases) {
    // The canvas is found by name, so the one from the previous case has to go first. The manual
    // clock is set again after the reset, as SetUp does after the base fixture.
    engine::ResetAllState();
    UseManualClock(0.1);
    engine::render::Camera* uiCam = c.withCamera ? MakeCamera("UICamera", "Untagged", true) : nullptr;
    if (uiCam) uiCam->orthographicSize = 7.5f;
    eui::Canvas* canvas = BuildCanvas(c.mode, uiCam);
    // The expected points below all divide by this factor, so the case stops here if the canvas
    // was not scaled.
    ASSERT_FLOAT_EQ(canvas->scaleFactor(), 2.0f) << c.name;
    eui::RectTransform* icon = Child(canvas, {100, -50});
    // A world-space canvas has no place on the screen to convert from, so the helpers answer (0,
    // 0) for it.
    Vector2 want = c.expectPoint ? Vector2(100, -50) : Vector2();
    ExpectNear(Helper::GetCenterAnchorPos(icon), want, c.name);

    // The pointer 200 screen pixels right of and 100 below the screen centre.
    engine::Input::PointerDown(0, {1334 + 200, 750 - 100});
    // After this frame the pointer is known to the input. Its offset of (200, -100) pixels divided
    // by the scale 2 is (100, -50), the icon's own position, so the same expected value serves
    // again.
    Frames(1);
    ExpectNear(Helper::GetMouseUIPos(), want, c.name);
    engine::Input::PointerUp(0, {1334 + 200, 750 - 100});

    // Without a main camera a world point has no screen point.
    ExpectNear(Helper::GetCenterSceenPos({0, 0, 10}), {}, c.name);
    // The main camera is created only now, because the check before it needs a scene without one.
    engine::render::Camera* main = MakeCamera("Main", "MainCamera", false);
    Vector3 world(1, 0.5f, 10);
    Vector3 screen = main->WorldToScreenPoint(world);
    // Screen pixels become design units by taking off the screen centre (1334, 750) and dividing
    // by the scale 2.
    Vector2 fromMain = c.expectPoint ? Vector2((screen.x - 1334) / 2, (screen.y - 750) / 2) : Vector2();
    ExpectNear(Helper::GetCenterSceenPos(world), fromMain, c.name);
  }
  // With the whole scene gone, the lookup finds no canvas and the result is (0, 0) instead of a
  // failure.
  engine::ResetAllState();
  EXPECT_EQ(Helper::GetMouseUIPos(), Vector2());  // no canvas "UISystem/GUI"
  EXPECT_EQ(Helper::GetCenterAnchorPos(nullptr), Vector2());
}

TEST_F(HelperInterfaceTest, FadesSetTheStartAtOnceAndRunOnTheClock) {
  auto obj = SceneObject::Create("fade");
  eui::EnsureRectTransform(obj.Get());
  auto* img = obj->AddComponent<eui::Image>();
  auto* group = obj->AddComponent<eui::CanvasGroup>();

  Helper::SetImageFade(img, 0.25f);
  Helper::SetCanvasGroupFade(group, 0.75f);
  EXPECT_FLOAT_EQ(img->color.a, 0.25f);
  EXPECT_FLOAT_EQ(group->alpha, 0.75f);

  Helper::ImageDOFade(img, 1.0f, 0.0f, 1.0f);
  Helper::CanvasGroupFade(group, 0.0f, 1.0f, 1.0f);
  // No frame has run since the calls, so these values prove that a fade writes its start value
  // immediately and the old alpha is not shown for a frame.
  EXPECT_FLOAT_EQ(img->color.a, 1.0f);
  EXPECT_FLOAT_EQ(group->alpha, 0.0f);
  // Half of the one-second fade. Only the bounds are checked, so the test does not depend on the
  // easing curve.
  Frames(5);
  EXPECT_GT(img->color.a, 0.0f);
  EXPECT_LT(img->color.a, 1.0f);
  EXPECT_GT(group->alpha, 0.0f);
  EXPECT_LT(group->alpha, 1.0f);
  // Together 1.5 seconds, well past the end; the alpha must rest exactly on the end value and not
  // run beyond it.
  Frames(10);
  EXPECT_FLOAT_EQ(img->color.a, 0.0f);
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);

  auto* rect = eui::EnsureRectTransform(obj.Get());
  // The y value of 7 is there to show that the tween moves x alone.
  rect->SetAnchoredPosition({5, 7});
  std::shared_ptr<tw::Tween> t = Helper::RectDOAnchorPosX(rect, 105.5f, 0.5f);
  ASSERT_NE(t, nullptr);
  // One second for a half-second tween, so the move has finished by the check below.
  Frames(10);
  EXPECT_FLOAT_EQ(rect->anchoredPosition().x, 105.5f);  // no snapping to whole units
  EXPECT_FLOAT_EQ(rect->anchoredPosition().y, 7.0f);
  // A null rectangle gives a null tween, so callers that keep the result have to test it.
  EXPECT_EQ(Helper::RectDOAnchorPosX(nullptr, 1, 1), nullptr);
  Helper::ImageDOFade(nullptr, 0, 1, 1);  // null targets do nothing
  Helper::CanvasGroupFade(nullptr, 0, 1, 1);
}

// A scale tween component with an id, built and playing.
tw::TweenAnimation* ScaleTween(SceneObject* obj, const std::string& id) {
  // Grows an object from scale 1 to 2 in one second at even speed. CreateTween comes last because
  // it builds the tween from the fields set before it.
  auto* a = obj->AddComponent<tw::TweenAnimation>();
  a->id = id;
  a->animationType = tw::AnimationType::Scale;
  a->endValueV3 = Vector3(2, 2, 2);
  a->duration = 1.0f;
  a->easeType = tw::Ease::Linear;
  a->CreateTween();
  return a;
}

TEST_F(HelperInterfaceTest, TweensRestartAndStopById) {
  auto a = SceneObject::Create("a");
  auto b = SceneObject::Create("b");
  tw::TweenAnimation* ta = ScaleTween(a.Get(), "pulse");
  ScaleTween(b.Get(), "pulse");
  // 1.5 seconds finishes both one-second tweens, so a smaller scale later can only come from a
  // restart.
  Frames(15);
  ASSERT_EQ(a->transform()->localScale(), Vector3(2, 2, 2));
  ASSERT_EQ(b->transform()->localScale(), Vector3(2, 2, 2));

  // Restarting through a's component restarts every tween with the id, b's too.
  Helper::RestartTween(a.Get(), "pulse");
  // Half a second after the restart both objects are about halfway between 1 and 2.
  Frames(5);
  EXPECT_LT(a->transform()->localScale().x, 2.0f);
  EXPECT_LT(b->transform()->localScale().x, 2.0f);

  // Stopping by id pauses both; an empty id pauses a's own tween only.
  Helper::StopTween(a.Get(), "pulse");
  // The scales are noted right after the stop; three more frames must leave them as they are,
  // which shows a pause and not a jump to the start or end.
  float stoppedA = a->transform()->localScale().x, stoppedB = b->transform()->localScale().x;
  Frames(3);
  EXPECT_FLOAT_EQ(a->transform()->localScale().x, stoppedA);
  EXPECT_FLOAT_EQ(b->transform()->localScale().x, stoppedB);
  // Starts both tweens again. The stop with an empty id follows before a frame runs, so a stays at
  // its start scale of 1 while b grows during the next three frames.
  Helper::RestartTween(a.Get(), "pulse");
  Helper::StopTween(a.Get(), "");
  EXPECT_FALSE(ta->IsPlaying());
  Frames(3);
  EXPECT_GT(b->transform()->localScale().x, 1.0f);
  EXPECT_FLOAT_EQ(a->transform()->localScale().x, 1.0f);

  // An object without a tween component, and a null one, change nothing.
  auto plain = SceneObject::Create("plain");
  // The object has no tween component with this id, so nothing is restarted, not even the tweens
  // of a and b.
  Helper::RestartTween(plain.Get(), "pulse");
  Helper::StopTween(nullptr, "pulse");
}

TEST_F(HelperInterfaceTest, ChangeTweenValueRebuildsTheComponentsOfThatId) {
  auto obj = SceneObject::Create("mover");
  auto* move = obj->AddComponent<tw::TweenAnimation>();
  move->id = "move";
  move->animationType = tw::AnimationType::LocalMove;
  move->endValueV3 = Vector3(1, 0, 0);
  move->easeType = tw::Ease::Linear;
  move->CreateTween();
  // Same object but another id: it must come through the change below untouched.
  tw::TweenAnimation* other = ScaleTween(obj.Get(), "other");
  // It shares the id "move", so the change reaches it too. Its old tween is killed, but a
  // component that is not valid gets no new one.
  auto* never = obj->AddComponent<tw::TweenAnimation>();  // never valid: nothing to animate
  never->id = "move";

  // Type 2 is the local move, followed by the end value, the duration, the endless flag and the
  // loop type. The component's fields are overwritten first and its tween is then built again from
  // them.
  Helper::ChangeTweenValueAndRestart(obj.Get(), "move", 2, {0, 5, 0}, 0.5f, false, 0);
  EXPECT_FLOAT_EQ(move->duration, 0.5f);
  EXPECT_EQ(move->endValueV3, Vector3(0, 5, 0));
  EXPECT_TRUE(move->IsPlaying());
  EXPECT_FALSE(never->isValid());
  EXPECT_EQ(never->tween(), nullptr);  // killed, not rebuilt
  EXPECT_EQ(other->duration, 1.0f);
  // 0.6 seconds covers the new duration of 0.5.
  Frames(6);
  EXPECT_EQ(obj->transform()->localPosition(), Vector3(0, 5, 0));

  // Scale with endless yoyo loops; a type other than local move and scale keeps its end vector.
  Helper::ChangeTweenValueAndRestart(obj.Get(), "move", 5, {3, 3, 3}, 0.2f, true, 1);
  // Type 5 is the scale. The flag true sets the loops to -1, meaning endless, and loop type 1 is
  // the yoyo.
  EXPECT_EQ(move->animationType, tw::AnimationType::Scale);
  EXPECT_EQ(move->loops, -1);
  EXPECT_EQ(move->loopType, tw::LoopType::Yoyo);
  // Three seconds are fifteen passes of 0.2 seconds, so a tween with a fixed small number of loops
  // would have ended.
  Frames(30);
  EXPECT_TRUE(move->IsPlaying());
  Helper::ChangeTweenValueAndRestart(obj.Get(), "move", 3, {9, 9, 9}, 0.2f, false, 0);
  EXPECT_EQ(move->animationType, tw::AnimationType::Rotate);
  // Type 3 is a rotation, so {9, 9, 9} is not taken over and the vector of the previous call
  // remains.
  EXPECT_EQ(move->endValueV3, Vector3(3, 3, 3));
}

TEST_F(HelperInterfaceTest, TextWithWidthWrapsOrOverflows) {
  // Each narrow character gets a fixed width of half the font size, so the sizes below do not
  // depend on an installed font.
  eui::SetDefaultTextMeasurer(std::make_shared<eui::FixedAdvanceTextMeasurer>());
  struct Case {
    int width;
    // Says whether the fitter is also passed as the root. With a root the layout is rebuilt within
    // the call; without one the label keeps its old size for now.
    bool withRoot;
    eui::Text::HorizontalWrapMode mode;
    eui::ContentSizeFitter::FitMode fit;
    // The text is 100 wide. At a limit of 80 it wraps and takes the given 80 x 40. At 120 it
    // overflows, and the width becomes 100 only when a root is passed. A limit of exactly 100
    // still counts as fitting, so it does not wrap.
    Vector2 size;  // the label's size afterwards
  };
  // Ten narrow characters at size 20 are 100 wide.
  const Case cases[] = {
      {80, false, eui::Text::HorizontalWrapMode::Wrap, eui::ContentSizeFitter::FitMode::Unconstrained, {80, 40}},
      {120, false, eui::Text::HorizontalWrapMode::Overflow, eui::ContentSizeFitter::FitMode::PreferredSize, {30, 30}},
      {120, true, eui::Text::HorizontalWrapMode::Overflow, eui::ContentSizeFitter::FitMode::PreferredSize, {100, 30}},
      {100, true, eui::Text::HorizontalWrapMode::Overflow, eui::ContentSizeFitter::FitMode::PreferredSize, {100, 30}},
  };
  // Both setters run through the same table, because they must behave alike.
  for (bool lbl : {false, true}) {
    for (const Case& c : cases) {
      auto obj = SceneObject::Create("label");
      auto* r = eui::EnsureRectTransform(obj.Get());
      // The start size differs from the other expected sizes, so {30, 30} afterwards means that
      // the layout has not run yet.
      r->SetSizeDelta({30, 30});
      auto* text = obj->AddComponent<eui::Text>();
      text->fontSize = 20;
      text->SetText("abcdefghij");
      auto* csf = obj->AddComponent<eui::ContentSizeFitter>();
      eui::ContentSizeFitter* root = c.withRoot ? csf : nullptr;
      if (lbl) Helper::SetLblTextWithWidth(text, root, csf, c.width, 40);
      else Helper::SetTextWithWidth(text, root, csf, c.width, 40);
      EXPECT_EQ(text->horizontalOverflow, c.mode) << c.width;
      EXPECT_EQ(csf->horizontalFit, c.fit) << c.width;
      EXPECT_EQ(r->sizeDelta(), c.size) << c.width << " root " << c.withRoot;
      engine::DestroyImmediate(obj.Get());
    }
  }
  // Null arguments must return quietly.
  Helper::SetTextWithWidth(nullptr, nullptr, nullptr, 10, 10);
}

TEST_F(HelperInterfaceTest, ScrollCanDragOnlyWhenTheContentIsLarger) {
  struct Case {
    // The horizontal flag is looked at first: if it is set, only the widths are compared, even
    // when vertical scrolling is on too.
    bool horizontal, vertical, viewport;
    // The content must be strictly larger than the viewport along that axis; 200 against 100 can
    // be dragged, while 100 against 100 can not.
    Vector2 content;  // the viewport is 100 x 100
    bool enabled;
  };
  const Case cases[] = {
      {true, false, true, {200, 50}, true},    {true, false, true, {80, 500}, false},
      {true, true, true, {100, 500}, false},   // horizontal wins: equal widths
      {false, true, true, {50, 200}, true},    {false, true, true, {500, 90}, false},
      {false, false, true, {500, 500}, false},  // neither: unchanged (was disabled)
      {true, false, false, {500, 500}, false},  // no viewport: unchanged
  };
  for (const Case& c : cases) {
    auto view = SceneObject::Create("view");
    eui::EnsureRectTransform(view.Get());
    auto* scroll = view->AddComponent<eui::ScrollRect>();
    // Starts disabled, so a row that expects true proves the call switched scrolling on, and rows
    // with no axis or no viewport show that the state is left alone.
    scroll->SetEnabled(false);
    scroll->horizontal = c.horizontal;
    scroll->vertical = c.vertical;
    auto vp = SceneObject::Create("Viewport", view);
    eui::EnsureRectTransform(vp.Get())->SetSizeDelta({100, 100});
    auto content = SceneObject::Create("Content", vp);
    eui::EnsureRectTransform(content.Get())->SetSizeDelta(c.content);
    scroll->content = engine::Ref<eui::RectTransform>(eui::EnsureRectTransform(content.Get()));
    // The viewport object exists in all rows; what varies is whether the scroll view refers to it.
    if (c.viewport) scroll->viewport = engine::Ref<eui::RectTransform>(eui::EnsureRectTransform(vp.Get()));
    Helper::SetScrollCanDrag(scroll);
    EXPECT_EQ(scroll->enabled(), c.enabled) << c.content.x << "x" << c.content.y;
    engine::DestroyImmediate(view.Get());
  }
  Helper::SetScrollCanDrag(nullptr);
}

TEST_F(HelperInterfaceTest, ModelPreviewTakesThePooledModelOnlyWithARig) {
  // The hooks write what they receive into this list, so one comparison at the end checks the
  // calls, their arguments and their order.
  std::vector<std::string> trace;
  auto& s = Services();
  // Only id 7 has a resource name, which makes id 8 the case of an unknown model.
  s.resName = [](int id) { return id == 7 ? std::string("boss01") : std::string(); };
  s.poolObject = [&](const std::string& name, int type, bool bDestroy) -> SceneObject* {
    trace.push_back("pool " + name + " " + std::to_string(type) + (bDestroy ? " destroy" : ""));
    // The pooled object's name differs from the resource name, so the later entries prove that
    // this very object was passed on.
    return name == "boss01" ? SceneObject::Create("boss01@1").Get() : nullptr;
  };
  s.modelPreviewRelease = [&] { trace.push_back("release"); };
  auto image = SceneObject::Create("preview");
  eui::EnsureRectTransform(image.Get());
  auto* raw = image->AddComponent<eui::RawImage>();
  auto* drag = image->AddComponent<eui::CanvasGroup>();  // stands in for the drag control

  // No rig yet: nothing is taken from the pool.
  Helper::SetMyModelShowByID(raw, drag, 7, 90, {1, 2, 3}, 2);
  // The trace must be empty here: a model taken from the pool without a rig would have nobody to
  // show it.
  EXPECT_TRUE(trace.empty());

  // Setting these hooks stands for the rig being ready, and the same call now goes through.
  s.dragTarget = [&](engine::Component* d, engine::Transform* model) {
    trace.push_back(std::string("drag ") + (d == drag ? "control " : "? ") + model->Name());
  };
  s.modelPreviewShow = [&](eui::RawImage* i, SceneObject* model, const Vector3& pos, const engine::Quaternion& rot,
                           float scale) {
    // Records the z position, the turn about the y axis and the scale as whole numbers. The 0.5
    // rounds the angle, because the trip through the quaternion can turn 90 into 89.99.
    trace.push_back(std::string("show ") + (i == raw ? "image " : "? ") + model->name + " " +
                    std::to_string(static_cast<int>(pos.z)) + " " +
                    std::to_string(static_cast<int>(rot.eulerAngles().y + 0.5f)) + " " +
                    std::to_string(static_cast<int>(scale)));
  };
  Helper::SetMyModelShowByID(raw, drag, 7, 90, {1, 2, 3}, 2);
  // Without a drag control the drag hook is skipped, but the model is still shown.
  Helper::SetMyModelShowByID(raw, nullptr, 7, 45, {0, 0, 5}, 1);
  Helper::SetMyModelShowByID(raw, drag, 8, 0, {}, 1);  // no resource name: nothing
  Helper::SetMyModelShowByID(raw, drag, 0, 0, {}, 1);
  // None of the last three calls may reach the pool; between them they leave just two release
  // entries at the end of the trace.
  Helper::SetMyModelShowByID(nullptr, drag, 7, 0, {}, 1);
  EXPECT_EQ(trace, (std::vector<std::string>{"pool boss01 3 destroy", "drag control boss01@1",
                                              "show image boss01@1 3 90 2", "pool boss01 3 destroy",
                                              "show image boss01@1 5 45 1", "release", "release"}));
}

TEST_F(HelperInterfaceTest, NamesFromLua) {
  // The bindings have to be registered before the binders run, and the state has to be started
  // before the script, or the script would not find VelHelper.Helper.
  RegisterCoreBindings();
  auto lua = engine::lua::LuaState::Create();
  engine::lua::RunBinders(lua->L());
  lua->Start();
  eui::Canvas* canvas = BuildCanvas(eui::RenderMode::ScreenSpaceOverlay);
  // The same place as in the canvas test, so PX and PY must come back as 100 and -50.
  eui::RectTransform* icon = Child(canvas, {100, -50});
  auto* img = icon->gameObject()->AddComponent<eui::Image>();
  auto* group = icon->gameObject()->AddComponent<eui::CanvasGroup>();
  auto* text = icon->gameObject()->AddComponent<eui::Text>();
  auto* csf = icon->gameObject()->AddComponent<eui::ContentSizeFitter>();
  auto* scroll = icon->gameObject()->AddComponent<eui::ScrollRect>();
  tw::TweenAnimation* anim = ScaleTween(icon->gameObject(), "pulse");
  bool released = false;
  // The script passes nil and id 0 for the model, which has to end in a release; the flag records
  // that.
  Services().modelPreviewRelease = [&] { released = true; };
  lua->SetGlobal("icon", icon);
  lua->SetGlobal("img", img);
  lua->SetGlobal("group", group);
  lua->SetGlobal("text", text);
  lua->SetGlobal("csf", csf);
  lua->SetGlobal("scroll", scroll);
  // Calls the helper functions by the names scripts use and leaves the results in globals. No
  // frame runs during or after the script, so the checks below see what the calls set at once,
  // before a tween has moved.
  lua->DoString(R"(
    local H = VelHelper.Helper
    local p = H.GetCenterAnchorPos(icon)
    PX, PY = p.x, p.y
    local m = H.GetMouseUIPos()
    MX = m.x
    local c = H.GetCenterSceenPos(Vector3.New(0, 0, 0))
    CX = c.x
    H.SetImageFade(img, 0.5)
    IMG_A = img.color.a
    H.SetCanvasGroupFade(group, 0.25)
    GROUP_A = group.alpha
    H.ImageDOFade(img, 0, 1, 1)
    H.CanvasGroupFade(group, 1, 0, 1)
    local t = H.RectDOAnchorPosX(icon, 10, 1)
    PLAYING = t:IsPlaying()
    H.StopTween(icon.gameObject, "")
    H.RestartTween(icon.gameObject, "pulse")
    H.ChangeTweenValueAndRestart(icon.gameObject, "pulse", 5, Vector3.New(3, 3, 3), 0.5, true, 2)
    text.text = "abcdefghij"
    H.SetTextWithWidth(text, nil, csf, 1, 40)
    H.SetLblTextWithWidth(text, csf, csf, 1000, 40)
    H.SetScrollCanDrag(scroll)
    H.SetMyModelShowByID(nil, nil, 0, 0, Vector3.New(0, 0, 0), 1)
    OK, ERR = pcall(function() H.ImageDOFade(img, 0/0, 1, 1) end)
  )", "=test");
  EXPECT_NEAR(lua->GetGlobal<double>("PX"), 100.0, 1e-2);
  EXPECT_NEAR(lua->GetGlobal<double>("PY"), -50.0, 1e-2);
  // The screen origin lies 1334 pixels left of the centre, and -1334 / 2 is -667.
  EXPECT_EQ(lua->GetGlobal<double>("MX"), -667.0);  // the pointer at the screen origin
  EXPECT_EQ(lua->GetGlobal<double>("CX"), 0.0);     // no main camera
  EXPECT_NEAR(lua->GetGlobal<double>("IMG_A"), 0.5, 1e-6);
  EXPECT_NEAR(lua->GetGlobal<double>("GROUP_A"), 0.25, 1e-6);
  // IMG_A was read before the fade; this is the start value 0 that ImageDOFade wrote. The refused
  // NaN call at the end of the script must not change it.
  EXPECT_FLOAT_EQ(img->color.a, 0.0f);
  EXPECT_FLOAT_EQ(group->alpha, 1.0f);
  EXPECT_TRUE(lua->GetGlobal<bool>("PLAYING"));
  EXPECT_EQ(anim->loops, -1);
  // The script passed true and 2: endless loops of the incremental kind, where the C++ test above
  // uses 1 for the yoyo.
  EXPECT_EQ(anim->loopType, tw::LoopType::Incremental);
  // The width of 1 made the text wrap first; the later call with 1000 has room for the 10
  // characters and sets it back to overflow.
  EXPECT_EQ(text->horizontalOverflow, eui::Text::HorizontalWrapMode::Overflow);
  EXPECT_EQ(csf->horizontalFit, eui::ContentSizeFitter::FitMode::PreferredSize);
  EXPECT_TRUE(released);
  // In Lua 0/0 is NaN. The error is raised inside pcall, so the script itself goes on and OK is
  // false.
  EXPECT_FALSE(lua->GetGlobal<bool>("OK"));  // a NaN is refused with a script error
}

}  // namespace
