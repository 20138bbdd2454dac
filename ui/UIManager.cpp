/*
 * Keeps the game's panels by name in ui_list. InitGUI builds one layer object per UIDeep below
 * GUI/UI and has to run first; OpenUI then shows a listed panel again or builds it from its
 * template, puts it into the layer its UIData names and tells the Lua controllers. The list holds
 * Refs that turn empty when a panel is destroyed elsewhere, so loops over it call Prune first.
 * CloseUI destroys or only hides a panel, as its UIData says. tempHideUI and HideUIList remember
 * panels hidden for a time, so that only those come back.
 */
#include "ui/UIManager.h"

#include <algorithm>
#include <map>
#include <vector>

#include "content/AppLocalization.h"
#include "content/AtlasLoader.h"
#include "content/DataManager.h"
#include "content/LocalizationComponents.h"
#include "content/ResourceManager.h"
#include "core/Facade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "core/script/LuaBehaviour.h"
#include "core/script/LuaManager.h"
#include "engine/Application.h"
#include "engine/ComponentFactory.h"
#include "engine/LayerMask.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"
#include "engine/ResetHooks.h"
#include "engine/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransformUtility.h"
#include "ui/HUDManager.h"
#include "ui/HeadManager.h"

using engine::Ref;
using engine::SceneObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
namespace eui = engine::ui;

namespace VelGame {

// The order matters: InitGUI makes each layer the last sibling in turn, so DeepTop ends up behind
// all others in the child list.
const std::vector<UIDeep>& AllUIDeeps() {
  static const std::vector<UIDeep> all = {UIDeep::Deep0, UIDeep::Deep1, UIDeep::Deep2, UIDeep::Deep3,
                                          UIDeep::Deep4, UIDeep::Deep5, UIDeep::Deep6, UIDeep::Deep7,
                                          UIDeep::Deep8, UIDeep::Deep9, UIDeep::Deep10, UIDeep::DeepTop};
  return all;
}

// Ties a depth to its layer object: InitGUI names the layers with it and StartLoadUI finds them
// again by the same name.
std::string UIDeepName(UIDeep deep) {
  if (deep == UIDeep::DeepTop) return "DeepTop";
  return "Deep" + std::to_string(static_cast<int>(deep));
}

namespace {

// Null also when the manager exists but has no Lua state yet, so callers need only one test.
LuaManager* Lua() {
  LuaManager* lm = Manager::LuaMgr<LuaManager>();
  return (lm && lm->lua) ? lm : nullptr;
}

// A component registered with the factory under `typeName` on `obj` (types of other libraries
// that this one cannot name).
engine::Component* ComponentNamed(const SceneObject* obj, std::string_view typeName) {
  if (!obj) return nullptr;
  for (auto& c : obj->components()) {
    const auto* entry = engine::ComponentFactory::Instance().FindFor(*c);
    if (entry && entry->typeName == typeName) return c.get();
  }
  return nullptr;
}

// The late-binding atlases of a new panel: every image whose sprite names an atlas that has not
// given it its picture yet takes the sprite of that name from the atlas, once the data manager
// holds it or, when it does not, once the atlas request (SpriteAtlasRequests, answered by the
// atlas loader) has brought it in. One request per atlas tag and panel.
void BindLateAtlases(SceneObject* panel) {
  if (!panel) return;
  std::map<std::string, std::vector<Ref<eui::Image>>> byTag;
  for (auto* image : panel->GetComponentsInChildren<eui::Image>(true)) {
    const std::shared_ptr<engine::Sprite>& s = image->sprite;
    // Grouping by atlas lets ten images of one atlas share a single request. The Refs are needed
    // because the answer may come after the panel is gone.
    if (s && !s->atlas.empty() && !s->texture) byTag[s->atlas].push_back(Ref<eui::Image>(image));
  }
  for (auto& [tag, images] : byTag) {
    // The image list is captured by copy, since a late answer runs after this function has
    // returned.
    auto apply = [images](const std::shared_ptr<SpriteAtlas>& atlas) {
      if (!atlas) return;
      for (const Ref<eui::Image>& image : images) {
        if (!image || !image->sprite) continue;
        if (auto found = atlas->GetSprite(image->sprite->name)) image->SetSprite(found);
      }
    };
    std::shared_ptr<SpriteAtlas> known;
    if (DataManager* data = Manager::DataMgr<DataManager>()) {
      auto it = data->spriteAtlasInfo.find(tag);
      if (it != data->spriteAtlasInfo.end()) known = it->second;
    }
    if (known) apply(known);
    else SpriteAtlasRequests::Request(tag, apply);
  }
}

// Clears a loading mark on every way out of a load.
struct LoadingMark {
  // Held by reference, so a mark must not outlive its map. A mark left behind would make OpenUI
  // return null for that name on later calls, hence the removal in the destructor.
  std::map<std::string, bool>& set;
  std::string name;
  LoadingMark(std::map<std::string, bool>& s, std::string n) : set(s), name(std::move(n)) { set[name] = true; }
  ~LoadingMark() { set.erase(name); }
};

}  // namespace

// ---- Start-up -------------------------------------------------------------------------------

void UIManager::InitGUI() {
  SceneObject* system = SceneObject::Find("UISystem");
  if (!system) {
    VelHelper::LOG::LogErrorAlways("UIManager.InitGUI: no scene object UISystem");
    return;
  }
  Transform* root = system->transform()->Find("GUI/UI");
  gui = Ref<Transform>(root);
  if (Transform* camT = system->transform()->Find("UICamera"))
    uiCamera = Ref<engine::Component>(camT->gameObject()->GetComponent<engine::render::Camera>());
  engine::DontDestroyOnLoad(system);
  if (!root) {
    VelHelper::LOG::LogErrorAlways("UIManager.InitGUI: no panel root GUI/UI");
    return;
  }
  auto* rootRect = dynamic_cast<eui::RectTransform*>(root);
  // Kept as the size of full-screen panels, which StartLoadUI gives them later.
  GUISizeDelta = rootRect ? rootRect->sizeDelta() : Vector2();
  for (UIDeep deep : AllUIDeeps()) {
    Ref<SceneObject> layer = SceneObject::Create(UIDeepName(deep));
    eui::RectTransform* r = eui::EnsureRectTransform(layer.Get());
    r->SetSizeDelta(GUISizeDelta);
    r->SetParent(root, true);
    r->SetAnchors(Vector2(0, 0), Vector2(1, 1));
    // SetParent was told to keep the world placement, which can leave other local values, so scale
    // and position are set again afterwards.
    r->SetLocalScale(Vector3::one());
    r->SetLocalPosition(Vector3());
    r->SetAsLastSibling();
    layer->layer = engine::LayerMask::NameToLayer("UI");
  }
  if (SceneObject* other = LoadUIPrefab("UIOther")) {
    other->transform()->SetParent(root, false);
    // First sibling puts it before all the layers, so the panels draw over it.
    other->transform()->SetAsFirstSibling();
    other->transform()->SetLocalPosition(Vector3());
    uiOther = Ref<engine::Component>(ComponentNamed(other, "UIOther"));
  }
}

void UIManager::Init() {
  if (auto* res = Manager::ResMgr<ResourceManager>()) {
    // A missing or broken render rig is only logged; the screen adjustment below still runs.
    try {
      if (SceneObject* rig = res->InstantiateObject("MyRender")) {
        if (Transform* cam = rig->transform()->Find("MCamera"))
          myRender = Ref<engine::Component>(ComponentNamed(cam->gameObject(), "MyRender"));
        rig->transform()->SetLocalPosition(Vector3(-100, -100, -100));
        engine::DontDestroyOnLoad(rig);
      }
    } catch (const std::exception& e) {
      VelHelper::LOG::LogErrorAlways(std::string("UIManager.Init: MyRender: ") + e.what());
    }
  }
  bool notched = false;
  // A Lua function decides from the device model. Without Lua the screen counts as not notched.
  if (LuaManager* lm = Lua()) notched = lm->Invoke<bool>("LuaBase", "GetIsLiuHaiByName", engine::Application::deviceModel());
  if (notched) {
    if (auto* r = dynamic_cast<eui::RectTransform*>(gui.Get())) {
      // Moves the left edge in by 64 units and the right edge by another 64. The layers follow
      // because they are anchored to the whole root.
      r->SetOffsetMin(Vector2(64, 0));
      r->SetOffsetMax(Vector2(-64, 0));
    }
  }
}

void UIManager::InitScreenSize() {
  SceneObject* canvas = SceneObject::Find("UISystem/GUI");
  auto* r = canvas ? dynamic_cast<eui::RectTransform*>(canvas->transform()) : nullptr;
  if (!r) return;
  UIWidth = r->sizeDelta().x;
  UIHeight = r->sizeDelta().y;
}

void UIManager::SetScaler(float scale) {
  Transform* root = gui.Get();
  if (!root) return;
  auto* scaler = root->gameObject()->GetComponentInParent<eui::CanvasScaler>(true);
  if (scaler) {
    scaler->scaleFactor = scale;
    scaler->Handle();
  }
}

Transform* UIManager::GetDeepTran(const std::string& deep) const {
  Transform* root = gui.Get();
  if (!root) return nullptr;
  // Only direct children of the root are compared, so a panel that happens to bear a layer's name
  // is not found.
  for (Transform* c : root->children())
    if (c->gameObject()->name == deep) return c;
  return nullptr;
}

// ---- Panels ---------------------------------------------------------------------------------

void UIManager::Prune() {
  for (auto it = ui_list.begin(); it != ui_list.end();) {
    // erase returns the next valid position; advancing an erased iterator would be undefined.
    if (!it->second) it = ui_list.erase(it);
    else ++it;
  }
}

SceneObject* UIManager::GetUI(const std::string& name) {
  auto it = ui_list.find(name);
  if (it == ui_list.end()) return nullptr;
  if (!it->second) {
    // Destroyed behind the manager's back: the name counts as absent.
    ui_list.erase(it);
    return nullptr;
  }
  return it->second.Get();
}

// A panel "UIBag" has the controller "UIBagCtrl". Runs on each successful OpenUI, also for a panel
// that was already showing; one without UIData is reported as Base.
void UIManager::OpeningHooks(const std::string& name, UIData* data) {
  LuaManager* lm = Lua();
  if (!lm) return;
  lm->Call(name + "Ctrl", "OnOpen");
  lm->Call("UIController", "OpenInfo", name, static_cast<int>(data ? data->uiType : UIType::Base));
}

SceneObject* UIManager::OpenUI(const std::string& name, engine::lua::LuaFunction func) {
  if (SceneObject* go = GetUI(name)) {
    // A panel already showing is not moved to the front again. The func argument is used only for
    // a fresh load.
    if (!go->activeSelf()) OnOpen(go);
    OpeningHooks(name, go->GetComponent<UIData>());
    return go;
  }
  // Stops a hook that opens the same panel during its own load from building it a second time.
  if (is_loading_ui.count(name)) return nullptr;
  return StartLoadUI(name, func);
}

std::shared_ptr<engine::Template> UIManager::LoadTemplate(const std::string& name) {
  // A set templateSource replaces the content packages completely: when it returns null, no bundle
  // is tried.
  if (templateSource) return templateSource(name);
  auto* res = Manager::ResMgr<ResourceManager>();
  if (!res) return nullptr;
  ResourceManager::BundlePtr b = res->LoadBundle(static_cast<int>(VelHelper::AssetType::UI), name, true);
  std::shared_ptr<engine::Package> pkg = b ? b->ABundle() : nullptr;
  if (!pkg) return nullptr;
  std::shared_ptr<engine::TemplateAsset> asset = pkg->Load<engine::TemplateAsset>(name);
  return asset ? asset->tmpl() : nullptr;
}

// Unlike StartLoadUI this needs no UIData and adds nothing to ui_list, so GetUI and CloseUI do not
// know the object. The caller places it.
SceneObject* UIManager::LoadUIPrefab(const std::string& name) {
  std::shared_ptr<engine::Template> tmpl = LoadTemplate(name);
  if (!tmpl) return nullptr;
  Ref<SceneObject> obj = tmpl->Instantiate();
  if (!obj) return nullptr;
  obj->name = name;
  obj->layer = engine::LayerMask::NameToLayer("UI");
  BindLateAtlases(obj.Get());
  return obj.Get();
}

SceneObject* UIManager::StartLoadUI(const std::string& name, const engine::lua::LuaFunction& func) {
  // A Ref, because wake and open hooks may destroy the panel while it is being built. It is tested
  // again after each step that can run them.
  Ref<SceneObject> go;
  UIData* data = nullptr;
  {
    // The mark ends with this block, before func and the opening hooks run; by then ui_list
    // already answers for the name.
    LoadingMark mark(is_loading_ui, name);
    try {
      std::shared_ptr<engine::Template> tmpl = LoadTemplate(name);
      if (!tmpl) return nullptr;
      // The descriptor is read from the template root before anything wakes.
      go = tmpl->Instantiate();
      if (!go) return nullptr;
      data = go->GetComponent<UIData>();
      if (!data) {
        VelHelper::LOG::LogErrorAlways("UIManager.OpenUI: template without UIData: " + name);
        engine::DestroyImmediate(go);
        return nullptr;
      }
      go->name = name;
      go->layer = engine::LayerMask::NameToLayer("UI");
      BindLateAtlases(go.Get());
      Transform* t = go->transform();
      auto* rect = dynamic_cast<eui::RectTransform*>(t);
      // Read before the parent changes, since keeping the world placement rewrites the local
      // position. It is written back below.
      const Vector3 anchored = rect ? rect->anchoredPosition3D() : t->localPosition();
      if (Transform* layer = GetDeepTran(UIDeepName(data->uiDeep))) t->SetParent(layer, true);
      else if (Transform* root = gui.Get()) t->SetParent(root, true);
      t->SetLocalScale(Vector3(data->Scale, data->Scale, data->Scale));
      if (rect) rect->SetAnchoredPosition3D(anchored);
      else t->SetLocalPosition(anchored);
      if (data->isFullScreenUI) {
        if (rect) rect->SetSizeDelta(GUISizeDelta);
        // Replaces the scale from the descriptor rather than multiplying it.
        if (data->needScaleUI) t->SetLocalScale(Vector3(0.95f, 0.95f, 1.0f));
      }
      t->SetLocalRotation(engine::Quaternion::identity());
      // Added after the panel has been placed, because the wake hook can run at once and should
      // find it in its layer.
      if (data->isLuaUI) go->AddComponent<LuaBehaviour>();
      if (!go) return nullptr;  // its wake hook destroyed it
      OnOpen(go.Get());
      if (!go) return nullptr;
      data = go->GetComponent<UIData>();
    } catch (...) {
      // A half-built panel does not stay behind.
      engine::DestroyImmediate(go);
      throw;
    }
    // Listed only when complete, so GetUI does not hand out a panel that is still being built.
    ui_list[name] = go;
  }
  if (func) func.Call(go.Get());
  // The callback may have closed the panel.
  if (!go) return nullptr;
  OpeningHooks(name, go->GetComponent<UIData>());
  return go.Get();
}

void UIManager::OnOpen(SceneObject* go) {
  if (!go) return;
  // Closing other panels runs their Lua hooks, which might destroy this one as well.
  Ref<SceneObject> keep(go);
  if (UIData* data = go->GetComponent<UIData>()) {
    if (data->OnOpen_CloseSameType && data->uiType == UIType::Normal) {
      // The names are collected first because CloseUI can erase from ui_list, which would break a
      // loop running over it.
      std::vector<std::string> names = CollectNames([&](UIData& d) { return d.uiType == UIType::Normal; });
      for (const std::string& n : names) {
        SceneObject* other = GetUI(n);
        if (other && other != go) CloseUI(n);
      }
      if (!keep) return;
    }
    if (auto* rect = dynamic_cast<eui::RectTransform*>(go->transform())) rect->SetAnchoredPosition3D(data->Position);
    // Done once per panel; a canvas that comes with the template keeps its own sorting order.
    if (!go->GetComponent<eui::Canvas>()) {
      auto* canvas = go->AddComponent<eui::Canvas>();
      go->AddComponent<eui::GraphicRaycaster>();
      canvas->overrideSorting = true;
      // Five steps per depth: value 3 sorts at 15 and value 4 at 20, which leaves 16 to 19 free in
      // between.
      canvas->SetSortingOrder(static_cast<int>(data->uiDeep) * 5);
    }
  }
  go->transform()->SetAsLastSibling();
  go->SetActive(true);
}

std::vector<std::string> UIManager::CollectNames(const std::function<bool(UIData&)>& pred) {
  Prune();
  std::vector<std::string> names;
  for (auto& [n, ref] : ui_list) {
    // No null test is needed on the Ref, since Prune has just dropped the empty ones. The
    // predicate must not change ui_list.
    UIData* d = ref->GetComponent<UIData>();
    if (d && pred(*d)) names.push_back(n);
  }
  return names;
}

void UIManager::CloseUI(const std::string& name) {
  SceneObject* go = GetUI(name);
  if (!go) return;
  Ref<SceneObject> ref(go);
  UIData* data = go->GetComponent<UIData>();
  // A panel without UIData is destroyed, as there is no setting that would keep it.
  if (!data || data->OnClose_Destroy) {
    HideUIList.erase(std::remove(HideUIList.begin(), HideUIList.end(), ref), HideUIList.end());
    // Taken off the list before it is destroyed, so an OpenUI that follows directly builds a new
    // panel. A panel that is only hidden stays listed and is shown again without loading.
    ui_list.erase(name);
    engine::Destroy(go);
  } else {
    go->SetActive(false);
  }
  // Called last, so the controller already finds the panel gone or hidden.
  if (LuaManager* lm = Lua()) lm->Call(name + "Ctrl", "OnClose", ref);
}

void UIManager::CloseSameType(int uitype) {
  for (const std::string& n : CollectNames([&](UIData& d) { return static_cast<int>(d.uiType) == uitype; }))
    CloseUI(n);
}

void UIManager::CloseSameTypeUI(int deep, int uiType) {
  for (const std::string& n : CollectNames([&](UIData& d) {
         // Depth 0 matches panels of every depth; any other value must match exactly.
         return static_cast<int>(d.uiType) == uiType && (deep == 0 || static_cast<int>(d.uiDeep) == deep);
       }))
    CloseUI(n);
}

void UIManager::CloseAllUI() {
  LuaManager* lm = Lua();
  if (lm) lm->Call("UIController", "ClearDataWhenCloseAllUI");
  // The names are gathered after the Lua call above, which may have closed panels itself.
  Prune();
  std::vector<std::string> names;
  for (auto& [n, ref] : ui_list)
    if (ref->activeInHierarchy()) names.push_back(n);
  if (!lm) return;
  // Panels are not closed here directly: each controller is asked to do it. A Close may change
  // ui_list, hence the loop over copied names.
  for (const std::string& n : names) lm->Call(n + "Ctrl", "Close");
}

void UIManager::HideSameUIByType(int uiType) {
  Prune();
  for (auto& [n, ref] : ui_list) {
    UIData* d = ref->GetComponent<UIData>();
    // Only panels that are showing are remembered, so ReOpenTempHideUI does not bring up one that
    // was hidden before.
    if (d && static_cast<int>(d->uiType) == uiType && ref->activeSelf()) {
      tempHideUI.push_back(ref);
      ref->SetActive(false);
    }
  }
}

void UIManager::ReOpenTempHideUI() {
  std::vector<Ref<SceneObject>> list;
  // The list is emptied before anything is shown, since a hook that hides panels again would
  // otherwise add to the vector during the loop.
  list.swap(tempHideUI);
  for (auto& r : list)
    if (r) r->SetActive(true);
}

void UIManager::HideUIByMovie() {
  HideUIList.clear();
  Prune();
  for (auto& [n, ref] : ui_list) {
    // This one panel stays visible during a movie.
    if (n == "UIMySpecialTip" || !ref->activeSelf()) continue;
    HideUIList.push_back(ref);
    ref->SetActive(false);
  }
}

void UIManager::ShowUIByMovie() {
  std::vector<Ref<SceneObject>> list;
  list.swap(HideUIList);
  Prune();
  for (auto& r : list) {
    if (!r) continue;
    // A panel closed in the meantime has left ui_list and is not shown, even if its object still
    // exists.
    bool listed = std::any_of(ui_list.begin(), ui_list.end(), [&](auto& kv) { return kv.second == r; });
    if (listed) r->SetActive(true);
  }
}

bool UIManager::HasThisUI(const std::string& uiName) { return GetUI(uiName) != nullptr; }

bool UIManager::IsUIOpen(const std::string& name) {
  SceneObject* go = GetUI(name);
  // A hidden panel is not open, although HasThisUI reports it as present.
  return go && go->activeSelf();
}

bool UIManager::HasOpenFunctionUI() {
  Prune();
  for (auto& [n, ref] : ui_list) {
    UIData* d = ref->GetComponent<UIData>();
    if (d && d->uiType == UIType::Normal && ref->activeSelf()) return true;
  }
  return false;
}

void UIManager::SetWaitting(bool bShow) {
  // Calls are not counted: after several with true, a single false closes the loading panel.
  if (bShow) OpenUI("UILoading");
  else CloseUI("UILoading");
}

// ---- Geometry -------------------------------------------------------------------------------

Vector3 UIManager::ScenePointToWorld(eui::RectTransform* rect, Vector2 screenPoint) const {
  if (!rect) return Vector3();
  // The camera stays null unless the canvas renders through one. A zero vector is returned on
  // failure, which callers cannot tell from a real hit at the origin.
  const engine::ICameraProjection* cam = nullptr;
  if (SceneObject* canvasObj = SceneObject::Find("UISystem/GUI")) {
    if (auto* canvas = canvasObj->GetComponent<eui::Canvas>())
      if (canvas->renderMode == eui::RenderMode::ScreenSpaceCamera) cam = canvas->worldCamera();
  }
  Vector3 world;
  if (!eui::RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, screenPoint, cam, &world)) return Vector3();
  return world;
}

Vector2 UIManager::GetLayoutGroupPreferred(eui::LayoutGroup* layout) {
  if (!layout) return Vector2();
  // Horizontal comes before vertical because heights can depend on the widths, as with wrapped
  // text.
  layout->CalculateLayoutInputHorizontal();
  layout->CalculateLayoutInputVertical();
  return Vector2(layout->preferredWidth(), layout->preferredHeight());
}

// ---- Localised texts ------------------------------------------------------------------------

void UIManager::RefreshAllTextLocal() {
  // The language data is loaded before the texts are refreshed, or they would take the old strings
  // again. Only texts below the panel root are covered; the routine version also takes in HUDInfo.
  if (auto* data = Manager::DataMgr<DataManager>()) data->ReLoadLanguage();
  Transform* root = gui.Get();
  RefreshLocalizedTexts(root ? root->gameObject() : nullptr, nullptr);
}

void UIManager::ChangeGameLanguage() {
  // AL_CURR must be stored before this call. No text object is touched here.
  AppLocalization::Localization = VelBase::LocalSetting::GetString("AL_CURR");
  if (auto* data = Manager::DataMgr<DataManager>()) data->ReLoadLanguageAnsync();
}

engine::Routine UIManager::RefreshAllTextLocalAsync() {
  Transform* root = gui.Get();
  // Refs, because either object may be destroyed while the routine is suspended.
  Ref<SceneObject> ui(root ? root->gameObject() : nullptr);
  Ref<SceneObject> hud(SceneObject::Find("HUDInfo"));
  co_await RefreshLocalizedTextsAsync(ui, hud);
}

void UIManager::OnApplicationPause(bool paused) {
  if (LuaManager* lm = Lua()) lm->Call("Game", "OnApplicationPause", paused);
}

}  // namespace VelGame

namespace {
// Panel templates from the content packages again, the design height.
const engine::ResetHook kResetUiPanels(engine::ResetLayer::Game, "ui.panels", [] {
  // Static values outlive the manager, so they are set back here. The height of 750 holds until
  // InitScreenSize reads the real canvas.
  VelGame::UIManager::templateSource = nullptr;
  VelGame::UIManager::UIHeight = 750.0f;
});
}  // namespace
