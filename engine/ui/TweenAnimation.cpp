/*
 * Turns a component's settings into one tween on its object and drives it. CreateTween reads the
 * object's present value, works out the start and the end, and leaves a paused tween in tween_;
 * Start or Play then sets it running. Play and Restart build again when the tween is missing or no
 * longer active, while Pause, Rewind and Complete do nothing without one. Since a build reads the
 * live value, the moment it happens decides where the motion starts.
 */
#include "engine/ui/TweenAnimation.h"

#include <cmath>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicTweens.h"

namespace engine::tween {

void TweenAnimation::Awake() { CreateTween(); }

void TweenAnimation::Start() {
  if (autoPlay && tween_) tween_->Play();
}

void TweenAnimation::OnDestroy() { Kill(); }

bool TweenAnimation::CreateTween() {
  // The old tween goes before anything is read, so a build that fails below leaves no tween behind
  // and isValid_ false.
  if (tween_) tween_->Kill();
  tween_.reset();
  isValid_ = false;
  SceneObject* obj = gameObject();
  if (!obj) return false;
  Transform* tr = obj->transform();
  auto* rect = dynamic_cast<ui::RectTransform*>(tr);
  auto* graphic = obj->GetComponent<ui::Graphic>();
  auto* group = obj->GetComponent<ui::CanvasGroup>();

  // Builds a tween of a value from its current state to `end` (or the reverse with isFrom).
  auto build = [&](auto getter, auto setter, auto end, auto makeTween) -> TweenPtr {
    // With a current value of 10 and an end of 3, the tween runs from 10 to 3. isRelative makes
    // the target 13. isFrom puts the object at the target at once, during the build, and the tween
    // then runs back to 10.
    auto current = getter();
    decltype(current) target = end;
    if (isRelative) target = decltype(current)(current + end);
    if (isFrom) {
      setter(target);
      return makeTween(current);
    }
    return makeTween(target);
  };

  TweenPtr t;
  switch (animationType) {
    case AnimationType::Move:
      t = build([&] { return tr->position(); }, [&](Vector3 v) { tr->SetPosition(v); }, endValueV3,
                [&](Vector3 e) { return tween::Move(tr, e, duration); });
      break;
    case AnimationType::LocalMove:
      t = build([&] { return tr->localPosition(); }, [&](Vector3 v) { tr->SetLocalPosition(v); }, endValueV3,
                [&](Vector3 e) { return tween::LocalMove(tr, e, duration); });
      break;
    case AnimationType::Rotate:
      t = build([&] { return tr->eulerAngles(); }, [&](Vector3 v) { tr->SetEulerAngles(v); }, endValueV3,
                [&](Vector3 e) { return tween::Rotate(tr, e, duration); });
      break;
    case AnimationType::LocalRotate:
      t = build([&] { return tr->localEulerAngles(); }, [&](Vector3 v) { tr->SetLocalEulerAngles(v); }, endValueV3,
                [&](Vector3 e) { return tween::LocalRotate(tr, e, duration); });
      break;
    case AnimationType::Scale:
      t = build([&] { return tr->localScale(); }, [&](Vector3 v) { tr->SetLocalScale(v); }, endValueV3,
                [&](Vector3 e) { return tween::Scale(tr, e, duration); });
      break;
    case AnimationType::Color:
      if (graphic) {
        Color end = endValueColor;
        // Colours bypass build: with isFrom the two ends are swapped here, the end colour being
        // applied straight away.
        if (isFrom) {
          Color cur = graphic->color;
          graphic->SetColor(end);
          end = cur;
        }
        t = tween::ColorTo(graphic, end, duration);
      }
      break;
    case AnimationType::Fade:
      // A CanvasGroup is preferred when the object has both it and a Graphic.
      if (group) {
        t = build([&] { return group->alpha; }, [&](float a) { group->SetAlpha(a); }, endValueFloat,
                  [&](float e) { return tween::Fade(group, e, duration); });
      } else if (graphic) {
        t = build([&] { return graphic->color.a; },
                  [&](float a) {
                    Color c = graphic->color;
                    c.a = a;
                    graphic->SetColor(c);
                  },
                  endValueFloat, [&](float e) { return tween::Fade(graphic, e, duration); });
      }
      break;
    case AnimationType::UIWidthHeight:
      // On a plain Transform rect is null, so t stays empty and CreateTween reports false.
      if (rect)
        t = build([&] { return rect->sizeDelta(); }, [&](Vector2 v) { rect->SetSizeDelta(v); }, endValueV2,
                  [&](Vector2 e) { return tween::SizeDelta(rect, e, duration); });
      break;
    case AnimationType::AnchorPos:
      if (rect)
        t = build([&] { return rect->anchoredPosition(); }, [&](Vector2 v) { rect->SetAnchoredPosition(v); },
                  endValueV2, [&](Vector2 e) { return tween::AnchorPos(rect, e, duration); });
      break;
    case AnimationType::None:
      break;
  }
  if (!t) return false;
  // Held still while it is configured; Start or Play releases it.
  t->Pause();
  t->SetEase(easeType).SetDelay(delay).SetLoops(loops, loopType).SetId(id).SetAutoKill(autoKill).SetUpdate(
      ignoreTimeScale);
  t->SetTarget(Ref<Object>(this));
  tween_ = t;
  isValid_ = true;
  return true;
}

void TweenAnimation::SetDelay(float seconds) {
  // NaN, infinities and negative delays become 0.
  delay = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  if (tween_) tween_->SetDelay(delay);
}

void TweenAnimation::Play() {
  // Built on demand when it never was (the object was never active) or was killed.
  if (!tween_ || !tween_->IsActive()) CreateTween();
  if (tween_) tween_->Play();
}
void TweenAnimation::Pause() {
  if (tween_) tween_->Pause();
}
void TweenAnimation::Restart() {
  // A rebuild starts from wherever the object stands now: a relative move of 3 that was killed at
  // 13 goes on to 16, not back to 10.
  if (!tween_ || !tween_->IsActive()) CreateTween();
  if (tween_) tween_->Restart();
}
void TweenAnimation::Rewind() {
  if (tween_) tween_->Rewind();
}
void TweenAnimation::Complete() {
  if (tween_) tween_->Complete();
}
void TweenAnimation::Kill() {
  if (tween_) tween_->Kill();
  // isValid_ stays as it was, since it tells how the last CreateTween went and not whether a tween
  // is still held.
  tween_.reset();
}

}  // namespace engine::tween
