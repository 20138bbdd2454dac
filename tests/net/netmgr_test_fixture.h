// Shared set-up of the network manager tests: a fresh runtime on a manual clock with one physics
// step per frame, the manager on the facade, and a script-manager stand-in that records every
// named call (with the thread it came on) and can act as the scripts.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/AppFacade.h"
#include "core/Global.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "net/NetManager.h"
#include "support/EngineFixture.h"

namespace netmgr_test {

using VelGame::Manager;

struct ScriptCall {
  std::string fn;  // "Network.OnMessage"
  std::vector<Manager::ScriptArg> args;
  std::thread::id thread;
  int Int(size_t i) const { return std::get<int>(args.at(i)); }
  bool Bool(size_t i) const { return std::get<bool>(args.at(i)); }
  const std::string& Str(size_t i) const { return std::get<std::string>(args.at(i)); }
};

class RecordingScripts : public Manager {
 public:
  static inline std::vector<ScriptCall> calls;
  // Runs inside each call; may throw to stand for a script error.
  static inline std::function<void(const ScriptCall&)> onCall;
  void CallScriptFunction(const std::string& module, const std::string& func,
                          const std::vector<ScriptArg>& args) override {
    calls.push_back({module + "." + func, args, std::this_thread::get_id()});
    if (onCall) onCall(calls.back());
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.fn);
    return out;
  }
  static size_t Count(const std::string& fn) {
    size_t n = 0;
    for (const auto& c : calls) n += c.fn == fn;
    return n;
  }
};

class NetManagerFixture : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.02);
    RecordingScripts::calls.clear();
    RecordingScripts::onCall = nullptr;
    AppFacade::Instance()->AddManager<RecordingScripts>(Manager::Name::Lua);
    net = AppFacade::Instance()->AddManager<VelGame::NetManager>(Manager::Name::Net);
    mainThread = std::this_thread::get_id();
  }
  void TearDown() override {
    RecordingScripts::onCall = nullptr;
    if (net) net->Quit();
    EngineTest::TearDown();
  }
  // One frame = one physics step of 0.02 s.
  static void Steps(int n) { engine::Runtime::Instance().RunFrames(n); }
  // Frames until the engine's scaled time reaches t seconds.
  static void RunUntil(double t) {
    while (engine::Time::timeAsDouble() < t - 1e-9) engine::Runtime::Instance().RunFrames(1);
  }
  // Polls (real time, bounded) without running frames.
  static bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Freezes the monotonic clock behind the server time (socket threads read it too).
  void FreezeServerClock(uint64_t serverTime) {
    VelGame::Global::SetMonotonicClockForTests([this] { return mono.load(); });
    VelGame::Global::SetServerTime(serverTime);
  }

  VelGame::NetManager* net = nullptr;
  std::thread::id mainThread;
  std::atomic<uint64_t> mono{0};
};

}  // namespace netmgr_test
