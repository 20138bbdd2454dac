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

 private:
  int64_t stepMicros_;
  int64_t nowMicros_ = 0;
};

}  // namespace engine
