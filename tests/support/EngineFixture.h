// The engine-level test fixture: every test starts and ends on a fresh process state
// (engine::ResetAllState: the runtime, its clock and every singleton of the linked libraries),
// with log lines kept off stderr. Links only the engine.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"

namespace test_support {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    engine::ResetAllState();
  }
  void TearDown() override { engine::ResetAllState(); }

  // Replaces the runtime's clock with a manual one of `step` seconds a frame.
  static engine::ManualClock* UseManualClock(double step) {
    auto clock = std::make_unique<engine::ManualClock>(step);
    engine::ManualClock* raw = clock.get();
    engine::Runtime::Instance().SetClock(std::move(clock));
    return raw;
  }
  static void Frames(int n) { engine::Runtime::Instance().RunFrames(n); }
};

}  // namespace test_support
