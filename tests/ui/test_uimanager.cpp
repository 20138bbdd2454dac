// The panel manager: layer roots, opening and its script hooks, sorting orders, closes by name,
// type and layer, hides and shows, the waiting panel, the notch inset and failed loads.
#include <gtest/gtest.h>

#include "engine/Object.h"
#include "engine/Transform.h"
#include "content/AtlasLoader.h"
#include "content/DataManager.h"
#include "content/DataSource.h"
#include "content/LocalizationComponents.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "ui_test_support.h"

using namespace ui_test;
using engine::SceneObject;
using Lines = std::vector<std::string>;
using VelGame::UIData;
using VelGame::UIManager;

namespace {

// Drives the panel manager with panel templates given as JSON and with Lua stubs that write a line
// for each call they get. A test puts its templates in place, opens panels by name and compares
// three records: the trace (script calls in order), `loads` (names asked of the template source)
// and what the manager reports about its panels. A template must be registered before the opening
// that needs it. Tests usually clear the trace just before the step they check, so an exact
// comparison covers that step alone.
class UIManagerTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Has to be registered before MyInitialize, which puts this object under the panel root as its
    // first child.
    templates["UIOther"] = R"({"name": "UIOther", "rectTransform": {}})";
    ui->MyInitialize();
    // Drops whatever initialisation loaded, so tests can compare `loads` with only the names they
    // opened themselves.
    loads.clear();
    // For each listed name, `ctrl` makes two globals: the controller (`UIBagCtrl`) with the open
    // and close hooks, and the behaviour table (`UIBag`) with Awake. OnOpen logs its argument
    // count, so "UIBagCtrl.OnOpen 0" means it was called with no arguments. Close only logs and
    // closes nothing. A panel with another name has no tables here, so its test sets "isLuaUI" to
    // false or defines its own.
    Run(R"(
      UIController = {}
      function UIController.OpenInfo(name, t) TraceLine("OpenInfo " .. name .. " " .. t) end
      function UIController.ClearDataWhenCloseAllUI() TraceLine("ClearData") end
      local function ctrl(name)
        local c = {}
        c.OnOpen = function(...) TraceLine(name .. "Ctrl.OnOpen " .. select('#', ...)) end
        c.OnClose = function(go) TraceLine(name .. "Ctrl.OnClose " .. go.name) end
        c.Close = function() TraceLine(name .. "Ctrl.Close") end
        _G[name .. "Ctrl"] = c
        _G[name] = { Awake = function(go) TraceLine(name .. ".Awake " .. go.name) end }
      end
      for _, n in ipairs({"UIBag", "UIShop", "UIMail", "UITop", "UIMySpecialTip"}) do ctrl(n) end
      function OnLoaded(go) TraceLine("loaded " .. go.name) end
    )");
    Trace().clear();
  }
  // The name must be an existing layer: GetDeepTran gives null for an unknown one, and the result
  // is dereferenced unchecked.
  SceneObject* Layer(const std::string& name) { return ui->GetDeepTran(name)->gameObject(); }
  // Needs an object that carries a Canvas; the component is not checked for null.
  static int SortingOf(SceneObject* go) { return go->GetComponent<engine::ui::Canvas>()->sortingOrder(); }
};

TEST_F(UIManagerTest, InitGUIBuildsTheLayerRootsOverThePanelRoot) {
  engine::Transform* root = ui->gui.Get();
  ASSERT_NE(root, nullptr);
  // Twelve layers (Deep0 to Deep10 make eleven, DeepTop is the twelfth) plus UIOther.
  ASSERT_EQ(root->childCount(), 13);
  EXPECT_EQ(root->GetChild(0)->gameObject()->name, "UIOther");
  const Lines names = {"Deep0", "Deep1", "Deep2", "Deep3", "Deep4",  "Deep5",  "Deep6",
                       "Deep7", "Deep8", "Deep9", "Deep10", "DeepTop"};
  // The layers start at child 1 because UIOther holds index 0, and their sibling order is their
  // depth order.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(root->GetChild(static_cast<int>(i) + 1)->gameObject()->name, names[i]);
  auto* layer = dynamic_cast<engine::ui::RectTransform*>(ui->GetDeepTran("Deep3"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->rect().width, 1334.0f);
  EXPECT_EQ(ui->GetDeepTran("Nope"), nullptr);
  EXPECT_TRUE(SceneObject::Find("UISystem")->keptAcrossLoads());
  EXPECT_FALSE(ui->HasThisUI("UIOther"));  // the catcher is not a panel
}

// A second opening of a panel that is already open runs the controller hooks again, but it skips
// the load, Awake, the loaded callback and any move among its siblings.
TEST_F(UIManagerTest, OpeningTwiceCallsTheHooksTwiceAndTheCallbackOnce) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2, "uiDeep": 1)");
  templates["UIShop"] = PanelJson("UIShop", R"("uiType": 2, "uiDeep": 1)");
  auto fn = lua->lua->GetFunction("OnLoaded");
  SceneObject* bag = ui->OpenUI("UIBag", fn);
  ASSERT_NE(bag, nullptr);
  // Fixes the order of a first opening: Awake, the caller's callback, the controller's OnOpen,
  // then OpenInfo. The 2 at the end is the template's uiType.
  EXPECT_EQ(Trace(), (Lines{"UIBag.Awake UIBag", "loaded UIBag", "UIBagCtrl.OnOpen 0", "OpenInfo UIBag 2"}));
  // Opened into the same layer after UIBag, so UIBag is no longer the last sibling and a move to
  // the end would change its index.
  ui->OpenUI("UIShop");
  const int bagIndex = bag->transform()->GetSiblingIndex();
  Trace().clear();
  EXPECT_EQ(ui->OpenUI("UIBag", fn), bag);
  EXPECT_EQ(Trace(), (Lines{"UIBagCtrl.OnOpen 0", "OpenInfo UIBag 2"}));
  EXPECT_EQ(bag->transform()->GetSiblingIndex(), bagIndex);  // not moved or re-sorted
  // Three openings, two loads: the repeated UIBag did not reach the template source.
  EXPECT_EQ(loads, (Lines{"UIBag", "UIShop"}));
  EXPECT_TRUE(ui->IsUIOpen("UIBag"));
  EXPECT_EQ(bag->layer, 5);
}

TEST_F(UIManagerTest, PanelsSitInTheirLayerWithSortingOrderDeepTimesFive) {
  struct Case { int deep; const char* layer; int sorting; };
  // The sorting order is uiDeep times five: 3 gives 15 and 10 gives 50. Depth 100 goes to DeepTop
  // and still follows the rule, giving 500.
  const Case cases[] = {{0, "Deep0", 0}, {3, "Deep3", 15}, {10, "Deep10", 50}, {100, "DeepTop", 500}};
  for (const Case& c : cases) {
    const std::string name = std::string("UIP") + c.layer;
    templates[name] = PanelJson(name, "\"uiDeep\": " + std::to_string(c.deep) + ", \"isLuaUI\": false");
    SceneObject* go = Open(name);
    ASSERT_NE(go, nullptr) << name;
    EXPECT_EQ(go->transform()->parent()->gameObject(), Layer(c.layer)) << name;
    // PanelJson is not asked for a canvas here, unlike UIOwn below, so the canvas and raycaster
    // are expected from the opening itself.
    auto* canvas = go->GetComponent<engine::ui::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->overrideSorting);
    EXPECT_EQ(SortingOf(go), c.sorting) << name;
    EXPECT_NE(go->GetComponent<engine::ui::GraphicRaycaster>(), nullptr);
  }
  // A template with its own canvas keeps its sorting settings.
  templates["UIOwn"] = PanelJson("UIOwn", R"("uiDeep": 3, "isLuaUI": false)",
                                 R"(, {"type": "Canvas", "fields": {"overrideSorting": false}})");
  SceneObject* own = Open("UIOwn");
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->GetComponent<engine::ui::Canvas>()->overrideSorting);
  // Depth 3 would give 15 by the rule above; 0 shows that it was not applied to a canvas brought
  // by the template.
  EXPECT_EQ(own->GetComponent<engine::ui::Canvas>()->sortingOrder(), 0);
}

// Three templates share "Scale": 2 and differ in one flag each, which shows when that value is
// used and when the full-screen fit replaces it.
TEST_F(UIManagerTest, LoadPlacesScalesAndSizesThePanel) {
  templates["UIFull"] = PanelJson("UIFull", R"("Scale": 2, "Position": [1, 2, 3], "isLuaUI": false)");
  templates["UISmall"] = PanelJson("UISmall", R"("Scale": 2, "isFullScreenUI": false, "isLuaUI": false)");
  templates["UINoScale"] = PanelJson("UINoScale", R"("Scale": 2, "needScaleUI": false, "isLuaUI": false)");
  auto* full = dynamic_cast<engine::ui::RectTransform*>(Open("UIFull")->transform());
  // For a scaled full-screen panel the template's Scale of 2 is not used: x and y become 0.95 and
  // z stays 1.
  EXPECT_EQ(full->localScale(), engine::Vector3(0.95f, 0.95f, 1.0f));
  EXPECT_EQ(full->sizeDelta(), ui->GUISizeDelta);
  EXPECT_EQ(full->anchoredPosition3D(), engine::Vector3(1, 2, 3));
  auto* small = dynamic_cast<engine::ui::RectTransform*>(Open("UISmall")->transform());
  EXPECT_EQ(small->localScale(), engine::Vector3(2, 2, 2));
  // A panel that is not full screen keeps its own size instead of taking GUISizeDelta.
  EXPECT_EQ(small->sizeDelta(), engine::Vector2(200, 100));
  EXPECT_EQ(small->anchoredPosition3D(), engine::Vector3(0, 0, 0));  // Position applied at opening
  auto* noScale = Open("UINoScale")->transform();
  // With needScaleUI off the 0.95 fit is skipped, so the template's Scale applies on all three
  // axes.
  EXPECT_EQ(noScale->localScale(), engine::Vector3(2, 2, 2));
}

// With OnClose_Destroy off, closing only hides the panel. It stays listed, and the next opening
// reuses the object, puts it last in its layer and sets its position again.
TEST_F(UIManagerTest, AHiddenPanelReopensWithoutANewLoad) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2, "OnClose_Destroy": false, "Position": [5, 6, 0])");
  templates["UIShop"] = PanelJson("UIShop", R"("uiType": 2)");
  SceneObject* bag = Open("UIBag");
  Open("UIShop");
  // Moves the panel away from its template position, so that finding (5, 6) later proves the
  // reopening applied Position again.
  dynamic_cast<engine::ui::RectTransform*>(bag->transform())->SetAnchoredPosition({50, 50});
  Trace().clear();
  ui->CloseUI("UIBag");
  EXPECT_EQ(Trace(), (Lines{"UIBagCtrl.OnClose UIBag"}));
  EXPECT_TRUE(ui->HasThisUI("UIBag"));
  EXPECT_FALSE(ui->IsUIOpen("UIBag"));
  Trace().clear();
  EXPECT_EQ(Open("UIBag"), bag);
  // No Awake line, since the behaviour survived the hide; the controller hooks run as for any
  // opening.
  EXPECT_EQ(Trace(), (Lines{"UIBagCtrl.OnOpen 0", "OpenInfo UIBag 2"}));
  EXPECT_TRUE(bag->activeSelf());
  // UIShop was opened later and stood after UIBag. Reopening a hidden panel brings it to the end,
  // while opening one that is already showing leaves it in place.
  EXPECT_EQ(bag->transform()->GetSiblingIndex(), bag->transform()->parent()->childCount() - 1);
  EXPECT_EQ(dynamic_cast<engine::ui::RectTransform*>(bag->transform())->anchoredPosition(), engine::Vector2(5, 6));
  EXPECT_EQ(loads, (Lines{"UIBag", "UIShop"}));
}

TEST_F(UIManagerTest, ClosingDestroysAtTheEndOfTheFrameAndUnlistedNamesDoNothing) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2)");
  // A Ref turns false once its object is destroyed, which makes both sides of the frame end
  // testable; a raw pointer would dangle.
  engine::Ref<SceneObject> bag(Open("UIBag"));
  Trace().clear();
  ui->CloseUI("UIBag");
  // The name leaves the manager's list at once, although the object lives until the frame ends.
  EXPECT_FALSE(ui->HasThisUI("UIBag"));
  EXPECT_TRUE(bag);  // still there until the frame ends
  engine::Runtime::Instance().Frame();
  EXPECT_FALSE(bag);
  ui->CloseUI("UIBag");
  ui->CloseUI("UINever");
  // One OnClose for three CloseUI calls: the repeated close and the name that was never opened
  // reach no hook.
  EXPECT_EQ(Trace(), (Lines{"UIBagCtrl.OnClose UIBag"}));
}

// The closing goes by uiType over all listed panels, hidden ones included, and leaves out the
// panel being opened, both on a first load and on a reopening.
TEST_F(UIManagerTest, ANormalPanelWithCloseSameTypeClosesTheOthersButNeverItself) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2)");
  templates["UIShop"] = PanelJson("UIShop", R"("uiType": 2, "OnClose_Destroy": false)");
  templates["UITop"] = PanelJson("UITop", R"("uiType": 3)");
  templates["UIMail"] = PanelJson("UIMail", R"("uiType": 2, "OnOpen_CloseSameType": true, "OnClose_Destroy": false)");
  Open("UIBag");
  Open("UIShop");
  Open("UITop");
  // UIShop keeps its object and its place in the list, so it gets a second OnClose when UIMail
  // opens.
  ui->CloseUI("UIShop");  // hidden Normal panels are closed too
  Trace().clear();
  SceneObject* mail = Open("UIMail");
  // The behaviour wakes when it is added, before the opening closes the others.
  EXPECT_EQ(Trace(), (Lines{"UIMail.Awake UIMail", "UIBagCtrl.OnClose UIBag", "UIShopCtrl.OnClose UIShop",
                            "UIMailCtrl.OnOpen 0", "OpenInfo UIMail 2"}));
  EXPECT_FALSE(ui->HasThisUI("UIBag"));
  EXPECT_TRUE(ui->IsUIOpen("UITop"));
  // UIMail is only hidden here, so the next opening finds UIMail itself in the list with the type
  // that is being closed.
  ui->CloseUI("UIMail");
  Trace().clear();
  EXPECT_EQ(Open("UIMail"), mail);
  EXPECT_TRUE(mail->activeSelf());
  // UIShop is still listed though hidden, so it is closed once more; UIBag was destroyed and has
  // dropped out. There is no UIMailCtrl.OnClose, which shows that the panel spared itself.
  EXPECT_EQ(Trace(), (Lines{"UIShopCtrl.OnClose UIShop", "UIMailCtrl.OnOpen 0", "OpenInfo UIMail 2"}));
}

TEST_F(UIManagerTest, CloseSameTypeUIByLayer) {
  struct Case { int deep; int type; Lines closed; };
  // The panels are UIBag (type 2, depth 1), UIShop (type 2, depth 3) and UITop (type 3, depth 1).
  // Depth 0 stands for every layer, not for Deep0: {0, 2} closes panels at depths 1 and 3. Any
  // other depth must match together with the type, so {3, 3} closes nothing.
  const Case cases[] = {
      {0, 2, {"UIBag", "UIShop"}},
      {3, 2, {"UIShop"}},
      {3, 3, {}},
      {1, 3, {"UITop"}},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left open; the frame then finishes the destruction before the
    // same names are opened again. In the first round nothing is listed and the calls do nothing.
    for (auto n : {"UIBag", "UIShop", "UITop"}) ui->CloseUI(n);
    engine::Runtime::Instance().Frame();
    templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2, "uiDeep": 1)");
    templates["UIShop"] = PanelJson("UIShop", R"("uiType": 2, "uiDeep": 3)");
    templates["UITop"] = PanelJson("UITop", R"("uiType": 3, "uiDeep": 1)");
    for (auto n : {"UIBag", "UIShop", "UITop"}) Open(n);
    ui->CloseSameTypeUI(c.deep, c.type);
    Lines closed;
    // Collects in a fixed order, so the comparison does not depend on the order in which the
    // manager closes panels.
    for (auto n : {"UIBag", "UIShop", "UITop"})
      if (!ui->HasThisUI(n)) closed.push_back(n);
    EXPECT_EQ(closed, c.closed) << c.deep << " " << c.type;
  }
  // The last case closed only UITop, so reopening it makes all three present for the variant that
  // takes just a type.
  Open("UITop");
  ui->CloseSameType(2);
  EXPECT_FALSE(ui->HasThisUI("UIBag"));
  EXPECT_TRUE(ui->HasThisUI("UITop"));
}

// CloseAllUI leaves the closing to the scripts: it calls ClearDataWhenCloseAllUI first, then Close
// on the controller of each showing panel. UIShop is listed but hidden, so its controller is not
// asked.
TEST_F(UIManagerTest, CloseAllAsksTheControllersOfOpenPanelsOnly) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2)");
  templates["UIShop"] = PanelJson("UIShop", R"("uiType": 2, "OnClose_Destroy": false)");
  Open("UIBag");
  Open("UIShop");
  ui->CloseUI("UIShop");
  Trace().clear();
  ui->CloseAllUI();
  EXPECT_EQ(Trace(), (Lines{"ClearData", "UIBagCtrl.Close"}));
  EXPECT_TRUE(ui->IsUIOpen("UIBag"));  // the controller closes it, not the manager
}

// A temporary hide by type remembers the hidden panels in tempHideUI and brings them back later,
// without calling any open or close hook.
TEST_F(UIManagerTest, HideByTypeAndReopen) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2)");
  templates["UIShop"] = PanelJson("UIShop", R"("uiType": 2)");
  templates["UITop"] = PanelJson("UITop", R"("uiType": 3)");
  for (auto n : {"UIBag", "UIShop", "UITop"}) Open(n);
  Trace().clear();
  ui->HideSameUIByType(2);
  EXPECT_FALSE(ui->IsUIOpen("UIBag"));
  EXPECT_FALSE(ui->IsUIOpen("UIShop"));
  EXPECT_TRUE(ui->IsUIOpen("UITop"));
  // UITop is still showing, so a panel of type 3 does not count here; the answer turns true again
  // once UIBag is back.
  EXPECT_FALSE(ui->HasOpenFunctionUI());
  // Destroys a remembered panel while it is hidden; the reopening has to pass over the dead entry
  // and still restore UIBag.
  engine::DestroyImmediate(ui->GetUI("UIShop"));
  ui->ReOpenTempHideUI();
  EXPECT_TRUE(ui->IsUIOpen("UIBag"));
  EXPECT_TRUE(ui->HasOpenFunctionUI());
  EXPECT_TRUE(ui->tempHideUI.empty());
  // Covers both the hide and the reopening, as the trace was cleared before the hide.
  EXPECT_TRUE(Trace().empty());
}

TEST_F(UIManagerTest, MovieHideAndShowSkipTheSpecialTipAndDestroyedPanels) {
  for (auto n : {"UIBag", "UIShop", "UITop", "UIMySpecialTip"}) templates[n] = PanelJson(n, R"("uiType": 2)");
  templates["UIMail"] = PanelJson("UIMail", R"("uiType": 2, "OnClose_Destroy": false)");
  for (auto n : {"UIBag", "UIShop", "UITop", "UIMySpecialTip", "UIMail"}) Open(n);
  ui->CloseUI("UIMail");  // hidden already: not part of the movie's list
  Trace().clear();
  ui->HideUIByMovie();
  // Five panels were opened. UIMySpecialTip is exempt and UIMail was hidden beforehand, which
  // leaves UIBag, UIShop and UITop.
  EXPECT_EQ(ui->HideUIList.size(), 3u);
  EXPECT_TRUE(ui->IsUIOpen("UIMySpecialTip"));
  EXPECT_FALSE(ui->IsUIOpen("UIBag"));
  engine::DestroyImmediate(ui->GetUI("UIShop"));  // behind the manager's back
  ui->CloseUI("UITop");                           // closed through the manager
  ui->ShowUIByMovie();
  EXPECT_TRUE(ui->IsUIOpen("UIBag"));
  EXPECT_FALSE(ui->HasThisUI("UIShop"));
  // UIMail was closed before the movie, so the end of the movie must not bring it up.
  EXPECT_FALSE(ui->IsUIOpen("UIMail"));
  EXPECT_TRUE(ui->HideUIList.empty());
  // The single line comes from the explicit CloseUI; hiding and showing for the movie call no
  // hooks.
  EXPECT_EQ(Trace(), (Lines{"UITopCtrl.OnClose UITop"}));
}

// The manager's answers depend on the object being alive, not just on the name having been opened.
// A dead entry gets no OnClose and does not block a fresh load.
TEST_F(UIManagerTest, APanelDestroyedBehindTheManagersBackCountsAsAbsent) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2)");
  engine::DestroyImmediate(Open("UIBag"));
  EXPECT_FALSE(ui->HasThisUI("UIBag"));
  EXPECT_FALSE(ui->IsUIOpen("UIBag"));
  Trace().clear();
  ui->CloseUI("UIBag");
  EXPECT_TRUE(Trace().empty());
  SceneObject* again = Open("UIBag");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(loads, (Lines{"UIBag", "UIBag"}));
}

TEST_F(UIManagerTest, FailedLoadsLeaveNoMarkAndNoObject) {
  // Missing template: null, retried by the next opening.
  EXPECT_EQ(Open("UINope"), nullptr);
  // The second try reaches the source again, so a failure is not remembered as an answer for that
  // name.
  EXPECT_EQ(Open("UINope"), nullptr);
  EXPECT_EQ(loads, (Lines{"UINope", "UINope"}));
  // The loading mark has to go on failure too, or the name would count as still being loaded.
  EXPECT_TRUE(ui->is_loading_ui.empty());
  // A template without UIData is a failed load with a log line.
  engine::LogCapture capture;
  templates["UIBare"] = R"({"name": "UIBare", "rectTransform": {}})";
  EXPECT_EQ(Open("UIBare"), nullptr);
  // The object built from the unusable template must not stay behind in the scene.
  EXPECT_EQ(SceneObject::Find("UIBare"), nullptr);
  EXPECT_TRUE(capture.Contains("template without UIData: UIBare", engine::LogLevel::Error));
  // A source that raises: the mark is cleared and the error reaches the caller.
  VelGame::UIManager::templateSource = [](const std::string&) -> std::shared_ptr<engine::Template> {
    throw std::runtime_error("broken package");
  };
  EXPECT_THROW(Open("UIBroken"), std::runtime_error);
  EXPECT_TRUE(ui->is_loading_ui.empty());
}

TEST_F(UIManagerTest, AScriptErrorInsideTheLoadLeavesNoHalfBuiltPanel) {
  // Although isLuaUI is false and no UIBoom table exists, the controller's OnOpen is still called;
  // the flag does not turn the controller hooks off.
  templates["UIBoom"] = PanelJson("UIBoom", R"("uiType": 2, "isLuaUI": false)");
  // The script hooks raise after the panel is listed: it stays, the mark is gone.
  Run(R"(UIBoomCtrl = { OnOpen = function() error("hook failed") end })");
  EXPECT_THROW(Open("UIBoom"), std::exception);
  EXPECT_TRUE(ui->is_loading_ui.empty());
  EXPECT_TRUE(ui->HasThisUI("UIBoom"));
  // The callback raises: same.
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2, "isLuaUI": false)");
  Run(R"(function Bad() error("callback failed") end)");
  // The callback comes before the controller's OnOpen, so this error cuts the opening short at an
  // earlier point than the one above.
  EXPECT_THROW(ui->OpenUI("UIBag", lua->lua->GetFunction("Bad")), std::exception);
  EXPECT_TRUE(ui->is_loading_ui.empty());
}

// Awake runs while the panel is still being loaded. A nested opening of the same name gets null
// and starts no second load, and the outer opening still completes.
TEST_F(UIManagerTest, OpeningAPanelFromItsOwnWakeReturnsNull) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2)");
  // Replaces the fixture's UIBag table. VelGame_OpenAgain is looked up when Awake runs, so
  // registering it after this chunk is early enough, as long as that happens before Open.
  Run(R"(UIBag = { Awake = function(go)
           local again = VelGame_OpenAgain()
           TraceLine("inner " .. tostring(again == nil))
         end })");
  engine::lua::Function(L, "VelGame_OpenAgain", [this]() { return ui->OpenUI("UIBag"); });
  SceneObject* bag = Open("UIBag");
  ASSERT_NE(bag, nullptr);
  EXPECT_EQ(Trace().front(), "inner true");
  EXPECT_EQ(loads, (Lines{"UIBag"}));
}

TEST_F(UIManagerTest, TheWaitingPanelCreepsToFullAndStops) {
  // The "Loading" child starts inactive, so finding it active later shows that the waiting call
  // switched it on.
  templates["UILoading"] = PanelJson("UILoading", R"("uiDeep": 100, "isLuaUI": false)", R"(, {"type": "UILoading"})",
                                     R"([{"name": "Loading", "active": false, "rectTransform": {}, "children": [
                                          {"name": "slider", "rectTransform": {}, "components": [{"type": "Slider"}]},
                                          {"name": "Lab_Tip", "rectTransform": {}, "components": [{"type": "Text"}]}]}])");
  ui->SetWaitting(true);
  SceneObject* w = ui->GetUI("UILoading");
  ASSERT_NE(w, nullptr);
  auto* loading = w->GetComponent<VelGame::UILoading>();
  ASSERT_NE(loading, nullptr);
  EXPECT_TRUE(loading->bInit);
  EXPECT_TRUE(loading->objLoading->activeSelf());
  auto* slider = loading->sliProcess.Get();
  ASSERT_NE(slider, nullptr);
  // The slider advances with the frames until ValueAdd drops. The limit of 200 frames turns a
  // slider that never fills into a failed check instead of an endless loop.
  for (int i = 0; i < 200 && loading->ValueAdd; ++i) engine::Runtime::Instance().Frame();
  EXPECT_FALSE(loading->ValueAdd);
  EXPECT_EQ(slider->value(), 1.0f);
  // Further frames must neither push the value past 1 nor start it again.
  for (int i = 0; i < 10; ++i) engine::Runtime::Instance().Frame();
  EXPECT_EQ(slider->value(), 1.0f);
  struct Case { float in, out; };
  // SetProgress snaps near the ends, with both limits included: 0.99 and above become 1, 0.01 and
  // below become 0. A value between them, such as 0.5, passes unchanged.
  for (Case c : {Case{0.995f, 1.0f}, Case{0.5f, 0.5f}, Case{0.005f, 0.0f}, Case{0.01f, 0.0f}, Case{0.99f, 1.0f}}) {
    loading->SetProgress(c.in);
    EXPECT_EQ(slider->value(), c.out) << c.in;
  }
  ui->SetWaitting(false);
  EXPECT_FALSE(ui->HasThisUI("UILoading"));
}

TEST_F(UIManagerTest, ANotchedDeviceNarrowsThePanelRootBy128Centred) {
  // The plain device comes first and the notched one second, on the same manager, so the second
  // Init must replace the layout of the first.
  for (bool notched : {false, true}) {
    // Found functions are cached by name, so the answer comes from a global.
    Run("LuaBase = LuaBase or { GetIsLiuHaiByName = function(model) TraceLine('model ' .. model) return Notched end }");
    // The Lua function reads this global each time it is called, so the second round gets a new
    // answer from the function kept from the first.
    Run(std::string("Notched = ") + (notched ? "true" : "false"));
    engine::Application::SetDeviceModel("PhoneX");
    Trace().clear();
    ui->Init();
    EXPECT_EQ(Trace(), (Lines{"model PhoneX"}));
    auto* root = dynamic_cast<engine::ui::RectTransform*>(ui->gui.Get());
    const engine::ui::Rect r = root->rect();
    // The 128 is split evenly, 64 from each side: 1334 - 128 = 1206. The equal offsets keep the
    // root's local x at 0.
    EXPECT_EQ(r.width, notched ? 1334.0f - 128.0f : 1334.0f) << notched;
    EXPECT_EQ(root->offsetMin().x, notched ? 64.0f : 0.0f);
    EXPECT_EQ(root->offsetMax().x, notched ? -64.0f : 0.0f);
    EXPECT_EQ(root->offsetMin().y, 0.0f);
    EXPECT_EQ(root->localPosition().x, 0.0f);  // centred
  }
}

TEST_F(UIManagerTest, PauseHookTellsTheScripts) {
  // The fixture has no Game table, so the hook's target is defined here.
  Run(R"(Game = { OnApplicationPause = function(p) TraceLine("pause " .. tostring(p)) end })");
  engine::Application::SetPaused(true);
  engine::Application::SetPaused(false);
  ui->OnApplicationPause(true);
  // Only the last line is compared, so lines that SetPaused may have added before the direct call
  // make no difference.
  EXPECT_EQ(Trace().back(), "pause true");
  ui->OnApplicationPause(false);
  EXPECT_EQ(Trace().back(), "pause false");
}

TEST_F(UIManagerTest, ShowIdsHookFollowsTheSwitch) {
  // An assertion that stops the test, because the following lines call the hook.
  ASSERT_TRUE(VelGame::DataManager::showIdsSource);
  EXPECT_FALSE(VelGame::DataManager::showIdsSource());
  // The hook reads the switch at each call, so a change after initialisation shows without
  // installing it again.
  ui->OnlyShowID = true;
  EXPECT_TRUE(VelGame::DataManager::showIdsSource());
}

TEST_F(UIManagerTest, ScenePointToWorldMeetsTheRectanglesPlaneOrGivesZero) {
  auto* layer = dynamic_cast<engine::ui::RectTransform*>(ui->GetDeepTran("Deep0"));
  // The overlay canvas: screen pixels are world units, in the plane of the rectangle.
  const engine::Vector3 p = ui->ScenePointToWorld(layer, {100, 50});
  EXPECT_FLOAT_EQ(p.x, 100.0f);
  EXPECT_FLOAT_EQ(p.y, 50.0f);
  EXPECT_FLOAT_EQ(p.z, layer->position().z);
  // A rectangle seen edge-on: the ray misses its plane.
  auto edge = SceneObject::Create("Edge");
  auto* r = engine::ui::EnsureRectTransform(edge.Get());
  // A quarter turn about the y axis leaves the rectangle's plane parallel to the viewing ray, so
  // they have no single meeting point and the result is the zero vector.
  r->SetLocalEulerAngles({0, 90, 0});
  EXPECT_EQ(ui->ScenePointToWorld(r, {100, 50}), engine::Vector3());
  EXPECT_EQ(ui->ScenePointToWorld(nullptr, {1, 1}), engine::Vector3());
}

TEST_F(UIManagerTest, LayoutGroupPreferredSize) {
  auto group = SceneObject::Create("Group");
  engine::ui::EnsureRectTransform(group.Get());
  auto* layout = group->AddComponent<engine::ui::HorizontalLayoutGroup>();
  for (int i = 0; i < 3; ++i) {
    auto c = SceneObject::Create("c", group);
    engine::ui::EnsureRectTransform(c.Get())->SetSizeDelta({40, 10.0f + i});
  }
  // Widths add up, 3 x 40 = 120, while the height is the largest child's: 10, 11 and 12 give 12.
  EXPECT_EQ(UIManager::GetLayoutGroupPreferred(layout), engine::Vector2(120, 12));
  EXPECT_EQ(UIManager::GetLayoutGroupPreferred(nullptr), engine::Vector2());
}

TEST_F(UIManagerTest, TheLanguageRefreshRunsItsPassesOverThePanelRoot) {
  auto* data = AppFacade::Instance()->AddManager<VelGame::DataManager>(VelGame::Manager::Name::Data);
  (*data->LanguageData)[5] = "old";
  // The label is inactive and bound to text id 5, whose entry changes from "old" to "new" once the
  // panel is open.
  templates["UIBag"] = PanelJson("UIBag", R"("isLuaUI": false)", "",
                                 R"([{"name": "Title", "active": false, "rectTransform": {},
                                      "components": [{"type": "Text"}, {"type": "MyTranslateText", "fields": {"LocalLanguageID": 5}}]}])");
  SceneObject* bag = Open("UIBag");
  auto* title = bag->transform()->Find("Title")->gameObject()->GetComponent<engine::ui::Text>();
  (*data->LanguageData)[5] = "new";
  // The data manager's language switch reaches the panels through its hook.
  ASSERT_TRUE(VelGame::DataManager::refreshTextsAsync);
  // No frame runs before the check, so starting the routine must be enough to update the label.
  ui->StartRoutine(VelGame::DataManager::refreshTextsAsync());
  EXPECT_EQ(title->text(), "new");  // inactive labels included
}

// Images of a panel whose sprites are packed in a late-binding atlas: without a handler the
// request is answered with nothing and the images keep their placeholders; with the atlas loader
// enabled the atlas is loaded once for the tag, registered with the data manager, and every such
// image shows its sprite; a later panel takes the registered atlas without a new load.
TEST_F(UIManagerTest, LateBoundAtlasesOfPanelsAreRequestedAndShown) {
  // Installed before any panel opens; its load counter is what shows how often the atlas was
  // really fetched.
  auto src = std::make_shared<VelGame::MemoryDataSource>();
  VelGame::DataSources::Set(src);
  auto* dm = AppFacade::Instance()->AddManager<VelGame::DataManager>(VelGame::Manager::Name::Data);
  // The tag "checkdata" has to agree in the atlas, in the package name "at.checkdata.kpak" and in
  // the sprite fields of the templates.
  auto atlas = std::make_shared<VelGame::SpriteAtlas>("checkdata");
  for (const char* n : {"bg", "icon"}) {
    auto sp = std::make_shared<engine::ui::Sprite>();
    sp->name = n;
    // The texture tells a real sprite from a placeholder: a placeholder carries the right name but
    // a null texture.
    sp->texture = std::make_shared<engine::ui::Texture>();
    sp->texture->name = "checkdata";
    atlas->sprites.push_back(sp);
  }
  src->Add("at.checkdata.kpak").atlases["checkdata"] = atlas;
  // One active image, one inactive and one with a sprite that names no atlas; the last must come
  // through untouched.
  const std::string images = R"([
    {"name": "Bg", "rectTransform": {}, "components": [{"type": "Image", "fields": {"sprite": {"name": "bg", "atlas": "checkdata"}}}]},
    {"name": "Icon", "active": false, "rectTransform": {}, "components": [{"type": "Image", "fields": {"sprite": {"name": "icon", "atlas": "checkdata"}}}]},
    {"name": "Plain", "rectTransform": {}, "components": [{"type": "Image", "fields": {"sprite": "loose"}}]}])";
  templates["UICheck"] = PanelJson("UICheck", R"("isLuaUI": false)", "", images);
  templates["UICheck2"] = PanelJson("UICheck2", R"("isLuaUI": false)", "", images);
  // The path must exist in the panel, as neither the child nor its object is checked.
  auto image = [](SceneObject* panel, const char* path) {
    return panel->transform()->Find(path)->gameObject()->GetComponent<engine::ui::Image>();
  };

  SceneObject* first = Open("UICheck");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(image(first, "Bg")->sprite->name, "bg");
  EXPECT_EQ(image(first, "Bg")->sprite->texture, nullptr) << "no atlas loader: the placeholder stays";
  EXPECT_EQ(src->Loads("at.checkdata.kpak"), 0);
  // Takes the panel off the list, so the next opening builds new images that ask for their atlas
  // again, this time with a loader present.
  ui->CloseUI("UICheck");

  auto loaderObj = SceneObject::Create("Loader");
  loaderObj->AddComponent<VelBase::AtlasLoader>();
  SceneObject* panel = Open("UICheck");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(src->Loads("at.checkdata.kpak"), 1) << "one request for the tag";
  // Compares the sprite objects themselves, since the placeholder has the same name and a name
  // check would pass too early.
  EXPECT_EQ(image(panel, "Bg")->sprite, atlas->sprites[0]);
  EXPECT_EQ(image(panel, "Icon")->sprite, atlas->sprites[1]) << "inactive images too";
  EXPECT_EQ(image(panel, "Plain")->sprite->name, "loose");
  // Checked with count first, because indexing a map with a missing key would insert an empty
  // entry.
  ASSERT_EQ(dm->spriteAtlasInfo.count("checkdata"), 1u);
  EXPECT_EQ(dm->spriteAtlasInfo["checkdata"], atlas);

  // Another template with the same images, so its sprites can only come from the atlas registered
  // by the panel before it.
  SceneObject* second = Open("UICheck2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(image(second, "Bg")->sprite, atlas->sprites[0]);
  EXPECT_EQ(src->Loads("at.checkdata.kpak"), 1) << "a registered atlas is not loaded again";
}

}  // namespace
