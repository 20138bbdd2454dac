// Whole seconds counted in physics steps. The widgets subtract the fixed step (0.02 s, which a
// float holds only approximately) from the second's remainder each step; after the 50 steps of
// a second a few 1e-7 are left over. A second counts as ended within this margin, so it lasts
// 50 steps rather than 51 and the seconds left read whole at each boundary.
#pragma once

namespace VelGame {

inline constexpr float kStepSumDrift = 1e-4f;

// True when the running second has ended (`left` seconds of it remain).
inline bool SecondEnded(float left) { return left <= kStepSumDrift; }

}  // namespace VelGame
