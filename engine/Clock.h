// Sources of frame time. The real clock paces frames at the target frame rate; the manual clock
// advances a set step per frame (tests, fast runs) and never sleeps.
#pragma once
#include <chrono>
#include <cstdint>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Waits as the clock's pacing requires, then returns the unscaled length of the frame that
  // begins now, in microseconds (>= 0).
  virtual int64_t BeginFrame(int targetFrameRate) = 0;
  // Real microseconds since the clock started (for the manual clock: the sum of its steps).
  virtual int64_t NowMicros() const = 0;
  // True when time-outs counted in frame time must also wait for the same span of real time
  // (see TimeoutFloor).
  virtual bool TimeoutsWaitForRealTime() const { return false; }
};

class RealClock : public Clock {
 public:
  RealClock();
  // Sleeps until 1 / targetFrameRate has passed since the previous frame began
  // (no sleep when targetFrameRate <= 0).
  int64_t BeginFrame(int targetFrameRate) override;
  int64_t NowMicros() const override;

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastFrame_;
  bool first_ = true;
};

class ManualClock : public Clock {
 public:
  // stepSeconds per frame; negative or non-finite steps read as 0.
  explicit ManualClock(double stepSeconds = 1.0 / 30.0);
  int64_t BeginFrame(int targetFrameRate) override;
  int64_t NowMicros() const override { return nowMicros_; }
  void SetStep(double stepSeconds);
  double step() const { return static_cast<double>(stepMicros_) / 1e6; }
  // Moves real time forward without a frame (e.g. to test real-time waits).
  void AdvanceRealtime(double seconds);
  // Fast runs step frames far quicker than real time; with this on, network stall and time-out
  // windows also wait for the same span of wall-clock time, so a transfer that is still
  // progressing is not failed. Off by default, so that tests count frame time exactly.
  void SetTimeoutsWaitForRealTime(bool on) { timeoutsWaitForRealTime_ = on; }
  bool TimeoutsWaitForRealTime() const override { return timeoutsWaitForRealTime_; }

 private:
  int64_t stepMicros_;
  int64_t nowMicros_ = 0;
  bool timeoutsWaitForRealTime_ = false;
};

// The wall-clock side of a time-out counted in frame time (a stall window, a heartbeat). Under
// the real clock frame time is real time, and this always reads as passed; under a manual clock
// that asks for it, it passes once `seconds` of wall-clock time have gone by since the last
// Restart. Restart may be called from any thread when the caller guards the object.
class TimeoutFloor {
 public:
  explicit TimeoutFloor(double seconds);
  void Restart();
  // Main thread (reads the runtime's clock).
  bool Passed() const;

 private:
  std::chrono::steady_clock::duration span_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace engine
