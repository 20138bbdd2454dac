// Routines: C++20 coroutines run on a component and resumed by the frame.
//
//   Routine Blink(Ref<SceneObject> o) {
//     for (;;) { o->SetActive(!o->activeSelf()); co_await WaitSeconds(0.5f); }
//   }
//   handle = comp->StartRoutine(Blink(obj));
//
// The first step runs inside StartRoutine. A routine stops when StopRoutine is called with its
// handle (also from inside: it then ends at its next wait), when its component is destroyed or its
// object deactivated; disabling only the component does not stop it. A stopped routine's frames
// are destroyed at once (or right after its current step), so locals are released.
// `co_await other()` runs another routine as a step of this one (its first step at once) and
// resumes when it ends; an exception it throws comes out of that co_await.
// An exception escaping a routine is logged with the host object's name and ends the routine.
#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Ref.h"

namespace engine {

class Component;
class Routine;

namespace detail {
enum class WaitKind { None, Frame, Seconds, Realtime, EndOfFrame, FixedStep, Until };
struct WaitState {
  WaitKind kind = WaitKind::None;
  double until = 0.0;     // Seconds: scaled time; Realtime: real seconds
  int64_t mark = 0;       // frame count (or physics step count) when the wait began
  std::function<bool()> predicate;
};
struct RoutineStack;
// Records the wait on the routine's stack (implemented with the Runtime's time).
void BeginWait(RoutineStack* stack, WaitKind kind, double seconds, std::function<bool()> pred);
}  // namespace detail

// Something that completes later (package load, download, scene load). Producers call
// SetProgress and Complete on the main thread; routines wait with `co_await WaitAsync(op)`.
// Subclasses may compute isDone/progress themselves; they then call Complete() when they see
// completion so the callbacks run.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool isDone() const { return done_; }
  virtual float progress() const { return progress_; }
  void SetProgress(float p);
  // Marks done (progress 1) and runs the completion callbacks once, in order.
  void Complete();
  // Runs at completion; at once when already done. Exceptions are logged.
  void OnCompleted(std::function<void(AsyncOperation&)> callback);

 private:
  bool done_ = false;
  float progress_ = 0.0f;
  std::vector<std::function<void(AsyncOperation&)>> callbacks_;
};

namespace detail {
template <WaitKind K>
struct SimpleWait {
  double seconds = 0.0;
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    BeginWait(h.promise().stack, K, seconds, nullptr);
  }
  void await_resume() const noexcept {}
};
struct UntilWait {
  std::function<bool()> predicate;
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    BeginWait(h.promise().stack, WaitKind::Until, 0.0, std::move(predicate));
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes after the updates of the next frame.
inline detail::SimpleWait<detail::WaitKind::Frame> WaitFrame() { return {}; }
// Resumes once `seconds` of scaled time have passed (at the earliest the next frame).
inline detail::SimpleWait<detail::WaitKind::Seconds> WaitSeconds(double seconds) { return {seconds}; }
// The same in real (unscaled) time.
inline detail::SimpleWait<detail::WaitKind::Realtime> WaitSecondsRealtime(double seconds) { return {seconds}; }
// Resumes at the end of this frame, after late updates (the next frame's when already there).
inline detail::SimpleWait<detail::WaitKind::EndOfFrame> WaitEndOfFrame() { return {}; }
// Resumes after the next physics step.
inline detail::SimpleWait<detail::WaitKind::FixedStep> WaitFixedStep() { return {}; }
// Resumes the first frame (after the current one) on which `predicate` is true.
inline detail::UntilWait WaitUntil(std::function<bool()> predicate) { return {std::move(predicate)}; }
inline detail::UntilWait WaitWhile(std::function<bool()> predicate) {
  return {[p = std::move(predicate)] { return !p(); }};
}
// Waits for anything with `bool isDone() const`. The object must outlive the wait (a local of
// the routine does); pass a shared_ptr to share ownership.
template <class Op>
detail::UntilWait WaitAsync(const Op& op) {
  return {[&op] { return op.isDone(); }};
}
template <class Op>
void WaitAsync(const Op&&) = delete;  // a temporary would be gone before the routine resumes
template <class Op>
detail::UntilWait WaitAsync(std::shared_ptr<Op> op) {
  return {[op = std::move(op)] { return op && op->isDone(); }};
}

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    detail::RoutineStack* stack = nullptr;
    std::exception_ptr error;
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
    // `co_yield nullptr` waits a frame; `co_yield WaitSeconds(1)` equals `co_await WaitSeconds(1)`.
    auto yield_value(std::nullptr_t) { return WaitFrame(); }
    template <detail::WaitKind K>
    auto yield_value(detail::SimpleWait<K> w) { return w; }
    auto yield_value(detail::UntilWait w) { return w; }
    auto yield_value(Routine&& r);
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  bool valid() const { return static_cast<bool>(handle_); }
  // Hands the coroutine over (to the scheduler).
  Handle Release() { return std::exchange(handle_, {}); }

  struct Awaiter {
    Handle child;
    detail::RoutineStack* stack = nullptr;
    bool await_ready() const noexcept { return !child; }
    bool await_suspend(Handle parent);
    void await_resume();
    ~Awaiter() {
      if (child && !stack) child.destroy();
    }
  };
  Awaiter operator co_await() && { return Awaiter{Release()}; }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

inline auto Routine::promise_type::yield_value(Routine&& r) { return std::move(r).operator co_await(); }

struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

namespace detail {
struct RoutineStack {
  uint64_t id = 0;
  uint64_t order = 0;  // start order (unlike `id`, kept when the routine is retired)
  Ref<Component> host;
  std::vector<Routine::Handle> frames;  // bottom = the started routine, top = the running one
  WaitState wait;
  std::exception_ptr childError;
  bool running = false;
  bool stopped = false;
  RoutineStack() = default;
  RoutineStack(const RoutineStack&) = delete;
  RoutineStack& operator=(const RoutineStack&) = delete;
  ~RoutineStack() { DestroyFrames(); }
  bool finished() const { return frames.empty(); }
  void DestroyFrames() {
    while (!frames.empty()) {
      Routine::Handle h = frames.back();
      frames.pop_back();
      h.destroy();
    }
  }
};
// Resumes the top frame and unwinds finished frames. Returns the escaped exception of the bottom
// routine, if any (the stack is then empty).
std::exception_ptr StepStack(RoutineStack& stack);
}  // namespace detail

}  // namespace engine
