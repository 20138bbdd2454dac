// MyDropGoods: a dropped item on a pooled model. A world object of type 500 that flies from where
// it dropped to where it lands along a raised curve, becomes pickable one second after landing
// (DropCtrl.SetPickTime) and, once picked up, glides and shrinks into the picker before it asks
// the scripts to remove it (DropCtrl.TryDestroy). The scripts remove and unregister it; it never
// destroys itself. Main thread only; it advances each frame.
#pragma once
#include <cstdint>
#include <memory>

#include "core/Bezier.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/lua/LuaState.h"
#include "world/BaseObject.h"

namespace VelGame {

class MyDropGoods : public BaseObject {
 public:
  // Seconds from the landing to the pick notice, and of the pick-up glide.
  static constexpr float kPickDelay = 1.0f;
  static constexpr float kGlideTime = 0.4f;
  // The glide ends at this much time left; its smoothing time never goes below it.
  static constexpr float kGlideEnd = 0.01f;

  float canPickTime = kPickDelay;
  bool bInit = false;
  engine::Ref<engine::Transform> tran;  // the picker the glide moves toward
  std::shared_ptr<VelHelper::Bezier> bezier;
  engine::Vector3 target;  // the landing point
  float fspeed = 2.0f;
  bool UpdateBesierPos = false;
  float MoveTime = kGlideTime;
  engine::Vector3 moveV;
  bool bMove = false;

  // The drop on `go` (added when missing); a non-zero id also initialises it. Null for no object.
  static MyDropGoods* TryAdd(engine::SceneObject* go, uint32_t id, bool NeedAddObjectM);

  using BaseObject::Init;
  // Id, type 500, the pick and glide timers; registered with the object manager when asked.
  void Init(uint32_t drop_id, bool NeedAddObjectM);
  // Places the drop at StarPoint and starts the landing arc toward endPoint (points that are not
  // finite start nothing).
  void ShowByBesier(const engine::Vector3& StarPoint, const engine::Vector3& endPoint);
  // Starts the pick-up glide toward `target`; without one (or a destroyed one) the drop asks for
  // its removal at once and no glide runs.
  void SetMove(engine::Transform* target);

  void Update() override;

 private:
  // One frame of the pick-up glide; its end asks the scripts to remove the drop.
  void StepGlide(float dt);
};

// The script view of the drop (BaseObject bound before it).
void BindDrops(lua_State* L);
// The component type "MyDropGoods" and its binder "world.drops".
void RegisterDrops();

}  // namespace VelGame
