#include "core/Global.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "engine/Application.h"
#include "engine/ResetHooks.h"

namespace VelGame {
namespace {

struct ServerClock {
  std::mutex mutex;
  uint64_t servertime = 0;      // the last server value
  uint64_t LoginStartTime = 0;  // the monotonic clock (ms) when it was stored
  std::function<uint64_t()> clock;
};

uint64_t NowLocked(ServerClock& c) {
  if (c.clock) return c.clock();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Until the first server value arrives, ServerTime counts from 0 at the first use.
ServerClock& Clock() {
  static ServerClock* c = [] {
    auto* clock = new ServerClock();  // never destroyed: socket threads may read it late
    clock->LoginStartTime = NowLocked(*clock);
    return clock;
  }();
  return *c;
}

float g_screenScale = -1.0f;

}  // namespace

uint64_t Global::ServerTime() {
  ServerClock& c = Clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.servertime + NowLocked(c) - c.LoginStartTime;
}

void Global::SetServerTime(uint64_t value) {
  ServerClock& c = Clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.servertime = value;
  c.LoginStartTime = NowLocked(c);
}

uint32_t Global::ServerTimeForSecond() { return static_cast<uint32_t>(ServerTime() / 1000); }

uint64_t Global::WorldTime() { return ServerTime() - 28800000ULL; }

float Global::ScreenScale() {
  if (g_screenScale < 0) {
    float h = static_cast<float>(engine::Application::screenHeight()) / static_cast<float>(NormalHeight);
    float w = static_cast<float>(engine::Application::screenWidth()) / static_cast<float>(NormalWidth);
    g_screenScale = std::min(h, w);
  }
  return g_screenScale;
}

void Global::SetMonotonicClockForTests(std::function<uint64_t()> nowMs) {
  ServerClock& c = Clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Keep ServerTime continuous across the switch: restart the stamp on the new clock.
  uint64_t current = c.servertime + NowLocked(c) - c.LoginStartTime;
  c.clock = std::move(nowMs);
  c.servertime = current;
  c.LoginStartTime = NowLocked(c);
}

void Global::ResetForTests() {
  {
    ServerClock& c = Clock();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.servertime = 0;
    c.LoginStartTime = NowLocked(c);
  }
  g_screenScale = -1.0f;
  LifeTime = 0;
  WaitFightTime = 0;
  ChatUIIsOpen = false;
  AccontMaxPlayerLevel = 0;
  GameType = 1;
  FontFixed = false;
  NeedCreateAction = false;
  GameType_ = 1;
  TimePing = 0;
  LastGetPingTime = 0;
}

}  // namespace VelGame

namespace {
// Server time on the real monotonic clock, every global back to its first value.
const engine::ResetHook kResetCoreGlobal(engine::ResetLayer::Core, "core.global", [] {
  VelGame::Global::SetMonotonicClockForTests(nullptr);
  VelGame::Global::ResetForTests();
});
}  // namespace
