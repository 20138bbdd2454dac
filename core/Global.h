// Global: the server clock and the per-login values shared with the scripts.
#pragma once
#include <cstdint>
#include <functional>

namespace VelGame {

class Global {
 public:
  // Script-owned values (read and written by the scripts).
  static inline int LifeTime = 0;
  static inline uint32_t WaitFightTime = 0;
  static inline bool ChatUIIsOpen = false;
  // Spelling kept: scripts read it by this name.
  static inline uint32_t AccontMaxPlayerLevel = 0;
  static inline uint8_t GameType = 1;
  static inline bool FontFixed = false;
  static inline bool NeedCreateAction = false;
  // Set from the application configuration's game type.
  static inline int GameType_ = 1;
  // Ping figures, written and read under the game connection's lock: the round trip of the last
  // ping answer in ms, and the server time of that answer.
  static inline uint64_t TimePing = 0;
  static inline uint64_t LastGetPingTime = 0;

  static constexpr int NormalWidth = 1334;
  static constexpr int NormalHeight = 750;

  // The server clock in ms: the last server value plus the local time elapsed since it arrived,
  // measured on a monotonic clock (so moving the device clock does not move it). Safe from any
  // thread: the stored pair is written and read under one lock.
  static uint64_t ServerTime();
  static void SetServerTime(uint64_t value);
  // ServerTime / 1000, truncated to 32 bits.
  static uint32_t ServerTimeForSecond();
  // ServerTime moved back 8 hours (unsigned wrap-around below zero).
  static uint64_t WorldTime();
  // min(screen height / 750, screen width / 1334), computed at the first read and then kept.
  static float ScreenScale();

  // The monotonic millisecond clock behind ServerTime; tests install a fake one. Null restores
  // the steady clock.
  static void SetMonotonicClockForTests(std::function<uint64_t()> nowMs);
  // Back to the start values (server clock 0, screen scale not computed, script values reset).
  static void ResetForTests();
};

}  // namespace VelGame
