// UIManager (manager UI 3): owns every interface panel. Panels are templates of the interface
// content package of the same name, placed in one of twelve fixed layers under the panel root
// "UISystem/GUI/UI", each with its own sorting order, a script behaviour and the script hooks
// of their controller module (panel name + "Ctrl"). Also the waiting panel, the notch inset of
// the panel root, the refresh of localised texts and the pause hook. Main thread only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Manager.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/lua/LuaState.h"

namespace engine {
class Transform;
namespace render {
class Camera;
}
namespace ui {
class RectTransform;
class LayoutGroup;
class Slider;
class Text;
class RawImage;
}  // namespace ui
}  // namespace engine

namespace VelGame {

// Layers; a panel's sorting order is its layer value times 5.
enum class UIDeep : int {
  Deep0 = 0, Deep1 = 1, Deep2 = 2, Deep3 = 3, Deep4 = 4, Deep5 = 5,
  Deep6 = 6, Deep7 = 7, Deep8 = 8, Deep9 = 9, Deep10 = 10, DeepTop = 100,
};
// The layer members in ascending value order, and their root names ("Deep0" .. "DeepTop").
const std::vector<UIDeep>& AllUIDeeps();
std::string UIDeepName(UIDeep deep);

enum class UIType : int { Base = 1, Normal = 2, Tips = 3, Other = 4, Other1 = 5, Other2 = 6 };

// The descriptor on the root of every panel template (content sets the values).
class UIData : public engine::Component {
 public:
  float Scale = 1.0f;
  engine::Vector3 Position;
  UIType uiType = UIType::Base;
  UIDeep uiDeep = UIDeep::Deep0;
  bool isFullScreenUI = true;
  bool needScaleUI = true;
  int id = 0;
  int soundID = 0;
  bool OnOpen_CloseSameType = false;
  bool OnClose_Destroy = true;
  bool isLuaUI = true;
};

// The waiting panel's component (template "UILoading").
class UILoading : public engine::Component {
 public:
  engine::Ref<engine::ui::Slider> sliProcess;   // "Loading/slider"
  engine::Ref<engine::ui::Text> labTip;         // "Loading/Lab_Tip"
  engine::Ref<engine::ui::RawImage> uiTexture;  // "Loading/bg"
  engine::Ref<engine::SceneObject> objLoading;  // "Loading"
  bool bInit = false;
  bool ValueAdd = false;

  void Awake() override;
  void FixedUpdate() override;
  // Sets the bar: 0.99 and above become 1, 0.01 and below become 0.
  void SetProgress(float sliValue);
};

// Insets (or outsets) one interface object by 64 units left and right on notched phones.
class UISetIPhoneOffset : public engine::Component {
 public:
  bool bScaleDown = true;
  void Start() override;
};

class UIManager : public Manager {
 public:
  static inline float UIWidth = 1334.0f;
  static inline float UIHeight = 750.0f;

  engine::Ref<engine::Component> uiOther;  // the "UIOther" component of the world-tap catcher
  bool OnlyShowID = false;
  std::map<std::string, engine::Ref<engine::SceneObject>> ui_list;
  std::map<std::string, bool> is_loading_ui;
  engine::Ref<engine::Component> uiCamera;  // the camera on "UISystem/UICamera"
  engine::Ref<engine::Transform> gui;       // "UISystem/GUI/UI"
  engine::Vector2 GUISizeDelta;
  std::vector<engine::Ref<engine::SceneObject>> tempHideUI;
  std::vector<engine::Ref<engine::SceneObject>> HideUIList;
  engine::Ref<engine::Component> myRender;  // the "MyRender" component of the preview rig

  // Where panel templates come from: (package name = template name) -> template, null when
  // missing. Unset: the UI content package through the resource manager. Tests replace it.
  using TemplateSource = std::function<std::shared_ptr<engine::Template>(const std::string& name)>;
  static inline TemplateSource templateSource;

  // ---- Start-up.
  void MyInitialize() override { InitGUI(); }
  void InitGUI();
  void Init() override;
  void InitScreenSize();
  void SetScaler(float scale);
  engine::Transform* GetDeepTran(const std::string& deep) const;

  // ---- Panels.
  engine::SceneObject* OpenUI(const std::string& name, engine::lua::LuaFunction func = {});
  void OpenUIByName(const std::string& panelName) override { OpenUI(panelName); }
  engine::SceneObject* LoadUIPrefab(const std::string& name);
  void CloseUI(const std::string& name);
  void CloseSameType(int uitype);
  void CloseSameTypeUI(int deep, int uiType);
  void CloseAllUI();
  void HideSameUIByType(int uiType);
  void ReOpenTempHideUI();
  void HideUIByMovie();
  void ShowUIByMovie();
  bool HasThisUI(const std::string& uiName);
  bool IsUIOpen(const std::string& name);
  bool HasOpenFunctionUI();
  // Spelling kept: scripts call it by this name.
  void SetWaitting(bool bShow);
  // The listed panel object of that name, or null (a destroyed one is forgotten here).
  engine::SceneObject* GetUI(const std::string& name);

  // ---- Geometry.
  engine::Vector3 ScenePointToWorld(engine::ui::RectTransform* rect, engine::Vector2 screenPoint) const;
  static engine::Vector2 GetLayoutGroupPreferred(engine::ui::LayoutGroup* layout);

  // ---- Localised texts.
  void RefreshAllTextLocal();
  void ChangeGameLanguage();
  engine::Routine RefreshAllTextLocalAsync();
  void ReturnLogin() {}

  void OnApplicationPause(bool paused) override;

 private:
  engine::SceneObject* StartLoadUI(const std::string& name, const engine::lua::LuaFunction& func);
  void OnOpen(engine::SceneObject* go);
  void OpeningHooks(const std::string& name, UIData* data);
  std::shared_ptr<engine::Template> LoadTemplate(const std::string& name);
  // Drops destroyed panels from ui_list.
  void Prune();
  std::vector<std::string> CollectNames(const std::function<bool(UIData&)>& pred);
};

// Registers the interface library's managers with the start-up's manager table, the panel
// components with the component factory, the data manager's hooks and the script bindings.
void RegisterUIManagers();
// Exposes UIManager, UIType, UIDeep, UILoading, UISetIPhoneOffset and the check panels
// (binder "ui.panels").
void BindUIPanels(lua_State* L);

}  // namespace VelGame
