/*
 * Builds tweens from a getter and a setter that look their target up through a Ref at each call.
 * Once the target is gone, getters return a default value and setters do nothing.
 */
#include "engine/ui/GraphicTweens.h"

#include "engine/tween/Tweens.h"

namespace engine::tween {

TweenPtr Fade(ui::Graphic* g, float endAlpha, float duration) {
  if (!g) return nullptr;
  Ref<ui::Graphic> ref(g);
  return To([ref] { ui::Graphic* p = ref.Get(); return p ? p->color.a : 0.0f; },
            [ref](float a) {
              if (ui::Graphic* p = ref.Get()) {
                // The current colour is read at each step and only alpha replaced, so changes made
                // to red, green and blue meanwhile survive.
                Color c = p->color;
                c.a = a;
                p->SetColor(c);
              }
            },
            endAlpha, duration, Ref<Object>(g));
}

// Writes alpha too, so a Fade running on the same graphic competes for that channel.
TweenPtr ColorTo(ui::Graphic* g, Color end, float duration) {
  if (!g) return nullptr;
  Ref<ui::Graphic> ref(g);
  return To([ref] { ui::Graphic* p = ref.Get(); return p ? p->color : Color(); },
            [ref](Color c) { if (ui::Graphic* p = ref.Get()) p->SetColor(c); }, end, duration, Ref<Object>(g));
}

TweenPtr Fade(ui::CanvasGroup* g, float endAlpha, float duration) {
  if (!g) return nullptr;
  Ref<ui::CanvasGroup> ref(g);
  return To([ref] { ui::CanvasGroup* p = ref.Get(); return p ? p->alpha : 0.0f; },
            [ref](float a) { if (ui::CanvasGroup* p = ref.Get()) p->SetAlpha(a); }, endAlpha, duration,
            Ref<Object>(g));
}

}  // namespace engine::tween
