// MyHUD: the floating texts of one world object. Requests queue (newest plain text first,
// pick-up notices behind them), become visible entries at most one per spawn tick (scaled frame
// time), rise and fade along their type's curves by their age in unscaled real time, stack so
// that older entries keep a gap above newer ones, and go back to their type's pool when their
// curves end. A fixed HUD (NeedUpdate false) keeps one entry whose content is replaced.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

namespace VelHelper {

class MyHUD : public engine::Component {
 public:
  // One request.
  struct ShowList {
    std::string str;
    std::string type;
    float delay = 0.0f;
    std::string subType;
    std::string otherData;
  };

  // One visible entry.
  class Entity {
   public:
    static constexpr const char* NORMAL_TIP = "normaltip";

    engine::Ref<engine::Transform> tran;
    engine::Ref<engine::SceneObject> obj;
    engine::Ref<engine::ui::Text> tmp;
    engine::Ref<engine::ui::Image> image;
    engine::Ref<engine::ui::RectTransform> rect_image;
    float oSize = 1.0f;
    float start_time = 0.0f;
    std::string type;
    float offsetY = 0.0f;
    float offsetX = 0.0f;
    float randomX = 0.0f;
    float randomY = 0.0f;
    float totalEnd = 0.0f;
    float MinOffsetY = 0.0f;
    float curr_offset_y = 0.0f;
    engine::Ref<engine::SceneObject> goodsGet;
    engine::Ref<engine::ui::CanvasGroup> goodsCanvas;
    engine::Ref<engine::ui::Image> imgQuality;
    engine::Ref<engine::ui::Image> imgIcon;
    engine::Ref<engine::ui::Text> labGetTip;
    std::string subType;
    int index = 0;
    engine::tween::TweenPtr tween;
    engine::Color my_color = engine::Color::white();
    std::vector<float> f4;
    float currentTime = 0.0f;

    // Shows `text` (or the notice of `otherData`) on the entry object under `parent`.
    void Init(const std::string& type, const std::string& text, engine::Transform* parent, const std::string& subType,
              const std::string& otherData, int index);
    // One frame of an entry at real time `time`; true when it has expired. `lastY` carries the
    // newer entry's height to the next older one when entries stack.
    bool Update(float time, bool use_lastY, bool isFirst, float& lastY, int totalIndex);
    // Replaces the content of a fixed HUD's entry.
    void RefreshShow(const ShowList& sl);
    void Clear();

   private:
    void ShowNotice(const std::string& otherData);
  };

  static constexpr const char* GOODS_GET = "goodsget";

  int MaxCount = 10;
  int MaxShowCount = 3;
  bool NeedUpdate = false;
  bool bInit = false;
  uint8_t Type = 0;
  bool ReSetPos = false;
  std::vector<ShowList> show_list;
  std::vector<Entity> objs;
  float timeTemp = 0.0f;
  float timeInterval = 0.1f;
  float MinOffsetY = 0.0f;
  bool isFirst = false;

  void Init(int maxCount, int showCount, bool NeedUpdate, bool ReSetPos, uint8_t type);
  void SetHud(const std::string& type, const std::string& str, const std::string& goodsGet);
  void SetHud(const std::string& type, const std::string& str, int color, const std::string& goodsGet);
  // Queues a request. A `goodsGet` that is not a JSON object with the string members "subType"
  // and "otherData" throws std::invalid_argument (a script error for the caller); nothing is queued.
  void SetHud(const std::string& type, const std::string& str, int color, float delayTime,
              const std::string& goodsGet);
  void Hide();
  // Places the HUD at height pY, pulled back along its parent's z axis by the parent's tilt.
  void SetMyPosWithY(float pY);

  void Update() override;
  void LateUpdate() override;

  // True when `subType` names a pick-up notice (any letter case).
  static bool IsGoodsGet(const std::string& subType);

 private:
  void Show(const ShowList& sl);
  void TryCreate();
  void Add(const ShowList& sl);
  void Delete(int index);
  void TryClear();
};

}  // namespace VelHelper
