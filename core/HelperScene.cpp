// Helper, second half: headings, ground height, layers, scene objects and transforms.
#include <cmath>
#include <functional>

#include "core/HUDBillboard.h"
#include "core/Helper.h"
#include "core/HelperDetail.h"
#include "core/LOG.h"
#include "engine/LayerMask.h"
#include "engine/RectTransform.h"
#include "engine/physics/Physics.h"
#include "engine/render/Renderer.h"

namespace VelHelper {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr float kTwoPi = 6.2831855f;
// Only a remembered setting: SetRennderFogShow stores it and RenderFogShown hands it out; nothing
// in these two methods touches the fog itself.
bool g_fogShown = true;

// Takes off one full turn above pi, so 4.712 becomes about -1.571. Only one turn is removed and
// negative headings pass unchanged, so callers supply headings of at most about one turn.
float WrapHeading(float radian) { return radian > static_cast<float>(kPi) ? radian - kTwoPi : radian; }
}  // namespace

HelperServices& Services() {
  // A function-local static is built on the first call, so other source files can install their
  // services during start-up in whatever order they run. A slot may still be empty, which is why
  // callers test it before use.
  static HelperServices s;
  return s;
}

// ---- headings -------------------------------------------------------------------------------

engine::Quaternion Helper::GetQuaternion(float radian) {
  // The sign flips between heading and yaw: pi/2 gives -90 degrees, while 3*pi/2 is first wrapped
  // to -pi/2 and gives 90.
  float r = WrapHeading(radian);
  return engine::Quaternion::Euler(0.0f, r * -180.0f / 3.1415927f, 0.0f);
}

engine::Vector3 Helper::GetDir(float radian) { return GetQuaternion(radian) * engine::Vector3::right(); }

// The yaw that LookRotation needs to face along the heading. It is not the angle used by
// GetQuaternion, which turns right() and not the look axis onto the direction.
float Helper::GetDirRotation(float radian) {
  engine::Quaternion q = engine::Quaternion::LookRotation(GetDir(radian));
  return q.eulerAngles().y;
}

bool Helper::EqualDouble(double value1, double value2) {
  // The exact comparison comes first because two equal infinities differ by NaN, which would fail
  // the tolerance test.
  return value1 == value2 || static_cast<float>(std::fabs(value1 - value2)) < static_cast<float>(DOUBLE_DELTA);
}

// Greater by more than the tolerance: values closer than DOUBLE_DELTA count as equal and give
// false both ways.
bool Helper::GreaterThan(double value1, double value2) { return value1 > value2 && !EqualDouble(value1, value2); }

float Helper::GetRadian(float x, float z) {
  float deg = engine::Vector3::Angle(engine::Vector3(x, 0, z), engine::Vector3::right());
  // Angle is unsigned, 0 to 180 degrees, so the sign of z picks the half turn: (0, -1) measures 90
  // and becomes 270, about 4.712 radians. The tolerance keeps a tiny negative z next to the x axis
  // at 0 and not at nearly 360.
  if (GreaterThan(0.0, z)) deg = 360.0f - deg;
  return deg * (3.1415927f / 180.0f);
}

// ---- ground and layers ----------------------------------------------------------------------

int Helper::GetLayerMask(std::string_view layers) {
  // The mask is built unsigned so that bit 31 can be set without overflow, and cast to int only at
  // the end. Names are looked up as written between the commas, so a space after a comma becomes
  // part of the name.
  uint32_t mask = 0;
  for (const std::string& name : detail::Split(layers, ",")) {
    int index = engine::LayerMask::NameToLayer(name);
    // An unknown name (-1) sets bit 31, as -1 modulo 32 does, without a negative shift.
    mask |= 1u << (static_cast<unsigned>(index) & 31u);
  }
  return static_cast<int>(mask);
}

// Casts from a height of 500 straight down for 500 units, so only ground between 500 and 0 is
// found. The answer lies 0.12 above the hit, 3.12 for ground at 3; a miss gives plain 0, which
// looks the same as a height of 0.
float Helper::GetMapHeight(float x, float z) {
  engine::physics::RaycastHit hit;
  if (engine::physics::Physics::Raycast(engine::Vector3(x, 500.0f, z), engine::Vector3::down(), &hit, 500.0f,
                                        GetLayerMask("Walk")))
    return hit.point.y + 0.12f;
  return 0.0f;
}

// ---- scene objects and transforms -----------------------------------------------------------

engine::Transform* Helper::MyFindChild(engine::Transform* tr, const std::string& _name) {
  if (!tr) return nullptr;
  const auto& kids = tr->children();
  // Depth first, from the last child to the first, each child tested before its own descendants;
  // the starting transform is not tested. Among equal names the one in the last branch wins, so
  // changing the direction can change which object is found.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if ((*it)->Name() == _name) return *it;
    if (engine::Transform* found = MyFindChild(*it, _name)) return found;
  }
  return nullptr;
}

std::string Helper::GetPath(engine::Transform* tran, bool withoutRoot) {
  if (!tran) return "";
  std::string path = tran->Name();
  // Walks up from the leaf and puts each parent in front, as in "UI/Panel/Button".
  for (engine::Transform* p = tran->parent(); p; p = p->parent()) path = p->Name() + "/" + path;
  if (withoutRoot) {
    size_t slash = path.find('/');
    // Dropping the root turns "UI/Panel/Button" into "Panel/Button". A root on its own has no
    // slash and keeps its name.
    if (slash != std::string::npos) return path.substr(slash + 1);
  }
  return path;
}

void Helper::TrySetGameObjectBackPool(engine::SceneObject* obj) {
  if (!obj) return;
  auto parts = detail::Split(obj->name, "@");
  auto& back = Services().backPool;
  // Only a name with exactly one "@" is offered to the pool, under the part before it: "hero@12"
  // goes back as "hero". Once the pool accepts the object it must not be destroyed here; in every
  // other case it is.
  if (parts.size() == 2 && back && back(parts[0], obj)) return;
  engine::Destroy(obj);
}

void Helper::TrySetMeshShadow(engine::SceneObject* obj, bool bShow) {
  if (!obj) return;
  if (auto* r = obj->GetComponent<engine::render::SkinnedMeshRenderer>())
    r->shadowCastingMode = bShow ? engine::render::ShadowCastingMode::On : engine::render::ShadowCastingMode::Off;
}

void Helper::SetTransformLocalPos(engine::SceneObject* obj, float x, float y, float z) {
  if (obj) obj->transform()->SetLocalPosition({x, y, z});
}

void Helper::SetTransformPos(engine::SceneObject* obj, float x, float y, float z) {
  if (obj) obj->transform()->SetPosition({x, y, z});
}

void Helper::SetAnchoredTransformPos(engine::ui::RectTransform* obj, float x, float y, float z) {
  if (obj) obj->SetAnchoredPosition3D({x, y, z});
}

void Helper::SetRectTransformAnchor(engine::ui::RectTransform* obj, int type) {
  if (!obj || type < 1 || type > 9) return;
  // 1..9: top row left to right, then the middle row, then the bottom row.
  static const float kX[3] = {0.0f, 0.5f, 1.0f};
  static const float kY[3] = {1.0f, 0.5f, 0.0f};
  // Type 6 gives column 5 % 3 = 2 and row 5 / 3 = 1, so x is 1.0 and y is 0.5, the right end of
  // the middle row. Both anchors get the same point, so the rect does not stretch with its parent.
  engine::Vector2 a(kX[(type - 1) % 3], kY[(type - 1) / 3]);
  obj->SetAnchors(a, a);
}

void Helper::SetLocalRotation(engine::Transform* tran, const engine::Vector3& dir) {
  if (!tran || engine::Vector3(dir).sqrMagnitude() == 0.0f) return;  // a zero direction keeps the rotation
  tran->SetLocalRotation(engine::Quaternion::LookRotation(dir, engine::Vector3::up()));
}

void Helper::SetTransformRotate(engine::Transform* tran, float x, float y, float z) {
  if (tran) tran->SetLocalEulerAngles({x, y, z});
}

void Helper::SetTransformScale(engine::Transform* tran, float x, float y, float z) {
  if (tran) tran->SetLocalScale({x, y, z});
}

void Helper::SetGameObjectLayerWithChildrens(engine::SceneObject* obj, const std::string& strlayer) {
  if (!obj) return;
  int layer = engine::LayerMask::NameToLayer(strlayer);
  // Tested before the walk, since an unknown name would otherwise write -1 into the whole subtree.
  if (layer < 0) {
    LOG::LogError("no layer named " + strlayer);
    return;
  }
  obj->VisitSubtree(true, [&](const engine::SceneObject* o) {
    // The visitor hands out const objects; the cast is sound because obj reached this method as
    // non-const.
    const_cast<engine::SceneObject*>(o)->layer = layer;
    return true;
  });
}

// Unlike SetGameObjectLayerWithChildrens this changes only objects that carry an active, enabled
// renderer; the rest of the subtree keeps its layers. An index outside the layer range is ignored.
void Helper::SetAllRenderLayer(engine::SceneObject* root, int layer) {
  if (!root || layer < 0 || layer >= engine::LayerMask::kLayerCount) return;
  for (auto* r : root->GetComponentsInChildren<engine::render::Renderer>(false))
    if (r->isActiveAndEnabled()) r->gameObject()->layer = layer;
}

engine::Transform* Helper::TryNewObj(const std::string& name, engine::Transform* tran, float x, float y, float z) {
  if (!tran) return nullptr;
  // An existing child is returned untouched, so x, y and z count only for a newly made object.
  if (engine::Transform* found = tran->Find(name)) return found;
  auto obj = engine::SceneObject::Create(name);
  engine::Transform* t = obj->transform();
  t->SetLocalScale(engine::Vector3::one());
  t->SetParent(tran, true);
  // Position and rotation are local values, so they are set after SetParent, when they are
  // measured from tran.
  t->SetLocalPosition({x, y, z});
  t->SetLocalRotation(engine::Quaternion::identity());
  return t;
}

engine::Transform* Helper::TryBillboard(const std::string& name, engine::Transform* parent, engine::Transform* target) {
  engine::Transform* t = TryNewObj(name, parent, 0, 0, 0);
  if (!t) return nullptr;
  // TryNewObj may return a billboard that was hidden earlier, so it is switched on again and given
  // the new target.
  t->gameObject()->SetActive(true);
  TryGetComponent<HUDBillboard>(t->gameObject())->SetTarget(target);
  return t;
}

void Helper::ReSetHUD(engine::Transform* tran, engine::Transform* target) {
  if (!tran) return;
  // Only changes the target of a billboard that is already there; TryBillboard is the one that
  // sets them up.
  if (auto* b = tran->gameObject()->GetComponent<HUDBillboard>()) b->SetTarget(target);
}

void Helper::SetRennderFogShow(bool bShow) { g_fogShown = bShow; }
bool Helper::RenderFogShown() { return g_fogShown; }

void Helper::EffectSystemPlayPlayImmediate(engine::SceneObject* go) {
  if (go && Services().effectPlayImmediate) Services().effectPlayImmediate(go);
}

}  // namespace VelHelper
