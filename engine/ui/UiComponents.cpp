/*
 * Describes the interface components to the component factory, one field table for each, closed by
 * Register with the type name. A row ties a template name to a member, a getter and setter pair,
 * or a custom reader with its own copy step. Rows common to a family come from helper templates,
 * which a concrete type calls before adding its own. Custom readers parse into a local first and
 * touch the component only once that has worked, so refused input leaves the old value in place.
 */
#include "engine/ui/UiComponents.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PersistentCalls.h"
#include "engine/ui/PolygonCollider2D.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"

// Padding from templates: [left, right, top, bottom]; each side within +-1e9, so the sums the
// layout takes (left + right, top + bottom) stay within int.
template <>
struct engine::FieldKind<engine::ui::RectOffset> {
  // Sides are gathered in a local array and out is written only when the four of them pass, so a
  // refused value leaves the padding untouched.
  static bool Read(const nlohmann::json& v, engine::ui::RectOffset& out, std::string& why) {
    int p[4];
    bool ok = v.is_array() && v.size() == 4;
    for (size_t i = 0; ok && i < 4; ++i) {
      // The reason for a single bad side is dropped, because the refusal below describes the whole
      // value. The bounds are inclusive: two sides of 1000000000 add up to 2000000000, under the
      // int limit of 2147483647.
      std::string ignored;
      ok = FieldKind<int>::Read(v[i], p[i], ignored) && p[i] >= -1000000000 && p[i] <= 1000000000;
    }
    // The comma expression assigns first and then yields true.
    if (ok) return out = {p[0], p[1], p[2], p[3]}, true;
    why = FieldRefusal(v, "is not a RectOffset ([left, right, top, bottom] of integers within +-1000000000)");
    return false;
  }
};

namespace engine::ui {

namespace {

// Rows shared by a family of components (selectables, layout groups).
template <class T>
void SelectableRows(Fields<T>& t) {
  t.Prop("interactable", &Selectable::interactable, &Selectable::SetInteractable)
      .Ref("targetGraphic", &Selectable::targetGraphic)
      .Custom(
          "colors",
          [](T& s, const FieldInput& in) {
            if (!in.json().is_object()) return in.Refuse("is not an object of colours");
            // Starts from the present colours, so keys left out keep their value: an object with
            // only pressedColor changes that one colour.
            ColorBlock cb = s.colors;
            const std::pair<const char*, Color*> keys[] = {{"normalColor", &cb.normalColor},
                                                           {"highlightedColor", &cb.highlightedColor},
                                                           {"pressedColor", &cb.pressedColor},
                                                           {"selectedColor", &cb.selectedColor},
                                                           {"disabledColor", &cb.disabledColor}};
            // The first member that cannot be read ends the reader before anything is stored.
            for (auto& [k, dst] : keys)
              if (auto it = in.json().find(k); it != in.json().end() && !in.Member(k, *it).Read(*dst)) return;
            // Handled apart from the loop because it is a float, while the key table points at
            // colours.
            if (auto it = in.json().find("colorMultiplier");
                it != in.json().end() && !in.Member("colorMultiplier", *it).Read(cb.colorMultiplier))
              return;
            // Reached only when the members present were all readable, so the block changes as a
            // whole or not at all.
            s.colors = cb;
          },
          [](const T& f, T& t2) { t2.colors = f.colors; });
}

// Rows for what line groups and the grid have in common; LineGroupRows builds on them.
template <class T>
void LayoutGroupRows(Fields<T>& t) {
  t.Plain("padding", &LayoutGroup::padding)
      .Enum("childAlignment", &LayoutGroup::childAlignment, TextAnchor::UpperLeft, TextAnchor::LowerRight);
}

template <class T>
void LineGroupRows(Fields<T>& t) {
  LayoutGroupRows(t);
  t.Plain("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
      .Plain("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
      .Plain("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
      .Plain("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
      .Plain("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
      .Plain("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
}

}  // namespace

// Types that use a row helper keep their table in a named local, because the helpers take it by
// reference; the others chain straight from a temporary. The braces let each block reuse the name
// t.
void RegisterUiComponents() {
  // The sortingOrder getter gives the canvas's own order only for a root canvas or one that
  // overrides sorting; a nested canvas without the override yields 0.
  Fields<Canvas>()
      .Enum("renderMode", &Canvas::renderMode, RenderMode::ScreenSpaceOverlay, RenderMode::WorldSpace)
      .Plain("planeDistance", &Canvas::planeDistance)
      .Plain("overrideSorting", &Canvas::overrideSorting)
      .Prop("sortingOrder", [](const Canvas& c) { return c.overrideSorting || c.isRootCanvas() ? c.sortingOrder() : 0; },
            &Canvas::SetSortingOrder)
      .Register("Canvas");
  Fields<CanvasScaler>()
      .Enum("uiScaleMode", &CanvasScaler::uiScaleMode, CanvasScaler::ScaleMode::ConstantPixelSize,
            CanvasScaler::ScaleMode::ScaleWithScreenSize)
      .Plain("scaleFactor", &CanvasScaler::scaleFactor)
      .Plain("referenceResolution", &CanvasScaler::referenceResolution)
      .Enum("screenMatchMode", &CanvasScaler::screenMatchMode, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight,
            CanvasScaler::ScreenMatchMode::Shrink)
      .Plain("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
      .Plain("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit)
      .Register("CanvasScaler");
  // alpha goes through SetAlpha, while the flags are written directly to their members.
  Fields<CanvasGroup>()
      .Prop("alpha", [](const CanvasGroup& g) { return g.alpha; }, &CanvasGroup::SetAlpha)
      .Plain("interactable", &CanvasGroup::interactable)
      .Plain("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Plain("ignoreParentGroups", &CanvasGroup::ignoreParentGroups)
      .Register("CanvasGroup");
  Fields<Mask>().Plain("showMaskGraphic", &Mask::showMaskGraphic).Register("Mask");
  Fields<RectMask2D>().Register("RectMask2D");
  Fields<GraphicRaycaster>().Plain("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics).Register("GraphicRaycaster");
  Fields<EventSystem>().Plain("pixelDragThreshold", &EventSystem::pixelDragThreshold).Register("EventSystem");

  {
    // ImageRows already adds the graphic rows, so GraphicRows must not be called here as well.
    Fields<Image> t;
    ImageRows(t);
    t.Register("Image");
  }
  {
    Fields<RawImage> t;
    GraphicRows(t);
    t.Custom(
         "texture",
         [](RawImage& r, const FieldInput& in) {
           // A null or empty name reaches SetTexture as a null pointer and clears the texture; a
           // value that cannot be read never gets there, so the present texture stays.
           ReadNamedRecord<Texture>(in, [&r](std::shared_ptr<Texture> tex) { r.SetTexture(std::move(tex)); });
         },
         [](const RawImage& f, RawImage& t2) { t2.SetTexture(f.texture); })
        .Plain("uvRect", &RawImage::uvRect)
        .Register("RawImage");
  }
  {
    Fields<EmptyGraphic> t;
    GraphicRows(t);
    t.Register("EmptyGraphic");
  }
  {
    Fields<Text> t;
    GraphicRows(t);
    // The measurer has no template name: its Copy row carries it from one object to another, and
    // content cannot set it.
    t.Prop("text", &Text::text, [](Text& x, const std::string& v) { x.SetText(v); })
        .Prop("fontSize", [](const Text& x) { return x.fontSize; }, &Text::SetFontSize)
        .Plain("font", &Text::fontName)
        .Enum("alignment", &Text::alignment, TextAnchor::UpperLeft, TextAnchor::LowerRight)
        .Plain("richText", &Text::supportRichText)
        .Plain("lineSpacing", &Text::lineSpacing)
        .Enum("horizontalOverflow", &Text::horizontalOverflow, Text::HorizontalWrapMode::Wrap,
              Text::HorizontalWrapMode::Overflow)
        .Enum("verticalOverflow", &Text::verticalOverflow, Text::VerticalWrapMode::Truncate,
              Text::VerticalWrapMode::Overflow)
        .Copy([](const Text& f, Text& t2) { t2.measurer = f.measurer; })
        .Register("Text");
  }
  {
    Fields<Button> t;
    SelectableRows(t);
    // Only the calls configured by content have a row; listeners added to onClick in code are not
    // part of this table.
    PersistentCallRow(t, "onClick", &Button::onClickCalls);
    t.Register("Button");
  }
  Fields<ToggleGroup>().Plain("allowSwitchOff", &ToggleGroup::allowSwitchOff).Register("ToggleGroup");
  {
    Fields<Toggle> t;
    SelectableRows(t);
    // isOn is set without notifying, so filling in a toggle does not fire its value event. An
    // empty group reference arrives at SetGroup as null, which takes the toggle out of its group.
    t.Ref("graphic", &Toggle::graphic)
        .Prop("group", [](const Toggle& x) { return Ref<ToggleGroup>(x.group()); },
              [](Toggle& x, Ref<ToggleGroup> g) { x.SetGroup(g.Get()); })
        .Prop("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify)
        .Register("Toggle");
  }
  {
    Fields<Slider> t;
    SelectableRows(t);
    // A slider clamps its value to the limits in force at the time, so the value row stands after
    // those for the limits and whole numbers. Were the maximum still 1, a value of 5 would be cut
    // to 1.
    t.Ref("fillRect", &Slider::fillRect)
        .Ref("handleRect", &Slider::handleRect)
        .Enum("direction", &Slider::direction, Slider::Direction::LeftToRight, Slider::Direction::TopToBottom)
        .Prop("minValue", &Slider::minValue, &Slider::SetMinValue)
        .Prop("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
        .Prop("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
        .Prop("value", &Slider::value, [](Slider& s, float v) { s.SetValueWithoutNotify(v); })
        .Register("Slider");
  }
  {
    Fields<Dropdown> t;
    SelectableRows(t);
    t.Ref("captionText", &Dropdown::captionText)
        .Ref("captionImage", &Dropdown::captionImage)
        .Custom(
            "options",
            [](Dropdown& d, const FieldInput& in) {
              // Read in full before the old options are cleared, so a list that cannot be read
              // leaves the dropdown as it was.
              std::vector<std::string> texts;
              if (!in.Read(texts)) return;
              // Clearing also puts the selected index back to 0, which is why the value row comes
              // after this one.
              d.ClearOptions();
              d.AddOptions(texts);
            },
            [](const Dropdown& f, Dropdown& t2) {
              // A copy takes the option records whole, images included, whereas a template
              // supplies texts only.
              t2.options = f.options;
              // Assigning the list directly bypasses AddOptions, so the caption has to be
              // refreshed by hand.
              t2.RefreshShownValue();
            })
        .Prop("value", &Dropdown::value, [](Dropdown& d, int v) { d.SetValueWithoutNotify(v); })
        .Register("Dropdown");
  }
  {
    Fields<InputField> t;
    SelectableRows(t);
    // The text is filtered by content type, line type and character limit when it is set, so its
    // row follows theirs. With a limit of 3, "abcd" is stored as "abc".
    t.Ref("textComponent", &InputField::textComponent)
        .Ref("placeholder", &InputField::placeholder)
        .Enum("contentType", &InputField::contentType, InputField::ContentType::Standard,
              InputField::ContentType::Password)
        .Enum("lineType", &InputField::lineType, InputField::LineType::SingleLine, InputField::LineType::MultiLine)
        .Plain("readOnly", &InputField::readOnly)
        .Prop("characterLimit", &InputField::characterLimit, &InputField::SetCharacterLimit)
        .Prop("text", &InputField::text, [](InputField& f, const std::string& v) { f.SetTextWithoutNotify(v); })
        .Register("InputField");
  }
  // Only settings have rows here; the velocity and drag state of a running scroll are left out.
  Fields<ScrollRect>()
      .Ref("content", &ScrollRect::content)
      .Ref("viewport", &ScrollRect::viewport)
      .Plain("horizontal", &ScrollRect::horizontal)
      .Plain("vertical", &ScrollRect::vertical)
      .Enum("movementType", &ScrollRect::movementType, ScrollRect::MovementType::Unrestricted,
            ScrollRect::MovementType::Clamped)
      .Plain("elasticity", &ScrollRect::elasticity)
      .Plain("inertia", &ScrollRect::inertia)
      .Plain("decelerationRate", &ScrollRect::decelerationRate)
      .Register("ScrollRect");
  // The template names differ from the members here, minWidth being minW for instance, so a member
  // can be renamed without touching content.
  Fields<LayoutElement>()
      .Plain("ignoreLayout", &LayoutElement::ignore)
      .Plain("minWidth", &LayoutElement::minW)
      .Plain("minHeight", &LayoutElement::minH)
      .Plain("preferredWidth", &LayoutElement::preferredW)
      .Plain("preferredHeight", &LayoutElement::preferredH)
      .Plain("flexibleWidth", &LayoutElement::flexibleW)
      .Plain("flexibleHeight", &LayoutElement::flexibleH)
      .Plain("layoutPriority", &LayoutElement::priority)
      .Register("LayoutElement");
  {
    Fields<HorizontalLayoutGroup> t;
    LineGroupRows(t);
    t.Register("HorizontalLayoutGroup");
  }
  {
    Fields<VerticalLayoutGroup> t;
    LineGroupRows(t);
    t.Register("VerticalLayoutGroup");
  }
  {
    // Takes the layout group rows alone, since spacing here is the grid's own member and not that
    // of the line groups.
    Fields<GridLayoutGroup> t;
    LayoutGroupRows(t);
    t.Enum("startCorner", &GridLayoutGroup::startCorner, GridLayoutGroup::Corner::UpperLeft,
           GridLayoutGroup::Corner::LowerRight)
        .Enum("startAxis", &GridLayoutGroup::startAxis, GridLayoutGroup::StartAxis::Horizontal,
              GridLayoutGroup::StartAxis::Vertical)
        .Plain("cellSize", &GridLayoutGroup::cellSize)
        .Plain("spacing", &GridLayoutGroup::spacing)
        .Enum("constraint", &GridLayoutGroup::constraint, GridLayoutGroup::Constraint::Flexible,
              GridLayoutGroup::Constraint::FixedRowCount)
        .Plain("constraintCount", &GridLayoutGroup::constraintCount)
        .Register("GridLayoutGroup");
  }
  Fields<ContentSizeFitter>()
      .Enum("horizontalFit", &ContentSizeFitter::horizontalFit, ContentSizeFitter::FitMode::Unconstrained,
            ContentSizeFitter::FitMode::PreferredSize)
      .Enum("verticalFit", &ContentSizeFitter::verticalFit, ContentSizeFitter::FitMode::Unconstrained,
            ContentSizeFitter::FitMode::PreferredSize)
      .Register("ContentSizeFitter");
  Fields<PolygonCollider2D>()
      .Plain("offset", &PolygonCollider2D::offset)
      .Plain("filterRaycasts", &PolygonCollider2D::filterRaycasts)
      .Custom(
          "points",
          [](PolygonCollider2D& p, const FieldInput& in) {
            // The points replace the old shape only if the whole list could be read.
            std::vector<Vector2> pts;
            if (in.Read(pts)) p.SetPoints(std::move(pts));
          },
          [](const PolygonCollider2D& f, PolygonCollider2D& t2) {
            // The path count is set first so that each index passed to SetPath exists. A copy
            // carries over the paths one by one, while a template gives a single list of points.
            t2.SetPathCount(f.pathCount());
            for (int i = 0; i < f.pathCount(); ++i) t2.SetPath(i, f.GetPath(i));
          })
      .Register("PolygonCollider2D");
}

}  // namespace engine::ui
