/*
 * Connects a panel to the script module named after its scene object and attaches script functions
 * to interface widgets. Life-cycle and click methods go through CallModule to the Lua manager,
 * using the object's current name, so renaming the object redirects later calls. The methods that
 * attach listeners check their arguments first and then move the function handle into the
 * listener. Destruction disposes the handles in buttons and then asks LuaHelper to clear memory.
 */
#include "core/script/LuaBehaviour.h"

#include "core/LOG.h"
#include "core/Manager.h"
#include "core/script/LuaHelper.h"
#include "core/script/LuaManager.h"
#include "engine/ui/Widgets.h"

namespace VelGame {

using engine::Ref;
using engine::SceneObject;
using engine::lua::LuaFunction;

namespace {

template <class... A>
void CallModule(const std::string& module, const char* func, A&&... args) {
  // Without a Lua manager the call is dropped silently.
  if (LuaManager* lua = Manager::LuaMgr()) lua->Call(module, func, std::forward<A>(args)...);
}

}  // namespace

std::string LuaBehaviour::ModuleName() const { return gameObject() ? gameObject()->name : std::string(); }

void LuaBehaviour::Awake() { CallModule(ModuleName(), "Awake", gameObject()); }

void LuaBehaviour::Start() { CallModule(ModuleName(), "Start"); }

void LuaBehaviour::OnDestroy() {
  // The handles are disposed before ClearMemory so that its script collection no longer finds them
  // holding their functions.
  ClearClick();
  VelHelper::LuaHelper::ClearMemory();
}

bool LuaBehaviour::CallMethodByName(const std::string& name) {
  if (name == "OnClick") {
    OnClick();
    return true;
  }
  if (name == "OnInit") {
    OnInit();
    return true;
  }
  return View::CallMethodByName(name);
}

void LuaBehaviour::OnClick() { CallModule(ModuleName(), "OnClick"); }

// Calls the same script function as OnClick but passes the object, so the script side has to cope
// with and without an argument.
void LuaBehaviour::OnClickEvent(SceneObject* go) { CallModule(ModuleName(), "OnClick", go); }

void LuaBehaviour::OnInit() { CallModule(ModuleName(), "OnInit", gameObject()); }

void LuaBehaviour::AddClick(SceneObject* go, LuaFunction luafunc) {
  if (go == nullptr || !luafunc) return;
  auto* button = go->GetComponent<engine::ui::Button>();
  if (button == nullptr) {
    if (VelHelper::LOG::UseError()) VelHelper::LOG::LogErrorBare("该按钮上没有挂载Button脚本:" + go->name);
    return;
  }
  // The listener holds the object by handle and the function by its VM-checked handle: a call
  // after the VM closed does nothing.
  button->onClick.AddListener([f = std::move(luafunc), target = Ref<SceneObject>(go)] { f.Call(target.Get()); });
}

void LuaBehaviour::AddTogClick(SceneObject* go, LuaFunction luafun) {
  if (go == nullptr || !luafun) return;
  auto* toggle = go->GetComponent<engine::ui::Toggle>();
  if (toggle == nullptr) {
    if (VelHelper::LOG::UseError()) VelHelper::LOG::LogErrorBare("该按钮上没有挂载Toggle脚本:" + go->name);
    return;
  }
  toggle->onValueChanged.AddListener(
      [f = std::move(luafun), target = Ref<SceneObject>(go)](bool on) { f.Call(target.Get(), on); });
}

void LuaBehaviour::AddLongPress(SceneObject* go, LuaFunction luafunc) {
  if (go == nullptr || !luafunc) return;
  for (const auto& c : go->components()) {
    if (auto* trigger = dynamic_cast<ILongPressTrigger*>(c.get())) {
      trigger->LongPressEvent().AddListener(
          [f = std::move(luafunc), target = Ref<SceneObject>(go)] { f.Call(target.Get()); });
      // Stopping at the first trigger is required: luafunc has been moved into its listener and
      // cannot be handed to a second one.
      return;
    }
  }
}

void LuaBehaviour::SetDropDownOption(engine::ui::Dropdown* dropdown, const std::string& strOption) {
  if (strOption.empty() || dropdown == nullptr) return;
  std::vector<engine::ui::Dropdown::OptionData> options;
  size_t start = 0;
  while (true) {
    size_t at = strOption.find('@', start);
    // "a@@b" gives "a", "" and "b". After a trailing "@", start equals the size of the text, which
    // substr accepts and turns into a last empty piece.
    options.push_back({strOption.substr(start, at == std::string::npos ? std::string::npos : at - start), nullptr});
    if (at == std::string::npos) break;
    start = at + 1;
  }
  dropdown->options = std::move(options);
  dropdown->RefreshShownValue();
}

void LuaBehaviour::AddSliderOnValueChange(engine::ui::Slider* slider, LuaFunction luafunc) {
  if (slider == nullptr || !luafunc) return;
  slider->onValueChanged.AddListener([f = std::move(luafunc)](float v) { f.Call(v); });
}

void LuaBehaviour::AddDropDownOnValueChanged(SceneObject* go, LuaFunction luafunc) {
  if (go == nullptr || !luafunc) return;
  auto* dropdown = go->GetComponent<engine::ui::Dropdown>();
  if (dropdown == nullptr) return;
  // Passes only the index; unlike in AddTogClick, the object is not handed to the script.
  dropdown->onValueChanged.AddListener([f = std::move(luafunc)](int index) { f.Call(index); });
}

void LuaBehaviour::SetInputFieldOnSubmit(engine::ui::InputField* inputF, LuaFunction luaFun) {
  if (inputF == nullptr || !luaFun) return;
  inputF->onEndEdit.AddListener([f = std::move(luaFun)](std::string text) { f.Call(text); });
}

void LuaBehaviour::RemoveClick(SceneObject* go) {
  if (go == nullptr) return;
  // Entries are keyed by object name, so objects with the same name share one entry.
  auto it = buttons.find(go->name);
  if (it == buttons.end()) return;
  it->second.Dispose();
  buttons.erase(it);
}

void LuaBehaviour::ClearClick() {
  for (auto& [name, handle] : buttons) handle.Dispose();
  buttons.clear();
}

}  // namespace VelGame
