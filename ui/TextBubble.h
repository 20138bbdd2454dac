// ImageFitterText: a text bubble that sizes its background rectangle to its text (a plain label,
// or a rich-text label with an optional width limit) plus fixed margins, and can count down in
// whole seconds of physics time. Content puts it on panel templates; the scripts set its text.
// Main thread only.
#pragma once
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/lua/LuaState.h"

namespace engine::ui {
class RectTransform;
class Text;
class ContentSizeFitter;
}  // namespace engine::ui

namespace VelGame {

class ImageFitterText : public engine::Component {
 public:
  engine::Ref<engine::ui::RectTransform> rt;  // the bubble (background) to size
  engine::Ref<engine::ui::Text> myText;       // the plain label, when the bubble has one
  engine::Ref<engine::ui::Text> textMesh;     // the rich-text label, used when myText is none
  bool resetText = false;                     // re-size at the next physics step
  float FixWidth = 0.0f;
  float FixHeight = 0.0f;
  float useTime = 1.0f;       // seconds left in the current countdown second
  bool bupdateTime = false;   // a countdown runs
  int AutoTime = 0;           // seconds left in the countdown
  std::string strBase;        // the countdown's format, "{0}" for the seconds
  engine::lua::LuaFunction fun;
  float BubbleTalkMaxWidth = 0.0f;  // the widest a rich text grows; 0 or less: no limit
  bool isTimeLimit = false;         // a countdown is shown (the callback waits for its end)
  engine::Ref<engine::ui::ContentSizeFitter> sizeFitter;
  engine::Ref<engine::ui::RectTransform> textRectTransform;

  static constexpr float emoji_offset_width = 4.5f;
  static constexpr const char* Emoji_Pattern = "<sprite=\\d+>";

  // Shows `str` and re-sizes; `callBack` (may be null) runs at the end of every re-size of
  // this text. Stops a running countdown.
  void SetText(const std::string& str, engine::lua::LuaFunction callBack);
  // Shows `str` formatted with the seconds left, counting down from `uTime`; `lfunction` runs
  // once, right after 0 is shown.
  void SetTextWithTime(const std::string& str, int uTime, engine::lua::LuaFunction lfunction);
  void FixedUpdate() override;

  // Inline sprite tags ("<sprite=" digits ">") in a text, counted left to right.
  static int CountSpriteTags(std::string_view text);

 private:
  // False when there is no label or no bubble; otherwise finds the fitter and text rectangle.
  bool Prepare();
  engine::ui::Text* Label() const;
  void ShowText(const std::string& text);
  void Resize();
};

}  // namespace VelGame
