// A list of listeners called in the order they were added. Listeners added or removed while the
// list runs take effect on the next call; an exception in one listener is logged and the others
// still run.
#pragma once
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"

namespace engine::ui {

template <class... Args>
class EventList {
 public:
  using Fn = std::function<void(Args...)>;
  // Returns an id for RemoveListener.
  int AddListener(Fn fn) {
    int id = nextId_++;
    listeners_.push_back({id, std::move(fn)});
    return id;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  void Invoke(Args... args) const {
    auto copy = listeners_;
    for (auto& e : copy) {
      if (!e.fn) continue;
      try {
        e.fn(args...);
      } catch (const std::exception& ex) {
        LogError(std::string("listener failed: ") + ex.what());
      }
    }
  }

 private:
  struct Entry {
    int id;
    Fn fn;
  };
  std::vector<Entry> listeners_;
  int nextId_ = 1;
};

}  // namespace engine::ui
