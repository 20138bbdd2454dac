/*
 * Exposes the scene classes and the clock to a Lua state through chained Class and Enum builders,
 * one chain per type. Bases are bound ahead of the classes that name them, from Object through
 * Component to Transform. Many members are passed directly as pointers; lambdas adapt others, for
 * example where a script may leave out an argument and a default has to be filled in. In a
 * property, the first function is the getter and a second one, where given, the setter.
 */
#include "engine/lua/EngineBindings.h"

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/lua/LuaClass.h"

namespace engine::lua {

void BindEngineCore(lua_State* L) {
  // Destroy takes its delay as optional: Destroy(o) passes 0.0 on, Destroy(o, 2.5) passes 2.5.
  // DestroyImmediate takes no delay.
  Class<engine::Object>(L, "Object")
      .Method("GetInstanceID", &engine::Object::GetInstanceID)
      .Static("Destroy", [](engine::Object* o, std::optional<float> delay) { engine::Destroy(o, delay.value_or(0.0f)); })
      .Static("DestroyImmediate", [](engine::Object* o) { engine::DestroyImmediate(o); });
  // SceneObject appears in scripts under the name GameObject. Its properties are given getters
  // only, so a script changes the active state through SetActive.
  Class<SceneObject>(L, "GameObject")
      .Base<engine::Object>()
      .Static("New", [](std::optional<std::string> name) {
        return SceneObject::Create(name.value_or("New Game Object")).Get();
      })
      .Static("Find", [](const std::string& path) { return SceneObject::Find(path); })
      .Property("name", &SceneObject::name)
      .Property("layer", &SceneObject::layer)
      .Property("tag", &SceneObject::tag)
      .Property("activeSelf", &SceneObject::activeSelf)
      .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
      .Property("transform", &SceneObject::transform)
      .Method("SetActive", &SceneObject::SetActive)
      .Method("CompareTag", [](SceneObject& o, const std::string& t) { return o.CompareTag(t); });
  // A script can write enabled, while isActiveAndEnabled is given a getter alone. CancelInvoke is
  // bound in its form without arguments.
  Class<Component>(L, "Component")
      .Base<engine::Object>()
      .Property("gameObject", &Component::gameObject)
      .Property("transform", &Component::transform)
      .Property("enabled", &Component::enabled, &Component::SetEnabled)
      .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
      .Method("CancelInvoke", [](Component& c) { c.CancelInvoke(); });
  Enum<Space>(L, "Space").Value("World", Space::World).Value("Self", Space::Self);
  // Omitted arguments get their defaults in the lambdas: SetParent(p) passes true for keep, and
  // Translate(d) passes Space::Self, so a script that means world axes must say so. The parent
  // property has no setter; re-parenting goes through SetParent.
  Class<Transform>(L, "Transform")
      .Base<Component>()
      .Property("parent", &Transform::parent)
      .Property("childCount", &Transform::childCount)
      .Property("position", &Transform::position, &Transform::SetPosition)
      .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
      .Property("rotation", &Transform::rotation, &Transform::SetRotation)
      .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
      .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
      .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
      .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
      .Property("forward", &Transform::forward)
      .Property("right", &Transform::right)
      .Property("up", &Transform::up)
      .Method("GetChild", &Transform::GetChild)
      .Method("Find", [](Transform& t, const std::string& path) { return t.Find(path); })
      .Method("SetParent", [](Transform& t, Transform* p, std::optional<bool> keep) { t.SetParent(p, keep.value_or(true)); })
      .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .Method("TransformPoint", &Transform::TransformPoint)
      .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
      .Method("LookAt", [](Transform& t, const Vector3& target) { t.LookAt(target); })
      .Method("Translate", [](Transform& t, const Vector3& d, std::optional<Space> s) { t.Translate(d, s.value_or(Space::Self)); });
  // Time is bound through static properties, so scripts read it without an instance. Only
  // timeScale has a setter: a script can change the scale but cannot assign the clocks or the
  // frame count.
  Class<Time>(L, "Time")
      .StaticProperty("deltaTime", &Time::deltaTime)
      .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
      .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime)
      .StaticProperty("time", &Time::time)
      .StaticProperty("unscaledTime", &Time::unscaledTime)
      .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
      .StaticProperty("timeSinceLevelLoad", &Time::timeSinceLevelLoad)
      .StaticProperty("frameCount", &Time::frameCount)
      .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale);
}

}  // namespace engine::lua
