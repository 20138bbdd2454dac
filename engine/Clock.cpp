/*
 * Measures or simulates frame time in whole microseconds. RealClock sleeps and reads the steady
 * clock, ManualClock adds up set steps, and TimeoutFloor asks the runtime's current clock whether
 * real time matters at all.
 */
#include "engine/Clock.h"

#include <cmath>
#include <thread>

#include "engine/Runtime.h"

namespace engine {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()), lastFrame_(start_) {}

int64_t RealClock::BeginFrame(int targetFrameRate) {
  using namespace std::chrono;
  if (targetFrameRate > 0 && !first_) {
    // Whole microseconds: a rate of 30 gives 33333. The first frame skips this, having no previous
    // frame to pace against.
    auto due = lastFrame_ + microseconds(1000000 / targetFrameRate);
    auto now = steady_clock::now();
    if (now < due) std::this_thread::sleep_until(due);
  }
  // Read again because the sleep may overrun; the overrun then counts in this frame's length.
  auto now = steady_clock::now();
  int64_t delta = duration_cast<microseconds>(now - lastFrame_).count();
  lastFrame_ = now;
  first_ = false;
  return delta < 0 ? 0 : delta;
}

int64_t RealClock::NowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now() - start_).count();
}

namespace {
// Rejects non-finite values and caps at 1e9 seconds before rounding, so the result, at most 1e15,
// fits in int64_t.
int64_t ToMicros(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) return 0;
  if (seconds > 1e9) seconds = 1e9;
  return std::llround(seconds * 1e6);
}
}  // namespace

ManualClock::ManualClock(double stepSeconds) : stepMicros_(ToMicros(stepSeconds)) {}

int64_t ManualClock::BeginFrame(int) {
  nowMicros_ += stepMicros_;
  return stepMicros_;
}

void ManualClock::SetStep(double stepSeconds) { stepMicros_ = ToMicros(stepSeconds); }

void ManualClock::AdvanceRealtime(double seconds) { nowMicros_ += ToMicros(seconds); }

TimeoutFloor::TimeoutFloor(double seconds)
    : span_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::microseconds(ToMicros(seconds)))),
      start_(std::chrono::steady_clock::now()) {}

void TimeoutFloor::Restart() { start_ = std::chrono::steady_clock::now(); }

bool TimeoutFloor::Passed() const {
  if (!Runtime::Instance().clock().TimeoutsWaitForRealTime()) return true;
  return std::chrono::steady_clock::now() - start_ >= span_;
}

}  // namespace engine
