#include "engine/ui/UiComponents.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/ComponentFactory.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PolygonCollider2D.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"

namespace engine::ui {

namespace {

using Json = nlohmann::json;

float Num(const Json& v) {
  float f = v.get<float>();
  if (!std::isfinite(f)) throw std::runtime_error("not a finite number");
  return f;
}

bool Read(const Json& v, float* out) { return v.is_number() && (*out = Num(v), true); }
bool Read(const Json& v, int* out) {
  if (!v.is_number_integer()) return false;
  long long n = v.get<long long>();
  if (n < -1000000000LL || n > 1000000000LL) return false;
  *out = static_cast<int>(n);
  return true;
}
bool Read(const Json& v, bool* out) { return v.is_boolean() && (*out = v.get<bool>(), true); }
bool Read(const Json& v, std::string* out) { return v.is_string() && (*out = v.get<std::string>(), true); }
bool Read(const Json& v, Vector2* out) {
  if (!v.is_array() || v.size() != 2) return false;
  *out = Vector2(Num(v[0]), Num(v[1]));
  return true;
}
bool Read(const Json& v, Color* out) {
  if (v.is_string()) return ParseHtmlColor(v.get<std::string>(), out);
  if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return false;
  *out = Color(Num(v[0]), Num(v[1]), Num(v[2]), v.size() == 4 ? Num(v[3]) : 1.0f);
  return true;
}
bool Read(const Json& v, Rect* out) {
  if (!v.is_array() || v.size() != 4) return false;
  *out = Rect(Num(v[0]), Num(v[1]), Num(v[2]), Num(v[3]));
  return true;
}
bool Read(const Json& v, RectOffset* out) {
  if (!v.is_array() || v.size() != 4) return false;
  int p[4];
  for (int i = 0; i < 4; ++i)
    if (!Read(v[static_cast<size_t>(i)], &p[i])) return false;
  *out = {p[0], p[1], p[2], p[3]};
  return true;
}
template <class E>
  requires std::is_enum_v<E>
bool Read(const Json& v, E* out) {
  int n = 0;
  if (!Read(v, &n) || n < 0 || n > 64) return false;
  *out = static_cast<E>(n);
  return true;
}

template <class C>
C* ResolveComponent(const Json& v, const TemplateRefs& refs) {
  if (v.is_null()) return nullptr;
  if (auto* c = dynamic_cast<C*>(refs.ComponentRef(v))) return c;
  if (SceneObject* o = refs.Object(v)) {
    if constexpr (std::is_base_of_v<Transform, C>)
      return dynamic_cast<C*>(o->transform());
    else
      return o->GetComponent<C>();
  }
  return nullptr;
}

template <class C>
C* MapComponent(C* original, const CloneRefs& refs) {
  if (!original) return nullptr;
  if constexpr (std::is_base_of_v<Transform, C>) {
    SceneObject* o = refs.Map(original->gameObject());
    return o ? dynamic_cast<C*>(o->transform()) : nullptr;
  } else {
    return dynamic_cast<C*>(refs.Map(static_cast<Component*>(original)));
  }
}

// Field rows of one component type: how to set each from JSON and how to copy it.
template <class T>
struct Table {
  using Setter = std::function<bool(T&, const Json&, const TemplateRefs&)>;
  using Copier = std::function<void(const T&, T&, const CloneRefs&)>;
  struct Row {
    std::string name;
    Setter set;
    Copier copy;
  };
  std::vector<Row> rows;

  template <class M, class B>
  Table& Plain(const char* name, M B::*m) {
    static_assert(std::is_base_of_v<B, T>);
    rows.push_back({name, [m](T& t, const Json& v, const TemplateRefs&) { return Read(v, &(t.*m)); },
                    [m](const T& f, T& t, const CloneRefs&) { t.*m = f.*m; }});
    return *this;
  }
  template <class M>
  Table& Prop(const char* name, std::function<M(const T&)> get, std::function<void(T&, M)> set) {
    rows.push_back({name,
                    [set](T& t, const Json& v, const TemplateRefs&) {
                      M value{};
                      if (!Read(v, &value)) return false;
                      set(t, value);
                      return true;
                    },
                    [get, set](const T& f, T& t, const CloneRefs&) { set(t, get(f)); }});
    return *this;
  }
  template <class C, class B>
  Table& RefField(const char* name, Ref<C> B::*m) {
    static_assert(std::is_base_of_v<B, T>);
    rows.push_back({name,
                    [m](T& t, const Json& v, const TemplateRefs& refs) {
                      t.*m = ResolveComponent<C>(v, refs);
                      return true;
                    },
                    [m](const T& f, T& t, const CloneRefs& refs) { t.*m = MapComponent<C>((f.*m).Get(), refs); }});
    return *this;
  }
  Table& Custom(const char* name, Setter s, Copier c) {
    rows.push_back({name, std::move(s), std::move(c)});
    return *this;
  }

  void Register(const std::string& typeName) {
    auto shared = std::make_shared<std::vector<Row>>(rows);
    ComponentFactory::Register<T>(
        typeName,
        [shared](Component& c, std::string_view field, const Json& v, const TemplateRefs& refs) {
          auto* t = dynamic_cast<T*>(&c);
          if (!t) return false;
          for (auto& r : *shared)
            if (r.name == field) return r.set(*t, v, refs);
          return false;
        },
        [shared](const Component& from, Component& to, const CloneRefs& refs) {
          auto* f = dynamic_cast<const T*>(&from);
          auto* t = dynamic_cast<T*>(&to);
          if (!f || !t) return;
          for (auto& r : *shared) r.copy(*f, *t, refs);
        });
  }
};

template <class T>
void GraphicRows(Table<T>& t) {
  t.Plain("color", &Graphic::color).Plain("raycastTarget", &Graphic::raycastTarget).Plain("material", &Graphic::materialName);
}

template <class T>
void SelectableRows(Table<T>& t) {
  t.template Prop<bool>(
       "interactable", [](const T& s) { return s.interactable(); }, [](T& s, bool v) { s.SetInteractable(v); })
      .RefField("targetGraphic", &Selectable::targetGraphic)
      .Custom(
          "colors",
          [](T& s, const Json& v, const TemplateRefs&) {
            if (!v.is_object()) return false;
            ColorBlock cb = s.colors;
            const std::pair<const char*, Color*> keys[] = {{"normalColor", &cb.normalColor},
                                                           {"highlightedColor", &cb.highlightedColor},
                                                           {"pressedColor", &cb.pressedColor},
                                                           {"selectedColor", &cb.selectedColor},
                                                           {"disabledColor", &cb.disabledColor}};
            for (auto& [k, dst] : keys)
              if (auto it = v.find(k); it != v.end() && !Read(*it, dst)) return false;
            if (auto it = v.find("colorMultiplier"); it != v.end() && !Read(*it, &cb.colorMultiplier)) return false;
            s.colors = cb;
            return true;
          },
          [](const T& f, T& t2, const CloneRefs&) { t2.colors = f.colors; });
}

template <class T>
void LayoutGroupRows(Table<T>& t) {
  t.Plain("padding", &LayoutGroup::padding).Plain("childAlignment", &LayoutGroup::childAlignment);
}

template <class T>
void LineGroupRows(Table<T>& t) {
  LayoutGroupRows(t);
  t.Plain("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
      .Plain("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
      .Plain("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
      .Plain("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
      .Plain("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
      .Plain("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
}

// A sprite or texture named in a template: a record with that name, for the content layer to
// resolve.
std::shared_ptr<Sprite> NamedSprite(const std::string& n) {
  if (n.empty()) return nullptr;
  auto s = std::make_shared<Sprite>();
  s->name = n;
  return s;
}

}  // namespace

void RegisterUiComponents() {
  Table<Canvas>()
      .Plain("renderMode", &Canvas::renderMode)
      .Plain("planeDistance", &Canvas::planeDistance)
      .Plain("overrideSorting", &Canvas::overrideSorting)
      .Prop<int>("sortingOrder", [](const Canvas& c) { return c.overrideSorting || c.isRootCanvas() ? c.sortingOrder() : 0; },
                 [](Canvas& c, int v) { c.SetSortingOrder(v); })
      .Register("Canvas");
  Table<CanvasScaler>()
      .Plain("uiScaleMode", &CanvasScaler::uiScaleMode)
      .Plain("scaleFactor", &CanvasScaler::scaleFactor)
      .Plain("referenceResolution", &CanvasScaler::referenceResolution)
      .Plain("screenMatchMode", &CanvasScaler::screenMatchMode)
      .Plain("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
      .Plain("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit)
      .Register("CanvasScaler");
  Table<CanvasGroup>()
      .Prop<float>("alpha", [](const CanvasGroup& g) { return g.alpha; }, [](CanvasGroup& g, float v) { g.SetAlpha(v); })
      .Plain("interactable", &CanvasGroup::interactable)
      .Plain("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Plain("ignoreParentGroups", &CanvasGroup::ignoreParentGroups)
      .Register("CanvasGroup");
  Table<GraphicRaycaster>().Plain("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics).Register("GraphicRaycaster");
  Table<EventSystem>().Plain("pixelDragThreshold", &EventSystem::pixelDragThreshold).Register("EventSystem");

  {
    Table<Image> t;
    GraphicRows(t);
    t.Custom(
         "sprite",
         [](Image& i, const Json& v, const TemplateRefs&) {
           std::string n;
           if (!v.is_null() && !Read(v, &n)) return false;
           i.SetSprite(NamedSprite(n));
           return true;
         },
         [](const Image& f, Image& t2, const CloneRefs&) { t2.SetSprite(f.sprite); })
        .Plain("type", &Image::type)
        .Plain("fillMethod", &Image::fillMethod)
        .Prop<float>("fillAmount", [](const Image& i) { return i.fillAmount(); }, [](Image& i, float v) { i.SetFillAmount(v); })
        .Plain("fillOrigin", &Image::fillOrigin)
        .Plain("fillClockwise", &Image::fillClockwise)
        .Plain("fillCenter", &Image::fillCenter)
        .Plain("preserveAspect", &Image::preserveAspect)
        .Register("Image");
  }
  {
    Table<RawImage> t;
    GraphicRows(t);
    t.Custom(
         "texture",
         [](RawImage& r, const Json& v, const TemplateRefs&) {
           std::string n;
           if (!v.is_null() && !Read(v, &n)) return false;
           std::shared_ptr<Texture> tex;
           if (!n.empty()) {
             tex = std::make_shared<Texture>();
             tex->name = n;
           }
           r.SetTexture(tex);
           return true;
         },
         [](const RawImage& f, RawImage& t2, const CloneRefs&) { t2.SetTexture(f.texture); })
        .Plain("uvRect", &RawImage::uvRect)
        .Register("RawImage");
  }
  {
    Table<EmptyGraphic> t;
    GraphicRows(t);
    t.Register("EmptyGraphic");
  }
  {
    Table<Text> t;
    GraphicRows(t);
    t.Prop<std::string>("text", [](const Text& x) { return x.text(); }, [](Text& x, std::string v) { x.SetText(v); })
        .Prop<int>("fontSize", [](const Text& x) { return x.fontSize; }, [](Text& x, int v) { x.SetFontSize(v); })
        .Plain("font", &Text::fontName)
        .Plain("alignment", &Text::alignment)
        .Plain("richText", &Text::supportRichText)
        .Plain("lineSpacing", &Text::lineSpacing)
        .Plain("horizontalOverflow", &Text::horizontalOverflow)
        .Plain("verticalOverflow", &Text::verticalOverflow)
        .Custom("measurer", [](Text&, const Json&, const TemplateRefs&) { return false; },
                [](const Text& f, Text& t2, const CloneRefs&) { t2.measurer = f.measurer; })
        .Register("Text");
  }
  {
    Table<Button> t;
    SelectableRows(t);
    t.Register("Button");
  }
  Table<ToggleGroup>().Plain("allowSwitchOff", &ToggleGroup::allowSwitchOff).Register("ToggleGroup");
  {
    Table<Toggle> t;
    SelectableRows(t);
    t.RefField("graphic", &Toggle::graphic)
        .Custom(
            "group",
            [](Toggle& x, const Json& v, const TemplateRefs& refs) {
              x.SetGroup(ResolveComponent<ToggleGroup>(v, refs));
              return true;
            },
            [](const Toggle& f, Toggle& t2, const CloneRefs& refs) { t2.SetGroup(MapComponent(f.group(), refs)); })
        .Prop<bool>("isOn", [](const Toggle& x) { return x.isOn(); }, [](Toggle& x, bool v) { x.SetIsOnWithoutNotify(v); })
        .Register("Toggle");
  }
  {
    Table<Slider> t;
    SelectableRows(t);
    t.RefField("fillRect", &Slider::fillRect)
        .RefField("handleRect", &Slider::handleRect)
        .Plain("direction", &Slider::direction)
        .Prop<float>("minValue", [](const Slider& s) { return s.minValue(); }, [](Slider& s, float v) { s.SetMinValue(v); })
        .Prop<float>("maxValue", [](const Slider& s) { return s.maxValue(); }, [](Slider& s, float v) { s.SetMaxValue(v); })
        .Prop<bool>("wholeNumbers", [](const Slider& s) { return s.wholeNumbers(); }, [](Slider& s, bool v) { s.SetWholeNumbers(v); })
        .Prop<float>("value", [](const Slider& s) { return s.value(); }, [](Slider& s, float v) { s.SetValueWithoutNotify(v); })
        .Register("Slider");
  }
  {
    Table<Dropdown> t;
    SelectableRows(t);
    t.RefField("captionText", &Dropdown::captionText)
        .RefField("captionImage", &Dropdown::captionImage)
        .Custom(
            "options",
            [](Dropdown& d, const Json& v, const TemplateRefs&) {
              if (!v.is_array() || v.size() > 10000) return false;
              std::vector<std::string> texts;
              for (auto& e : v) {
                std::string s;
                if (!Read(e, &s)) return false;
                texts.push_back(s);
              }
              d.ClearOptions();
              d.AddOptions(texts);
              return true;
            },
            [](const Dropdown& f, Dropdown& t2, const CloneRefs&) {
              t2.options = f.options;
              t2.RefreshShownValue();
            })
        .Prop<int>("value", [](const Dropdown& d) { return d.value(); }, [](Dropdown& d, int v) { d.SetValueWithoutNotify(v); })
        .Register("Dropdown");
  }
  {
    Table<InputField> t;
    SelectableRows(t);
    t.RefField("textComponent", &InputField::textComponent)
        .RefField("placeholder", &InputField::placeholder)
        .Plain("contentType", &InputField::contentType)
        .Plain("lineType", &InputField::lineType)
        .Plain("readOnly", &InputField::readOnly)
        .Prop<int>("characterLimit", [](const InputField& f) { return f.characterLimit(); },
                   [](InputField& f, int v) { f.SetCharacterLimit(v); })
        .Prop<std::string>("text", [](const InputField& f) { return f.text(); },
                           [](InputField& f, std::string v) { f.SetTextWithoutNotify(v); })
        .Register("InputField");
  }
  Table<ScrollRect>()
      .RefField("content", &ScrollRect::content)
      .RefField("viewport", &ScrollRect::viewport)
      .Plain("horizontal", &ScrollRect::horizontal)
      .Plain("vertical", &ScrollRect::vertical)
      .Plain("movementType", &ScrollRect::movementType)
      .Plain("elasticity", &ScrollRect::elasticity)
      .Plain("inertia", &ScrollRect::inertia)
      .Plain("decelerationRate", &ScrollRect::decelerationRate)
      .Register("ScrollRect");
  Table<LayoutElement>()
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
    Table<HorizontalLayoutGroup> t;
    LineGroupRows(t);
    t.Register("HorizontalLayoutGroup");
  }
  {
    Table<VerticalLayoutGroup> t;
    LineGroupRows(t);
    t.Register("VerticalLayoutGroup");
  }
  {
    Table<GridLayoutGroup> t;
    LayoutGroupRows(t);
    t.Plain("startCorner", &GridLayoutGroup::startCorner)
        .Plain("startAxis", &GridLayoutGroup::startAxis)
        .Plain("cellSize", &GridLayoutGroup::cellSize)
        .Plain("spacing", &GridLayoutGroup::spacing)
        .Plain("constraint", &GridLayoutGroup::constraint)
        .Plain("constraintCount", &GridLayoutGroup::constraintCount)
        .Register("GridLayoutGroup");
  }
  Table<ContentSizeFitter>()
      .Plain("horizontalFit", &ContentSizeFitter::horizontalFit)
      .Plain("verticalFit", &ContentSizeFitter::verticalFit)
      .Register("ContentSizeFitter");
  Table<PolygonCollider2D>()
      .Plain("offset", &PolygonCollider2D::offset)
      .Plain("filterRaycasts", &PolygonCollider2D::filterRaycasts)
      .Custom(
          "points",
          [](PolygonCollider2D& p, const Json& v, const TemplateRefs&) {
            if (!v.is_array() || v.size() > 100000) return false;
            std::vector<Vector2> pts;
            for (auto& e : v) {
              Vector2 q;
              if (!Read(e, &q)) return false;
              pts.push_back(q);
            }
            p.SetPoints(std::move(pts));
            return true;
          },
          [](const PolygonCollider2D& f, PolygonCollider2D& t2, const CloneRefs&) {
            t2.SetPathCount(f.pathCount());
            for (int i = 0; i < f.pathCount(); ++i) t2.SetPath(i, f.GetPath(i));
          })
      .Register("PolygonCollider2D");
}

}  // namespace engine::ui
