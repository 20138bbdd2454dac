// Figures measured side by side in one run: the median time of one call of a function over a
// number of timed repetitions, so that a benchmark can report its cost as a ratio to a baseline
// (a memory copy, the raw C API, a smaller input) measured in the same process a moment apart.
#pragma once
#include <time.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace bench {

// Seconds of processor time used by this thread (unlike wall time, not stretched while other
// work on a busy machine has the core).
inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Median thread-time seconds per call of fn() over `reps` repetitions of `inner` calls each.
template <class F>
double MedianSeconds(F&& fn, int reps = 15, int inner = 1) {
  std::vector<double> t;
  t.reserve(static_cast<size_t>(reps));
  for (int r = 0; r < reps; ++r) {
    const double start = ThreadSeconds();
    for (int i = 0; i < inner; ++i) fn();
    t.push_back((ThreadSeconds() - start) / inner);
  }
  std::nth_element(t.begin(), t.begin() + static_cast<long>(t.size() / 2), t.end());
  return t[t.size() / 2];
}

// Median thread-time seconds per call of a() and of b(), their repetitions taking turns, so that
// a busy moment of the machine weighs on both alike.
template <class A, class B>
std::pair<double, double> MedianPair(A&& a, B&& b, int reps = 15, int inner = 1) {
  std::vector<double> ta, tb;
  for (int r = 0; r < reps; ++r) {
    ta.push_back(MedianSeconds(a, 1, inner));
    tb.push_back(MedianSeconds(b, 1, inner));
  }
  auto median = [](std::vector<double>& t) {
    std::nth_element(t.begin(), t.begin() + static_cast<long>(t.size() / 2), t.end());
    return t[t.size() / 2];
  };
  return {median(ta), median(tb)};
}

}  // namespace bench
