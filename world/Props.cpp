/*
 * Runs the wing cycle and draws laser beams. A wing collects its effect children in Awake and
 * enters its first stage; FixedUpdate then counts the stage time down and Enter starts the next
 * one. For a laser, both SetLaser forms store the end points and point count and finish in
 * SetData, which writes the line; Update repeats this each frame while following.
 * RegisterPropComponents makes the components and their content fields known to the component
 * factory.
 */
#include "world/Props.h"

#include <algorithm>
#include <limits>

#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/Time.h"

namespace VelGame {

using engine::Vector3;

// ---- MyWingController -----------------------------------------------------------------------

void MyWingController::Awake() {
  ani = engine::Ref<engine::anim::Animator>(gameObject()->GetComponent<engine::anim::Animator>());
  objEffect_1.clear();
  objEffect_2.clear();
  for (WingEffect* w : gameObject()->GetComponentsInChildren<WingEffect>(true)) {
    engine::SceneObject* o = w->gameObject();
    // The wing's own object stays out of the groups, since hiding a group that held it would
    // switch off the whole wing.
    if (o == gameObject()) continue;
    if (o->name == "fx_wing_01") objEffect_1.emplace_back(o);
    if (o->name == "fx_wing_02") objEffect_2.emplace_back(o);
  }
  // The open stage does not touch the groups, so their first state has to be set here.
  Show(objEffect_1, true);
  Show(objEffect_2, false);
  Enter(WingAnimationState::WingOpen);
}

void MyWingController::Show(const std::vector<engine::Ref<engine::SceneObject>>& group, bool on) {
  for (const auto& o : group)
    if (engine::SceneObject* g = o.Get()) g->SetActive(on);
}

// Starts a stage: sets its duration, clip and, for the two stand stages, the visible group.
// Opening and closing keep the group of the stage before. With the default times, group 2 appears
// after about 3 + 10 + 3 = 16 seconds and group 1 returns when Stand2 comes round again at about
// 29.
void MyWingController::Enter(WingAnimationState state) {
  nowState = state;
  const char* clip = nullptr;
  switch (state) {
    case WingAnimationState::WingOpen:
      clip = "Open";
      nowStageTime = OpenActTime;
      break;
    case WingAnimationState::WingStand2:
      Show(objEffect_1, true);
      Show(objEffect_2, false);
      clip = "Stand2";
      nowStageTime = stateTime_2;
      break;
    case WingAnimationState::WingClose:
      clip = "Close";
      nowStageTime = ClostActTime;
      break;
    case WingAnimationState::WingStand1:
      Show(objEffect_1, false);
      Show(objEffect_2, true);
      clip = "Stand1";
      nowStageTime = stateTime_1;
      break;
  }
  // Without an animator only the timing and the groups run.
  if (engine::anim::Animator* a = ani.Get()) a->Play(clip);
}

void MyWingController::FixedUpdate() {
  nowStageTime -= engine::Time::fixedDeltaTime();
  // The limit is the smallest positive float, so in effect the stage lasts until its time reaches
  // zero. Enter then sets a full new duration, and time overrun is not carried over.
  if (nowStageTime > std::numeric_limits<float>::denorm_min()) return;
  switch (nowState) {
    case WingAnimationState::WingOpen:
      Enter(WingAnimationState::WingStand2);
      break;
    case WingAnimationState::WingStand2:
      Enter(WingAnimationState::WingClose);
      break;
    case WingAnimationState::WingClose:
      Enter(WingAnimationState::WingStand1);
      break;
    case WingAnimationState::WingStand1:
      Enter(WingAnimationState::WingOpen);
      break;
  }
}

// ---- MyLaser --------------------------------------------------------------------------------

void MyLaser::SetMaxCount(int max) { maxCount_ = max < 3 ? 2 : std::min(max, kMaxPoints); }

void MyLaser::SetLaser(engine::Transform* start, engine::Transform* end, int max, bool follow_) {
  // A missing end leaves the previous beam and its settings unchanged.
  if (!start || !end) return;
  follow_start = engine::Ref<engine::Transform>(start);
  follow_end = engine::Ref<engine::Transform>(end);
  startPoint = start->position();
  endPoint = end->position();
  SetMaxCount(max);
  follow = follow_;
  SetData();
}

// Does not touch follow_start and follow_end. With follow_ true, Update replaces these points by
// the transforms set earlier, if both still exist.
void MyLaser::SetLaser(const Vector3& start, const Vector3& end, int max, bool follow_) {
  startPoint = start;
  endPoint = end;
  SetMaxCount(max);
  follow = follow_;
  SetData();
}

void MyLaser::SetData() {
  // Looked up on first use and again whenever the reference is empty.
  if (!lr) lr = engine::Ref<engine::render::LineRenderer>(gameObject()->GetComponent<engine::render::LineRenderer>());
  // Without a line renderer there is nothing to draw.
  engine::render::LineRenderer* line = lr.Get();
  if (!line) return;
  line->SetPositionCount(maxCount_);
  line->SetEnabled(true);
  // SetMaxCount keeps the count at 2 or more, so this divisor is at least 1. Five points lie at 0,
  // 0.25, 0.5, 0.75 and 1 of the way.
  const float last = static_cast<float>(maxCount_ - 1);
  for (int i = 0; i < maxCount_; ++i)
    line->SetPosition(i, Vector3::Lerp(startPoint, endPoint, static_cast<float>(i) / last));
}

void MyLaser::Update() {
  if (SetNow) {
    // Cleared first so that one request runs once. The call below passes follow as true, so the
    // beam then stays with the test transforms.
    SetNow = false;
    SetLaser(test_start.Get(), test_end.Get(), test_count, true);
  }
  if (!follow) return;
  engine::Transform* a = follow_start.Get();
  engine::Transform* b = follow_end.Get();
  if (!a || !b) return;
  startPoint = a->position();
  endPoint = b->position();
  SetData();
}

void RegisterPropComponents() {
  using engine::ComponentFactory;
  // The checks by name allow this function to be called again without registering a type twice.
  if (!ComponentFactory::Instance().IsRegistered("WingEffect")) ComponentFactory::Register<WingEffect>("WingEffect");
  if (!ComponentFactory::Instance().IsRegistered("MyWingController"))
    engine::Fields<MyWingController>()
        .Plain("stateTime_1", &MyWingController::stateTime_1)
        .Plain("stateTime_2", &MyWingController::stateTime_2)
        .Plain("OpenActTime", &MyWingController::OpenActTime)
        .Plain("ClostActTime", &MyWingController::ClostActTime)
        .Register("MyWingController");
  // maxCount is written through SetMaxCount, so a content value of 1 is stored as 2 and 5000 as
  // 4096.
  if (!ComponentFactory::Instance().IsRegistered("MyLaser"))
    engine::Fields<MyLaser>()
        .Prop("maxCount", &MyLaser::maxCount, &MyLaser::SetMaxCount)
        .Plain("startPoint", &MyLaser::startPoint)
        .Plain("endPoint", &MyLaser::endPoint)
        .Ref("follow_start", &MyLaser::follow_start)
        .Ref("follow_end", &MyLaser::follow_end)
        .Plain("follow", &MyLaser::follow)
        .Plain("SetNow", &MyLaser::SetNow)
        .Ref("test_start", &MyLaser::test_start)
        .Ref("test_end", &MyLaser::test_end)
        .Plain("test_count", &MyLaser::test_count)
        .Register("MyLaser");
}

}  // namespace VelGame
