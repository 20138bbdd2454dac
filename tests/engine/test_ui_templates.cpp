/*
 * Loads one interface template from JSON and checks that its components, field values and
 * references arrive on the live objects. The path runs from Parse to Instantiate to a second
 * Instantiate of the live tree, whose references must point inside the copy. Unknown fields are
 * logged and the rest of the component still loads. The component types have to be registered
 * before the template is parsed, which the fixture's SetUp does.
 */
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/ui/PolygonCollider2D.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/Widgets.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class UiTemplates : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    RegisterUiComponents();
  }
};

// Covers the value forms a field can take: a colour as hex text or as an array of numbers, an enum
// as its number, a sprite by name, and a reference by id. Ref 3 names a component, while ref 4
// names the object Label and must find the Text on it. The fields "bogus" on Text and "fillAmount"
// on the collider are there to be reported; the second is valid on Image, so names are checked per
// type.
const char* kPanel = R"({
  "name": "Panel", "id": 1,
  "rectTransform": {"sizeDelta": [800, 600]},
  "components": [
    {"type": "Canvas", "fields": {"overrideSorting": true, "sortingOrder": 12}},
    {"type": "GraphicRaycaster"},
    {"type": "CanvasGroup", "fields": {"alpha": 0.5}}
  ],
  "children": [
    {"name": "Ok", "id": 2, "rectTransform": {"sizeDelta": [120, 40], "anchoredPosition": [10, 20]},
     "components": [
       {"type": "Image", "id": 3, "fields": {"color": "#FF000080", "sprite": "btn_ok", "type": 3, "fillAmount": 0.5}},
       {"type": "Button", "fields": {"targetGraphic": {"ref": 3}, "interactable": false,
                                     "colors": {"pressedColor": [0, 0, 1, 1]}}}
     ],
     "children": [
       {"name": "Label", "id": 4, "rectTransform": {},
        "components": [{"type": "Text", "fields": {"text": "<b>OK</b>", "fontSize": 24, "alignment": 4, "bogus": 1}}]}
     ]},
    {"name": "Choice", "rectTransform": {},
     "components": [{"type": "Image"}, {"type": "Dropdown", "fields": {"options": ["a", "", "b"], "value": 2,
                                                                         "captionText": {"ref": 4}}}]},
    {"name": "Outline", "rectTransform": {},
     "components": [{"type": "PolygonCollider2D", "fields": {"points": [[0, 0], [1, 0], [0, 1]], "fillAmount": 3}}]}
  ]
})";

TEST_F(UiTemplates, TemplatesCarryInterfaceComponents) {
  // Has to exist before the template is loaded, or the messages about the unknown fields would be
  // missed.
  LogCapture logs;
  std::string err;
  auto t = Template::Parse(kPanel, "Panel", &err);
  ASSERT_NE(t, nullptr) << err;
  Ref<SceneObject> root = t->Instantiate();
  ASSERT_TRUE(root.IsAlive());
  auto* canvas = root->GetComponent<Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(canvas->overrideSorting);
  EXPECT_EQ(canvas->sortingOrder(), 12);
  EXPECT_FLOAT_EQ(root->GetComponent<CanvasGroup>()->alpha, 0.5f);
  SceneObject* ok = root->transform()->Find("Ok")->gameObject();
  auto* img = ok->GetComponent<Image>();
  auto* btn = ok->GetComponent<Button>();
  // The last hex pair is alpha: 80 is 128 of 255.
  EXPECT_EQ(img->color, Color::FromBytes(255, 0, 0, 128));
  ASSERT_NE(img->sprite, nullptr);
  EXPECT_EQ(img->sprite->name, "btn_ok");
  EXPECT_EQ(img->type, Image::Type::Filled);
  EXPECT_FLOAT_EQ(img->fillAmount(), 0.5f);
  EXPECT_EQ(btn->targetGraphic.Get(), img);
  EXPECT_FALSE(btn->interactable());
  EXPECT_EQ(btn->colors.pressedColor, Color::blue());
  auto* label = root->transform()->Find("Ok/Label")->gameObject()->GetComponent<Text>();
  // The drop-down below shows its choice in this label, replacing the template's text.
  EXPECT_EQ(label->fontSize, 24);
  EXPECT_EQ(label->alignment, TextAnchor::MiddleCenter);
  auto* dd = root->transform()->Find("Choice")->gameObject()->GetComponent<Dropdown>();
  ASSERT_EQ(dd->options.size(), 3u);
  // The empty option keeps its place; if it were dropped, "b" would move to index 1 and value 2
  // would be out of range.
  EXPECT_EQ(dd->options[1].text, "");
  EXPECT_EQ(dd->value(), 2);
  EXPECT_EQ(dd->captionText.Get(), label);
  EXPECT_EQ(label->text(), "b");
  auto* poly = root->transform()->Find("Outline")->gameObject()->GetComponent<PolygonCollider2D>();
  EXPECT_EQ(poly->points().size(), 3u);
  EXPECT_TRUE(logs.Contains("Text.bogus"));
  EXPECT_TRUE(logs.Contains("PolygonCollider2D.fillAmount"));

  // A copy keeps the state, and references inside the tree point to the copies.
  Ref<SceneObject> copy = Instantiate(root.Get());
  ASSERT_TRUE(copy.IsAlive());
  SceneObject* ok2 = copy->transform()->Find("Ok")->gameObject();
  // Compares with the Image of the copy, not with img: a reference copied as it stands would still
  // point into the first tree.
  EXPECT_EQ(ok2->GetComponent<Button>()->targetGraphic.Get(), ok2->GetComponent<Image>());
  EXPECT_EQ(ok2->GetComponent<Image>()->color, img->color);
  auto* dd2 = copy->transform()->Find("Choice")->gameObject()->GetComponent<Dropdown>();
  EXPECT_EQ(dd2->options.size(), 3u);
  EXPECT_EQ(dd2->captionText.Get(), copy->transform()->Find("Ok/Label")->gameObject()->GetComponent<Text>());
  // Fails if the copy was given a plain transform, which would lose the anchors and size.
  auto* rt2 = dynamic_cast<RectTransform*>(ok2->transform());
  ASSERT_NE(rt2, nullptr);
  ExpectNear(rt2->anchoredPosition(), Vector2(10, 20));
}

}  // namespace
