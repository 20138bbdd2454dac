// Seedable uniform random numbers for the main thread (float and int ranges).
#pragma once
#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
  static void InitState(uint32_t seed) { Engine().seed(seed); }
  // Uniform in [min, max] (both ends included); min > max swaps them.
  static float Range(float min, float max) {
    if (min > max) std::swap(min, max);
    std::uniform_real_distribution<float> d(min, max);
    float v = d(Engine());
    return v > max ? max : v;
  }
  // Uniform in [min, max) as integers; an empty range gives min.
  static int Range(int min, int max) {
    if (max <= min) return min;
    std::uniform_int_distribution<int> d(min, max - 1);
    return d(Engine());
  }
  static float Value() { return Range(0.0f, 1.0f); }

 private:
  static std::mt19937& Engine() {
    static std::mt19937 engine(12345u);
    return engine;
  }
};

}  // namespace engine
