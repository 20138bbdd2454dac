// Object templates: an object tree in JSON, instantiated into scene objects through the
// component factory (engine/ComponentFactory.h).
//
// One object:
//   {"name": "Boss01", "id": 1, "active": true, "layer": 0, "tag": "Untagged",
//    "transform": {"position": [0,0,0], "rotation": [0,0,0], "scale": [1,1,1]},
//    "components": [{"type": "Light", "id": 7, "enabled": true, "fields": {"target": {"ref": 2}}}],
//    "children": [ ...objects... ]}
// "rotation" is Euler degrees (or a quaternion [x,y,z,w]); instead of "transform" an object may
// have "rectTransform": {"anchorMin", "anchorMax", "pivot", "sizeDelta", "anchoredPosition",
// "position" (z used), "rotation", "scale"}, which gives it an engine::ui::RectTransform. Every
// member is optional ("name" defaults to "GameObject"). Ids are local to the template; both
// objects and components may carry one (one id space).
//
// Instantiation builds the whole tree inactive, adds the components, sets their fields,
// resolves references, and only then activates it, so components wake with their fields set.
// Unknown component types and unknown fields are logged and skipped. Limits on depth and object
// count keep hostile templates bounded.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/Ref.h"
#include "engine/SceneObject.h"

namespace engine {

class Transform;

class Template {
 public:
  static constexpr int kMaxDepth = 64;
  static constexpr size_t kMaxObjects = 100000;

  // Null (with `error` set) when the text is not JSON or the tree is malformed (a non-object
  // node, children that are not an array, a duplicate id, too deep or too large).
  static std::shared_ptr<Template> Parse(std::string_view jsonText, std::string name, std::string* error = nullptr);
  static std::shared_ptr<Template> FromJson(nlohmann::json root, std::string name, std::string* error = nullptr);

  // The template's (asset) name.
  const std::string& name() const { return name_; }
  // The root object's JSON.
  const nlohmann::json& root() const { return root_; }
  size_t objectCount() const { return objectCount_; }

  // Builds the tree under `parent` (at the scene root when null) with local placement as
  // written. Returns the root object.
  Ref<SceneObject> Instantiate(Transform* parent = nullptr) const;

 private:
  Template() = default;
  std::string name_;
  nlohmann::json root_;
  size_t objectCount_ = 0;
};

// Copies a live object tree (like instantiating it again): names, active flags, layers, tags,
// placement (rect transforms included) and every component whose type is registered with a
// copier; references inside the tree point to the copies. Components without a copier are
// logged once per type and skipped. The copy is placed under `parent` (scene root when null)
// with the original's local placement. Null for a null original.
Ref<SceneObject> Instantiate(const SceneObject* original, Transform* parent = nullptr);

}  // namespace engine
