/*
 * Animates interface rows through timed entrances and exits in three styles over one shared
 * pooling scheme. A row taken with GetMyHUDItem is queued by AddToShow, shown under tranShowItem,
 * moved by tweens and returned to the idle list by ToPool. MyHudForItem moves rows vertically one
 * after another; MyHudForItem2 brings them into slots and slides each out sideways; MyHudForItem3
 * lets a batch arrive, waits, then sends it off row by row. FixedUpdate paces the starts in
 * physics steps. The two batch styles need SetShowCount before rows are added and set bNext when
 * the batch is over.
 */
#include "ui/RowAnimators.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/LOG.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Template.h"
#include "engine/Time.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicTweens.h"
#include "engine/ui/TweenAnimation.h"
#include "ui/FieldHelpers.h"
#include "ui/PhysicsSeconds.h"

namespace VelHelper {

using engine::Ref;
using engine::Vector2;
using engine::Vector3;
using engine::ui::RectTransform;
namespace tw = engine::tween;

namespace {

constexpr const char* kNoCallback = "回调函数为空,初始化失败";

// A span summed from physics steps has reached `limit` (within the float drift of the sum).
bool Reached(float sum, float limit) { return sum + VelGame::kStepSumDrift >= limit; }

engine::ui::CanvasGroup* GroupOf(RectTransform* row) {
  return row ? row->gameObject()->GetComponent<engine::ui::CanvasGroup>() : nullptr;
}

void SetGroupAlpha(RectTransform* row, float a) {
  if (engine::ui::CanvasGroup* g = GroupOf(row)) g->SetAlpha(a);
}

void FadeGroup(RectTransform* row, float to, float duration) {
  if (engine::ui::CanvasGroup* g = GroupOf(row)) tw::Fade(g, to, duration);
}

// Ends every tween on the row (its moves, scales and fades) without running their completions.
void KillTweens(RectTransform* row) {
  if (!row) return;
  // Tweens are found by the object they act on: moves and scales belong to the row, fades to its
  // canvas group, so two calls are needed.
  tw::TweenManager::KillTarget(Ref<engine::Object>(row), false);
  if (engine::ui::CanvasGroup* g = GroupOf(row)) tw::TweenManager::KillTarget(Ref<engine::Object>(g), false);
}

}  // namespace

// ---- Common ---------------------------------------------------------------------------------

RectTransform* MyHudForItemBase::GetMyHUDItem() {
  while (!FreeObjList.empty()) {
    Ref<RectTransform> row = FreeObjList.front();
    FreeObjList.erase(FreeObjList.begin());
    if (row) return row.Get();  // rows destroyed while idle are skipped
  }
  // CurInstan rises only after a copy proves usable, so a failed copy does not use up the limit.
  // With MaxInstan 5 and five copies on show, a sixth request gets null until one is idle again.
  if (CurInstan >= MaxInstan) return nullptr;
  engine::SceneObject* original = objItem.Get();
  if (!original) return nullptr;
  Ref<engine::SceneObject> copy = engine::Instantiate(original);
  if (!copy) return nullptr;
  auto* rect = dynamic_cast<RectTransform*>(copy->transform());
  if (!rect) {
    LOG::LogError("row template has no interface rectangle: " + original->name);
    engine::Destroy(copy);
    return nullptr;
  }
  CurInstan += 1;
  if (NamesCopies()) copy->name = std::to_string(CurInstan);
  return rect;
}

bool MyHudForItemBase::TakeCallback(engine::lua::LuaFunction lfun) {
  // An empty function leaves the earlier callback and bInit as they were, and Init then returns
  // before taking its time value.
  if (!lfun) {
    LOG::LogError(kNoCallback);
    return false;
  }
  backFunction = std::move(lfun);
  bInit = true;
  return true;
}

Ref<RectTransform> MyHudForItemBase::PopQueued() {
  // The queue must not be empty here, as front() on an empty vector is undefined; callers ask
  // CanStart first. The handle may be empty if the row was destroyed while queued.
  Ref<RectTransform> row = DelayShowList.front();
  DelayShowList.erase(DelayShowList.begin());
  return row;
}

void MyHudForItemBase::ToPool(RectTransform* row, bool worldPositionStays) {
  // Were a row listed twice, GetMyHUDItem could give it to two callers at once.
  if (!row) return;
  row->SetParent(tranPool.Get(), worldPositionStays);
  // A row is idle once: one that is already in the list is not added again.
  if (std::none_of(FreeObjList.begin(), FreeObjList.end(), [row](const Ref<RectTransform>& r) { return r.Get() == row; }))
    FreeObjList.emplace_back(row);
  row->gameObject()->SetActive(false);
}

// ---- MyHudForItem ---------------------------------------------------------------------------

void MyHudForItem::Init(engine::lua::LuaFunction lfun, float DTime) {
  if (!TakeCallback(std::move(lfun))) return;
  if (DTime > 0) DelayTime = DTime;
  // The pace in units per second, which ShowOne uses to time rows that start lower: 200 units in 2
  // s give 100. Zero avoids a division by a MoveTime that is not positive.
  speed = MoveTime > 0 ? TransformMoveY / MoveTime : 0.0f;
}

void MyHudForItem::AddToShow(RectTransform* obj) {
  bInit = true;
  DelayShowList.emplace_back(obj);
  ShowOne();
}

void MyHudForItem::ShowOne() {
  if (!CanStart()) return;
  Ref<RectTransform> taken = PopQueued();
  RectTransform* row = taken.Get();
  if (!row) return;
  row->SetParent(tranShowItem.Get(), false);
  Vector2 start(0.0f, 0.0f);
  // A previous row still below PosOffset pushes the new start down to keep the gap. With PosOffset
  // 40 and that row at 10, the start is -30; at speed 100 this adds 0.3 s, so the longer way is
  // covered at the same pace.
  if (RectTransform* last = objLastShowOne.Get(); last && last->anchoredPosition().y < PosOffset)
    start.y = last->anchoredPosition().y - PosOffset;
  row->SetAnchoredPosition(start);
  const float extra = speed > 0 ? std::fabs(start.y) / speed : 0.0f;
  row->gameObject()->SetActive(true);
  nowShowTime = 0.0f;
  CanShowOne = false;
  objLastShowOne = taken;
  // With MoveTime 2 and 0.3 s extra, the fade is delayed 1.9 s and starts 0.4 s before the 2.3 s
  // move ends.
  if (WaitTime == 0.0f) Rise(row, extra, extra + MoveTime - 0.4f);
  else StartRoutine(RiseLater(taken, extra));
}

engine::Routine MyHudForItem::RiseLater(Ref<RectTransform> row, float extra) {
  co_await engine::WaitSeconds(WaitTime);
  if (row) Rise(row.Get(), extra, extra + MoveTime + 1.0f);
}

void MyHudForItem::Rise(RectTransform* row, float extra, float fadeDelay) {
  for (tw::TweenAnimation* anim : row->gameObject()->GetComponentsInChildren<tw::TweenAnimation>(true)) {
    if (anim->animationType == tw::AnimationType::Fade) anim->SetDelay(std::max(0.0f, fadeDelay));
    anim->Restart();
  }
  Ref<RectTransform> handle(row);
  const float duration = std::max(0.0f, extra + MoveTime);
  if (tw::TweenPtr t = tw::LocalMoveY(row, TransformMoveY, duration)) {
    t->SetEase(tw::Ease::Linear);
    // The tween can outlive this component or the row, so both handles are tested before anything
    // is touched.
    t->OnComplete([this, handle, self = Ref<MyHudForItem>(this)] {
      if (self && handle) BackPool(handle.Get());
    });
  }
}

void MyHudForItem::BackPool(RectTransform* row) {
  ToPool(row);
  // Forgetting the row keeps its pooled position from shifting the next start.
  if (objLastShowOne.Get() == row) objLastShowOne = {};
  // Called last, when the row is already idle, so the script can take it again straight away.
  if (backFunction) backFunction.Call();
}

void MyHudForItem::FixedUpdate() {
  // An open gate needs no counting. When the delay ends with nothing to start, the gate stays open
  // and the next AddToShow can start its row at once.
  if (!bInit || CanShowOne) return;
  nowShowTime += engine::Time::fixedDeltaTime();
  if (Reached(nowShowTime, DelayTime)) {
    CanShowOne = true;
    ShowOne();
  }
}

// ---- MyHudForItem2 --------------------------------------------------------------------------

void MyHudForItem2::SetShowCount(int count) {
  // ObjIndex 0 marks a fresh batch: the next AddToShow then opens the gate itself and starts slot
  // 1.
  bNext = false;
  ShowCount = count;
  ObjIndex = 0;
}

void MyHudForItem2::Init(engine::lua::LuaFunction lfun, float DTime) {
  if (!TakeCallback(std::move(lfun))) return;
  if (DTime > 0) DelayTimeY = DTime;
}

void MyHudForItem2::AddToShow(RectTransform* obj) {
  bInit = true;
  DelayShowList.emplace_back(obj);
  if (ObjIndex == 0) {
    CanShowOne = true;
    Arrive();
  }
}

void MyHudForItem2::Arrive() {
  if (!CanStart()) return;
  const int i = ++ObjIndex;
  Ref<RectTransform> taken = PopQueued();
  RectTransform* row = taken.Get();
  if (!row) return;
  row->SetParent(tranShowItem.Get(), false);
  row->SetLocalScale(Vector3(0.6f, 0.6f, 0.6f));
  // Slots count from 1 and go down by 45: slot 1 starts at 225 - 45 - 100 = 80 and settles at (5 -
  // 1) * 45 - 40 = 140, slot 2 goes from 35 to 95.
  row->SetAnchoredPosition(Vector2(0.0f, 225.0f - 45.0f * i - 100.0f));
  SetGroupAlpha(row, 0.4f);
  row->gameObject()->SetActive(true);
  // FixedUpdate counts the same DelayTimeY as the three tweens, so the next row starts as this one
  // settles.
  nowShowTime = 0.0f;
  CanShowOne = false;
  FadeGroup(row, 1.0f, DelayTimeY);
  tw::Scale(row, 1.0f, DelayTimeY);
  if (tw::TweenPtr t = tw::LocalMoveY(row, (5 - i) * 45.0f - 40.0f, DelayTimeY)) {
    t->SetEase(tw::Ease::OutCubic);
    t->OnComplete([this, taken, i, self = Ref<MyHudForItem2>(this)] {
      if (self && taken) ScheduleLeave(taken.Get(), i);
    });
  }
}

void MyHudForItem2::ScheduleLeave(RectTransform* row, int i) {
  // The terms even out the different landing times, so rows leave in slot order, DelayTimeX apart,
  // once the last has landed and WaitTime has passed. With ShowCount 3, DelayTimeY 0.2, DelayTimeX
  // 0.3 and WaitTime 1, rows land at 0.2, 0.4 and 0.6 s, t is 0.4, 0.5 and 0.6, and they leave at
  // 1.6, 1.9 and 2.2 s.
  const float t = DelayTimeX * (i - 1) + DelayTimeY * (ShowCount - i);
  Ref<RectTransform> handle(row);
  if (tw::TweenPtr x = tw::LocalMoveX(row, -TransformMoveX, DelayTimeX)) {
    x->SetEase(tw::Ease::Linear);
    x->SetDelay(std::max(0.0f, WaitTime + t));
    x->OnComplete([this, handle, i, self = Ref<MyHudForItem2>(this)] {
      if (self && handle) BackPool(handle.Get(), i);
    });
  }
  // Waits as long as the sideways move's delay, so raise, fade and shrink run alongside it; only
  // the sideways move returns the row.
  StartRoutine(RaiseWhileLeaving(handle, i, t + WaitTime));
}

engine::Routine MyHudForItem2::RaiseWhileLeaving(Ref<RectTransform> row, int i, float after) {
  co_await engine::WaitSeconds(after);
  RectTransform* r = row.Get();
  if (!r) co_return;
  FadeGroup(r, 0.4f, DelayTimeX);
  tw::LocalMoveY(r, PosOffset + (5 - i) * 45.0f - 40.0f, DelayTimeX);
  tw::Scale(r, 0.7f, DelayTimeX);
}

void MyHudForItem2::BackPool(RectTransform* row, int index) {
  ToPool(row);
  // The row in the last slot leaves last, so its return ends the batch.
  if (index == ShowCount) bNext = true;
}

void MyHudForItem2::FixedUpdate() {
  if (!bInit || CanShowOne) return;
  nowShowTime += engine::Time::fixedDeltaTime();
  if (Reached(nowShowTime, DelayTimeY)) {
    CanShowOne = true;
    Arrive();
  }
}

// ---- MyHudForItem3 --------------------------------------------------------------------------

void MyHudForItem3::SetShowCount(int count) {
  ShowCount = count;
  // Arrive copies setArrayTime back into DelayArrayTime, so a value set by a script lasts past the
  // next arrival only once SetShowCount or Init has taken it over.
  setArrayTime = DelayArrayTime;
}

void MyHudForItem3::Init(engine::lua::LuaFunction lfun, float DTime) {
  if (!TakeCallback(std::move(lfun))) return;
  if (DTime > 0) DelayTime = DTime;
  setArrayTime = DelayArrayTime;
}

void MyHudForItem3::AddToShow(RectTransform* obj) {
  bInit = true;
  bNext = false;
  DelayShowList.emplace_back(obj);
  // The first queued row starts the arrivals and FixedUpdate calls up the others. Rows stay queued
  // while they arrive and wait, because Leave takes them from the same list.
  if (DelayShowList.size() == 1) Arrive(1);
}

void MyHudForItem3::Arrive(int i) {
  if (i == 1) ArrayIndex = 1;
  if (i < 1 || i > static_cast<int>(DelayShowList.size()) || !tranShowItem) return;
  RectTransform* row = DelayShowList[static_cast<size_t>(i - 1)].Get();
  if (!row) return;
  row->SetParent(tranShowItem.Get(), true);
  row->SetLocalScale(Vector3(0.6f, 0.6f, 0.6f));
  // Slots lie 65 apart: slot 1 moves from 195 - 65 - 100 = 30 to (3 - 1) * 65 - 40 = 90, slot 2
  // from -35 to 25.
  row->SetAnchoredPosition(Vector2(0.0f, 195.0f - 65.0f * i - 100.0f));
  SetGroupAlpha(row, 0.4f);
  row->gameObject()->SetActive(true);
  nowArrayTime = 0.0f;
  CanShowArray = true;
  DelayArrayTime = setArrayTime;
  FadeGroup(row, 1.0f, DelayArrayTime);
  if (tw::TweenPtr t = tw::LocalMoveY(row, (3 - i) * 65.0f - 40.0f, DelayArrayTime)) t->SetEase(tw::Ease::OutCubic);
  tw::Scale(row, 1.0f, DelayArrayTime);
}

void MyHudForItem3::Leave() {
  if (!CanStart()) return;
  CurCount += 1;
  Ref<RectTransform> taken = PopQueued();
  nowShowTime = 0.0f;
  CanShowOne = false;
  RectTransform* row = taken.Get();
  if (!row) return;  // destroyed: skipped, the batch keeps its pace
  row->gameObject()->SetActive(true);
  FadeGroup(row, 0.4f, DelayTime);
  if (tw::TweenPtr t = tw::LocalMoveY(row, -TransformMoveY, DelayTime)) {
    t->SetEase(tw::Ease::Linear);
    t->OnComplete([this, taken, self = Ref<MyHudForItem3>(this)] {
      if (self && taken) ToPool(taken.Get());
    });
  }
  tw::LocalMoveY(row, PosOffset + (3 - CurCount) * 65.0f - 40.0f, DelayTime);
  tw::Scale(row, 0.7f, DelayTime);
}

void MyHudForItem3::FixedUpdate() {
  // A batch passes three phases: CanShowArray while rows arrive, bArrayDone while the full batch
  // waits, bWaitDone while rows leave.
  if (!bInit) return;
  const float step = engine::Time::fixedDeltaTime();
  if (CanShowArray) {
    if (DelayShowList.empty()) {
      CanShowArray = false;
      return;
    }
    nowArrayTime += step;
    if (Reached(nowArrayTime, DelayArrayTime)) {
      CanShowArray = false;
      ArrayIndex += 1;
      // With ShowCount 3 the index reaches 4 only when the third arrival time has run out, so the
      // wait begins after the last row has settled.
      if (ArrayIndex > ShowCount) {
        bArrayDone = true;
        nowArrayTime = 0.0f;
      } else {
        Arrive(ArrayIndex);
      }
    }
  }
  bool leftNow = false;
  if (bArrayDone && !bWaitDone) {
    nowWaitTime += step;
    // Strictly above the limit, unlike Reached: a wait of 0.1 s in steps of 0.02 ends on the sixth
    // counted step, not the fifth.
    if (nowWaitTime > WaitTime + VelGame::kStepSumDrift) {
      nowWaitTime = 0.0f;
      bArrayDone = false;
      CanShowOne = true;
      bWaitDone = true;
      Leave();
      leftNow = true;
    }
  }
  // The first leave counts its DelayTime from the next step, as every later one does.
  if (bWaitDone && !CanShowOne && !leftNow) {
    nowShowTime += step;
    if (Reached(nowShowTime, DelayTime)) {
      if (CurCount < ShowCount) {
        CanShowOne = true;
        Leave();
      } else if (CurCount == ShowCount) {
        // Adds one more DelayTime after the last exit: with ShowCount 3, rows leave at 0, 1 and 2
        // DelayTimes, the third is gone at 3, and bNext is set at 4.
        CurCount += 1;
        nowShowTime = 0.0f;
      } else {
        bArrayDone = bWaitDone = false;
        // ShowCount is cleared too, so the next batch needs a new SetShowCount.
        ShowCount = CurCount = 0;
        bNext = true;
        CanShowOne = true;
        nowShowTime = 0.0f;
      }
    }
  }
}

void MyHudForItem3::BackPools() {
  for (const Ref<RectTransform>& queued : DelayShowList) {
    KillTweens(queued.Get());
    ToPool(queued.Get());
  }
  CurInstan = static_cast<int>(FreeObjList.size());
  DelayShowList.clear();
  if (engine::Transform* show = tranShowItem.Get()) {
    // ToPool moves rows out from under this parent, which would shift the child indexes, so the
    // rows are gathered before any is moved.
    std::vector<RectTransform*> rows;
    for (int i = 0; i < show->childCount(); ++i)
      if (auto* r = dynamic_cast<RectTransform*>(show->GetChild(i))) rows.push_back(r);
    for (RectTransform* r : rows) {
      // A row still leaving is collected now; its move must not hand it back a second time.
      KillTweens(r);
      ToPool(r, false);
    }
  }
  // Back to the state between batches, with bNext set so that scripts see the batch as over.
  // ShowCount keeps its value here.
  bArrayDone = CanShowArray = bWaitDone = false;
  nowWaitTime = 0.0f;
  CurCount = 0;
  bNext = true;
  CanShowOne = true;
  nowShowTime = 0.0f;
}

// ---- Template fields and script view --------------------------------------------------------

namespace {

using engine::lua::Class;
using engine::lua::LuaFunction;
using VelGame::fields::Finite;
using VelGame::fields::FloatGet;
using VelGame::fields::FloatSet;

template <class T>
engine::Fields<T> CommonFields() {
  engine::Fields<T> f;
  f.Ref("tranPool", &T::tranPool)
      .Ref("tranShowItem", &T::tranShowItem)
      .Ref("objItem", &T::objItem)
      .Plain("MaxInstan", &T::MaxInstan)
      .Plain("PosOffset", &T::PosOffset);
  return f;
}

// The members the three share, bound on each class (they live on the common base).
template <class T>
void CommonClass(lua_State* L, const char* name) {
  Class<T>(L, name, "VelHelper")
      .template Base<engine::Component>()
      .Method("GetMyHUDItem", [](T& t) { return t.GetMyHUDItem(); })
      .Method("Init", [](T& t, LuaFunction lfun, float DTime) { t.Init(std::move(lfun), Finite(DTime)); })
      .Method("AddToShow", [](T& t, RectTransform* obj) { t.AddToShow(obj); })
      .Property("tranPool", [](T& t) { return t.tranPool.Get(); },
                [](T& t, engine::Transform* v) { t.tranPool = Ref<engine::Transform>(v); })
      .Property("tranShowItem", [](T& t) { return t.tranShowItem.Get(); },
                [](T& t, engine::Transform* v) { t.tranShowItem = Ref<engine::Transform>(v); })
      .Property("objItem", [](T& t) { return t.objItem.Get(); },
                [](T& t, engine::SceneObject* v) { t.objItem = Ref<engine::SceneObject>(v); })
      .Property("MaxInstan", [](T& t) { return t.MaxInstan; }, [](T& t, int v) { t.MaxInstan = v; })
      .Property("PosOffset", [](T& t) { return t.PosOffset; }, [](T& t, float v) { t.PosOffset = Finite(v); });
}

}  // namespace

void RegisterRowAnimators() {
  CommonFields<MyHudForItem>()
      .Plain("DelayTime", &MyHudForItem::DelayTime)
      .Plain("TransformMoveY", &MyHudForItem::TransformMoveY)
      .Plain("MoveTime", &MyHudForItem::MoveTime)
      .Plain("WaitTime", &MyHudForItem::WaitTime)
      .Register("MyHudForItem");
  CommonFields<MyHudForItem2>()
      .Plain("WaitTime", &MyHudForItem2::WaitTime)
      .Plain("DelayTimeY", &MyHudForItem2::DelayTimeY)
      .Plain("DelayTimeX", &MyHudForItem2::DelayTimeX)
      .Plain("TransformMoveX", &MyHudForItem2::TransformMoveX)
      .Register("MyHudForItem2");
  CommonFields<MyHudForItem3>()
      .Plain("DelayTime", &MyHudForItem3::DelayTime)
      .Plain("DelayArrayTime", &MyHudForItem3::DelayArrayTime)
      .Plain("WaitTime", &MyHudForItem3::WaitTime)
      .Plain("TransformMoveY", &MyHudForItem3::TransformMoveY)
      .Plain("MoveTime", &MyHudForItem3::MoveTime)
      .Register("MyHudForItem3");
  if (!engine::lua::HasBinder("ui.rows")) engine::lua::RegisterBinder("ui.rows", BindRowAnimators);
}

void BindRowAnimators(lua_State* L) {
  // The classes below name Component as their base, so nothing is bound unless this Lua state
  // already knows that type.
  if (!engine::lua::IsBound<engine::Component>(L)) return;
  using A = MyHudForItem;
  using B = MyHudForItem2;
  using C = MyHudForItem3;
  CommonClass<A>(L, "MyHudForItem");
  // The same class name is opened again to add what CommonClass does not cover.
  Class<A>(L, "MyHudForItem", "VelHelper")
      .Property("DelayTime", FloatGet(&A::DelayTime), FloatSet(&A::DelayTime))
      .Property("TransformMoveY", FloatGet(&A::TransformMoveY), FloatSet(&A::TransformMoveY))
      .Property("MoveTime", FloatGet(&A::MoveTime), FloatSet(&A::MoveTime))
      .Property("WaitTime", FloatGet(&A::WaitTime), FloatSet(&A::WaitTime));
  CommonClass<B>(L, "MyHudForItem2");
  Class<B>(L, "MyHudForItem2", "VelHelper")
      .Method("SetShowCount", &B::SetShowCount)
      .Property("bNext", &B::bNext)
      .Property("WaitTime", FloatGet(&B::WaitTime), FloatSet(&B::WaitTime))
      .Property("DelayTimeY", FloatGet(&B::DelayTimeY), FloatSet(&B::DelayTimeY))
      .Property("DelayTimeX", FloatGet(&B::DelayTimeX), FloatSet(&B::DelayTimeX))
      .Property("TransformMoveX", FloatGet(&B::TransformMoveX), FloatSet(&B::TransformMoveX));
  CommonClass<C>(L, "MyHudForItem3");
  Class<C>(L, "MyHudForItem3", "VelHelper")
      .Method("BackPools", &C::BackPools)
      .Method("SetShowCount", &C::SetShowCount)
      .Property("bNext", &C::bNext)
      .Property("DelayTime", FloatGet(&C::DelayTime), FloatSet(&C::DelayTime))
      .Property("DelayArrayTime", FloatGet(&C::DelayArrayTime), FloatSet(&C::DelayArrayTime))
      .Property("WaitTime", FloatGet(&C::WaitTime), FloatSet(&C::WaitTime))
      .Property("TransformMoveY", FloatGet(&C::TransformMoveY), FloatSet(&C::TransformMoveY))
      .Property("MoveTime", FloatGet(&C::MoveTime), FloatSet(&C::MoveTime));
}

}  // namespace VelHelper
