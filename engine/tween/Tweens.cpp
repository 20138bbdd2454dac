/*
 * Builds the ready-made tweens: plain values through accessors, transforms, rotations, paths and
 * interface rectangles. Each kind fills a TweenDriver whose capture stores the start in shared
 * state when the tween begins, so whatever moves the object during a delay still changes where it
 * starts, and whose apply writes the value for an eased fraction. The result is wrapped in a
 * Tween, tied to its target and handed to TweenManager::Add. A null object or an empty accessor
 * gives a null pointer and adds nothing, so callers have to check before chaining settings.
 */
#include "engine/tween/Tweens.h"

#include <algorithm>
#include <cmath>

namespace engine::tween {

namespace {

// Not clamped, because overshooting eases pass fractions outside 0..1: 1.2 of the way from 0 to 10
// has to give 12.
float LerpU(float a, float b, float t) { return a + (b - a) * t; }
Vector2 LerpU(const Vector2& a, const Vector2& b, float t) { return Vector2::LerpUnclamped(a, b, t); }
Vector3 LerpU(const Vector3& a, const Vector3& b, float t) { return Vector3::LerpUnclamped(a, b, t); }
Color LerpU(const Color& a, const Color& b, float t) {
  return {LerpU(a.r, b.r, t), LerpU(a.g, b.g, t), LerpU(a.b, b.b, t), LerpU(a.a, b.a, t)};
}
// ValueTween needs LerpU, Sub, Add and Times for its type. The float versions have to be declared
// above the template, since argument-dependent lookup finds nothing for built-in types.
float Sub(float a, float b) { return a - b; }
Vector2 Sub(const Vector2& a, const Vector2& b) { return Vector2(a - b); }
Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3(a - b); }
Color Sub(const Color& a, const Color& b) { return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; }
float Add(float a, float b) { return a + b; }
Vector2 Add(const Vector2& a, const Vector2& b) { return Vector2(a + b); }
Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3(a + b); }
Color Add(const Color& a, const Color& b) { return a + b; }
float Times(float a, float s) { return a * s; }
Vector2 Times(const Vector2& a, float s) { return Vector2(a * s); }
Vector3 Times(const Vector3& a, float s) { return Vector3(a * s); }
Color Times(const Color& a, float s) { return a * s; }

// A tween of one value from its start (taken when the tween begins) to `end`. Incremental loops
// shift both ends by the change once per completed loop.
template <class T>
TweenPtr ValueTween(std::function<T()> get, std::function<void(T)> set, T end, float duration, Ref<Object> target,
                    std::function<bool()> alive = {}) {
  if (!get || !set) return nullptr;
  auto start = std::make_shared<T>();
  TweenDriver d;
  d.alive = std::move(alive);
  d.capture = [get, start] { *start = get(); };
  // Start 2, end 5 and two completed incremental loops give diff 3 and shift 6, so the third loop
  // runs from 8 to 11.
  d.apply = [set, start, end](float t, int inc) {
    T diff = Sub(end, *start);
    T shift = Times(diff, static_cast<float>(inc));
    set(LerpU(Add(*start, shift), Add(end, shift), t));
  };
  auto tw = std::make_shared<Tween>(std::move(d), duration);
  if (target.Key() != 0) tw->SetTarget(target);
  TweenManager::Add(tw);
  return tw;
}

// Interpolates from the orientation held when the tween begins to `end`. The loop count is ignored
// by apply, so incremental loops repeat the same turn just as restarting ones do.
TweenPtr RotationTween(Transform* t, Quaternion end, float duration, bool local) {
  if (!t) return nullptr;
  Ref<Transform> ref(t);
  auto start = std::make_shared<Quaternion>();
  TweenDriver d;
  d.capture = [ref, start, local] {
    if (Transform* p = ref.Get()) *start = local ? p->localRotation() : p->rotation();
  };
  d.apply = [ref, start, end, local](float f, int) {
    Transform* p = ref.Get();
    if (!p) return;
    Quaternion q = Quaternion::SlerpUnclamped(*start, end, f);
    if (local)
      p->SetLocalRotation(q);
    else
      p->SetRotation(q);
  };
  auto tw = std::make_shared<Tween>(std::move(d), duration);
  tw->SetTarget(Ref<Object>(t));
  TweenManager::Add(tw);
  return tw;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
float Snap(float v, bool on) { return on ? std::round(v) : v; }

}  // namespace

// Pass the object the accessors touch as target, so that the tween ends with it; a Ref with key 0
// leaves the tween untargeted.
TweenPtr To(std::function<float()> get, std::function<void(float)> set, float end, float duration, Ref<Object> target) {
  return ValueTween<float>(std::move(get), std::move(set), end, duration, target);
}
TweenPtr To(std::function<Vector2()> get, std::function<void(Vector2)> set, Vector2 end, float duration,
            Ref<Object> target) {
  return ValueTween<Vector2>(std::move(get), std::move(set), end, duration, target);
}
TweenPtr To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end, float duration,
            Ref<Object> target) {
  return ValueTween<Vector3>(std::move(get), std::move(set), end, duration, target);
}
TweenPtr To(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration, Ref<Object> target) {
  return ValueTween<Color>(std::move(get), std::move(set), end, duration, target);
}

// Transforms -----------------------------------------------------------------------------------

#define ENGINE_TWEEN_TRANSFORM(NAME, TYPE, GET, SET)                                        \
  TweenPtr NAME(Transform* t, TYPE end, float duration) {                                   \
    if (!t) return nullptr;                                                                 \
    Ref<Transform> ref(t);                                                                  \
    return ValueTween<TYPE>([ref]() -> TYPE { Transform* p = ref.Get(); return p ? GET : TYPE(); }, \
                            [ref](TYPE v) { if (Transform* p = ref.Get()) SET; }, end, duration, Ref<Object>(t)); \
  }

// GET and SET are pasted into lambdas and rely on the names p and v there. The one-axis versions
// read the whole vector again at each write and replace a single component, so MoveX and MoveY can
// run together on a transform. Move writes all three, so alongside MoveX the one stepped later
// decides x. A comma in SET must stay inside parentheses, or it splits the macro argument.
ENGINE_TWEEN_TRANSFORM(Move, Vector3, p->position(), p->SetPosition(v))
ENGINE_TWEEN_TRANSFORM(LocalMove, Vector3, p->localPosition(), p->SetLocalPosition(v))
ENGINE_TWEEN_TRANSFORM(Scale, Vector3, p->localScale(), p->SetLocalScale(v))
ENGINE_TWEEN_TRANSFORM(MoveX, float, p->position().x, { Vector3 q = p->position(); q.x = v; p->SetPosition(q); })
ENGINE_TWEEN_TRANSFORM(MoveY, float, p->position().y, { Vector3 q = p->position(); q.y = v; p->SetPosition(q); })
ENGINE_TWEEN_TRANSFORM(MoveZ, float, p->position().z, { Vector3 q = p->position(); q.z = v; p->SetPosition(q); })
ENGINE_TWEEN_TRANSFORM(LocalMoveX, float, p->localPosition().x,
                       { Vector3 q = p->localPosition(); q.x = v; p->SetLocalPosition(q); })
ENGINE_TWEEN_TRANSFORM(LocalMoveY, float, p->localPosition().y,
                       { Vector3 q = p->localPosition(); q.y = v; p->SetLocalPosition(q); })
ENGINE_TWEEN_TRANSFORM(LocalMoveZ, float, p->localPosition().z,
                       { Vector3 q = p->localPosition(); q.z = v; p->SetLocalPosition(q); })
ENGINE_TWEEN_TRANSFORM(ScaleX, float, p->localScale().x, { Vector3 q = p->localScale(); q.x = v; p->SetLocalScale(q); })
ENGINE_TWEEN_TRANSFORM(ScaleY, float, p->localScale().y, { Vector3 q = p->localScale(); q.y = v; p->SetLocalScale(q); })
#undef ENGINE_TWEEN_TRANSFORM

TweenPtr Scale(Transform* t, float end, float duration) { return Scale(t, Vector3(end, end, end), duration); }

TweenPtr Rotate(Transform* t, Vector3 e, float duration) { return RotationTween(t, Quaternion::Euler(e), duration, false); }
TweenPtr LocalRotate(Transform* t, Vector3 e, float duration) {
  return RotationTween(t, Quaternion::Euler(e), duration, true);
}
TweenPtr Rotate(Transform* t, Quaternion q, float duration) { return RotationTween(t, q, duration, false); }
TweenPtr LocalRotate(Transform* t, Quaternion q, float duration) { return RotationTween(t, q, duration, true); }

// Paths ----------------------------------------------------------------------------------------

std::vector<Vector3> CatmullRomPoints(const std::vector<Vector3>& pts, int resolution) {
  std::vector<Vector3> out;
  if (pts.empty()) return out;
  if (pts.size() == 1) return pts;
  // Samples per segment come from content and scripts: keep them sane.
  resolution = std::clamp(resolution, 1, 100);
  const size_t n = pts.size();
  // Each segment gives `resolution` samples and the last point is added once: 4 points at 10 give
  // 31.
  out.reserve((n - 1) * resolution + 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    // The end points stand in for their missing outer neighbours.
    const Vector3& p0 = pts[i == 0 ? 0 : i - 1];
    const Vector3& p1 = pts[i];
    const Vector3& p2 = pts[i + 1];
    const Vector3& p3 = pts[i + 2 < n ? i + 2 : n - 1];
    // Stops short of t = 1, which is the next segment's t = 0; otherwise each inner point would
    // appear twice.
    for (int s = 0; s < resolution; ++s) {
      float t = static_cast<float>(s) / static_cast<float>(resolution);
      float t2 = t * t, t3 = t2 * t;
      // Uniform Catmull-Rom: t = 0 gives p1 and t = 1 gives p2, so the curve passes through the
      // points. For 0, 1, 2, 3 on a line, the middle of the second segment is (2 + 1 + 0 + 0) *
      // 0.5 = 1.5.
      Vector3 v = Vector3((p1 * 2.0f) + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
                          (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
                  0.5f;
      out.push_back(v);
    }
  }
  out.push_back(pts.back());
  return out;
}

// Moves along a polyline by distance rather than by point number, so unevenly spaced waypoints do
// not change the speed the ease asks for.
TweenPtr Path(Transform* t, std::vector<Vector3> waypoints, float duration, PathType type, int resolution, bool local) {
  if (!t) return nullptr;
  Ref<Transform> ref(t);
  struct PathState {
    std::vector<Vector3> poly;
    std::vector<float> lengths;  // cumulative, same size as poly
  };
  auto st = std::make_shared<PathState>();
  TweenDriver d;
  // The path is built when the tween begins, because its first point is where the transform stands
  // then.
  d.capture = [ref, st, waypoints, type, resolution, local] {
    Transform* p = ref.Get();
    if (!p) return;
    std::vector<Vector3> pts;
    pts.push_back(local ? p->localPosition() : p->position());
    pts.insert(pts.end(), waypoints.begin(), waypoints.end());
    st->poly = type == PathType::CatmullRom ? CatmullRomPoints(pts, resolution) : pts;
    st->lengths.assign(st->poly.size(), 0.0f);
    for (size_t i = 1; i < st->poly.size(); ++i)
      st->lengths[i] = st->lengths[i - 1] + Vector3::Distance(st->poly[i - 1], st->poly[i]);
  };
  d.apply = [ref, st, local](float f, int inc) {
    Transform* p = ref.Get();
    if (!p || st->poly.empty()) return;
    const auto& poly = st->poly;
    // Each completed incremental loop moves the whole path by its end minus its start, so the next
    // loop carries on from where the last one ended.
    Vector3 shift = Vector3(poly.back() - poly.front()) * static_cast<float>(inc);
    float total = st->lengths.back();
    Vector3 at;
    if (poly.size() == 1 || total <= 0.0f) {
      at = f >= 1.0f ? poly.back() : poly.front();
    } else {
      // Clamped, so an overshooting ease stops at the ends of the path instead of leaving it.
      float dist = std::clamp(f, 0.0f, 1.0f) * total;
      // Finds the first point at or past dist. With lengths 0, 3, 7 and f = 0.5, dist is 3.5, i is
      // 2 and u is 0.5 / 4 = 0.125 of the way from point 1 to point 2.
      auto it = std::lower_bound(st->lengths.begin(), st->lengths.end(), dist);
      size_t i = it == st->lengths.end() ? poly.size() - 1 : static_cast<size_t>(it - st->lengths.begin());
      if (i == 0) {
        at = poly.front();
      } else {
        float seg = st->lengths[i] - st->lengths[i - 1];
        float u = seg > 0.0f ? (dist - st->lengths[i - 1]) / seg : 1.0f;
        at = Vector3::LerpUnclamped(poly[i - 1], poly[i], u);
      }
      // Lands exactly on the last point, free of rounding in u.
      if (f >= 1.0f) at = poly.back();
    }
    at = Vector3(at + shift);
    if (local)
      p->SetLocalPosition(at);
    else
      p->SetPosition(at);
  };
  auto tw = std::make_shared<Tween>(std::move(d), duration);
  tw->SetTarget(Ref<Object>(t));
  TweenManager::Add(tw);
  return tw;
}

// Interface rectangles -------------------------------------------------------------------------

#define ENGINE_TWEEN_RECT(NAME, TYPE, GET, SET)                                                  \
  TweenPtr NAME(ui::RectTransform* r, TYPE end, float duration, bool snapping) {                 \
    if (!r) return nullptr;                                                                      \
    Ref<ui::RectTransform> ref(r);                                                               \
    return ValueTween<TYPE>([ref]() -> TYPE { ui::RectTransform* p = ref.Get(); return p ? GET : TYPE(); }, \
                            [ref, snapping](TYPE v) { if (ui::RectTransform* p = ref.Get()) SET; }, end, duration, \
                            Ref<Object>(r));                                                     \
  }

// Snapping rounds only what is written; the stored start and end stay exact, so no rounding error
// builds up over the frames. AnchorPosX and AnchorPosY leave the other component as it currently
// is.
ENGINE_TWEEN_RECT(AnchorPos, Vector2, p->anchoredPosition(),
                  p->SetAnchoredPosition(Vector2(Snap(v.x, snapping), Snap(v.y, snapping))))
ENGINE_TWEEN_RECT(AnchorPosX, float, p->anchoredPosition().x,
                  { Vector2 a = p->anchoredPosition(); a.x = Snap(v, snapping); p->SetAnchoredPosition(a); })
ENGINE_TWEEN_RECT(AnchorPosY, float, p->anchoredPosition().y,
                  { Vector2 a = p->anchoredPosition(); a.y = Snap(v, snapping); p->SetAnchoredPosition(a); })
ENGINE_TWEEN_RECT(AnchorPos3D, Vector3, p->anchoredPosition3D(),
                  p->SetAnchoredPosition3D(Vector3(Snap(v.x, snapping), Snap(v.y, snapping), Snap(v.z, snapping))))
ENGINE_TWEEN_RECT(SizeDelta, Vector2, p->sizeDelta(),
                  p->SetSizeDelta(Vector2(Snap(v.x, snapping), Snap(v.y, snapping))))
#undef ENGINE_TWEEN_RECT

}  // namespace engine::tween
