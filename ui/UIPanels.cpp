// The panel components (UIData, UILoading, UISetIPhoneOffset), the library's registration and
// the script bindings of the panel manager and the check panels.
#include <algorithm>

#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/Facade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/script/LuaManager.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "ui/Gauges.h"
#include "ui/Controls.h"
#include "ui/HUDManager.h"
#include "ui/RowAnimators.h"
#include "ui/MyRender.h"
#include "ui/UIRawImageCircle.h"
#include "ui/HeadManager.h"
#include "ui/UICheckData.h"
#include "ui/ScrollCircle.h"
#include "ui/UIManager.h"

using engine::Ref;
using engine::SceneObject;

namespace VelGame {

// ---- Waiting panel -------------------------------------------------------------------------------

void UILoading::Awake() {
  // The child lookup runs once. Everything after this block runs on every call, so calling Awake
  // again restarts the bar's advance and fetches a new tip and background. A child or component
  // that is not found leaves its reference empty, and each later use checks for that.
  if (!bInit) {
    engine::Transform* t = transform();
    auto find = [&](const char* path) -> SceneObject* {
      engine::Transform* c = t->Find(path);
      return c ? c->gameObject() : nullptr;
    };
    SceneObject* slider = find("Loading/slider");
    SceneObject* tip = find("Loading/Lab_Tip");
    SceneObject* bg = find("Loading/bg");
    sliProcess = Ref<engine::ui::Slider>(slider ? slider->GetComponent<engine::ui::Slider>() : nullptr);
    labTip = Ref<engine::ui::Text>(tip ? tip->GetComponent<engine::ui::Text>() : nullptr);
    uiTexture = Ref<engine::ui::RawImage>(bg ? bg->GetComponent<engine::ui::RawImage>() : nullptr);
    objLoading = Ref<SceneObject>(find("Loading"));
    bInit = true;
  }
  // Lets FixedUpdate advance the bar. The slider's value is not reset here, so the advance goes on
  // from wherever the bar stands.
  ValueAdd = true;
  if (objLoading) objLoading->SetActive(true);
  auto* data = Manager::DataMgr<DataManager>();
  std::string tipText = data ? data->GetLoadingTips() : std::string();
  // The configured loading text is the fallback when the data manager has no tip; without a data
  // manager the label is set to an empty text.
  if (tipText.empty() && data && data->appConfig) tipText = data->appConfig->Loading;
  if (labTip) labTip->SetText(tipText);
  if (uiTexture && data) {
    const std::string bgName = data->GetLoadingBg();
    if (auto* res = Manager::ResMgr<ResourceManager>()) {
      // A background that fails to load is only logged, so the waiting panel still appears. The
      // image object is switched on below in either case, with whatever texture it already has.
      try {
        if (auto tex = res->LoadTexture(bgName)) uiTexture->SetTexture(engine::render::Texture2D::FromAsset(*tex));
      } catch (const std::exception& e) {
        VelHelper::LOG::LogErrorAlways(std::string("UILoading: ") + e.what());
      }
    }
    uiTexture->gameObject()->SetActive(true);
  }
}

void UILoading::FixedUpdate() {
  // ValueAdd is cleared once the bar is full, so the steps stop until Awake sets it again.
  if (!ValueAdd || !sliProcess) return;
  // Each fixed step adds 0.006, so a bar starting at 0 needs about 165 steps to fill. The step
  // reads the slider's current value: after SetProgress(0.5) the next step shows 0.506 while
  // ValueAdd is set.
  float v = sliProcess->value() + 0.006f;
  // Snaps the last stretch to full: 0.985 plus one step is 0.991, which becomes 1 and ends the
  // advance.
  if (v >= 0.99f) {
    v = 1.0f;
    ValueAdd = false;
  }
  sliProcess->SetValue(v);
}

void UILoading::SetProgress(float sliValue) {
  // Values between the two limits pass unchanged: 0.995 gives 1, 0.005 gives 0 and 0.5 stays 0.5.
  // ValueAdd is left alone, so this call does not stop the automatic advance.
  if (sliValue >= 0.99f) sliValue = 1.0f;
  else if (sliValue <= 0.01f) sliValue = 0.0f;
  if (sliProcess) sliProcess->SetValue(sliValue);
}

// ---- Notch offset ----------------------------------------------------------------------------------

void UISetIPhoneOffset::Start() {
  if (!VelHelper::Helper::DeviceIphoneX()) return;
  auto* r = dynamic_cast<engine::ui::RectTransform*>(transform());
  if (!r) return;
  // Positive insets, negative outsets. On a rect stretched over its parent, 64 moves the left edge
  // to +64 and the right edge to -64, so a width of 1334 becomes 1206; with -64 it becomes 1462.
  const float s = bScaleDown ? 64.0f : -64.0f;
  // Both offsets are overwritten, not added to, so running this twice does not inset twice. The
  // vertical offsets become 0 as well, whatever the content had set.
  r->SetOffsetMin(engine::Vector2(s, 0));
  r->SetOffsetMax(engine::Vector2(-s, 0));
}

// ---- Registration ----------------------------------------------------------------------------------

namespace {

engine::Routine RefreshTextsThroughPanels() {
  // The manager is looked up when the routine runs, not when the hook is installed, so the hook
  // may be set before the manager exists. Without one the routine ends with nothing done.
  if (auto* ui = Manager::UIMgr<UIManager>()) co_await ui->RefreshAllTextLocalAsync();
}

}  // namespace

void RegisterUIManagers() {
  // Only the factory is stored here; the manager is created on the facade when the factory is
  // called.
  ManagerFactories::Register(Manager::Name::UI,
                             [](::Facade& f) -> Manager* { return f.AddManager<UIManager>(Manager::Name::UI); });
  ManagerFactories::Register(Manager::Name::HUD,
                             [](::Facade& f) -> Manager* { return f.AddManager<HUDManager>(Manager::Name::HUD); });
  ManagerFactories::Register(Manager::Name::Head,
                             [](::Facade& f) -> Manager* { return f.AddManager<HeadManager>(Manager::Name::Head); });
  // The names are the keys under which content supplies the descriptor's values, so renaming one
  // here breaks the match with existing templates. uiType is given as a first and last value
  // because its numbers run 1 to 6 without a gap; uiDeep needs the explicit list because it jumps
  // from 10 to 100.
  engine::Fields<UIData>()
      .Plain("Scale", &UIData::Scale)
      .Plain("Position", &UIData::Position)
      .Enum("uiType", &UIData::uiType, UIType::Base, UIType::Other2)
      .Enum("uiDeep", &UIData::uiDeep, AllUIDeeps())
      .Plain("isFullScreenUI", &UIData::isFullScreenUI)
      .Plain("needScaleUI", &UIData::needScaleUI)
      .Plain("id", &UIData::id)
      .Plain("soundID", &UIData::soundID)
      .Plain("OnOpen_CloseSameType", &UIData::OnOpen_CloseSameType)
      .Plain("OnClose_Destroy", &UIData::OnClose_Destroy)
      .Plain("isLuaUI", &UIData::isLuaUI)
      .Register("UIData");
  engine::ComponentFactory::Register<UILoading>("UILoading");
  engine::Fields<UISetIPhoneOffset>().Plain("bScaleDown", &UISetIPhoneOffset::bScaleDown).Register("UISetIPhoneOffset");
  RegisterCheckPanels();
  RegisterControls();
  RegisterJoystickAndTaps();
  RegisterGaugesAndLists();
  RegisterHeadLabels();
  RegisterHUD();
  VelHelper::RegisterRowAnimators();
  RegisterGraphicsComponents();
  RegisterModelPreview();
  // The data manager reaches the panel manager through these two hooks. This one reads OnlyShowID
  // anew at each call, so a change by a script takes effect at once, and it answers false while
  // there is no UIManager.
  DataManager::showIdsSource = [] {
    auto* ui = Manager::UIMgr<UIManager>();
    return ui != nullptr && ui->OnlyShowID;
  };
  DataManager::refreshTextsAsync = RefreshTextsThroughPanels;
  // The check keeps a second call from registering the binder again.
  if (!engine::lua::HasBinder("ui.panels")) engine::lua::RegisterBinder("ui.panels", BindUIPanels);
}

// ---- Script bindings -------------------------------------------------------------------------------

void BindUIPanels(lua_State* L) {
  using engine::lua::Class;
  using engine::lua::Enum;
  namespace eui = engine::ui;
  // The enums depend on no other binding, so they come before the check below and exist even in a
  // state where the manager classes are not bound.
  Enum<UIType>(L, "UIType")
      .Value("Base", UIType::Base).Value("Normal", UIType::Normal).Value("Tips", UIType::Tips)
      .Value("Other", UIType::Other).Value("Other1", UIType::Other1).Value("Other2", UIType::Other2);
  {
    // Filled from the same list and name function as the layers, so script names such as "Deep0"
    // and "DeepTop" stay in step with the C++ values.
    auto e = Enum<UIDeep>(L, "UIDeep");
    for (UIDeep d : AllUIDeeps()) e.Value(UIDeepName(d).c_str(), d);
  }
  // UIManager names Manager as its base, so Manager must be bound to this state first. Otherwise
  // the binding ends here, and the panel components below are left out too.
  if (!engine::lua::IsBound<Manager>(L)) return;
  Class<UIManager>(L, "UIManager", "VelGame")
      .Base<Manager>()
      .StaticProperty("UIWidth", &UIManager::UIWidth)
      .StaticProperty("UIHeight", &UIManager::UIHeight)
      .Property("uiOther", [](UIManager& m) { return m.uiOther.Get(); },
                [](UIManager& m, engine::Component* c) { m.uiOther = engine::Ref<engine::Component>(c); })
      .Property("OnlyShowID", &UIManager::OnlyShowID)
      .Property("uiCamera", [](UIManager& m) { return m.uiCamera.Get(); },
                [](UIManager& m, engine::render::Camera* c) { m.uiCamera = engine::Ref<engine::Component>(c); })
      .Property("myRender", [](UIManager& m) { return m.myRender.Get(); },
                [](UIManager& m, engine::Component* c) { m.myRender = engine::Ref<engine::Component>(c); })
      .Method("MyInitialize", [](UIManager& m) { m.MyInitialize(); })
      .Method("Init", [](UIManager& m) { m.Init(); })
      .Method("InitScreenSize", &UIManager::InitScreenSize)
      .Method("SetScaler", &UIManager::SetScaler)
      .Method("GetDeepTran", &UIManager::GetDeepTran)
      .Method("OpenUI", [](UIManager& m, const std::string& name, engine::lua::LuaFunction f) { return m.OpenUI(name, f); })
      .Method("OpenUI", [](UIManager& m, const std::string& name) { return m.OpenUI(name); })
      .Method("LoadUIPrefab", &UIManager::LoadUIPrefab)
      .Method("CloseUI", &UIManager::CloseUI)
      .Method("CloseSameType", &UIManager::CloseSameType)
      .Method("CloseSameTypeUI", &UIManager::CloseSameTypeUI)
      .Method("CloseAllUI", &UIManager::CloseAllUI)
      .Method("HideSameUIByType", &UIManager::HideSameUIByType)
      .Method("ReOpenTempHideUI", &UIManager::ReOpenTempHideUI)
      .Method("HideUIByMovie", &UIManager::HideUIByMovie)
      .Method("ShowUIByMovie", &UIManager::ShowUIByMovie)
      .Method("HasThisUI", &UIManager::HasThisUI)
      .Method("IsUIOpen", &UIManager::IsUIOpen)
      .Method("HasOpenFunctionUI", &UIManager::HasOpenFunctionUI)
      .Method("SetWaitting", &UIManager::SetWaitting)
      .Method("ScenePointToWorld", &UIManager::ScenePointToWorld)
      .Method("GetLayoutGroupPreferred", [](UIManager&, eui::LayoutGroup* g) { return UIManager::GetLayoutGroupPreferred(g); })
      .Method("RefreshAllTextLocal", &UIManager::RefreshAllTextLocal)
      .Method("ChangeGameLanguage", &UIManager::ChangeGameLanguage)
      .Method("ReturnLogin", &UIManager::ReturnLogin);
  // Adds to the Manager class bound elsewhere: scripts get the panel manager as Manager.UIMgr,
  // typed as UIManager. The getter runs at each access, so it follows the current manager.
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("UIMgr", [] { return Manager::UIMgr<UIManager>(); });
  // These classes derive from Component and need its binding, which is checked separately from
  // Manager's.
  if (engine::lua::IsBound<engine::Component>(L)) {
    Class<UILoading>(L, "UILoading", "VelGame").Base<engine::Component>().Method("SetProgress", &UILoading::SetProgress);
    Class<UISetIPhoneOffset>(L, "UISetIPhoneOffset", "VelGame")
        .Base<engine::Component>()
        .Property("bScaleDown", &UISetIPhoneOffset::bScaleDown);
    // Must come before UIFixedUpdateFile, which names UICheckData as its base and so offers
    // scripts these methods too.
    Class<VelBase::UICheckData>(L, "UICheckData", "VelBase")
        .Base<engine::Component>()
        .Method("Awake", [](VelBase::UICheckData& p) { p.Awake(); })
        .Method("_SetStep", &VelBase::UICheckData::_SetStep)
        .Method("_SetTotal", [](VelBase::UICheckData& p, float v) { p._SetTotal(v); })
        .Method("_SetDownload", [](VelBase::UICheckData& p, float v) { p._SetDownload(v); })
        .Method("_SetCurrDownload", [](VelBase::UICheckData& p, float v) { p._SetCurrDownload(v); })
        .Method("_SetFailed", [](VelBase::UICheckData& p) { p._SetFailed(); })
        .Method("_SetSuccessed", [](VelBase::UICheckData& p) { p._SetSuccessed(); })
        .Method("_SetUpdateOver", [](VelBase::UICheckData& p) { p._SetUpdateOver(); })
        .Method("_SetSpeed", [](VelBase::UICheckData& p, float v) { p._SetSpeed(v); })
        .Method("_OnClick", [](VelBase::UICheckData& p, const std::string& b) { p._OnClick(b); });
    Class<UIFixedUpdateFile>(L, "UIFixedUpdateFile", "VelGame")
        .Base<VelBase::UICheckData>()
        .Method("_OnClick", [](UIFixedUpdateFile& p, const std::string& b) { p._OnClick(b); })
        .StaticProperty("useType", &UIFixedUpdateFile::useType);
    // Based directly on Component, not on UICheckData, so its progress methods are bound again
    // here instead of being inherited.
    Class<UIExtendResDownLoad>(L, "UIExtendResDownLoad", "VelGame")
        .Base<engine::Component>()
        .Method("_SetTotal", [](UIExtendResDownLoad& p, float v) { p._SetTotal(v); })
        .Method("_SetCurrDownload", [](UIExtendResDownLoad& p, float v) { p._SetCurrDownload(v); })
        .Method("_SetDownload", [](UIExtendResDownLoad& p, float v) { p._SetDownload(v); })
        .Method("_SetSpeed", [](UIExtendResDownLoad& p, float v) { p._SetSpeed(v); })
        .Method("_SetFailed", [](UIExtendResDownLoad& p) { p._SetFailed(); })
        .Method("_SetSuccessed", [](UIExtendResDownLoad& p) { p._SetSuccessed(); })
        .Method("ClickTog", &UIExtendResDownLoad::ClickTog);
  }
}

}  // namespace VelGame
