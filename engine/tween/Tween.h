// Tweens: a value driven from its start to an end over a duration, advanced once per engine frame
// (after the updates) in scaled time, or unscaled when asked. A tween waits out its delay, takes
// its start values when it begins, eases, loops (restart, yoyo, incremental), and calls its
// callbacks. Targets are held by handle: once a target is destroyed the tween ends quietly, with
// no callbacks. Tweens are held as shared pointers; a killed tween stays readable but inactive.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/tween/AnimationCurve.h"
#include "engine/tween/Ease.h"

namespace engine::tween {

enum class LoopType { Restart = 0, Yoyo = 1, Incremental = 2 };

class Tween;
using TweenPtr = std::shared_ptr<Tween>;

// How a tween reads and writes its value; built by the tween factories.
struct TweenDriver {
  // False once a target is gone (checked before every step).
  std::function<bool()> alive;
  // Takes the start values (when the tween begins).
  std::function<void()> capture;
  // Writes the value at eased fraction t (may leave 0..1 for overshooting eases) after
  // `increments` completed incremental loops.
  std::function<void(float t, int increments)> apply;
};

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  using Callback = std::function<void()>;

  Tween(TweenDriver driver, float duration);

  // Settings (chainable) ---------------------------------------------------------------------
  Tween& SetEase(Ease e);
  Tween& SetEase(AnimationCurve curve);  // the curve maps 0..1 to the eased fraction
  Tween& SetDelay(float seconds);
  // loops: -1 endless, 0 and 1 once.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tween& SetId(std::string id);
  // Identifies the tween with a target for KillTarget; a target that dies ends the tween.
  Tween& SetTarget(Ref<Object> target);
  Tween& SetUpdate(bool unscaledTime);
  Tween& SetAutoKill(bool on);
  Tween& OnStart(Callback cb);
  Tween& OnUpdate(Callback cb);
  Tween& OnStepComplete(Callback cb);
  Tween& OnComplete(Callback cb);
  Tween& OnKill(Callback cb);

  // Control ----------------------------------------------------------------------------------
  void Play();
  void Pause();
  void TogglePause();
  // Back to the start (the start values are applied again when the tween had begun) and plays.
  void Restart(bool includeDelay = true);
  // Back to the start and paused.
  void Rewind(bool includeDelay = true);
  // Jumps to the end (of the last loop; endless loops end their current loop) and completes.
  void Complete();
  // Stops for good. With `complete`, jumps to the end and calls OnComplete first.
  void Kill(bool complete = false);
  // Moves to `seconds` into the first loop (start values are taken when needed).
  void Goto(float seconds, bool andPlay = false);

  // Advances by `dt` seconds (the manager calls this once a frame).
  void Step(float dt);

  // State ------------------------------------------------------------------------------------
  bool IsActive() const { return !killed_; }
  bool IsPlaying() const { return !killed_ && playing_ && !complete_; }
  bool IsComplete() const { return complete_; }
  bool IsBegun() const { return begun_; }
  float Duration() const { return duration_; }
  float Delay() const { return delay_; }
  // Seconds into the current loop.
  float Elapsed() const { return static_cast<float>(position_); }
  float ElapsedPercentage() const;
  int CompletedLoops() const { return completedLoops_; }
  int Loops() const { return loops_; }
  const std::string& id() const { return id_; }
  bool unscaledTime() const { return unscaled_; }
  uint64_t targetKey() const { return targetKey_; }

 private:
  void Begin();
  void ApplyAt(double position, int completed);
  bool TargetGone() const;
  void Finish();

  TweenDriver driver_;
  float duration_;
  float delay_ = 0.0f;
  int loops_ = 1;
  LoopType loopType_ = LoopType::Restart;
  Ease ease_ = Ease::OutQuad;
  std::optional<AnimationCurve> curve_;
  std::string id_;
  Ref<Object> target_;
  uint64_t targetKey_ = 0;
  bool unscaled_ = false;
  bool autoKill_ = true;
  Callback onStart_, onUpdate_, onStepComplete_, onComplete_, onKill_;

  double delayLeft_ = 0.0;
  double position_ = 0.0;
  int completedLoops_ = 0;
  bool begun_ = false;
  bool playing_ = true;
  bool complete_ = false;
  bool killed_ = false;
  bool inStep_ = false;
};

// Registry of running tweens and the frame hook that advances them.
class TweenManager {
 public:
  static void Add(const TweenPtr& t);
  // Tweens not yet killed.
  static int ActiveCount();
  static int PlayingCount();
  // Kills every tween (no callbacks).
  static void Clear();
  // Advances every tween by this frame's time (the frame hook calls it).
  static void Update();

  // Tweens with that id: restart, pause, play, kill; the count affected comes back.
  static int RestartById(const std::string& id, bool includeDelay = true);
  static int PauseById(const std::string& id);
  static int PlayById(const std::string& id);
  static int KillById(const std::string& id, bool complete = false);
  static int CompleteById(const std::string& id);
  // Tweens whose target is that object.
  static int KillTarget(const Ref<Object>& target, bool complete = false);
  static int PauseTarget(const Ref<Object>& target);
  static bool IsTweening(const std::string& id);
  static bool IsTweening(const Ref<Object>& target);
  static std::vector<TweenPtr> TweensById(const std::string& id);

  // Whether new tweens start playing (true) or paused.
  static void SetDefaultAutoPlay(bool on);
  static bool defaultAutoPlay();
  static void SetDefaultEase(Ease e);
  static Ease defaultEase();
};

// A call after `delay` seconds, as a tween (kill it to cancel).
TweenPtr DelayedCall(float delay, std::function<void()> fn, bool unscaledTime = false);

}  // namespace engine::tween
