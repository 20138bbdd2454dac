#include "engine/MainThreadQueue.h"

#include <exception>

#include "engine/Log.h"
#include "engine/ResetHooks.h"

namespace engine {

MainThreadQueue& MainThreadQueue::Instance() {
  static MainThreadQueue queue;
  return queue;
}

void MainThreadQueue::Post(std::function<void()> work) {
  if (!work) return;
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(std::move(work));
}

void MainThreadQueue::Drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(items_);
  }
  for (auto& item : batch) {
    try {
      item();
    } catch (const std::exception& e) {
      LogError(std::string("main-thread work failed: ") + e.what());
    } catch (...) {
      LogError("main-thread work failed: unknown exception");
    }
  }
}

size_t MainThreadQueue::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

void MainThreadQueue::Clear() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(items_);
  }
  // Destroyed outside the lock: an item's captures may post again while they are released.
}

namespace {
// Work posted for the next frame is dropped, never run.
const ResetHook kResetMainThreadQueue(ResetLayer::Engine, "engine.main-thread-queue",
                                      [] { MainThreadQueue::Instance().Clear(); }, reset_place::kQueues);
}  // namespace

}  // namespace engine
