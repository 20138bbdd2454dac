// HeadManager (manager Head 16): head labels, interface rectangles that follow world objects on
// the screen. Labels are registered by role type and id with a world target and a height offset;
// the follow camera asks for a re-projection of every label as its last late-phase act, so the
// labels match the camera of the frame.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Manager.h"
#include "engine/Ref.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/render/Camera.h"

namespace VelGame {

// One registered label.
class HeadItem {
 public:
  uint32_t RoleType = 0;
  uint32_t RoleID = 0;
  engine::Ref<engine::Transform> tranTarget;  // the world point the label follows
  engine::Ref<engine::ui::RectTransform> RectHead;  // the label
  float OffsetY = 0.0f;  // world units added to the target's height
};

class HeadManager : public Manager {
 public:
  std::vector<HeadItem> _list;  // in order of registration; a pair may appear twice
  engine::Ref<engine::render::Camera> myCamera;
  float widthScale = 1.0f;   // screen width / UIManager.UIWidth
  float heightScale = 1.0f;  // screen height / UIManager.UIHeight
  float nowScale = 1.0f;     // the smaller of the two: screen pixels per interface unit

  // Computes the scale factors from the screen and the interface design size.
  void Init() override;
  // Takes the engine's main camera when none is held (never set or destroyed).
  void InitNowCamear();
  // Registers a label and places it at once; errors are logged, not raised.
  void AddHUD(uint32_t rType, uint32_t rID, engine::Transform* target, engine::Transform* ui, float offset);
  bool RoleHasHead(uint32_t rType, uint32_t rID) const;
  // Removes the first entry of the pair; the label element stays.
  void RemoveHUD(uint32_t rType, uint32_t rID);
  // First entry of the pair: new height offset, placed at once. Throws when its target is gone.
  void ResetHeadPos(uint32_t rType, uint32_t rID, float nPosY);
  // Re-places every label whose target and label element still exist.
  void UpdateItemPos() override;

  // Places one label; false when nothing was placed (no camera, no target, a degenerate point).
  bool Place(const HeadItem& item) const;

 private:
  HeadItem* Find(uint32_t rType, uint32_t rID);
};

// Script bindings of HeadItem, HeadManager and Manager.HeadMgr (binder "ui.head").
void RegisterHeadLabels();

}  // namespace VelGame
