// Figures measured side by side in one run: the median time of one call of a function over a
// number of timed repetitions, so that a benchmark can report its cost as a ratio to a baseline
// (a memory copy, the raw C API, a smaller input) measured in the same process a moment apart.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Median seconds per call of fn() over `reps` repetitions of `inner` calls each.
template <class F>
double MedianSeconds(F&& fn, int reps = 15, int inner = 1) {
  std::vector<double> t;
  t.reserve(static_cast<size_t>(reps));
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < inner; ++i) fn();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / inner);
  }
  std::nth_element(t.begin(), t.begin() + static_cast<long>(t.size() / 2), t.end());
  return t[t.size() / 2];
}

}  // namespace bench
