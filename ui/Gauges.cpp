/*
 * Runs four displays in fixed-step time: a countdown, a skill cooldown, a boss health bar and a
 * notice that hides itself. A call from outside stores the values and raises a running flag;
 * FixedUpdate returns at once while the flag is down, otherwise advances the time or the drain and
 * lowers the flag at the end. Countdown and cooldown keep a float for the fill, redrawn on each
 * step, beside whole seconds for the text, redrawn when a second ends. Missing images, texts and
 * script functions are skipped, so a display works with only some of its parts.
 */
#include "ui/Gauges.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/DataManager.h"
#include "core/Format.h"
#include "core/Manager.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/anim/Animator.h"
#include "engine/lua/Lua.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "ui/PhysicsSeconds.h"

namespace {

// The smallest positive float, so comparing with it is in effect a test against zero and not a
// tolerance: a rest of 0.000001 still counts as left.
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Whole seconds of a time, truncated; 0 for negative or NaN values, the top for huge ones.
uint32_t WholeSeconds(float seconds) {
  // Written as a negation because every comparison with NaN is false.
  if (!(seconds > 0.0f)) return 0;
  // As a float this limit is 4294967296, so whatever passes fits the cast; casting a larger value
  // would be undefined.
  if (seconds >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(seconds);
}

// The whole part, truncated toward zero, within int.
int WholePart(float v) {
  if (!std::isfinite(v)) return 0;
  // Goes through double because the largest int has no exact float. 2.9 gives 2 and -2.9 gives -2.
  const double t = std::trunc(static_cast<double>(v));
  return static_cast<int>(std::clamp(t, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// Rounds down, so 3.25 gives 0.25 and -0.25 gives 0.75. A whole value such as 3 gives 0, an empty
// bar.
float Fraction(float v) { return std::isfinite(v) ? v - std::floor(v) : 0.0f; }

float FillOf(const engine::Ref<engine::ui::Image>& image) { return image ? image->fillAmount() : 0.0f; }

void SetFill(const engine::Ref<engine::ui::Image>& image, float fill) {
  if (image) image->SetFillAmount(fill);
}

}  // namespace

// ---- Countdown --------------------------------------------------------------------------------

void Item_TimeTick::InitComponent(engine::ui::Image* img, engine::ui::Text* text) {
  imgTT = engine::Ref<engine::ui::Image>(img);
  textTT = engine::Ref<engine::ui::Text>(text);
}

std::string Item_TimeTick::FormatFor(TimeShowType type, TimeShowFormat format) {
  const int layout = static_cast<int>(format);
  if (layout < 1 || layout > 8) return {};
  // Must come before the table lookups: Origin is 1 and would index them at -1.
  if (format == TimeShowFormat::Origin) return type == TimeShowType::Simple || type == TimeShowType::Full ? "{0}" : "";
  if (type == TimeShowType::Simple) {
    // Ordered as the enum from HMS on, and each entry takes as many values as TimeText passes for
    // that layout.
    static constexpr const char* kSimple[] = {"{0:00}:{1:00}:{2:00}", "{0:00}:{1:00}", "{0:00}:{1:00}", "{0}",
                                              "{0} {1:00}:{2:00}:{3:00}", "{0} {1:00}:{2:00}", "{0} {1:00}"};
    return kSimple[layout - 2];
  }
  if (type == TimeShowType::Full) {
    auto* data = VelGame::Manager::DataMgr<VelGame::DataManager>();
    return data ? data->GetString(kFormatIds[layout - 2]) : std::string();
  }
  return {};
}

// For t = 93784 the parts are 1 day, 2 hours, 3 minutes and 4 seconds. Layouts without a larger
// unit drop it instead of carrying it over: HMS shows 2 hours here, not 26.
std::string Item_TimeTick::TimeText(const std::string& format, TimeShowFormat layout, uint32_t t) {
  const uint32_t days = t / 86400;
  const uint32_t hours = t % 86400 / 3600;
  const uint32_t minutes = t % 3600 / 60;
  const uint32_t seconds = t % 86400 % 3600 - minutes * 60;
  using VelHelper::Format;
  switch (layout) {
    case TimeShowFormat::Origin: return Format(format, t);
    case TimeShowFormat::HMS: return Format(format, hours, minutes, seconds);
    case TimeShowFormat::HM: return Format(format, hours, minutes);
    case TimeShowFormat::MS: return Format(format, minutes, seconds);
    case TimeShowFormat::S: return Format(format, seconds);
    case TimeShowFormat::DHMS: return Format(format, days, hours, minutes, seconds);
    case TimeShowFormat::DHM: return Format(format, days, hours, minutes);
    case TimeShowFormat::DH: return Format(format, days, hours);
  }
  return {};
}

void Item_TimeTick::ShowFill() {
  SetFill(imgTT, originTotalTime > 0 ? imgTT_Time / static_cast<float>(originTotalTime) : 0.0f);
}

void Item_TimeTick::ShowText() {
  if (textTT) textTT->SetText(TimeText(formatStr, showFormat, totalTime));
}

void Item_TimeTick::SetTotalTime(uint32_t total, uint32_t passedTime, int paramShowType, int paramShowFormat) {
  // The minimum keeps the unsigned subtraction from wrapping: 15 passed of 10 leaves 0, while 4
  // passed leaves 6 and a fill of 0.6.
  const uint32_t left = total - std::min(passedTime, total);
  totalTime = left;
  originTotalTime = total;
  imgTT_Time = static_cast<float>(left);
  showType = static_cast<TimeShowType>(paramShowType);
  showFormat = static_cast<TimeShowFormat>(paramShowFormat);
  formatStr = FormatFor(showType, showFormat);
  // Nothing left to count: the zero time is shown and the countdown does not run.
  inTimeTick = left > 0;
  ShowFill();
  ShowText();
}

void Item_TimeTick::FixedUpdate() {
  if (!inTimeTick) return;
  const float dt = engine::Time::fixedDeltaTime();
  useTime -= dt;
  imgTT_Time -= dt;
  ShowFill();
  if (!VelGame::SecondEnded(useTime)) return;
  useTime = 1.0f;
  if (totalTime > 0) --totalTime;
  ShowText();
  // The flag falls after the text is drawn, so the zero time is still shown.
  if (totalTime == 0) inTimeTick = false;
}

namespace VelHelper {

// ---- Cooldown ---------------------------------------------------------------------------------

float Item_CDInfo::Progress() const { return TotalCD > 0.0f ? RealCDTime / TotalCD : 0.0f; }

void Item_CDInfo::ShowFill(float fill) { SetFill(sprCD, fill); }

void Item_CDInfo::ShowSeconds() {
  if (textCD) textCD->SetText(CDTime > 0 ? std::to_string(CDTime) : std::string());
}

void Item_CDInfo::HoldAnimation(float normalizedTime) {
  if (aniCDEffect && !aniName.empty()) aniCDEffect->Play(aniName, 0, normalizedTime);
}

void Item_CDInfo::InitItem(engine::ui::Image* im, engine::ui::Text* tx, engine::lua::LuaFunction lua) {
  sprCD = engine::Ref<engine::ui::Image>(im);
  if (tx) textCD = engine::Ref<engine::ui::Text>(tx);
  if (lua) luaFun = std::move(lua);
}

void Item_CDInfo::SetCD(float CD, float tTime) {
  CDTime = WholeSeconds(CD);
  RealCDTime = CD;
  if (tTime > 0.0f) TotalCD = tTime;
  isCD = true;
  const float part = CD - static_cast<float>(CDTime);
  // The first second lasts only as long as the fraction: 3.4 waits 0.4 seconds, after which
  // changes fall on whole seconds. A whole 3 waits a full one.
  useTime = part > kTiny ? part : 1.0f;
  ShowFill(TotalCD > 0.0f ? 1.0f : 0.0f);
  ShowSeconds();
}

void Item_CDInfo::ReduceCDTime(uint32_t reduce) {
  // Stops at 0 instead of wrapping: 3 reduced by 5 gives 0, which ends the cooldown below.
  CDTime = reduce >= CDTime ? 0 : CDTime - reduce;
  RealCDTime -= static_cast<float>(reduce);
  ShowFill(Progress());
  ShowSeconds();
  if (CDTime == 0) ClearCD();
}

// Running out, a reduction to zero and a script's own call all end here. The function is called
// last, so a new cooldown it starts is not wiped by this reset.
void Item_CDInfo::ClearCD() {
  CDTime = 0;
  isCD = false;
  TotalCD = 0.0f;
  if (textCD) textCD->SetText(std::string());
  ShowFill(0.0f);
  HoldAnimation(0.0f);
  if (luaFun) luaFun.Call();
}

void Item_CDInfo::FixedUpdate() {
  if (!isCD) return;
  const float dt = engine::Time::fixedDeltaTime();
  useTime -= dt;
  RealCDTime -= dt;
  ShowFill(Progress());
  // Without a total there is no progress to hold the animation at.
  if (TotalCD > 0.0f) HoldAnimation(Progress());
  if (!VelGame::SecondEnded(useTime)) return;
  useTime = 1.0f;
  // Read again from the float clock instead of counted down. The drift is added because summed
  // steps can end just under 2, which would truncate to 1.
  CDTime = WholeSeconds(RealCDTime + VelGame::kStepSumDrift);
  ShowSeconds();
  if (CDTime == 0) ClearCD();
}

// ---- Boss health ------------------------------------------------------------------------------

void ItemBossHpProcess::InitLuaFunction(engine::lua::LuaFunction luaFunnum, engine::lua::LuaFunction LuaFunZ) {
  luaFunctionSetNum = std::move(luaFunnum);
  luaFunctionSubToZero = std::move(LuaFunZ);
}

void ItemBossHpProcess::ClearInfo() {
  needTheThirdBlood = false;
  bChange = false;
  curSliderValue = 0.0f;
  MoveSpeed = 0.0f;
  ToTalChangeNum = 0.0f;
  needSubSli = 0.0f;
}

void ItemBossHpProcess::ShowUnderlay(bool on) {
  if (imageSub) imageSub->gameObject()->SetActive(on);
}

// Splits the display: the front bar jumps to the end value while the underlay keeps the old fill
// and drains down to it. The underlay must copy the front fill before that is overwritten.
void ItemBossHpProcess::SplitAtEnd() {
  needTheThirdBlood = true;
  SetFill(imageSub, FillOf(imageCur));
  ShowUnderlay(true);
  SetFill(imageCur, Fraction(EndValue));
}

// Amounts are in bars. With the front at 0.75, a loss of 0.5 fits and splits the display; a loss
// of 1 does not, so the front bar drains alone.
void ItemBossHpProcess::SetChanged(float endV, float tChangeV, float /*cTime*/) {
  if (tChangeV == 0.0f) return;
  EndValue = endV;
  ToTalChangeNum = needSubSli = tChangeV;
  bChange = true;
  if (FillOf(imageCur) - tChangeV >= 0.0f) {
    SplitAtEnd();  // the loss fits in the current bar
    return;
  }
  ShowUnderlay(false);
  // During a split the front bar already shows the end; taking the underlay's fill lets the drain
  // go on from where it visibly was.
  if (needTheThirdBlood) {
    needTheThirdBlood = false;
    SetFill(imageCur, FillOf(imageSub));
  }
}

void ItemBossHpProcess::FixedUpdate() {
  if (!bChange) return;
  // Without a positive speed the change lands at once instead of never.
  const float step = MoveTime > 0.0f ? ToTalChangeNum * MoveTime * engine::Time::fixedDeltaTime() : needSubSli;
  // Caps the last step at what is left. A negative change is taken whole: of -1 and -0.02 the
  // minimum is -1.
  float b = std::min(needSubSli, step);
  const int before = WholePart(TotalHpValue);
  needSubSli -= b;
  TotalHpValue -= b;
  const int after = WholePart(TotalHpValue);
  if (after < before && luaFunctionSetNum) luaFunctionSetNum.Call(after);
  if (b >= 1.0f) b = Fraction(b);  // whole bars passed within one step are not drawn
  const engine::Ref<engine::ui::Image>& bar = needTheThirdBlood ? imageSub : imageCur;
  const float f = FillOf(bar);
  if (f > b) {
    SetFill(bar, f - b);
  } else {
    if (luaFunctionSubToZero) luaFunctionSubToZero.Call();
    // Wraps into the next bar: a fill of 0.1 less 0.3 becomes 0.8. If the remaining loss ends
    // within that bar, the display splits again.
    SetFill(bar, f + 1.0f - b);  // the next bar
    if (FillOf(imageCur) - needSubSli <= kTiny) {
      ShowUnderlay(false);
      needTheThirdBlood = false;
    } else {
      SplitAtEnd();
    }
  }
  // Writes the exact end values, which removes the rounding gathered over the steps.
  if (needSubSli <= kTiny) {
    SetFill(imageCur, Fraction(EndValue));
    TotalHpValue = EndValue;
    needSubSli = 0.0f;
    ShowUnderlay(false);
    bChange = false;
  }
}

// ---- Self-hiding notice -----------------------------------------------------------------------

void CloseUIAutoItem::CloseUIByTime(float CTime, engine::lua::LuaFunction lfun, const std::string& luaInfo) {
  gameObject()->SetActive(true);
  useTime = 0.0f;
  CloseTime = CTime;
  LuaFun = std::move(lfun);
  MyLuaInfo = luaInfo;
  bTimeGo = true;
}

void CloseUIAutoItem::FixedUpdate() {
  if (!bTimeGo) return;
  useTime += engine::Time::fixedDeltaTime();
  if (useTime < CloseTime) return;
  // The flag and the object are switched off before the call, so the function can show the notice
  // again and it stays open.
  bTimeGo = false;
  gameObject()->SetActive(false);
  if (LuaFun) LuaFun.Call(this, MyLuaInfo);
}

}  // namespace VelHelper
