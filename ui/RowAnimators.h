// Row animators: interface components that show rows (small rectangles copied from one row
// template) through a panel. MyHudForItem lets rows rise one after another and calls the script
// back for each row that is done; MyHudForItem2 stacks a batch into five slots, then slides the
// rows out to the left one by one; MyHudForItem3 lines a batch up in three slots, then lets the
// rows leave one by one. Each keeps a pool of idle rows; delays count physics steps, moves are
// tweens. Main thread only.
#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/RectTransform.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/lua/Lua.h"

namespace VelHelper {

// What the three share: the pool, the queue of rows handed in, the script callback.
class MyHudForItemBase : public engine::Component {
 public:
  engine::Ref<engine::Transform> tranPool;
  engine::Ref<engine::Transform> tranShowItem;
  bool bInit = false;
  engine::Ref<engine::SceneObject> objItem;
  std::vector<engine::Ref<engine::ui::RectTransform>> FreeObjList;
  std::vector<engine::Ref<engine::ui::RectTransform>> DelayShowList;
  bool CanShowOne = true;
  int CurInstan = 0;
  int MaxInstan = 5;
  float nowShowTime = 0.0f;
  engine::lua::LuaFunction backFunction;
  float PosOffset = 40.0f;

  // The first idle row that still exists, else a new copy of the row template while fewer
  // than MaxInstan have been made, else null.
  engine::ui::RectTransform* GetMyHUDItem();

 protected:
  // Checks the callback; false (and the error line) without one.
  bool TakeCallback(engine::lua::LuaFunction lfun);
  // The next row may start: allowed, somewhere to show it, and a row queued.
  bool CanStart() const { return CanShowOne && tranShowItem && !DelayShowList.empty(); }
  // Takes the first queued row (null when it was destroyed).
  engine::Ref<engine::ui::RectTransform> PopQueued();
  // The row back under the pool (keeping its world position), idle and inactive.
  void ToPool(engine::ui::RectTransform* row, bool worldPositionStays = true);
  // Whether copies are named by their number.
  virtual bool NamesCopies() const { return true; }
};

class MyHudForItem : public MyHudForItemBase {
 public:
  engine::Ref<engine::ui::RectTransform> objLastShowOne;
  float DelayTime = 0.3f;
  float TransformMoveY = 100.0f;
  float MoveTime = 2.0f;
  float speed = 50.0f;  // TransformMoveY / MoveTime, kept by Init
  float WaitTime = 0.0f;
  float nowWaitTime = 0.0f;
  bool bWantWait = false;

  MyHudForItem() { PosOffset = 40.0f; }
  void Init(engine::lua::LuaFunction lfun, float DTime);
  void AddToShow(engine::ui::RectTransform* obj);
  void FixedUpdate() override;

 private:
  void ShowOne();
  void Rise(engine::ui::RectTransform* row, float extra, float fadeDelay);
  engine::Routine RiseLater(engine::Ref<engine::ui::RectTransform> row, float extra);
  void BackPool(engine::ui::RectTransform* row);
};

class MyHudForItem2 : public MyHudForItemBase {
 public:
  float WaitTime = 0.4f;
  bool bNext = true;
  int ShowCount = 0;
  int ObjIndex = 0;
  float DelayTimeY = 0.5f;
  float DelayTimeX = 0.5f;
  float TransformMoveX = 170.0f;

  MyHudForItem2() { PosOffset = 20.0f; }
  void SetShowCount(int count);
  void Init(engine::lua::LuaFunction lfun, float DTime);
  void AddToShow(engine::ui::RectTransform* obj);
  void FixedUpdate() override;

 protected:
  bool NamesCopies() const override { return false; }

 private:
  void Arrive();
  void ScheduleLeave(engine::ui::RectTransform* row, int index);
  engine::Routine RaiseWhileLeaving(engine::Ref<engine::ui::RectTransform> row, int index, float after);
  void BackPool(engine::ui::RectTransform* row, int index);
};

class MyHudForItem3 : public MyHudForItemBase {
 public:
  engine::Ref<engine::ui::RectTransform> objLastShowOne;
  float DelayTime = 0.5f;
  float TransformMoveY = 170.0f;
  float MoveTime = 0.5f;
  float WaitTime = 0.5f;
  bool bNext = true;
  int ShowCount = 0;
  float DelayArrayTime = 1.0f;
  float setArrayTime = 1.0f;
  float nowArrayTime = 0.0f;
  float nowWaitTime = 0.0f;
  int ArrayIndex = 0;
  bool bArrayDone = false;
  bool CanShowArray = false;
  bool bWaitDone = false;
  int CurCount = 0;

  MyHudForItem3() {
    MaxInstan = 3;
    PosOffset = 20.0f;
  }
  void SetShowCount(int count);
  void Init(engine::lua::LuaFunction lfun, float DTime);
  void AddToShow(engine::ui::RectTransform* obj);
  // Aborts the batch: every row back to the pool, the batch state reset.
  void BackPools();
  void FixedUpdate() override;

 private:
  void Arrive(int index);
  void Leave();
};

// Template fields and script view of the three (binder "ui.rows").
void RegisterRowAnimators();
void BindRowAnimators(lua_State* L);

}  // namespace VelHelper
