// The registry of component types that templates and scenes can name.
//
// Components register through the field table (engine/FieldTable.h), which reads and copies their
// fields by one rule per kind. Underneath, a registration is a creator, a field setter and a copier:
//
//   ComponentFactory::Register<Light>("Light",
//       [](Component& c, std::string_view field, const nlohmann::json& v, const TemplateRefs& refs) {
//         auto& l = static_cast<Light&>(c);
//         if (field == "intensity") { l.intensity = v.get<float>(); return true; }
//         if (field == "target") { l.target = refs.Object(v); return true; }
//         return false;                       // unknown field: logged, instantiation goes on
//       },
//       [](const Component& from, Component& to, const CloneRefs&) {     // optional: copying
//         static_cast<Light&>(to).intensity = static_cast<const Light&>(from).intensity;
//       });
//
// A field value {"ref": N} names the object (or, for TemplateRefs::ComponentRef, the component)
// with local id N in the same template; references are resolved after every object and
// component of the tree exists. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "engine/SceneObject.h"

namespace engine {

class Component;
class SceneObject;

// Resolves references by local id while a template is being instantiated.
class TemplateRefs {
 public:
  virtual ~TemplateRefs() = default;
  // The object of a {"ref": N} value (or a plain number N); null when unknown (logged).
  virtual SceneObject* Object(const nlohmann::json& value) const = 0;
  // The component of a {"ref": N} value; null when unknown (logged).
  virtual engine::Component* ComponentRef(const nlohmann::json& value) const = 0;
  // The object / component with local id `id`; null when there is none (not logged: the field
  // table, engine/FieldTable.h, reports refused references itself).
  virtual SceneObject* FindObject(int64_t id) const = 0;
  virtual engine::Component* FindComponent(int64_t id) const = 0;
};

// Maps objects and components of an original tree to their copies while a tree is copied.
// Anything outside the copied tree maps to itself.
class CloneRefs {
 public:
  virtual ~CloneRefs() = default;
  virtual SceneObject* Map(SceneObject* original) const = 0;
  virtual engine::Component* Map(engine::Component* original) const = 0;
};

class ComponentFactory {
 public:
  // Adds the component to the object and returns it (null when it cannot be made).
  using Creator = std::function<Component*(SceneObject& owner)>;
  // Sets one field from its JSON value; false for an unknown field or a bad value (the template
  // then logs it). Field tables (engine/FieldTable.h) log a refused value themselves and return
  // true for every field they know.
  using FieldSetter = std::function<bool(Component& c, std::string_view field, const nlohmann::json& value,
                                         const TemplateRefs& refs)>;
  // Copies the state of `from` into the freshly created `to` (same type).
  using Copier = std::function<void(const Component& from, Component& to, const CloneRefs& refs)>;

  struct Entry {
    std::string typeName;
    Creator create;
    FieldSetter setField;
    Copier copy;
    std::optional<std::type_index> type;  // set by the typed Register
  };

  static ComponentFactory& Instance();

  // Registers (or replaces) a type name.
  static void Register(std::string typeName, Creator create, FieldSetter setField = {}, Copier copy = {},
                       std::optional<std::type_index> type = std::nullopt);
  template <class T>
  static void Register(std::string typeName, FieldSetter setField = {}, Copier copy = {}) {
    Register(
        std::move(typeName), [](SceneObject& o) -> Component* { return o.AddComponent<T>(); },
        std::move(setField), std::move(copy), std::type_index(typeid(T)));
  }
  static void Unregister(std::string_view typeName);

  const Entry* Find(std::string_view typeName) const;
  // The entry registered for a component's run-time type, or null.
  const Entry* FindFor(const Component& c) const;
  bool IsRegistered(std::string_view typeName) const { return Find(typeName) != nullptr; }

 private:
  std::map<std::string, Entry, std::less<>> byName_;
  std::map<std::type_index, std::string> byType_;
};

}  // namespace engine
