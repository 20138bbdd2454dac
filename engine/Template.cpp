/*
 * Turns JSON object trees into live scene objects, and duplicates trees that are already live. For
 * JSON, Validate checks the whole document before a Template exists, so Builder reads members
 * without checking their types again. Both routes work in two passes: the first creates objects
 * and components and records them by id or by original pointer, the second fills in component
 * state, when references to later parts of the tree can be resolved too. The root stays inactive
 * through both passes and is attached to its parent before it is activated.
 */
#include "engine/Template.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "engine/ComponentFactory.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"

namespace engine {

namespace {

using json = nlohmann::json;

// The exact length matters because Vec2, Vec3 and Rot index the array without checking it.
bool IsNumberArray(const json& v, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (auto& x : v)
    if (!x.is_number() || !std::isfinite(x.get<double>())) return false;
  return true;
}

// Checks one node and its subtree; counts objects and collects ids.
bool Validate(const json& node, int depth, size_t& count, std::set<int64_t>& ids, std::string& why) {
  // The root has depth 0, so 64 levels of children below it are accepted. The test comes before
  // the recursion into children, which bounds the stack used here and later in Build.
  if (depth > Template::kMaxDepth) {
    why = "object tree deeper than " + std::to_string(Template::kMaxDepth);
    return false;
  }
  if (!node.is_object()) {
    why = "object node is not a JSON object";
    return false;
  }
  // count is shared by the whole recursion, so the limit applies to the tree and not to one
  // branch. Exactly kMaxObjects objects still pass.
  if (++count > Template::kMaxObjects) {
    why = "more than " + std::to_string(Template::kMaxObjects) + " objects";
    return false;
  }
  // Objects and components insert into the same set, so an object and a component that both use id
  // 7 are rejected. That is why a reference can be a bare number without saying which kind it
  // means.
  auto checkId = [&](const json& holder) {
    auto it = holder.find("id");
    if (it == holder.end()) return true;
    if (!it->is_number_integer()) {
      why = "id is not an integer";
      return false;
    }
    if (!ids.insert(it->get<int64_t>()).second) {
      why = "duplicate id " + std::to_string(it->get<int64_t>());
      return false;
    }
    return true;
  };
  if (!checkId(node)) return false;
  // The comma operator stores the reason first and then returns false; the checks below use the
  // same form.
  if (auto it = node.find("name"); it != node.end() && !it->is_string()) return why = "name is not a text", false;
  if (auto it = node.find("tag"); it != node.end() && !it->is_string()) return why = "tag is not a text", false;
  if (auto it = node.find("active"); it != node.end() && !it->is_boolean())
    return why = "active is not a boolean", false;
  if (auto it = node.find("layer"); it != node.end() &&
                                    (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 31))
    return why = "layer is not 0..31", false;
  for (const char* tk : {"transform", "rectTransform"}) {
    auto it = node.find(tk);
    if (it == node.end()) continue;
    if (!it->is_object()) return why = std::string(tk) + " is not an object", false;
    for (auto& [key, v] : it->items()) {
      size_t n = 0;
      // n is the length the member must have. A rotation counts as a quaternion only when it is an
      // array of exactly 4; anything else is held to 3, so a 5-element rotation is reported as
      // "not 3 numbers".
      if (key == "position" || key == "scale") n = 3;
      else if (key == "rotation") n = v.is_array() && v.size() == 4 ? 4 : 3;
      else if (key == "anchorMin" || key == "anchorMax" || key == "pivot" || key == "sizeDelta" ||
               key == "anchoredPosition")
        n = 2;
      else continue;  // unknown members are ignored
      if (!IsNumberArray(v, n)) return why = std::string(tk) + "." + key + " is not " + std::to_string(n) + " numbers", false;
    }
  }
  if (auto it = node.find("components"); it != node.end()) {
    if (!it->is_array()) return why = "components is not an array", false;
    for (auto& c : *it) {
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
        return why = "component without a type name", false;
      if (auto f = c.find("fields"); f != c.end() && !f->is_object()) return why = "component fields is not an object", false;
      if (auto e = c.find("enabled"); e != c.end() && !e->is_boolean()) return why = "component enabled is not a boolean", false;
      // Component ids go through the same check as object ids; a missing id is fine, but nothing
      // can then refer to the component.
      if (!checkId(c)) return false;
    }
  }
  if (auto it = node.find("children"); it != node.end()) {
    if (!it->is_array()) return why = "children is not an array", false;
    for (auto& ch : *it)
      if (!Validate(ch, depth + 1, count, ids, why)) return false;
  }
  return true;
}

Vector3 Vec3(const json& v) { return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()}; }
Vector2 Vec2(const json& v) { return {v[0].get<float>(), v[1].get<float>()}; }
// Four numbers are a quaternion, which is scaled to length 1: [0,0,0,2] becomes (0,0,0,1). A
// length too close to zero to divide by gives the default Quaternion. Three numbers are Euler
// angles.
Quaternion Rot(const json& v) {
  if (v.size() == 4) {
    Quaternion q(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>());
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(len > 1e-6f)) return Quaternion();
    return Quaternion(q.x / len, q.y / len, q.z / len, q.w / len);
  }
  return Quaternion::Euler(Vec3(v));
}

// Holds the state of one instantiation. Build must run before SetFields, because setField receives
// this object as its TemplateRefs and looks ids up in the maps that Build fills.
class Builder final : public TemplateRefs {
 public:
  explicit Builder(const std::string& templateName) : templateName_(templateName) {}

  // An id that belongs to a component gives the object that component sits on. A value that is not
  // a reference gives null without a log line; an id found in neither map is logged.
  SceneObject* Object(const json& value) const override {
    auto id = RefId(value);
    if (!id) return nullptr;
    auto it = objects_.find(*id);
    if (it != objects_.end()) return it->second.Get();
    auto c = components_.find(*id);
    if (c != components_.end())
      if (auto* comp = c->second.Get()) return comp->gameObject();
    LogWarning("template " + templateName_ + ": unknown reference " + std::to_string(*id));
    return nullptr;
  }
  // Unlike Object, this does not cross over: an object's id is reported as unknown here.
  engine::Component* ComponentRef(const json& value) const override {
    auto id = RefId(value);
    if (!id) return nullptr;
    auto it = components_.find(*id);
    if (it != components_.end()) return it->second.Get();
    LogWarning("template " + templateName_ + ": unknown component reference " + std::to_string(*id));
    return nullptr;
  }

  // Looks up an id directly and stays quiet when it is absent, unlike Object, which warns.
  SceneObject* FindObject(int64_t id) const override {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second.Get();
  }
  engine::Component* FindComponent(int64_t id) const override {
    auto it = components_.find(id);
    return it == components_.end() ? nullptr : it->second.Get();
  }

  struct PendingFields {
    Ref<engine::Component> component;
    // Points into the template's own JSON, so the Template must outlive the SetFields call.
    const json* fields;
    std::string type;
    std::string object;
  };

  // Creates the object, its components and then its children, depth first. Field values are only
  // queued in pending_, since a component may refer to an object that comes later in the tree.
  Ref<SceneObject> Build(const json& node, Ref<SceneObject> parent) {
    std::string name = node.contains("name") ? node["name"].get<std::string>() : "GameObject";
    Ref<SceneObject> ref = SceneObject::Create(name, parent);
    SceneObject* obj = ref.Get();
    if (!parent) obj->SetActive(false);  // the root stays inactive until the tree is complete
    if (auto it = node.find("layer"); it != node.end()) obj->layer = it->get<int>();
    if (auto it = node.find("tag"); it != node.end()) obj->tag = it->get<std::string>();
    if (auto it = node.find("id"); it != node.end()) objects_[it->get<int64_t>()] = ref;
    // Runs before the components are created, so they are added to an object that already has its
    // final kind of transform.
    ApplyTransform(node, *obj);
    if (auto it = node.find("components"); it != node.end()) {
      auto& factory = ComponentFactory::Instance();
      for (auto& c : *it) {
        const std::string& type = c["type"].get_ref<const std::string&>();
        const auto* entry = factory.Find(type);
        // An unknown type is left out of components_ too, so a later reference to its id is logged
        // and resolves to null.
        if (!entry || !entry->create) {
          LogWarning("template " + templateName_ + ": unknown component type \"" + type + "\" on \"" + name +
                     "\" skipped");
          continue;
        }
        engine::Component* comp = nullptr;
        try {
          comp = entry->create(*obj);
        } catch (const std::exception& e) {
          LogError("template " + templateName_ + ": cannot create \"" + type + "\": " + e.what());
        }
        // Covers both a create that threw and one that returned null; the rest of the object is
        // still built.
        if (!comp) continue;
        if (auto e = c.find("enabled"); e != c.end() && !e->get<bool>()) comp->SetEnabled(false);
        if (auto id = c.find("id"); id != c.end()) components_[id->get<int64_t>()] = Ref<engine::Component>(comp);
        if (auto f = c.find("fields"); f != c.end() && !f->empty())
          pending_.push_back({Ref<engine::Component>(comp), &*f, type, name});
      }
    }
    if (auto it = node.find("children"); it != node.end())
      for (auto& ch : *it) Build(ch, ref);
    // Only children apply their own flag here, after their subtree is built. The root's flag is
    // left to Template::Instantiate, which needs the root inactive until the fields are set.
    if (parent)
      if (auto it = node.find("active"); it != node.end() && !it->get<bool>()) obj->SetActive(false);
    return ref;
  }

  // Second pass, in the order the components were created. Each failure is logged and the loop
  // goes on, so one bad field does not cost the component its other fields.
  void SetFields() {
    auto& factory = ComponentFactory::Instance();
    for (auto& p : pending_) {
      engine::Component* comp = p.component.Get();
      // The component may have gone since it was queued, for example through an earlier setField.
      if (!comp) continue;
      const auto* entry = factory.Find(p.type);
      if (!entry || !entry->setField) {
        LogWarning("template " + templateName_ + ": \"" + p.type + "\" takes no fields");
        continue;
      }
      // nlohmann::json keeps object members sorted by key, so fields are set in key order and not
      // in the order they were written.
      for (auto& [field, value] : p.fields->items()) {
        bool ok = false;
        try {
          ok = entry->setField(*comp, field, value, *this);
        } catch (const std::exception& e) {
          LogWarning("template " + templateName_ + ": field " + p.type + "." + field + " on \"" + p.object +
                     "\": " + e.what());
          continue;
        }
        if (!ok)
          LogWarning("template " + templateName_ + ": unknown or bad field " + p.type + "." + field + " on \"" +
                     p.object + "\"");
      }
    }
  }

 private:
  // Accepts both 7 and {"ref": 7}. Any other value, null included, counts as no reference.
  static std::optional<int64_t> RefId(const json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_object()) {
      auto it = value.find("ref");
      if (it != value.end() && it->is_number_integer()) return it->get<int64_t>();
    }
    return std::nullopt;
  }

  // When a node has both members, "rectTransform" wins and "transform" is not read.
  static void ApplyTransform(const json& node, SceneObject& obj) {
    if (auto it = node.find("rectTransform"); it != node.end()) {
      auto* rt = obj.ReplaceTransform<ui::RectTransform>();
      const json& r = *it;
      if (r.contains("anchorMin") && r.contains("anchorMax")) rt->SetAnchors(Vec2(r["anchorMin"]), Vec2(r["anchorMax"]));
      else if (r.contains("anchorMin")) rt->SetAnchorMin(Vec2(r["anchorMin"]));
      else if (r.contains("anchorMax")) rt->SetAnchorMax(Vec2(r["anchorMax"]));
      if (r.contains("pivot")) rt->SetPivot(Vec2(r["pivot"]));
      if (r.contains("sizeDelta")) rt->SetSizeDelta(Vec2(r["sizeDelta"]));
      // Only the third number of position is used; x and y come from anchoredPosition. Position
      // [5,6,7] with anchoredPosition [10,20] gives (10,20,7), and parts that are missing fall
      // back to their defaults.
      float z = r.contains("position") ? r["position"][2].get<float>() : 0.0f;
      Vector2 ap = r.contains("anchoredPosition") ? Vec2(r["anchoredPosition"]) : Vector2();
      rt->SetAnchoredPosition3D(Vector3(ap.x, ap.y, z));
      if (r.contains("rotation")) rt->SetLocalRotation(Rot(r["rotation"]));
      if (r.contains("scale")) rt->SetLocalScale(Vec3(r["scale"]));
      return;
    }
    if (auto it = node.find("transform"); it != node.end()) {
      Transform* t = obj.transform();
      const json& tr = *it;
      if (tr.contains("position")) t->SetLocalPosition(Vec3(tr["position"]));
      if (tr.contains("rotation")) t->SetLocalRotation(Rot(tr["rotation"]));
      if (tr.contains("scale")) t->SetLocalScale(Vec3(tr["scale"]));
    }
  }

  // A reference to the name held by the Template, so a Builder must not outlive it.
  const std::string& templateName_;
  std::unordered_map<int64_t, Ref<SceneObject>> objects_;
  std::unordered_map<int64_t, Ref<engine::Component>> components_;
  std::vector<PendingFields> pending_;
};

}  // namespace

std::shared_ptr<Template> Template::Parse(std::string_view jsonText, std::string name, std::string* error) {
  // The last argument turns exceptions off: bad text yields a discarded value, which is tested
  // next.
  json doc = json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
  if (doc.is_discarded()) {
    if (error) *error = "not valid JSON";
    return nullptr;
  }
  return FromJson(std::move(doc), std::move(name), error);
}

// The constructor is private and Parse also ends here, so a Template made by this code has passed
// Validate. Nothing is built from a rejected tree; the caller gets null and the first reason
// found.
std::shared_ptr<Template> Template::FromJson(nlohmann::json root, std::string name, std::string* error) {
  size_t count = 0;
  std::set<int64_t> ids;
  std::string why;
  if (!Validate(root, 0, count, ids, why)) {
    if (error) *error = why;
    return nullptr;
  }
  std::shared_ptr<Template> t(new Template());
  t->name_ = std::move(name);
  t->root_ = std::move(root);
  t->objectCount_ = count;
  return t;
}

// Each call uses a fresh Builder, so the ids of two instances of one template never mix.
Ref<SceneObject> Template::Instantiate(Transform* parent) const {
  Builder b(name_);
  Ref<SceneObject> root = b.Build(root_, {});
  b.SetFields();
  SceneObject* obj = root.Get();
  if (!obj) return root;
  // Attached while still inactive, so the components wake with the root already under its parent.
  // False keeps the local placement as written.
  if (parent) obj->transform()->SetParent(parent, false);
  // A missing "active" counts as true.
  bool active = !root_.contains("active") || root_["active"].get<bool>();
  if (active) obj->SetActive(true);
  return root;
}

// ---------------------------------------------------------------------------------------------
// Copying live trees.

namespace {

// Holds the state of one copy. Copy fills the maps and the queue, then CopyState hands this object
// to each copier, which uses Map to turn pointers to originals into pointers to their copies.
class Cloner final : public CloneRefs {
 public:
  // An object that was not copied is returned unchanged, so a reference that leads out of the tree
  // still points at the same object as in the original.
  SceneObject* Map(SceneObject* original) const override {
    if (!original) return nullptr;
    auto it = objects_.find(original);
    return it == objects_.end() ? original : it->second.Get();
  }
  // The same rule as for objects; a component that Copy skipped also maps to itself.
  engine::Component* Map(engine::Component* original) const override {
    if (!original) return nullptr;
    auto it = components_.find(original);
    return it == components_.end() ? original : it->second.Get();
  }

  // Creates the copy of one object and its subtree, with placement but without component state.
  // The children's active flags are applied here, while the copied root is left inactive for
  // Instantiate to handle.
  Ref<SceneObject> Copy(const SceneObject& from, Ref<SceneObject> parent) {
    Ref<SceneObject> ref = SceneObject::Create(from.name, parent);
    SceneObject* obj = ref.Get();
    if (!parent) obj->SetActive(false);
    obj->layer = from.layer;
    obj->tag = from.tag;
    // The const_cast only makes the key match the pointer type that Map takes; the original is not
    // changed through it.
    objects_[const_cast<SceneObject*>(&from)] = ref;
    const Transform* ft = from.transform();
    if (auto* frt = dynamic_cast<const ui::RectTransform*>(ft)) {
      auto* rt = obj->ReplaceTransform<ui::RectTransform>();
      rt->SetAnchors(frt->anchorMin(), frt->anchorMax());
      rt->SetPivot(frt->pivot());
      rt->SetSizeDelta(frt->sizeDelta());
      rt->SetAnchoredPosition3D(frt->anchoredPosition3D());
      rt->SetLocalRotation(frt->localRotation());
      rt->SetLocalScale(frt->localScale());
    } else if (ft) {
      obj->transform()->SetLocalPosition(ft->localPosition());
      obj->transform()->SetLocalRotation(ft->localRotation());
      obj->transform()->SetLocalScale(ft->localScale());
    }
    auto& factory = ComponentFactory::Instance();
    for (auto& c : from.components()) {
      // Placement was carried over above, so a transform in the component list must not be created
      // a second time.
      if (dynamic_cast<const Transform*>(c.get())) continue;
      if (c->IsDestroyRequested()) continue;
      const auto* entry = factory.FindFor(*c);
      if (!entry || !entry->create || !entry->copy) {
        // typeid on a reference to the base class gives the component's actual type, which is what
        // the log should name.
        const Component& kept = *c;
        WarnOnce(typeid(kept).name(), from.name);
        continue;
      }
      engine::Component* comp = nullptr;
      try {
        comp = entry->create(*obj);
      } catch (const std::exception& e) {
        LogError(std::string("copy of \"") + from.name + "\": cannot create \"" + entry->typeName + "\": " + e.what());
      }
      if (!comp) continue;
      if (!c->enabled()) comp->SetEnabled(false);
      // Recorded even though the state is still missing, so that copiers of other components can
      // already map to this one.
      components_[c.get()] = Ref<engine::Component>(comp);
      pending_.push_back({c.get(), Ref<engine::Component>(comp), entry});
    }
    if (const Transform* ft2 = from.transform())
      for (Transform* child : ft2->children())
        if (child && child->gameObject() && !child->gameObject()->IsDestroyRequested()) {
          Ref<SceneObject> ch = Copy(*child->gameObject(), ref);
          // Uses the child's own flag, not whether it is active in the scene: a child that is only
          // inactive because of its parent keeps its flag on. It is applied after the child's
          // whole subtree has been copied.
          if (!child->gameObject()->activeSelf())
            if (auto* co = ch.Get()) co->SetActive(false);
        }
    return ref;
  }

  // Must follow the outermost Copy, since only then do the maps hold the whole tree. A copier that
  // throws is logged and the remaining components are still copied.
  void CopyState() {
    for (auto& p : pending_) {
      engine::Component* to = p.to.Get();
      if (!to) continue;
      try {
        p.entry->copy(*p.from, *to, *this);
      } catch (const std::exception& e) {
        LogError("copy of component \"" + p.entry->typeName + "\" failed: " + e.what());
      }
    }
  }

 private:
  // The set lasts for the whole run, so a type is logged for the first object that has it and
  // stays quiet in later copies. The mutex guards the set when copies run on several threads.
  static void WarnOnce(const char* type, const std::string& objectName) {
    static std::mutex m;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> lock(m);
    if (warned.insert(type).second)
      LogWarning(std::string("copy of \"") + objectName + "\": component type " + type +
                 " has no registered copier; skipped");
  }

  struct Pending {
    // Raw pointer to the original component, which must stay alive until CopyState has run.
    const engine::Component* from;
    Ref<engine::Component> to;
    // Points at the factory's own entry, so that entry must stay in place between the two passes.
    const ComponentFactory::Entry* entry;
  };
  std::unordered_map<SceneObject*, Ref<SceneObject>> objects_;
  std::unordered_map<engine::Component*, Ref<engine::Component>> components_;
  std::vector<Pending> pending_;
};

}  // namespace

// The original's own flag decides whether the copy is activated, and this happens last, once state
// and parent are set.
Ref<SceneObject> Instantiate(const SceneObject* original, Transform* parent) {
  if (!original) return {};
  Cloner c;
  Ref<SceneObject> root = c.Copy(*original, {});
  c.CopyState();
  SceneObject* obj = root.Get();
  if (!obj) return root;
  if (parent) obj->transform()->SetParent(parent, false);
  if (original->activeSelf()) obj->SetActive(true);
  return root;
}

}  // namespace engine
