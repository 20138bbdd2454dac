// UIRawImageCircle: a raw image drawn as a filled disc of `segments` slices around its pivot,
// the texture cut to the disc. Not a script class; content puts it on templates.
#pragma once
#include "engine/RectTransform.h"
#include "engine/ui/Graphic.h"

class UIRawImageCircle : public engine::ui::RawImage, public engine::ui::IRectDimensionsListener {
 public:
  static constexpr int FILL_PERCENT = 100;
  // Fewer slices cannot make a disc.
  static constexpr int kMinSegments = 3;

  float thickness = 5.0f;  // kept within 0 .. half the width; the mesh does not use it
  int _segments = 72;

  int segments() const { return _segments; }
  // Redraws only on a change; values below three count as three.
  void SetSegments(int value);

  void OnRectTransformDimensionsChange() override;

 protected:
  void OnPopulateMesh(engine::ui::VertexHelper& vh) override;
};

namespace VelGame {
// Its template fields: colour, raycastTarget, uvRect, thickness, _segments.
void RegisterGraphicsComponents();
}  // namespace VelGame
