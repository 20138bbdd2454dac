// Script view of the interface, render and tween layers: a script builds a small panel, clicks
// its button through the event system, drives widgets, materials, sprites and tweens.
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/render/Material.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicMaterial.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "support/ScriptFixture.h"

using namespace engine::lua;

namespace {

// Drives the UI, material, layout, camera and tween bindings from Lua scripts. SetUp fixes an 800
// by 600 screen, which the pixel positions in the tests depend on, then opens the math, core and
// UI bindings in a test VM. A test runs one or more chunks through Run; locals end with their
// chunk, so whatever a later chunk or the C++ side needs is left in a global and read with Global.
// Several tests also find the scene objects from C++ and check that the script changed the real
// components.
class UiBindingsTest : public test_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    engine::Application::SetScreenSize(800, 600);
    StartLua([](lua_State* L) {
      BindMath(L);
      BindEngineCore(L);
      BindUi(L);
    });
  }
  void Run(const std::string& code) { lua->DoString(code, "test"); }
  template <class R>
  R Global(const char* name) {
    return lua->GetGlobal<R>(name);
  }
};

// Builds the panel and leaves clicks, canvas, events, okCorners and listeners as globals. The
// button is 160 by 60, placed 100 below the screen centre (400, 300), so its middle is at (400,
// 200) and it covers x 320 to 480 and y 170 to 230. The label lies over the whole button, so its
// raycastTarget is turned off to let presses through. Canvases are updated before the corners are
// read, so that the layout is current.
const char* kPanel = R"(
  clicks = 0
  local root = GameObject.New("Panel")
  root:AddComponent("RectTransform")
  canvas = root:AddComponent("Canvas")
  canvas.sortingOrder = 5
  root:AddComponent("GraphicRaycaster")

  local function child(name, parent, w, h)
    local go = GameObject.New(name)
    local rt = go:AddComponent("RectTransform")
    rt:SetParent(parent.transform, false)
    rt.sizeDelta = Vector2.New(w, h)
    return go, rt
  end

  local okGo, okRect = child("Ok", root, 160, 60)
  okRect.anchoredPosition = Vector2.New(0, -100)
  local img = okGo:AddComponent("Image")
  img.color = Color.New(1, 0, 0, 1)
  local btn = okGo:AddComponent("Button")
  btn.onClick:AddListener(function() clicks = clicks + 1 end)

  local labelGo = child("Label", okGo, 160, 60)
  local label = labelGo:AddComponent("Text")
  label.text = "OK"
  label.raycastTarget = false

  events = GameObject.New("EventSystem"):AddComponent("EventSystem")
  Canvas.ForceUpdateCanvases()
  okCorners = okRect:GetWorldCorners()
  listeners = btn.onClick.listenerCount
)";

TEST_F(UiBindingsTest, ScriptBuildsAPanelAndClicksItsButton) {
  Run(kPanel);
  // The first press and release hit the middle of the button. The second pair, at (100, 550), is
  // outside the 320 to 480 range, so clicks ends at 1.
  Run(R"(
    events:PointerDown(0, Vector2.New(400, 200))
    events:PointerUp(0, Vector2.New(400, 200))
    events:PointerDown(0, Vector2.New(100, 550))  -- outside the button
    events:PointerUp(0, Vector2.New(100, 550))
    overButton = events:IsPointerOverGameObject(0)
  )");
  EXPECT_EQ(Global<int>("clicks"), 1);
  EXPECT_EQ(Global<int>("listeners"), 1);
  // The path leads from the root object to its child, which also proves that SetParent put Ok
  // under Panel.
  engine::SceneObject* ok = engine::SceneObject::Find("Panel/Ok");
  ASSERT_NE(ok, nullptr);
  auto* image = ok->GetComponent<engine::ui::Image>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->color.g, 0.0f);
  EXPECT_EQ(ok->GetComponentInChildren<engine::ui::Text>()->text(), "OK");
  Run("x0, y0 = okCorners[1].x, okCorners[1].y");
  // Lua counts from 1, so okCorners[1] is the first corner, the lower left: 400 - 80 = 320 and 200
  // - 30 = 170.
  EXPECT_FLOAT_EQ(Global<float>("x0"), 320.0f);
  EXPECT_FLOAT_EQ(Global<float>("y0"), 170.0f);
  // No Selectable was added by name; the Button answers to it as well. Slider was not added and
  // gives nil.
  Run("order = canvas.sortingOrder; hasBtn = GameObject.Find('Panel/Ok'):GetComponent('Button') ~= nil; "
      "selectable = GameObject.Find('Panel/Ok'):GetComponent('Selectable') ~= nil; "
      "none = GameObject.Find('Panel/Ok'):GetComponent('Slider') == nil");
  EXPECT_EQ(Global<int>("order"), 5);
  EXPECT_TRUE(Global<bool>("hasBtn"));
  EXPECT_TRUE(Global<bool>("selectable"));
  EXPECT_TRUE(Global<bool>("none"));
}

TEST_F(UiBindingsTest, WidgetsReportToScriptListeners) {
  // Every listener appends one text to seen. The slider's range and whole-number mode are set
  // before its listener and value, so 3.6 fits the range and is rounded to 4. Dropdown options
  // count from 0, so index 2 is "c". The input field keeps three of six characters and reports
  // only when editing ends.
  Run(R"(
    seen = {}
    local function add(s) seen[#seen + 1] = s end
    local go = GameObject.New("Widgets")
    local toggle = go:AddComponent("Toggle")
    toggle.onValueChanged:AddListener(function(on) add("toggle " .. tostring(on)) end)
    toggle.isOn = true
    local sgo = GameObject.New("S")
    local slider = sgo:AddComponent("Slider")
    slider.maxValue = 10
    slider.wholeNumbers = true
    slider.onValueChanged:AddListener(function(v) add("slider " .. v) end)
    slider.value = 3.6
    local dgo = GameObject.New("D")
    local dd = dgo:AddComponent("Dropdown")
    dd:AddOptions({"a", "b", "c"})
    dd.onValueChanged:AddListener(function(i) add("dropdown " .. i .. " " .. dd:GetOptionText(i)) end)
    dd.value = 2
    local igo = GameObject.New("I")
    local field = igo:AddComponent("InputField")
    field.characterLimit = 3
    field.onEndEdit:AddListener(function(t) add("edit " .. t) end)
    field:ActivateInputField()
    field.text = "abcdef"
    field:DeactivateInputField()
    count = #seen
  )");
  // One entry per widget: the set-up assignments made before a listener is added leave no trace.
  EXPECT_EQ(Global<int>("count"), 4);
  // Global reads by name only, so the table entries are first copied into globals of their own.
  Run("s1, s2, s3, s4 = seen[1], seen[2], seen[3], seen[4]");
  EXPECT_EQ(Global<std::string>("s1"), "toggle true");
  EXPECT_EQ(Global<std::string>("s2"), "slider 4");
  EXPECT_EQ(Global<std::string>("s3"), "dropdown 2 c");
  EXPECT_EQ(Global<std::string>("s4"), "edit abc");
}

TEST_F(UiBindingsTest, EventListsOfDestroyedControlsAndClosedVmsAreHarmless) {
  // ev is taken from the button before the object is destroyed and used afterwards. It must then
  // refuse new listeners, with 0 as the answer, and report none. btn still holds a Lua value, so
  // the script has to ask IsNull.
  Run(R"(
    local go = GameObject.New("B")
    btn = go:AddComponent("Button")
    ev = btn.onClick
    ev:AddListener(function() hit = true end)
    Object.DestroyImmediate(go)
    added = ev:AddListener(function() end)
    count = ev.listenerCount
    dead = IsNull(btn)
  )");
  EXPECT_EQ(Global<int>("added"), 0);
  EXPECT_EQ(Global<int>("count"), 0);
  EXPECT_TRUE(Global<bool>("dead"));
  Run(R"(
    local go = GameObject.New("Kept")
    go:AddComponent("Button").onClick:AddListener(function() hit = true end)
  )");
  auto* button = engine::SceneObject::Find("Kept")->GetComponent<engine::ui::Button>();
  // The VM is closed while the button still has its script listener, so the press below reaches a
  // function whose VM is gone. It must do nothing and not throw.
  lua->Close();
  EXPECT_NO_THROW(button->Press());
}

TEST_F(UiBindingsTest, MaterialsSpritesAndTexturesCrossAsSharedObjects) {
  // The shader has to be registered before the script asks for it with Shader.Find.
  engine::render::Shader::Register("UI/Mask");
  // The script sets up the material and assigns it to the image, then makes a 4 by 2 texture with
  // a sprite covering all of it. SetNativeSize takes the size from the sprite, so sizeDelta
  // becomes (4, 2). The copy is made last, so that it takes over the _Cut value of 0.5.
  Run(R"(
    local go = GameObject.New("Pic")
    go:AddComponent("RectTransform")
    img = go:AddComponent("Image")
    local m = Material.New(Shader.Find("UI/Mask"))
    m.name = "mask"
    m:SetFloat("_Cut", 0.5)
    m:SetVector("_Area", Vector4.New(1, 2, 3, 4))
    m:EnableKeyword("SOFT")
    img.material = m
    local tex = Texture2D.New(4, 2)
    tex.name = "icons"
    img.sprite = Sprite.Create(tex, Rect.New(0, 0, 4, 2))
    img:SetNativeSize()
    size = go.transform.sizeDelta
    w, h = size.x, size.y
    spriteTex = img.sprite.texture.name
    copy = Material.New(m)
    copyCut = copy:GetFloat("_Cut")
  )");
  engine::SceneObject* pic = engine::SceneObject::Find("Pic");
  auto* image = pic->GetComponent<engine::ui::Image>();
  // Fetches the material from the native image, so the checks below see what the script set
  // through its own object.
  auto mat = engine::render::GraphicMaterial(*image);
  ASSERT_TRUE(mat);
  EXPECT_EQ(mat->name, "mask");
  EXPECT_FLOAT_EQ(mat->GetFloat("_Cut"), 0.5f);
  EXPECT_FLOAT_EQ(mat->GetVector("_Area").w, 4.0f);
  EXPECT_TRUE(mat->IsKeywordEnabled("SOFT"));
  EXPECT_EQ(Global<float>("w"), 4.0f);
  EXPECT_EQ(Global<float>("h"), 2.0f);
  EXPECT_EQ(Global<std::string>("spriteTex"), "icons");
  EXPECT_FLOAT_EQ(Global<float>("copyCut"), 0.5f);
  // Out-of-range sizes from a script are refused.
  EXPECT_THROW(Run("Texture2D.New(100000, 100000)"), LuaException);
}

TEST_F(UiBindingsTest, TweensFromScriptsReachTheirEndsOnTheManualClock) {
  // Three tweens start here: a move of 0.5 s, a fade that ends after 0.1 + 0.25 = 0.35 s, and a
  // move whose target is destroyed before any frame runs. Both moves have a completion callback,
  // so the test can tell a finished tween from a dropped one.
  Run(R"(
    local go = GameObject.New("Mover")
    rt = go:AddComponent("RectTransform")
    done = 0
    t = Tween.AnchorPos(rt, Vector2.New(100, 50), 0.5):SetEase(Ease.Linear):SetId("move")
        :OnComplete(function() done = done + 1 end)
    local fader = GameObject.New("Fader")
    group = fader:AddComponent("CanvasGroup")
    Tween.Fade(group, 0, 0.25):SetDelay(0.1)
    local gone = GameObject.New("Gone")
    Tween.Move(gone.transform, Vector3.New(5, 0, 0), 0.5):OnComplete(function() goneDone = true end)
    Object.DestroyImmediate(gone)
    tweening = Tween.IsTweening("move")
  )");
  // No frame has run since the tween was made, so its id must still be found as active.
  EXPECT_TRUE(Global<bool>("tweening"));
  // One second is longer than the longest tween, 0.5 s, so everything has ended by the next line.
  engine::Runtime::Instance().RunSeconds(1.0);
  // t is used after its tween has ended; the handle must still answer, with false.
  Run("px, py = rt.anchoredPosition.x, rt.anchoredPosition.y; alpha = group.alpha; playing = t:IsPlaying()");
  EXPECT_FLOAT_EQ(Global<float>("px"), 100.0f);
  EXPECT_FLOAT_EQ(Global<float>("py"), 50.0f);
  EXPECT_FLOAT_EQ(Global<float>("alpha"), 0.0f);
  EXPECT_EQ(Global<int>("done"), 1);
  EXPECT_FALSE(Global<bool>("playing"));
  // goneDone is not assigned anywhere else, and a nil global reads as false.
  EXPECT_FALSE(Global<bool>("goneDone"));  // a destroyed target ends its tween quietly
}

TEST_F(UiBindingsTest, LayoutAndScreenPointsFromScripts) {
  // The list gets its height from the items through the layout group and the fitter, so the
  // rebuild has to come before sizeDelta is read. Moving the list to (0, 0) then puts it at the
  // screen centre, which the point tests rely on. The trailing underscore in local_ is needed
  // because local is a Lua keyword.
  Run(R"(
    local root = GameObject.New("Root")
    root:AddComponent("RectTransform")
    root:AddComponent("Canvas")
    local list = GameObject.New("List")
    local lrt = list:AddComponent("RectTransform")
    lrt:SetParent(root.transform, false)
    local group = list:AddComponent("VerticalLayoutGroup")
    group.spacing = 10
    group.childForceExpandHeight = false
    group.childControlHeight = true
    local pad = RectOffset.New()
    pad.top = 5
    group.padding = pad
    local fitter = list:AddComponent("ContentSizeFitter")
    fitter.verticalFit = ContentSizeFitter.FitMode.PreferredSize
    for i = 1, 3 do
      local item = GameObject.New("Item" .. i)
      local rt = item:AddComponent("RectTransform")
      rt:SetParent(lrt, false)
      local le = item:AddComponent("LayoutElement")
      le.preferredHeight = 40
    end
    LayoutRebuilder.ForceRebuildLayoutImmediate(lrt)
    height = lrt.sizeDelta.y
    Canvas.ForceUpdateCanvases()
    lrt.anchoredPosition = Vector2.New(0, 0)
    inside, local_ = RectTransformUtility.ScreenPointToLocalPointInRectangle(lrt, Vector2.New(410, 320), nil)
    lx, ly = local_.x, local_.y
    contains = RectTransformUtility.RectangleContainsScreenPoint(lrt, Vector2.New(400, 300))
    filled = Image.Type.Filled == 3 and ScrollRect.MovementType.Clamped == 2 and RectTransform.Axis.Vertical == 1
  )");
  // Top padding 5, three items of 40 and two gaps of 10 make 145; there is no gap after the last
  // item.
  EXPECT_FLOAT_EQ(Global<float>("height"), 5.0f + 3 * 40.0f + 2 * 10.0f);
  EXPECT_TRUE(Global<bool>("inside"));
  // The list's origin is at (400, 300) on the screen, so the point (410, 320) is (10, 20) in local
  // units.
  EXPECT_NEAR(Global<float>("lx"), 10.0f, 1e-3);
  EXPECT_NEAR(Global<float>("ly"), 20.0f, 1e-3);
  EXPECT_TRUE(Global<bool>("contains"));
  // Scripts may hold these enum values as plain numbers, so the numbers themselves are checked.
  EXPECT_TRUE(Global<bool>("filled"));
}

TEST_F(UiBindingsTest, CamerasProjectForScripts) {
  // The camera stands at z = -10 and looks along +z, so the world origin is straight ahead.
  // Camera.main finds it through the MainCamera tag, which is set before the lookup.
  Run(R"(
    local go = GameObject.New("Cam")
    go.tag = "MainCamera"
    cam = go:AddComponent("Camera")
    cam.fieldOfView = 500
    fov = cam.fieldOfView
    go.transform.position = Vector3.New(0, 0, -10)
    local p = Camera.main:WorldToScreenPoint(Vector3.New(0, 0, 0))
    sx, sy, sz = p.x, p.y, p.z
    local ray = cam:ScreenPointToRay(Vector3.New(400, 300, 0))
    dz = ray.direction.z
  )");
  // 500 degrees is cut to 179, since a perspective view needs an angle below 180.
  EXPECT_FLOAT_EQ(Global<float>("fov"), 179.0f);
  // A point on the view axis lands on the screen centre (400, 300) whatever the field of view is.
  EXPECT_NEAR(Global<float>("sx"), 400.0f, 1e-3);
  EXPECT_NEAR(Global<float>("sy"), 300.0f, 1e-3);
  // z is the distance in front of the camera: from -10 to 0 is 10.
  EXPECT_NEAR(Global<float>("sz"), 10.0f, 1e-3);
  // The ray through the screen centre runs along the view axis, so its direction is (0, 0, 1).
  EXPECT_NEAR(Global<float>("dz"), 1.0f, 1e-4);
}

}  // namespace
