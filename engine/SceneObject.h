// A node of the scene: name, active flag, layer, tag, a Transform (always component 0) and more
// components. The Runtime owns every scene object; hold Ref<SceneObject> outside the engine.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "engine/LayerMask.h"
#include "engine/Object.h"

namespace engine {

class Transform;

namespace detail {
// True when T (or a base between T and Component) declares the hook. An inaccessible or
// overloaded name counts as declared.
#define ENGINE_DETAIL_OVERRIDES(hook)                                                   \
  template <class T>                                                                    \
  constexpr bool Overrides_##hook() {                                                   \
    if constexpr (requires { &T::hook; })                                               \
      return !std::is_same_v<decltype(&T::hook), void (Component::*)()>;                \
    else                                                                                \
      return true;                                                                      \
  }
ENGINE_DETAIL_OVERRIDES(Update)
ENGINE_DETAIL_OVERRIDES(FixedUpdate)
ENGINE_DETAIL_OVERRIDES(LateUpdate)
#undef ENGINE_DETAIL_OVERRIDES

template <class T>
constexpr unsigned CallbacksOf() {
  return (Overrides_FixedUpdate<T>() ? kCallbackFixedUpdate : 0u) |
         (Overrides_Update<T>() ? kCallbackUpdate : 0u) |
         (Overrides_LateUpdate<T>() ? kCallbackLateUpdate : 0u);
}
}  // namespace detail

class SceneObject final : public Object {
 public:
  // A new active object at the origin, under `parent` (local placement zero) or at the root.
  static Ref<SceneObject> Create(std::string name, Ref<SceneObject> parent = {});
  ~SceneObject() override;

  std::string name;
  int layer = 0;
  std::string tag = "Untagged";

  const std::string& Name() const override { return name; }
  bool CompareTag(std::string_view t) const { return tag == t; }

  // Activating wakes and enables the components of every object that becomes active in
  // hierarchy; deactivating disables them and stops their routines.
  void SetActive(bool active);
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }

  Transform* transform() const { return transform_; }
  SceneObject* parent() const;
  // Replaces the Transform by a subclass (e.g. a rect transform), keeping the local placement,
  // the parent and the children. Refs to the old transform read as dead afterwards.
  template <class T>
  T* ReplaceTransform() {
    static_assert(std::is_base_of_v<Transform, T>, "T must derive from Transform");
    return static_cast<T*>(ReplaceTransformWith(std::make_unique<T>(), detail::CallbacksOf<T>()));
  }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "T must derive from Component");
    static_assert(!std::is_base_of_v<Transform, T>, "use ReplaceTransform for transforms");
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    return static_cast<T*>(AddComponentInstance(std::move(c), detail::CallbacksOf<T>()));
  }
  // For factories: attach a component built elsewhere. `callbacks` says which per-frame hooks
  // it overrides (all by default).
  Component* AddComponentInstance(std::unique_ptr<Component> c, unsigned callbacks = kCallbackAll);

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* p = dynamic_cast<T*>(c.get())) return p;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* p = dynamic_cast<T*>(c.get())) out.push_back(p);
    return out;
  }
  // This object first, then its descendants depth-first in child order. Inactive objects are
  // skipped unless includeInactive.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    VisitSubtree(includeInactive, [&](const SceneObject* o) {
      found = o->GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    VisitSubtree(includeInactive, [&](const SceneObject* o) {
      for (auto& c : o->components_)
        if (auto* p = dynamic_cast<T*>(c.get())) out.push_back(p);
      return true;
    });
    return out;
  }
  // This object, then its parents up to the root (inactive ones skipped unless includeInactive).
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const {
    for (const SceneObject* o = this; o; o = o->parent())
      if (includeInactive || o->activeInHierarchy())
        if (auto* p = o->GetComponent<T>()) return p;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Pre-order walk; `visit` returns false to stop. Returns false when stopped.
  bool VisitSubtree(bool includeInactive, const std::function<bool(const SceneObject*)>& visit) const;

  // An active object by name, or by path "root/child/grandchild" from a root ("/a/b" too).
  static SceneObject* Find(std::string_view nameOrPath);
  // First active object with the tag, in creation order.
  static SceneObject* FindWithTag(std::string_view tag);
  static std::vector<SceneObject*> FindGameObjectsWithTag(std::string_view tag);

  bool keptAcrossLoads() const { return kept_; }

 private:
  friend class Runtime;
  friend class Transform;
  friend class Component;
  friend void DontDestroyOnLoad(SceneObject*);
  SceneObject() = default;
  Transform* ReplaceTransformWith(std::unique_ptr<Transform> t, unsigned callbacks);

  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool kept_ = false;
  bool tearingDown_ = false;
};

template <class T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}

}  // namespace engine
