/*
 * Queues short notices and shows them as pooled objects that move and fade along curves from
 * HUDManager. SetHud turns its arguments into a request, and Show puts it on show_list; LateUpdate
 * then moves one request per interval into objs through TryCreate and Add. Update walks objs from
 * newest to oldest, handing each entry the height of the one before so that they stack, and Delete
 * returns expired ones to the pool. With NeedUpdate off the queue is bypassed: a single entry is
 * made once and rewritten in place.
 */
#include "ui/MyHUD.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "content/DataManager.h"
#include "content/MyColor.h"
#include "core/Helper.h"
#include "core/Manager.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/RectTransform.h"
#include "engine/Time.h"
#include "engine/tween/Tweens.h"
#include "ui/HUDManager.h"

namespace VelHelper {

using engine::Ref;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;
namespace eui = engine::ui;

namespace {

VelGame::HUDManager* Huds() { return VelGame::Manager::HUDMgr(); }

template <class T>
T* ChildComponent(Transform* t, int index) {
  if (!t || index < 0 || index >= t->childCount()) return nullptr;
  return t->GetChild(index)->gameObject()->template GetComponent<T>();
}

template <class T>
T* FoundComponent(Transform* t, const char* name) {
  Transform* c = t ? t->Find(name) : nullptr;
  return c ? c->gameObject()->template GetComponent<T>() : nullptr;
}

void SetAlpha(eui::Graphic* g, float a) {
  if (!g) return;
  engine::Color c = g->color;
  c.a = a;
  g->SetColor(c);
}

// A string member of a notice's JSON object; a missing member or one of another kind reads "".
std::string Member(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::shared_ptr<eui::Sprite> SpriteNamed(const std::string& name) {
  VelGame::DataManager* data = VelGame::Manager::DataMgr();
  return data && !name.empty() ? data->GetSpriteByName(name) : nullptr;
}

// tan of the parent's tilt, kept finite: within one degree of straight down (90) or up (270,
// a tilt of -90) the tilt counts as one degree short of it on the side it is on, exactly 90 as
// 89 and exactly 270 as 271 (the signs of +-89 degree tilts).
float TiltFactor(float degrees) {
  float a = std::fmod(std::fabs(degrees), 360.0f);
  const float q = std::fmod(a, 180.0f);
  // Folding by 180 lets one test serve both 90 and 270: 270.4 gives q = 90.4 and becomes 271. The
  // factor thus stays within about 57.3 either way, the tangent of 89 degrees.
  if (std::fabs(q - 90.0f) < 1.0f) {
    if (a < 180.0f) a = q <= 90.0f ? 89.0f : 91.0f;
    else a = q < 90.0f ? 269.0f : 271.0f;
  }
  return std::tan(a * 3.14159265358979f / 180.0f);
}

}  // namespace

// Only the argument is lowered, so GOODS_GET itself has to be in lower case.
bool MyHUD::IsGoodsGet(const std::string& subType) { return ToLowerText(subType) == GOODS_GET; }

// ---- Entity ---------------------------------------------------------------------------------

void MyHUD::Entity::ShowNotice(const std::string& otherData) {
  Transform* goods = goodsGet ? goodsGet->transform() : nullptr;
  // Looked up only while empty, so repeated calls from RefreshShow reuse the parts found first.
  if (!imgQuality) imgQuality = Ref<eui::Image>(FoundComponent<eui::Image>(goods, "sprQua"));
  if (!imgIcon) imgIcon = Ref<eui::Image>(FoundComponent<eui::Image>(goods, "sprIcon"));
  if (!labGetTip) labGetTip = Ref<eui::Text>(FoundComponent<eui::Text>(goods, "TextPro"));
  if (eui::CanvasGroup* g = goodsCanvas.Get()) g->SetAlpha(1.0f);
  // Parsing without exceptions: broken text becomes an empty object, which clears both sprites and
  // the tip rather than keeping those of an earlier notice.
  nlohmann::json j = nlohmann::json::parse(otherData, nullptr, false);
  if (!j.is_object()) j = nlohmann::json::object();
  if (eui::Image* q = imgQuality.Get()) q->SetSprite(SpriteNamed(Member(j, "ImgeQuality")));
  if (eui::Image* i = imgIcon.Get()) i->SetSprite(SpriteNamed(Member(j, "ImgIcon")));
  if (eui::Text* t = labGetTip.Get()) t->SetText(Member(j, "GetTip"));
}

void MyHUD::Entity::Init(const std::string& type_, const std::string& text, Transform* parent,
                         const std::string& subType_, const std::string& otherData, int index_) {
  VelGame::HUDManager* huds = Huds();
  VelGame::HUDResInfo* res = huds ? huds->GetHudRes(type_) : nullptr;
  if (!res) return;
  SceneObject* o = obj.Get();
  if (!o) return;
  Transform* t = o->transform();
  if (!goodsGet) {
    if (Transform* g = t->Find("GoodsGet")) {
      goodsGet = Ref<SceneObject>(g->gameObject());
      goodsCanvas = Ref<eui::CanvasGroup>(g->gameObject()->GetComponent<eui::CanvasGroup>());
    }
  }
  const bool notice = IsGoodsGet(subType_);
  if (SceneObject* g = goodsGet.Get()) g->SetActive(notice);
  if (notice) {
    // Children 0 and 1 belong to the ordinary view; they are blanked so that only the goods part
    // shows.
    image = Ref<eui::Image>(ChildComponent<eui::Image>(t, 0));
    tmp = Ref<eui::Text>(ChildComponent<eui::Text>(t, 1));
    if (eui::Text* l = tmp.Get()) l->SetText("");
    SetAlpha(image.Get(), 0.0f);
    ShowNotice(otherData);
  } else {
    tmp = Ref<eui::Text>(o->GetComponent<eui::Text>());
    if (!tmp) {
      image = Ref<eui::Image>(ChildComponent<eui::Image>(t, 0));
      tmp = Ref<eui::Text>(ChildComponent<eui::Text>(t, 1));
      rect_image = Ref<eui::RectTransform>(image ? image->rectTransform() : nullptr);
    }
    // A reused object may come back faded by Update, so full alpha is restored.
    SetAlpha(image.Get(), 1.0f);
    if (eui::Text* l = tmp.Get()) {
      l->raycastTarget = false;
      l->SetText("");
      my_color = l->color;
      my_color.a = 1.0f;
      l->SetColor(my_color);
      l->SetText(text);
      // The text has to be set before this, as the width is measured from it: 240 gives a
      // background of 340 by 35.
      if (eui::RectTransform* r = rect_image.Get()) r->SetSizeDelta(engine::Vector2(l->preferredWidth() + 100.0f, 35.0f));
    }
  }
  // Rolled once per entry and added to the curve on every update, so the entry is displaced
  // without jittering.
  randomY = res->UseYRandom ? engine::Random::Range(res->YRandomMin, res->YRandomMax) : 0.0f;
  randomX = res->UseXRandom ? engine::Random::Range(res->XRandomMin, res->XRandomMax) : 0.0f;
  type = type_;
  index = index_;
  subType = subType_;
  oSize = res->textSize;
  totalEnd = res->TotalTime();
  t->SetParent(parent, false);
  float y0 = 0.0f;
  // The first tip starts at 40 and the second at 0; later ones start at -25 and slide up to 0 in
  // 0.1 seconds.
  if (type == NORMAL_TIP) y0 = index == 0 ? 40.0f : index == 1 ? 0.0f : -25.0f;
  t->SetLocalPosition(Vector3(0.0f, y0, 0.0f));
  t->SetLocalScale(Vector3::one());
  t->SetLocalRotation(engine::Quaternion::identity());
  if (type == NORMAL_TIP && index >= 2) tween = engine::tween::LocalMoveY(t, 0.0f, 0.1f);
  o->SetActive(true);
}

bool MyHUD::Entity::Update(float time, bool use_lastY, bool isFirst_, float& lastY, int totalIndex) {
  // The slide owns the position until it ends. Its time still counts towards the entry's life,
  // because start_time is not moved.
  if (type == NORMAL_TIP && tween && tween->IsPlaying()) return false;
  currentTime = time - start_time;
  if (currentTime > totalEnd) return true;
  VelGame::HUDManager* huds = Huds();
  // The values used are y, x and alpha, in that order; without a manager the zeros make the entry
  // invisible.
  f4 = huds ? huds->GetCurve(type, currentTime) : std::vector<float>(4, 0.0f);
  const float alpha = std::min(f4[2], 0.99f);
  if (eui::Text* l = tmp.Get()) {
    my_color = l->color;
    my_color.a = alpha;
    l->SetColor(my_color);
  }
  if (IsGoodsGet(subType) && goodsCanvas) goodsCanvas->SetAlpha(alpha);
  else SetAlpha(image.Get(), alpha);
  // While at most two entries are shown, the first tip only fades and keeps its starting height of
  // 40; a third entry sets it moving along the curve.
  if (type == NORMAL_TIP && index == 0 && totalIndex <= 2) return false;
  offsetY = f4[0] + randomY;
  offsetX = f4[1] + randomX;
  // An entry too close to the newer one is pushed above it, with a gap that grows by 8 per update:
  // from 0 with MinOffsetY at 20 it runs 0, 8, 16, 20. This avoids a jump.
  if (use_lastY && !isFirst_ && offsetY - lastY < MinOffsetY) {
    offsetY = lastY + std::min(MinOffsetY, curr_offset_y);
    curr_offset_y += 8.0f;
  }
  if (Transform* t = tran.Get()) {
    t->SetLocalPosition(Vector3(offsetX, offsetY, 0.0f));
    t->SetLocalScale(Vector3::one());
  }
  if (use_lastY) lastY = offsetY;
  return false;
}

// Changes only the content: the object, type and position remain those from Init.
void MyHUD::Entity::RefreshShow(const ShowList& sl) {
  const bool notice = IsGoodsGet(sl.subType);
  if (SceneObject* g = goodsGet.Get()) g->SetActive(notice);
  eui::Text* l = tmp.Get();
  if (l) l->SetText("");
  SetAlpha(image.Get(), notice ? 0.0f : 1.0f);
  if (notice) ShowNotice(sl.otherData);
  else if (l) l->SetText(sl.str);
}

// Leaves obj, type and tween alone, since Delete still needs them after this call.
void MyHUD::Entity::Clear() {
  start_time = 0.0f;
  curr_offset_y = 0.0f;
  offsetY = offsetX = 0.0f;
  randomX = randomY = 0.0f;
  image = {};
  rect_image = {};
}

// ---- MyHUD ----------------------------------------------------------------------------------

void MyHUD::Init(int maxCount, int showCount, bool NeedUpdate_, bool ReSetPos_, uint8_t type) {
  MaxCount = maxCount;
  MaxShowCount = showCount;
  NeedUpdate = NeedUpdate_;
  ReSetPos = ReSetPos_;
  Type = type;
  // Comes after the assignments because it reads the new NeedUpdate.
  TryClear();
}

void MyHUD::SetHud(const std::string& type, const std::string& str, const std::string& goodsGet) {
  SetHud(type, str, 0, 0.0f, goodsGet);
}

void MyHUD::SetHud(const std::string& type, const std::string& str, int color, const std::string& goodsGet) {
  SetHud(type, str, color, 0.0f, goodsGet);
}

void MyHUD::SetHud(const std::string& type, const std::string& str, int color, float delayTime,
                   const std::string& goodsGet) {
  ShowList sl;
  sl.str = str;
  sl.type = type;
  sl.delay = delayTime;
  if (!goodsGet.empty()) {
    nlohmann::json j = nlohmann::json::parse(goodsGet, nullptr, false);
    auto sub = j.is_object() ? j.find("subType") : j.end();
    auto other = j.is_object() ? j.find("otherData") : j.end();
    // Malformed input throws before the HUD is activated or anything is queued.
    if (!j.is_object() || sub == j.end() || !sub->is_string() || other == j.end() || !other->is_string())
      throw std::invalid_argument("goodsGet is not a JSON object with the string members \"subType\" and \"otherData\"");
    sl.subType = sub->get<std::string>();
    sl.otherData = other->get<std::string>();
  }
  if (color > 0) sl.str = MyColor::GetColor(sl.str, color, true);
  gameObject()->SetActive(true);
  Show(sl);
}

void MyHUD::Show(const ShowList& sl) {
  if (!NeedUpdate) {
    if (objs.empty()) Add(sl);
    else objs.front().RefreshShow(sl);
    return;
  }
  // The front is served first: ordinary requests jump ahead, goods notices wait at the back. With
  // MaxCount 3, adding D to C, B, A drops A and gives D, C, B. Even a limit of 0 lets one request
  // in.
  if (!show_list.empty() && static_cast<int>(show_list.size()) >= MaxCount) show_list.pop_back();
  if (IsGoodsGet(sl.subType)) show_list.push_back(sl);
  else show_list.insert(show_list.begin(), sl);
}

void MyHUD::TryCreate() {
  if (show_list.empty()) return;
  // When all places are taken, Type 1 gives up its oldest entry; other types leave the request
  // waiting.
  if (static_cast<int>(objs.size()) >= MaxShowCount) {
    if (Type != 1 || objs.empty()) return;
    Delete(0);
  }
  // Taken off the queue first, so that a request whose entry cannot be built does not block it.
  ShowList sl = std::move(show_list.front());
  show_list.erase(show_list.begin());
  Add(sl);
}

void MyHUD::Add(const ShowList& sl) {
  VelGame::HUDManager* huds = Huds();
  if (!huds) return;
  Entity e;
  SceneObject* o = huds->GetObj(sl.type);
  e.obj = Ref<SceneObject>(o);
  e.start_time = engine::Time::realtimeSinceStartup();
  e.MinOffsetY = MinOffsetY;
  e.tran = Ref<Transform>(o ? o->transform() : nullptr);
  const int index = static_cast<int>(objs.size());
  objs.push_back(std::move(e));
  objs.back().Init(sl.type, sl.str, transform(), sl.subType, sl.otherData, index);
}

void MyHUD::Delete(int index) {
  if (index < 0 || index >= static_cast<int>(objs.size())) return;
  Entity& e = objs[static_cast<size_t>(index)];
  e.Clear();
  // The entry's own move must not go on moving the object once it is pooled and reused.
  if (e.tween) e.tween->Kill(false);
  VelGame::HUDManager* huds = Huds();
  const bool pooled = huds && huds->GetHudRes(e.type) && gameObject()->activeInHierarchy();
  if (pooled) huds->PoolBack(e.type, e.obj.Get());
  else engine::Destroy(e.obj);  // hidden HUDs and unknown types ("ErrorType:") leave nothing behind
  // Erased last, because e refers into objs until here.
  objs.erase(objs.begin() + index);
}

void MyHUD::TryClear() {
  // Without NeedUpdate the single entry survives, ready for the next Show to refresh.
  if (NeedUpdate)
    for (int i = static_cast<int>(objs.size()) - 1; i >= 0; --i) Delete(i);
  show_list.clear();
}

// Entries and queue are kept. Their clock runs on in real time, so entries may have expired by the
// next Update after SetHud shows the HUD again.
void MyHUD::Hide() { gameObject()->SetActive(false); }

void MyHUD::SetMyPosWithY(float pY) {
  if (!std::isfinite(pY)) return;
  Transform* t = transform();
  Transform* parent = t->parent();
  const float p = parent ? parent->localEulerAngles().x : 0.0f;
  // For a parent tilted about x alone, this depth cancels the one the tilt gives to pY, so the
  // shift has no depth in the frame around the parent. A tilt of 45 with pY = 10 gives z = -10.
  t->SetLocalPosition(Vector3(0.0f, pY, -TiltFactor(p) * pY));
}

void MyHUD::Update() {
  if (ReSetPos) {
    ReSetPos = false;
    SetMyPosWithY(transform()->localPosition().y);
  }
  if (!NeedUpdate || objs.empty()) return;
  const float now = engine::Time::realtimeSinceStartup();
  float lastY = 0.0f;
  bool first = true;
  // Going backwards, a deletion shifts only entries already handled. The newest entry skips the
  // spacing, and types from 100 up do not stack at all.
  for (int i = static_cast<int>(objs.size()) - 1; i >= 0 && i < static_cast<int>(objs.size()); --i) {
    isFirst = first;
    const bool expired = objs[static_cast<size_t>(i)].Update(now, Type < 100, first, lastY, static_cast<int>(objs.size()));
    first = false;
    if (expired) Delete(i);
  }
  isFirst = false;
}

void MyHUD::LateUpdate() {
  timeTemp += engine::Time::deltaTime();
  // The timer restarts from 0 rather than keeping the excess, so a long frame still creates at
  // most one entry.
  if (timeTemp > timeInterval) {
    timeTemp = 0.0f;
    TryCreate();
  }
}

}  // namespace VelHelper
