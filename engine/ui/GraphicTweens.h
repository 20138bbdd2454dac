// Tweens of interface graphics (images, raw images, texts) and canvas groups. They belong to the
// tween family (namespace engine::tween) but stand on the interface layer, which sits above the
// tweens. Null targets give null; a destroyed target ends its tween quietly.
#pragma once
#include "engine/Math.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace engine::tween {

TweenPtr Fade(ui::Graphic* g, float endAlpha, float duration);
TweenPtr ColorTo(ui::Graphic* g, Color end, float duration);
TweenPtr Fade(ui::CanvasGroup* g, float endAlpha, float duration);

}  // namespace engine::tween
