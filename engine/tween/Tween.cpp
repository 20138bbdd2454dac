/*
 * Advances tweens once per frame and keeps the list of running ones. TweenManager::Add puts a
 * frame hook in place when none is alive; the hook calls Update, which gives each listed tween its
 * scaled or unscaled frame time through Step. Step uses up the delay, begins the tween, moves
 * position_ and completedLoops_, and lets ApplyAt turn those two into an eased fraction for the
 * driver. Callbacks may kill or pause tweens midway, so Step checks killed_ again as it goes. A
 * killed tween leaves the list when Update ends; a completed one without auto kill stays and can
 * be restarted.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"
#include "engine/Time.h"

namespace engine::tween {

namespace {
struct ManagerState {
  std::vector<TweenPtr> tweens;
  // Lives inside the frame hook: it expires when the runtime drops its hooks (a reset), which
  // tells the manager to register again and to forget tweens of the earlier run.
  std::weak_ptr<int> hookToken;
  bool autoPlay = true;
  Ease ease = Ease::OutQuad;
  bool updating = false;
};
ManagerState& M() {
  static ManagerState s;
  return s;
}

// Tweens left from before a runtime reset belong to objects that no longer exist.
void DropStale() {
  auto& m = M();
  if (m.hookToken.expired() && !m.tweens.empty() && !m.updating) m.tweens.clear();
}

// The hook's lambda holds the only lasting reference to the token, so hookToken expires when the
// runtime destroys the hook. The clearing happens before Add pushes, so the tween being added
// survives it.
void EnsureHook() {
  auto& m = M();
  if (!m.hookToken.expired()) return;
  m.tweens.clear();
  auto token = std::make_shared<int>(0);
  m.hookToken = token;
  Runtime::Instance().AddFrameHook(FramePhase::Update, [token] { TweenManager::Update(); });
}

// Frame times are whole microseconds read as floats: ends within a microsecond count as reached.
constexpr double kTimeEpsilon = 1e-6;

void SafeCall(const Tween::Callback& cb) {
  if (cb) cb();
}
}  // namespace

// ---------------------------------------------------------------------------------------------

Tween::Tween(TweenDriver driver, float duration)
    : driver_(std::move(driver)),
      duration_(std::isfinite(duration) && duration > 0.0f ? duration : 0.0f),
      ease_(M().ease),
      playing_(M().autoPlay) {}

Tween& Tween::SetEase(Ease e) {
  ease_ = e;
  // A curve wins over ease_ in ApplyAt, so it has to go for the named ease to count.
  curve_.reset();
  return *this;
}
Tween& Tween::SetEase(AnimationCurve c) {
  curve_ = std::move(c);
  return *this;
}
Tween& Tween::SetDelay(float s) {
  delay_ = std::isfinite(s) && s > 0.0f ? s : 0.0f;
  if (!begun_) delayLeft_ = delay_;
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  loops_ = loops < 0 ? -1 : std::max(loops, 1);
  loopType_ = type;
  return *this;
}
Tween& Tween::SetId(std::string id) {
  id_ = std::move(id);
  return *this;
}
Tween& Tween::SetTarget(Ref<Object> target) {
  target_ = target;
  // The key is kept apart from the handle: a nonzero key with a dead handle means the target is
  // gone, while key 0 means there never was one.
  targetKey_ = target.Key();
  return *this;
}
Tween& Tween::SetUpdate(bool unscaled) {
  unscaled_ = unscaled;
  return *this;
}
Tween& Tween::SetAutoKill(bool on) {
  autoKill_ = on;
  return *this;
}
Tween& Tween::OnStart(Callback cb) { onStart_ = std::move(cb); return *this; }
Tween& Tween::OnUpdate(Callback cb) { onUpdate_ = std::move(cb); return *this; }
Tween& Tween::OnStepComplete(Callback cb) { onStepComplete_ = std::move(cb); return *this; }
Tween& Tween::OnComplete(Callback cb) { onComplete_ = std::move(cb); return *this; }
Tween& Tween::OnKill(Callback cb) { onKill_ = std::move(cb); return *this; }

bool Tween::TargetGone() const {
  if (targetKey_ != 0 && !target_.IsAlive()) return true;
  return driver_.alive && !driver_.alive();
}

void Tween::Begin() {
  // Set first, so a Complete or Goto called from onStart does not begin the tween a second time.
  begun_ = true;
  if (driver_.capture) driver_.capture();
  SafeCall(onStart_);
}

void Tween::ApplyAt(double position, int completed) {
  if (!driver_.apply) return;
  float raw = duration_ > 0.0f ? static_cast<float>(position / duration_) : 1.0f;
  raw = std::clamp(raw, 0.0f, 1.0f);
  // Odd loops run backwards: with two yoyo loops the final call has completed = 1 and raw 1
  // becomes 0, so the tween ends on its start value.
  if (loopType_ == LoopType::Yoyo && (completed % 2) == 1) raw = 1.0f - raw;
  float eased;
  if (curve_) {
    eased = curve_->Evaluate(raw);
    if (!std::isfinite(eased)) eased = raw;
  } else {
    eased = Evaluate(ease_, raw);
  }
  driver_.apply(eased, loopType_ == LoopType::Incremental ? completed : 0);
}

void Tween::Finish() {
  // Set before onComplete so that the callback sees the tween as complete and no longer playing.
  // Auto kill follows, with onKill last, unless the callback has killed the tween already.
  complete_ = true;
  SafeCall(onComplete_);
  if (autoKill_ && !killed_) {
    killed_ = true;
    SafeCall(onKill_);
  }
}

void Tween::Step(float dt) {
  if (killed_ || !playing_ || complete_) return;
  if (TargetGone()) {
    killed_ = true;  // quietly: the target is gone, so no callback can use it
    return;
  }
  double left = std::isfinite(dt) && dt > 0.0f ? dt : 0.0;
  // Time beyond the delay is carried into the tween: with 0.1 s of delay left and a 0.25 s step,
  // 0.15 s goes to position_.
  if (delayLeft_ > 0.0) {
    if (left < delayLeft_ - kTimeEpsilon) {
      delayLeft_ -= left;
      return;
    }
    left = std::max(0.0, left - delayLeft_);
    delayLeft_ = 0.0;
  }
  if (!begun_) {
    Begin();
    if (killed_ || !playing_) return;
  }
  position_ += left;
  bool finished = false;
  if (duration_ <= 0.0f) {
    if (loops_ < 0) {
      ApplyAt(duration_, completedLoops_);
      ++completedLoops_;
      position_ = 0.0;
      SafeCall(onStepComplete_);
    } else {
      completedLoops_ = loops_;
      finished = true;
    }
  } else {
    // One long step can finish several loops: duration 1 and position 2.5 on an endless tween
    // count two loops and leave 0.5.
    while (position_ >= duration_ - kTimeEpsilon) {
      ++completedLoops_;
      if (loops_ >= 0 && completedLoops_ >= loops_) {
        position_ = duration_;
        finished = true;
        break;
      }
      // The epsilon lets a loop end slightly early, which would otherwise leave a tiny negative
      // position.
      position_ = std::max(0.0, position_ - duration_);
      SafeCall(onStepComplete_);
      if (killed_) return;
    }
  }
  if (finished) {
    // completedLoops_ already counts the loop that just ended, so the index of that loop is one
    // less; this keeps its yoyo direction and incremental shift.
    ApplyAt(duration_, completedLoops_ - 1);
    SafeCall(onUpdate_);
    if (killed_) return;
    SafeCall(onStepComplete_);
    if (killed_) return;
    Finish();
    return;
  }
  ApplyAt(position_, completedLoops_);
  SafeCall(onUpdate_);
}

void Tween::Play() {
  if (killed_) return;
  playing_ = true;
}
void Tween::Pause() {
  if (killed_) return;
  playing_ = false;
}
void Tween::TogglePause() {
  if (killed_) return;
  playing_ = !playing_;
}

void Tween::Restart(bool includeDelay) {
  Rewind(includeDelay);
  if (!killed_) playing_ = true;
}

void Tween::Rewind(bool includeDelay) {
  if (killed_) return;
  if (TargetGone()) {
    killed_ = true;
    return;
  }
  // Before Begin no start values have been captured, so there is nothing to put back. begun_ stays
  // set: a second run reuses the first start values and does not call onStart again.
  if (begun_) ApplyAt(0.0, 0);
  position_ = 0.0;
  completedLoops_ = 0;
  complete_ = false;
  delayLeft_ = includeDelay ? delay_ : 0.0;
  playing_ = false;
}

void Tween::Complete() {
  if (killed_ || complete_) return;
  if (TargetGone()) {
    killed_ = true;
    return;
  }
  if (!begun_) Begin();
  if (killed_) return;
  delayLeft_ = 0.0;
  // An endless tween ends the loop it is in. Neither onUpdate nor onStepComplete is called on this
  // path.
  completedLoops_ = loops_ > 0 ? loops_ : completedLoops_ + 1;
  position_ = duration_;
  ApplyAt(duration_, completedLoops_ - 1);
  Finish();
}

void Tween::Kill(bool complete) {
  if (killed_) return;
  if (complete && !complete_ && !TargetGone()) {
    if (!begun_) Begin();
    if (killed_) return;
    completedLoops_ = loops_ > 0 ? loops_ : completedLoops_ + 1;
    position_ = duration_;
    ApplyAt(duration_, completedLoops_ - 1);
    complete_ = true;
    SafeCall(onComplete_);
    // onComplete may have called Kill itself, and onKill must run only once.
    if (killed_) return;
  }
  killed_ = true;
  SafeCall(onKill_);
}

void Tween::Goto(float seconds, bool andPlay) {
  if (killed_) return;
  if (TargetGone()) {
    killed_ = true;
    return;
  }
  delayLeft_ = 0.0;
  if (!begun_) Begin();
  if (killed_) return;
  float s = std::isfinite(seconds) ? seconds : 0.0f;
  position_ = std::clamp(static_cast<double>(s), 0.0, static_cast<double>(duration_));
  completedLoops_ = 0;
  complete_ = false;
  ApplyAt(position_, 0);
  playing_ = andPlay;
}

float Tween::ElapsedPercentage() const {
  if (duration_ <= 0.0f) return complete_ ? 1.0f : 0.0f;
  return static_cast<float>(position_ / duration_);
}

// ---------------------------------------------------------------------------------------------

void TweenManager::Add(const TweenPtr& t) {
  if (!t) return;
  EnsureHook();
  M().tweens.push_back(t);
}

int TweenManager::ActiveCount() {
  DropStale();
  int n = 0;
  for (auto& t : M().tweens)
    if (t->IsActive()) ++n;
  return n;
}

int TweenManager::PlayingCount() {
  DropStale();
  int n = 0;
  for (auto& t : M().tweens)
    if (t->IsPlaying()) ++n;
  return n;
}

void TweenManager::Clear() {
  auto& m = M();
  auto all = std::move(m.tweens);
  m.tweens.clear();
  (void)all;  // dropped without callbacks
}

void TweenManager::Update() {
  auto& m = M();
  m.updating = true;
  // Tweens created while this runs (in callbacks) start with the next frame.
  size_t n = m.tweens.size();
  // The second bound covers a callback that calls Clear, which shrinks the list during the loop.
  for (size_t i = 0; i < n && i < m.tweens.size(); ++i) {
    // The copied pointer keeps the tween alive through its own step even if the list is cleared or
    // reallocated.
    TweenPtr t = m.tweens[i];
    try {
      t->Step(t->unscaledTime() ? Time::unscaledDeltaTime() : Time::deltaTime());
    } catch (const std::exception& e) {
      LogError(std::string("tween callback failed: ") + e.what(), t->id());
    } catch (...) {
      LogError("tween callback failed", t->id());
    }
  }
  std::erase_if(m.tweens, [](const TweenPtr& t) { return !t->IsActive(); });
  m.updating = false;
}

namespace {
// Runs fn on the active tweens that match and returns how many. IsActive is checked at each turn,
// so a tween killed by an earlier call is skipped and not counted.
template <class Pred, class Fn>
int ForEach(Pred pred, Fn fn) {
  DropStale();
  // A copy: the calls may create or kill tweens.
  auto list = M().tweens;
  int n = 0;
  for (auto& t : list)
    if (t->IsActive() && pred(*t)) {
      fn(*t);
      ++n;
    }
  return n;
}
}  // namespace

int TweenManager::RestartById(const std::string& id, bool includeDelay) {
  return ForEach([&](const Tween& t) { return t.id() == id; }, [&](Tween& t) { t.Restart(includeDelay); });
}
int TweenManager::PauseById(const std::string& id) {
  return ForEach([&](const Tween& t) { return t.id() == id; }, [](Tween& t) { t.Pause(); });
}
int TweenManager::PlayById(const std::string& id) {
  return ForEach([&](const Tween& t) { return t.id() == id; }, [](Tween& t) { t.Play(); });
}
int TweenManager::KillById(const std::string& id, bool complete) {
  return ForEach([&](const Tween& t) { return t.id() == id; }, [&](Tween& t) { t.Kill(complete); });
}
int TweenManager::CompleteById(const std::string& id) {
  return ForEach([&](const Tween& t) { return t.id() == id; }, [](Tween& t) { t.Complete(); });
}
int TweenManager::KillTarget(const Ref<Object>& target, bool complete) {
  uint64_t key = target.Key();
  // Key 0 is what untargeted tweens carry, so matching it would kill all of them.
  if (key == 0) return 0;
  return ForEach([&](const Tween& t) { return t.targetKey() == key; }, [&](Tween& t) { t.Kill(complete); });
}
int TweenManager::PauseTarget(const Ref<Object>& target) {
  uint64_t key = target.Key();
  if (key == 0) return 0;
  return ForEach([&](const Tween& t) { return t.targetKey() == key; }, [](Tween& t) { t.Pause(); });
}
bool TweenManager::IsTweening(const std::string& id) {
  DropStale();
  for (auto& t : M().tweens)
    if (t->IsPlaying() && t->id() == id) return true;
  return false;
}
bool TweenManager::IsTweening(const Ref<Object>& target) {
  DropStale();
  uint64_t key = target.Key();
  for (auto& t : M().tweens)
    if (key != 0 && t->IsPlaying() && t->targetKey() == key) return true;
  return false;
}
std::vector<TweenPtr> TweenManager::TweensById(const std::string& id) {
  DropStale();
  std::vector<TweenPtr> out;
  for (auto& t : M().tweens)
    if (t->IsActive() && t->id() == id) out.push_back(t);
  return out;
}

void TweenManager::SetDefaultAutoPlay(bool on) { M().autoPlay = on; }
bool TweenManager::defaultAutoPlay() { return M().autoPlay; }
void TweenManager::SetDefaultEase(Ease e) { M().ease = e; }
Ease TweenManager::defaultEase() { return M().ease; }

TweenPtr DelayedCall(float delay, std::function<void()> fn, bool unscaledTime) {
  // No driver functions: only the clock runs, and the delay is the tween's duration. It starts
  // paused if default auto play is off, and Kill(true) makes the call at once.
  auto t = std::make_shared<Tween>(TweenDriver{}, delay);
  t->SetEase(Ease::Linear).SetUpdate(unscaledTime).OnComplete(std::move(fn));
  TweenManager::Add(t);
  return t;
}

namespace {
// The defaults set here repeat the initial values in ManagerState; the two have to match for a
// reset to equal a fresh start.
const ResetHook kResetTweens(
    ResetLayer::Engine, "engine.tweens",
    [] {
      TweenManager::Clear();
      TweenManager::SetDefaultAutoPlay(true);
      TweenManager::SetDefaultEase(Ease::OutQuad);
    },
    reset_place::kObjects + 1);
}  // namespace

}  // namespace engine::tween
