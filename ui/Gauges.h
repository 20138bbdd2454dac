// Timed gauges that content puts on panel templates and the scripts start; each advances once
// per physics step by the fixed step while its object is active:
//   Item_TimeTick     a countdown label with a fill image and eight time layouts;
//   Item_CDInfo       a skill cooldown overlay, optionally holding an animation at its progress;
//   ItemBossHpProcess a boss health gauge of stacked bars that drains smoothly;
//   CloseUIAutoItem   a notice that hides itself after a time.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/lua/LuaState.h"

namespace engine {
namespace anim {
class Animator;
}
namespace ui {
class Image;
class Text;
}  // namespace ui
}  // namespace engine

class Item_TimeTick : public engine::Component {
 public:
  enum class TimeShowType : int { Simple = 1, Full = 2 };
  enum class TimeShowFormat : int { Origin = 1, HMS = 2, HM = 3, MS = 4, S = 5, DHMS = 6, DHM = 7, DH = 8 };
  // String ids of the layouts of `Full`, in TimeShowFormat order from HMS.
  static constexpr int kFormatIds[] = {545128, 510101, 510102, 510103, 545126, 545127, 510100};

  engine::Ref<engine::ui::Image> imgTT;  // fill = time left / total
  engine::Ref<engine::ui::Text> textTT;
  float useTime = 1.0f;      // seconds left in the running second
  float imgTT_Time = 0.0f;   // time left for the fill, in seconds
  uint32_t totalTime = 0;    // whole seconds left
  uint32_t originTotalTime = 0;
  bool inTimeTick = false;
  std::string formatStr;
  TimeShowType showType = TimeShowType::Simple;
  TimeShowFormat showFormat = TimeShowFormat::Origin;

  void InitComponent(engine::ui::Image* img, engine::ui::Text* text);
  // Counts down totalTime - passedTime seconds (none when passedTime reaches totalTime).
  void SetTotalTime(uint32_t totalTime, uint32_t passedTime, int paramShowType, int paramShowFormat);
  void FixedUpdate() override;

  // The format of a layout: built in for Simple, from the string table for Full; "" for others.
  static std::string FormatFor(TimeShowType type, TimeShowFormat format);
  // Whole seconds as the layout shows them, through `format`.
  static std::string TimeText(const std::string& format, TimeShowFormat layout, uint32_t seconds);

 private:
  void ShowFill();
  void ShowText();
};

namespace VelHelper {

class Item_CDInfo : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> sprCD;
  engine::Ref<engine::ui::Text> textCD;
  float useTime = 1.0f;    // seconds left in the running second
  uint32_t CDTime = 0;     // whole seconds left
  float RealCDTime = 0.0f; // seconds left
  float TotalCD = 0.0f;    // the full cooldown, for the fill
  bool isCD = false;
  engine::lua::LuaFunction luaFun;  // a cooldown ended
  engine::Ref<engine::anim::Animator> aniCDEffect;
  std::string aniName;     // the state held at the cooldown's progress

  void SetCD(float CD, float tTime);
  void ResetSkillTCD(float tCD) { TotalCD = tCD; }
  void ReduceCDTime(uint32_t reduce);
  void ClearCD();
  void InitItem(engine::ui::Image* im, engine::ui::Text* tx, engine::lua::LuaFunction lua);
  void FixedUpdate() override;

 private:
  // Seconds left over the total; 0 without a positive total.
  float Progress() const;
  void ShowFill(float fill);
  void ShowSeconds();
  void HoldAnimation(float normalizedTime);
};

class ItemBossHpProcess : public engine::Component {
 public:
  float MoveTime = 2.0f;  // a change drains in 1 / MoveTime seconds
  engine::Ref<engine::ui::Image> imageCur;  // the front bar
  engine::Ref<engine::ui::Image> imageSub;  // the underlay showing the part being lost
  bool needTheThirdBlood = false;  // the underlay drains while the front bar shows the end
  bool bChange = false;
  float ToTalChangeNum = 0.0f;
  float needSubSli = 0.0f;  // the part of the change still to drain
  float curSliderValue = 0.0f;
  float MoveSpeed = 0.0f;
  engine::lua::LuaFunction luaFunctionSetNum;     // the whole number of bars changed (int)
  engine::lua::LuaFunction luaFunctionSubToZero;  // a bar ran empty
  float TotalHpValue = 50.0f;  // the displayed health, in bars
  float EndValue = 50.0f;      // the health the running change ends at

  void InitLuaFunction(engine::lua::LuaFunction luaFunnum, engine::lua::LuaFunction LuaFunZ);
  void SetChanged(float endV, float tChangeV, float cTime);
  void InitHpValue(float HpInitNum) { TotalHpValue = EndValue = HpInitNum; }
  void ClearInfo();
  float GetCurTotal() const { return needSubSli; }
  void FixedUpdate() override;

 private:
  // The underlay takes the front bar's fill and shows; the front bar shows the end value.
  void SplitAtEnd();
  void ShowUnderlay(bool on);
};

class CloseUIAutoItem : public engine::Component {
 public:
  engine::lua::LuaFunction LuaFun;  // (this component, MyLuaInfo) once hidden
  float useTime = 0.0f;             // seconds since start
  float CloseTime = 1.0f;
  bool bTimeGo = false;
  std::string MyLuaInfo;

  void CloseUIByTime(float CTime, engine::lua::LuaFunction lfun, const std::string& luaInfo);
  void FixedUpdate() override;
};

}  // namespace VelHelper

namespace VelGame {
// Registers the text bubble, the scroll lists and layout helpers and the timed gauges with the
// component factory (their template fields) and their script bindings (binder "ui.gauges").
void RegisterGaugesAndLists();
// Exposes them (and AnimationCurve, when not bound yet) to the scripts.
void BindGaugesAndLists(lua_State* L);
}  // namespace VelGame
