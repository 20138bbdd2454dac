// LuaBehaviour: the script behaviour of a scripted panel. It tells the script module named like
// its object when the object wakes and starts, and attaches script functions to the object's
// buttons, toggles, long-press triggers, sliders, drop-downs and input fields.
#pragma once
#include <map>
#include <string>

#include "core/View.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/EventList.h"

namespace engine::ui {
class Dropdown;
class InputField;
class Slider;
}  // namespace engine::ui

namespace VelGame {

// Implemented by components that fire a long-press event (the repeat-press trigger of the
// interface widgets), so that LuaBehaviour.AddLongPress can reach them from this library.
class ILongPressTrigger {
 public:
  virtual ~ILongPressTrigger() = default;
  virtual engine::ui::EventList<>& LongPressEvent() = 0;
};

class LuaBehaviour : public View {
 public:
  // Script function handles kept for release by object name.
  std::map<std::string, engine::lua::LuaFunction> buttons;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  // "OnClick" by name (templates bind controls to it).
  bool CallMethodByName(const std::string& name) override;

  // The script module: the name of the behaviour's object.
  std::string ModuleName() const;

  void OnClick();
  void OnClickEvent(engine::SceneObject* go);
  void OnInit();

  // Each Add call adds one more listener; none is removed by this class.
  void AddClick(engine::SceneObject* go, engine::lua::LuaFunction luafunc);
  void AddTogClick(engine::SceneObject* go, engine::lua::LuaFunction luafun);
  void AddLongPress(engine::SceneObject* go, engine::lua::LuaFunction luafunc);
  // Replaces the options by the pieces of the text split at every "@" (empty pieces kept).
  static void SetDropDownOption(engine::ui::Dropdown* dropdown, const std::string& strOption);
  static void AddSliderOnValueChange(engine::ui::Slider* slider, engine::lua::LuaFunction luafunc);
  void AddDropDownOnValueChanged(engine::SceneObject* go, engine::lua::LuaFunction luafunc);
  static void SetInputFieldOnSubmit(engine::ui::InputField* inputF, engine::lua::LuaFunction luaFun);
  void RemoveClick(engine::SceneObject* go);
  void ClearClick();
};

}  // namespace VelGame
