/*
 * Fits a bubble's background to its label and runs the countdown text. Both setters check Prepare,
 * put the text on the label with ShowText, then let Resize measure it and size rt; the order
 * matters because Resize reads the label. FixedUpdate repeats the last two steps for each second
 * of a countdown. The two modes share fun: isTimeLimit decides whether Resize calls it or it waits
 * for the end.
 */
#include "ui/TextBubble.h"

#include "core/Format.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/lua/Lua.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "ui/PhysicsSeconds.h"

namespace VelGame {

namespace {
// The rich-text height asked of the label; only its width constraint shapes the result.
constexpr float kPreferredHeight = 25.0f;
// Stands for "no width limit" when measuring (wide enough that nothing wraps).
constexpr float kUnlimitedWidth = 1e9f;
}  // namespace

int ImageFitterText::CountSpriteTags(std::string_view text) {
  static constexpr std::string_view kOpen = "<sprite=";
  int n = 0;
  size_t at = text.find(kOpen);
  while (at != std::string_view::npos) {
    size_t i = at + kOpen.size();
    size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > digits && i < text.size() && text[i] == '>') {
      ++n;
      at = text.find(kOpen, i + 1);
    } else {
      // Resumes one character on, not past the failed match, so a full tag that begins inside a
      // broken one is still counted.
      at = text.find(kOpen, at + 1);
    }
  }
  return n;
}

engine::ui::Text* ImageFitterText::Label() const { return myText ? myText.Get() : textMesh.Get(); }

bool ImageFitterText::Prepare() {
  if ((!myText && !textMesh) || !rt) return false;
  engine::ui::Text* label = Label();
  if (myText && !sizeFitter) sizeFitter = engine::Ref<engine::ui::ContentSizeFitter>(myText->GetComponent<engine::ui::ContentSizeFitter>());
  if (!textRectTransform) textRectTransform = engine::Ref<engine::ui::RectTransform>(label->rectTransform());
  return true;
}

void ImageFitterText::ShowText(const std::string& text) {
  engine::ui::Text* label = Label();
  if (!label) return;
  label->SetText(text);
  if (!myText) label->Rebuild();  // the rich-text label lays its mesh out at once
}

void ImageFitterText::Resize() {
  engine::Vector2 size(FixWidth, FixHeight);
  if (myText) {
    if (sizeFitter) {
      // Run by hand so that the rect read below already has the new text's size, not that of the
      // last layout pass.
      sizeFitter->SetLayoutVertical();
      sizeFitter->SetLayoutHorizontal();
    }
    if (textRectTransform) {
      engine::Rect r = textRectTransform->rect();
      size += engine::Vector2(r.width, r.height);
    }
  } else if (textMesh) {
    const float limit = BubbleTalkMaxWidth;
    const int tags = CountSpriteTags(textMesh->text());
    engine::Vector2 preferred = textMesh->GetPreferredValues(limit > 0.0f ? limit : kUnlimitedWidth, kPreferredHeight);
    const float w = preferred.x + static_cast<float>(tags) * emoji_offset_width;
    const float h = preferred.y;
    if (limit > 0.0f && w > limit) {
      // Wrapped at the limit; a text that only the sprite allowance pushes over it counts as
      // two lines.
      if (textRectTransform) textRectTransform->SetSizeDelta({limit, textRectTransform->sizeDelta().y});
      // With limit 200, a text 195 wide with 2 tags needs 195 + 9 = 204; it was measured as
      // fitting, so its height is doubled. At a measured 200 the height is taken as it is.
      size += engine::Vector2(limit, preferred.x < limit ? 2.0f * h : h);
    } else {
      if (textRectTransform) textRectTransform->SetSizeDelta({w, h});
      size += engine::Vector2(w, h);
    }
  }
  if (rt) rt->SetSizeDelta(size);
  if (!isTimeLimit && fun) fun.Call();
}

void ImageFitterText::SetText(const std::string& str, engine::lua::LuaFunction callBack) {
  if (!Prepare()) return;
  ShowText(str);
  // Set before Resize, which calls fun when isTimeLimit is false.
  fun = std::move(callBack);
  isTimeLimit = false;
  Resize();
  bupdateTime = false;
}

void ImageFitterText::SetTextWithTime(const std::string& str, int uTime, engine::lua::LuaFunction lfunction) {
  if (!Prepare()) return;
  strBase = str;
  AutoTime = uTime;
  useTime = 1.0f;
  ShowText(VelHelper::Format(strBase, AutoTime));
  // Set before Resize so that a callback left from an earlier SetText is not called; the new one
  // is stored afterwards.
  isTimeLimit = true;
  Resize();
  bupdateTime = true;
  fun = std::move(lfunction);
}

void ImageFitterText::FixedUpdate() {
  if (resetText) {
    resetText = false;
    Resize();
  }
  if (!bupdateTime) return;
  useTime -= engine::Time::fixedDeltaTime();
  if (!SecondEnded(useTime)) return;
  useTime = 1.0f;
  // The countdown never shows less than zero.
  AutoTime = AutoTime > 0 ? AutoTime - 1 : 0;
  ShowText(VelHelper::Format(strBase, AutoTime));
  Resize();
  if (AutoTime <= 0) {
    bupdateTime = false;
    // Moved out first, so that the callback can start a new countdown with its own fun. From uTime
    // 3 the bubble shows 3, 2, 1, 0 and the call comes with the 0, after three seconds.
    engine::lua::LuaFunction done = std::move(fun);
    fun = {};
    if (done) done.Call();
  }
}

}  // namespace VelGame
