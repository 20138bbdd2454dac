/*
 * Hashes state names through the animator itself, so the values match.
 */
#include "content/DataTables.h"

#include "engine/anim/Animator.h"

namespace VelGame {

int AnimatorStateHash(const std::string& name) { return engine::anim::Animator::StringToHash(name); }

}  // namespace VelGame
