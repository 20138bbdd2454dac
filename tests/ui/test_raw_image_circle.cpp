// The disc image: its slices around the pivot, texture coordinates cut to the disc, the least
// number of slices, and the template fields.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/ui/UiComponents.h"
#include "support/EngineFixture.h"
#include "ui/UIRawImageCircle.h"

namespace {

using engine::Vector2;

class DiscTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::ui::RegisterUiComponents();
    VelGame::RegisterGraphicsComponents();
  }
  UIRawImageCircle* Disc(Vector2 size) {
    obj = engine::SceneObject::Create("disc");
    engine::ui::EnsureRectTransform(obj.Get())->SetSizeDelta(size);
    return obj->AddComponent<UIRawImageCircle>();
  }
  engine::Ref<engine::SceneObject> obj;
};

TEST_F(DiscTest, FourSegmentsMakeTheQuarterTrianglesOfTheInscribedSquare) {
  UIRawImageCircle* d = Disc({100, 100});
  d->SetSegments(4);
  d->color = engine::Color(1, 0, 0, 1);
  const engine::ui::VertexHelper& vh = d->mesh();
  ASSERT_EQ(vh.currentVertCount(), 20);  // five slices of four corners
  EXPECT_EQ(vh.currentIndexCount(), 30);
  // Slice k: the previous point, q(k) = (-50 cos(k 90), -50 sin(k 90)) and the centre twice; the
  // first slice starts at the centre and has no area.
  const Vector2 q[] = {{-50, 0}, {0, -50}, {50, 0}, {0, 50}, {-50, 0}};
  for (int k = 0; k < 5; ++k) {
    const Vector2 want[4] = {k == 0 ? Vector2(0, 0) : q[k - 1], q[k], {0, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c) {
      const engine::ui::UIVertex v = vh.GetVertex(4 * k + c);
      EXPECT_NEAR(v.position.x, want[c].x, 1e-3) << k << " " << c;
      EXPECT_NEAR(v.position.y, want[c].y, 1e-3) << k << " " << c;
      EXPECT_NEAR(v.uv0.x, 0.5f + want[c].x / 100.0f, 1e-5);
      EXPECT_NEAR(v.uv0.y, 0.5f + want[c].y / 100.0f, 1e-5);
      EXPECT_EQ(v.color, d->color);
    }
  }
}

TEST_F(DiscTest, SegmentsAreAtLeastThreeAndRedrawOnlyOnAChange) {
  UIRawImageCircle* d = Disc({40, 20});
  EXPECT_EQ(d->segments(), 72);
  const int dirty = d->verticesDirtyCount();
  d->SetSegments(72);
  EXPECT_EQ(d->verticesDirtyCount(), dirty);
  for (int bad : {2, 0, -5}) {
    d->SetSegments(bad);
    EXPECT_EQ(d->segments(), 3) << bad;
  }
  EXPECT_EQ(d->mesh().currentVertCount(), 16);
  // The thickness stays within half the width whenever the rectangle changes.
  d->thickness = 50;
  engine::ui::EnsureRectTransform(obj.Get())->SetSizeDelta({30, 20});
  EXPECT_FLOAT_EQ(d->thickness, 15.0f);
}

TEST_F(DiscTest, TemplatesSetTheFields) {
  auto tpl = engine::Template::Parse(R"({"name": "D", "rectTransform": {"sizeDelta": [10, 10]},
    "components": [{"type": "UIRawImageCircle", "fields": {"_segments": 1, "thickness": 2, "color": [0, 1, 0, 0.5]}}]})",
                                     "D");
  ASSERT_NE(tpl, nullptr);
  auto o = tpl->Instantiate();
  auto* d = o->GetComponent<UIRawImageCircle>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->segments(), 3);
  EXPECT_FLOAT_EQ(d->thickness, 2.0f);
  EXPECT_FLOAT_EQ(d->color.a, 0.5f);
}

}  // namespace
