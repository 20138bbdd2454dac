/*
 * Builds scene objects, attaches their components, swaps transforms and searches the scene by
 * name, path or tag. New objects and changes of activity go through the Runtime, which can run
 * component callbacks while a method here is still in progress. The methods that can trigger such
 * callbacks call FlushGraveyard afterwards, so destroyed objects are freed once no callback is
 * running. The searches return only objects active in the hierarchy.
 */
#include "engine/SceneObject.h"

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Transform.h"

namespace engine {

Ref<SceneObject> SceneObject::Create(std::string name, Ref<SceneObject> parent) {
  Runtime& r = Runtime::Instance();
  SceneObject* p = parent.Get();
  if (!p && parent.Key() != 0) LogWarning("parent was destroyed; creating at the root", name);
  SceneObject* o = r.NewObject(std::move(name), p);
  Ref<SceneObject> ref(o);
  r.FlushGraveyard();
  return ref;
}

SceneObject::~SceneObject() {
  // Components go in reverse order; the Transform (component 0) last.
  while (!components_.empty()) components_.pop_back();
}

SceneObject* SceneObject::parent() const {
  return transform_ && transform_->parent() ? transform_->parent()->gameObject() : nullptr;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  // During teardown only the flag changes, so no callbacks are started on an object being taken
  // apart.
  if (tearingDown_) return;
  SceneObject* p = parent();
  Runtime& r = Runtime::Instance();
  // An object under an inactive parent stays inactive in the hierarchy even when its own flag
  // turns true; a root is treated as having an active parent.
  r.RefreshActive(this, p ? p->activeInHierarchy_ : true);
  r.FlushGraveyard();
}

Component* SceneObject::AddComponentInstance(std::unique_ptr<Component> c, unsigned callbacks) {
  if (!c) return nullptr;
  if (dynamic_cast<Transform*>(c.get())) {
    LogError("a second Transform cannot be added; use ReplaceTransform", name);
    return nullptr;
  }
  Runtime& r = Runtime::Instance();
  Component* raw = c.get();
  raw->owner_ = this;
  raw->callbacks_ = callbacks & kCallbackAll;
  components_.push_back(std::move(c));
  r.RegisterComponent(raw);
  if (activeInHierarchy_ && !tearingDown_) {
    // Activation can run code that destroys this component, so a Ref tells whether it survived;
    // the caller then gets null instead of a dangling pointer.
    Ref<Component> ref(raw);
    r.ActivateComponent(raw);
    r.FlushGraveyard();
    if (!ref.IsAlive()) return nullptr;
  }
  return raw;
}

Transform* SceneObject::ReplaceTransformWith(std::unique_ptr<Transform> t, unsigned callbacks) {
  Runtime& r = Runtime::Instance();
  Transform* old = transform_;
  Transform* nt = t.get();
  nt->localPosition_ = old->localPosition_;
  nt->localRotation_ = old->localRotation_;
  nt->localScale_ = old->localScale_;
  nt->parent_ = old->parent_;
  if (nt->parent_)
    for (Transform*& ch : nt->parent_->children_)
      if (ch == old) ch = nt;
  nt->children_ = std::move(old->children_);
  old->children_.clear();
  old->parent_ = nullptr;
  for (Transform* ch : nt->children_) ch->parent_ = nt;
  nt->owner_ = this;
  nt->callbacks_ = callbacks & kCallbackAll;
  r.RegisterComponent(nt);
  transform_ = nt;
  // Refs to the old transform read dead before it is buried. Bury keeps its memory until no
  // callback is running, so a callback still running on it can return. The new transform takes
  // slot 0, where the Transform must stay.
  old->destroyed_ = true;
  old->ReleaseRef();
  r.Bury(std::move(components_[0]));
  components_[0] = std::move(t);
  if (activeInHierarchy_) r.ActivateComponent(nt);
  nt->OnPlacementChanged();
  r.FlushGraveyard();
  return nt;
}

bool SceneObject::VisitSubtree(bool includeInactive, const std::function<bool(const SceneObject*)>& visit) const {
  // Returning true skips this whole branch but lets the walk go on with the siblings.
  if (!includeInactive && !activeInHierarchy_) return true;
  if (!visit(this)) return false;
  if (!transform_) return true;
  for (Transform* ch : transform_->children_)
    if (ch->gameObject() && !ch->gameObject()->VisitSubtree(includeInactive, visit)) return false;
  return true;
}

SceneObject* SceneObject::Find(std::string_view nameOrPath) {
  Runtime& r = Runtime::Instance();
  if (nameOrPath.find('/') == std::string_view::npos) {
    for (SceneObject* o : r.AllObjects())
      if (o->activeInHierarchy_ && o->name == nameOrPath) return o;
    return nullptr;
  }
  while (!nameOrPath.empty() && nameOrPath.front() == '/') nameOrPath.remove_prefix(1);
  // A plain name matches at any depth, whereas a path starts at a root: for "a/b/c", first is "a"
  // and rest is "b/c". If several roots share the name, the next is tried when one has no active
  // match.
  size_t slash = nameOrPath.find('/');
  std::string_view first = nameOrPath.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
  for (SceneObject* root : r.RootObjects()) {
    if (root->name != first || !root->activeInHierarchy_) continue;
    Transform* t = rest.empty() ? root->transform_ : root->transform_->Find(rest);
    if (t && t->gameObject()->activeInHierarchy_) return t->gameObject();
  }
  return nullptr;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
  for (SceneObject* o : Runtime::Instance().AllObjects())
    if (o->activeInHierarchy_ && o->tag == tag) return o;
  return nullptr;
}

std::vector<SceneObject*> SceneObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<SceneObject*> out;
  for (SceneObject* o : Runtime::Instance().AllObjects())
    if (o->activeInHierarchy_ && o->tag == tag) out.push_back(o);
  return out;
}

}  // namespace engine
