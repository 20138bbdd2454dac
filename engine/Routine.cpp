#include "engine/Routine.h"

#include <exception>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace engine {

void AsyncOperation::SetProgress(float p) {
  if (done_) return;
  progress_ = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
}

void AsyncOperation::Complete() {
  if (done_) return;
  done_ = true;
  progress_ = 1.0f;
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (auto& cb : callbacks) {
    try {
      cb(*this);
    } catch (const std::exception& e) {
      LogError(std::string("exception in completion callback: ") + e.what());
    } catch (...) {
      LogError("unknown exception in completion callback");
    }
  }
}

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
  if (!callback) return;
  if (!done_) {
    callbacks_.push_back(std::move(callback));
    return;
  }
  try {
    callback(*this);
  } catch (const std::exception& e) {
    LogError(std::string("exception in completion callback: ") + e.what());
  } catch (...) {
    LogError("unknown exception in completion callback");
  }
}

bool Routine::Awaiter::await_suspend(Handle parent) {
  stack = parent.promise().stack;
  Handle c = std::exchange(child, {});
  if (!stack) {  // awaited outside a scheduled routine: run nothing, never leak
    c.destroy();
    return false;
  }
  c.promise().stack = stack;
  stack->frames.push_back(c);
  c.resume();
  if (!c.done()) return true;  // the child waits; the parent resumes when it ends
  // The child finished in its first step: hand its error (if any) to the parent at once.
  if (!stack->frames.empty() && stack->frames.back() == c) stack->frames.pop_back();
  stack->childError = c.promise().error;
  c.destroy();
  return false;
}

void Routine::Awaiter::await_resume() {
  if (stack && stack->childError) {
    std::exception_ptr e = std::exchange(stack->childError, nullptr);
    std::rethrow_exception(e);
  }
}

namespace detail {

namespace {
void ClearWait(WaitState& w) {
  w.kind = WaitKind::None;
  if (w.predicate) w.predicate = nullptr;
}
}  // namespace

std::exception_ptr StepStack(RoutineStack& stack) {
  if (stack.frames.empty()) return nullptr;
  ClearWait(stack.wait);
  stack.frames.back().resume();
  // Unwind every frame that has finished; resume its parent (which continues in this step).
  while (!stack.frames.empty() && stack.frames.back().done()) {
    Routine::Handle h = stack.frames.back();
    stack.frames.pop_back();
    std::exception_ptr err = h.promise().error;
    h.destroy();
    if (stack.frames.empty()) return err;
    if (stack.stopped) return nullptr;  // a stopped routine does not go on
    stack.childError = err;
    ClearWait(stack.wait);
    stack.frames.back().resume();
  }
  return nullptr;
}

}  // namespace detail

}  // namespace engine
