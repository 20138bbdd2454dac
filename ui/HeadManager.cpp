/*
 * Keeps interface labels above world objects by projecting each target through the camera and
 * scaling the pixels to interface units. AddHUD appends an entry to _list and places it,
 * ResetHeadPos changes its height, and UpdateItemPos places all entries again; each of them relies
 * on Place. Init supplies the scale Place divides by, and it has to run again after a change of
 * screen or design size. Lookups scan the list and take the first entry of a pair.
 */
#include "ui/HeadManager.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/LOG.h"
#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "ui/UIManager.h"

namespace VelGame {

namespace {

using VelHelper::LOG;

// A projected point closer to the camera plane than this has no usable screen position.
constexpr float kMinDepth = 1e-6f;

// Rejects zero, negative, infinite and NaN sizes, which would make the divisions in Init or Place
// meaningless.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

std::string PairText(uint32_t rType, uint32_t rID) {
  return "(" + std::to_string(rType) + ", " + std::to_string(rID) + ")";
}

}  // namespace

// All four sizes are checked before any factor is written, so a bad size leaves the previous three
// intact. For a 2400 x 1080 screen and a 1920 x 1080 design, widthScale is 1.25, heightScale is 1
// and nowScale becomes 1.
void HeadManager::Init() {
  const float w = static_cast<float>(engine::Application::screenWidth());
  const float h = static_cast<float>(engine::Application::screenHeight());
  if (!PositiveFinite(UIManager::UIWidth) || !PositiveFinite(UIManager::UIHeight) || !PositiveFinite(w) ||
      !PositiveFinite(h)) {
    LOG::LogWarningAlways("HeadManager.Init: the screen or the interface design size is not positive; scales kept");
    return;
  }
  heightScale = h / UIManager::UIHeight;
  widthScale = w / UIManager::UIWidth;
  nowScale = heightScale < widthScale ? heightScale : widthScale;
}

void HeadManager::InitNowCamear() {
  // A held camera is kept while it exists, even if the engine's main camera changes meanwhile.
  if (!myCamera) myCamera = engine::render::Camera::main();
}

bool HeadManager::Place(const HeadItem& item) const {
  const engine::render::Camera* cam = myCamera.Get();
  const engine::Transform* target = item.tranTarget.Get();
  engine::ui::RectTransform* rect = item.RectHead.Get();
  if (cam == nullptr || target == nullptr || rect == nullptr) return false;
  // The offset is added in the world, before projection, so with a perspective camera the label's
  // gap above its target shrinks on screen with distance.
  const engine::Vector3 world = target->position() + engine::Vector3(0.0f, item.OffsetY, 0.0f);
  const engine::Vector3 screen = cam->WorldToScreenPoint(world);
  // A point in the camera's own plane has no projection (w = 0); it is left where it was.
  if (!cam->orthographic && std::fabs(screen.z) < kMinDepth) return false;
  // With nowScale 1.5, a point at pixel (960, 540) becomes (640, 360) in interface units.
  const engine::Vector2 pos(screen.x / nowScale, screen.y / nowScale);
  // An overflowing or NaN result is dropped here, so the label keeps its last position.
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) return false;
  rect->SetAnchoredPosition(pos);
  return true;
}

// The pointer leads into _list, so it must not be kept across AddHUD or RemoveHUD, which can move
// the entries.
HeadItem* HeadManager::Find(uint32_t rType, uint32_t rID) {
  for (HeadItem& item : _list)
    if (item.RoleType == rType && item.RoleID == rID) return &item;
  return nullptr;
}

void HeadManager::AddHUD(uint32_t rType, uint32_t rID, engine::Transform* target, engine::Transform* ui, float offset) {
  // The cast gives null both for a null ui and for a plain Transform, so both are reported and
  // nothing is registered.
  auto* rect = dynamic_cast<engine::ui::RectTransform*>(ui);
  if (rect == nullptr) {
    LOG::LogErrorF("HeadManager.AddHUD {0}: the label is not an interface rectangle", PairText(rType, rID));
    return;
  }
  HeadItem item;
  item.RoleType = rType;
  item.RoleID = rID;
  item.tranTarget = target;
  item.RectHead = rect;
  item.OffsetY = offset;
  // The entry is stored before the target is checked. A label without a target thus counts as
  // registered, and Place passes over it.
  _list.push_back(item);
  InitNowCamear();
  if (target == nullptr) {
    LOG::LogErrorF("HeadManager.AddHUD {0}: no target", PairText(rType, rID));
    return;
  }
  // Placing the local copy is enough, because Place only reads the item and moves the label it
  // refers to.
  Place(item);
}

// Tells whether the pair is registered, not whether its target or label still exists.
bool HeadManager::RoleHasHead(uint32_t rType, uint32_t rID) const {
  for (const HeadItem& item : _list)
    if (item.RoleType == rType && item.RoleID == rID) return true;
  return false;
}

void HeadManager::RemoveHUD(uint32_t rType, uint32_t rID) {
  for (auto it = _list.begin(); it != _list.end(); ++it)
    if (it->RoleType == rType && it->RoleID == rID) {
      // Erasing invalidates the iterator, so the loop must end here. If the pair was registered
      // twice, the second entry is now the one found.
      _list.erase(it);
      return;
    }
}

void HeadManager::ResetHeadPos(uint32_t rType, uint32_t rID, float nPosY) {
  HeadItem* item = Find(rType, rID);
  if (item == nullptr) return;
  // Checked before OffsetY is written, so the entry is unchanged when this throws. An unknown
  // pair, by contrast, is ignored quietly.
  if (!item->tranTarget) throw std::runtime_error("the target of head label " + PairText(rType, rID) + " was destroyed");
  item->OffsetY = nPosY;
  // The result is not needed: without a camera the new offset is stored and takes effect at the
  // next UpdateItemPos.
  Place(*item);
}

void HeadManager::UpdateItemPos() {
  InitNowCamear();
  if (!myCamera) return;
  // A label that cannot be placed is skipped and does not hold up the rest.
  for (const HeadItem& item : _list) Place(item);
}

// ---- Script bindings ----------------------------------------------------------------------------

namespace {

void BindHeadLabels(::lua_State* L) {
  using engine::lua::Class;
  using H = HeadManager;
  Class<HeadItem>(L, "HeadItem", "VelGame")
      .Ctor<>()
      .Property("RoleType", &HeadItem::RoleType)
      .Property("RoleID", &HeadItem::RoleID)
      .Property("tranTarget", [](HeadItem& h) { return h.tranTarget.Get(); },
                [](HeadItem& h, engine::Transform* t) { h.tranTarget = t; })
      .Property("RectHead", [](HeadItem& h) { return h.RectHead.Get(); },
                [](HeadItem& h, engine::Transform* t) {
                  // A transform that is not an interface rectangle empties the reference, and
                  // Place then skips the label.
                  h.RectHead = engine::Ref<engine::ui::RectTransform>(dynamic_cast<engine::ui::RectTransform*>(t));
                })
      .Property("OffsetY", &HeadItem::OffsetY);
  // HeadItem has no base and is bound regardless; HeadManager needs Manager bound first as its
  // base.
  if (!engine::lua::IsBound<Manager>(L)) return;
  Class<H>(L, "HeadManager", "VelGame")
      .Base<Manager>()
      .Method("Init", [](H& h) { h.Init(); })
      .Method("InitNowCamear", &H::InitNowCamear)
      .Method("AddHUD", &H::AddHUD)
      .Method("RoleHasHead", &H::RoleHasHead)
      .Method("RemoveHUD", &H::RemoveHUD)
      .Method("ResetHeadPos", &H::ResetHeadPos)
      .Method("UpdateItemPos", [](H& h) { h.UpdateItemPos(); });
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("HeadMgr", [] { return Manager::HeadMgr<HeadManager>(); });
}

}  // namespace

// Calling this again is harmless to the binder list, since an existing "ui.head" entry is left in
// place.
void RegisterHeadLabels() {
  if (!engine::lua::HasBinder("ui.head")) engine::lua::RegisterBinder("ui.head", BindHeadLabels);
}

}  // namespace VelGame
