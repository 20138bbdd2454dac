/*
 * Describes the TweenAnimation component to the component factory as a table of named fields, each
 * tied to the member it fills.
 */
#include "engine/ui/TweenComponents.h"

#include "engine/FieldTable.h"
#include "engine/ui/TweenAnimation.h"

namespace engine::tween {

void RegisterTweenComponents() {
  // The strings are the names used in templates, so renaming one breaks content that sets it. Enum
  // rows name the first and last enumerator, so a type added after AnchorPos needs a new upper
  // bound here. A loops value of -5 is stored as -1, while 0 and above are kept as given.
  Fields<TweenAnimation>()
      .Plain("id", &TweenAnimation::id)
      .Enum("animationType", &TweenAnimation::animationType, AnimationType::None, AnimationType::AnchorPos)
      .Plain("duration", &TweenAnimation::duration)
      .Plain("delay", &TweenAnimation::delay)
      .Enum("easeType", &TweenAnimation::easeType, Ease::Linear, Ease::InOutBounce)
      // Any negative count means endless (-1).
      .Prop("loops", [](const TweenAnimation& t) { return t.loops; },
            [](TweenAnimation& t, int n) { t.loops = n < 0 ? -1 : n; })
      .Enum("loopType", &TweenAnimation::loopType, LoopType::Restart, LoopType::Incremental)
      .Plain("isRelative", &TweenAnimation::isRelative)
      .Plain("isFrom", &TweenAnimation::isFrom)
      .Plain("autoPlay", &TweenAnimation::autoPlay)
      .Plain("autoKill", &TweenAnimation::autoKill)
      .Plain("ignoreTimeScale", &TweenAnimation::ignoreTimeScale)
      .Plain("endValueFloat", &TweenAnimation::endValueFloat)
      .Plain("endValueV3", &TweenAnimation::endValueV3)
      .Plain("endValueV2", &TweenAnimation::endValueV2)
      .Plain("endValueColor", &TweenAnimation::endValueColor)
      .Register("TweenAnimation");
}

}  // namespace engine::tween
