// Scroll lists and small layout helpers that content puts on panel templates:
//   MyScrollPosContant  a carousel: items move and scale along curves and snap to a centre line;
//   MyScroll            a scroll view that passes its drags on to another one (nested lists),
//                       and MyScroll_HV, which links an inner horizontal list to its outer one;
//   MyScrollRect_P      the more-content arrows of a scroll view;
//   ItemPosForLocal     an anchored position chosen by the current language;
//   UISpeicalMShow      an arrow at the screen edge pointing to a world position off screen;
//   ItemBatchRename     names its children by number.
// Main thread only.
#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/lua/LuaState.h"
#include "engine/tween/AnimationCurve.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Widgets.h"

namespace engine {
class SceneObject;
class Transform;
namespace render {
class Camera;
}
}  // namespace engine

namespace VelGame {

class MyScrollPosContant : public engine::Component, public engine::ui::IEndDragHandler {
 public:
  engine::Ref<engine::ui::ScrollRect> mscorll;
  engine::tween::AnimationCurve offsetPos{std::vector<engine::tween::Keyframe>{{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}};
  engine::tween::AnimationCurve offsetSacle;
  std::vector<engine::Ref<engine::Transform>> tranScale;         // the first child of each item
  std::vector<engine::Ref<engine::ui::RectTransform>> tranList;  // the items
  engine::lua::LuaFunction luaFun;     // an item was centred (the item's object)
  engine::lua::LuaFunction luaFunEnd;  // a tap-to-centre move ended (the item's object)
  engine::Ref<engine::ui::RectTransform> RectContant;
  float CenterPos = 0.0f;  // the centre line along the scroll axis, in viewport coordinates
  bool GoCenter = false;
  bool UsePos = true;
  bool UseSacle = false;
  bool bInit = false;

  static constexpr float kMoveSeconds = 0.1f;

  void Awake() override;
  void RefreshList();
  void Init(engine::lua::LuaFunction lua, engine::lua::LuaFunction luaend);
  void UpdatePosByCurve();
  void ClickToGo(engine::ui::RectTransform* re);
  void ItemGoCenter();
  void OnEndDrag(engine::ui::PointerEventData& d) override;

 private:
  // Takes the scroll view on this object once; false while there is none.
  bool SetUp();
  // Where the content goes to put `item` on the centre line.
  engine::Vector2 CenterTarget(const engine::ui::RectTransform& item) const;
};

}  // namespace VelGame

// A scroll view that does its own drag handling, then hands the same event to `scroll`.
class MyScroll : public engine::ui::ScrollRect {
 public:
  engine::Ref<engine::ui::ScrollRect> scroll;

  void SetScrollOther(engine::ui::ScrollRect* other) { scroll = engine::Ref<engine::ui::ScrollRect>(other); }
  void OnBeginDrag(engine::ui::PointerEventData& d) override;
  void OnDrag(engine::ui::PointerEventData& d) override;
  void OnEndDrag(engine::ui::PointerEventData& d) override;

 private:
  template <class F>
  void PassOn(F&& handle);
  bool passing_ = false;  // a chain of lists that leads back here stops instead of recursing
};

// Makes a drag on the inner horizontal list also move the outer vertical one.
class MyScroll_HV : public engine::Component {
 public:
  engine::Ref<engine::ui::ScrollRect> scrollVertical;
  engine::Ref<MyScroll> scrollHorizontal;
  void Awake() override;
};

// Shows the arrow towards each end of the list that has more content beyond the viewport.
class MyScrollRect_P : public engine::Component {
 public:
  engine::Ref<engine::ui::ScrollRect> myScroll;
  engine::Ref<engine::SceneObject> ObjUp;
  engine::Ref<engine::SceneObject> ObjDown;
  void Awake() override;
  void UpdateMyScoreItem(engine::Vector2 normalizedPosition);
};

namespace VelGame {

class ItemPosForLocal : public engine::Component {
 public:
  std::vector<std::string> strArea;       // language codes
  std::vector<engine::Vector2> PosInfo;   // the anchored position for the code at the same index
  void Start() override;
};

class UISpeicalMShow : public engine::Component {
 public:
  engine::Ref<engine::ui::RectTransform> im;  // the arrow, child "ObjSign"
  bool bUpdatePos = true;
  engine::Vector3 signPos;  // the world position pointed at; zero: none
  engine::Ref<engine::Transform> tranMain;
  engine::Ref<engine::render::Camera> mainC;
  float Width = 1334.0f;  // the area the arrow moves in
  float Height = 750.0f;

  void Init(engine::Transform* MainPlayer);
  void SetSpecialPos(const engine::Vector3& pos);
  void FixedUpdate() override;

 private:
  void UpdateSign();
};

}  // namespace VelGame

class ItemBatchRename : public engine::Component {
 public:
  std::string strItemNamePre;
  void Start() override;
};
