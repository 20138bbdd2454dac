#include "engine/ui/TweenComponents.h"

#include "engine/render/FieldTable.h"
#include "engine/ui/TweenAnimation.h"

namespace engine::tween {

void RegisterTweenComponents() {
  namespace f = engine::render::fields;
  f::Table<TweenAnimation>()
      .Plain("id", &TweenAnimation::id)
      .Enum("animationType", &TweenAnimation::animationType, 0, static_cast<int>(AnimationType::AnchorPos))
      .Plain("duration", &TweenAnimation::duration)
      .Plain("delay", &TweenAnimation::delay)
      .Enum("easeType", &TweenAnimation::easeType, 0, static_cast<int>(Ease::InOutBounce))
      .Custom(
          "loops",
          [](TweenAnimation& t, const f::Json& v) {
            int n = 0;
            if (!f::Read(v, &n)) return false;
            t.loops = n < 0 ? -1 : n;
            return true;
          },
          [](const TweenAnimation& a, TweenAnimation& b) { b.loops = a.loops; })
      .Enum("loopType", &TweenAnimation::loopType, 0, 2)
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
