// Work posted from any thread, run on the main thread at the start of the next frame.
#pragma once
#include <deque>
#include <functional>
#include <mutex>

namespace engine {

class MainThreadQueue {
 public:
  static MainThreadQueue& Instance();

  void Post(std::function<void()> work);
  // Runs every item posted before the call, in posting order. Items posted while draining
  // wait for the next drain. An exception from one item is logged and the rest still run.
  void Drain();
  size_t Pending() const;
  // Drops every pending item without running it (a reset of the whole process state).
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> items_;
};

}  // namespace engine
