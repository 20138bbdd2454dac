// Script view of the engine's interface, render and tween layers (binder "engine.ui"): rect
// transforms, canvases, graphics, widgets with their event lists, layout, the event system and
// pointer data, cameras, materials, renderers, textures, sprites, tweens and the tween
// component. Also adds GetComponent / AddComponent by type name to GameObject and Component.
#pragma once
#include <lua.hpp>

#include <functional>
#include <string>
#include <type_traits>

#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace engine::lua {

void BindUi(lua_State* L);
// Adds the engine binders and then "engine.ui" to the registration list (idempotent).
void RegisterUiBinders();

// How GetComponent / AddComponent / GetComponentInChildren find a component type by its script
// name. A missing `add` means the type cannot be added from a script.
struct ComponentTypeHooks {
  std::function<Component*(const SceneObject&)> get;
  std::function<Component*(SceneObject&)> add;
  std::function<Component*(const SceneObject&, bool includeInactive)> inChildren;
};
void RegisterComponentType(const std::string& name, ComponentTypeHooks hooks);
// The hooks of a script name (null when unknown).
const ComponentTypeHooks* FindComponentType(const std::string& name);

template <class T>
void RegisterComponentType(const std::string& name) {
  ComponentTypeHooks h;
  h.get = [](const SceneObject& o) -> Component* { return o.GetComponent<T>(); };
  h.inChildren = [](const SceneObject& o, bool inactive) -> Component* { return o.GetComponentInChildren<T>(inactive); };
  if constexpr (!std::is_abstract_v<T> && !std::is_base_of_v<Transform, T> && std::is_default_constructible_v<T>) {
    h.add = [](SceneObject& o) -> Component* { return o.AddComponent<T>(); };
  }
  RegisterComponentType(name, std::move(h));
}

}  // namespace engine::lua
