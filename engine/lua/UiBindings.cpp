// Script bindings of the interface, render and tween layers (binder "engine.ui").
//
// Sections, in order:
//   shared arguments   script boxes of shared assets (materials, textures, sprites, tweens) read
//                      back as native shared pointers
//   component lookup   GetComponent / AddComponent / GetComponentInChildren by type name
//   event lists        a control's event lists as script objects
//   interface          rects and rect transforms, canvases, graphics, widgets, layout, events
//   render             ray, camera, shader, material, renderers, textures
//   tweens             the tween factories, Tween and TweenAnimation
//   registration       the script names of the component types, BindUi, RegisterUiBinders

#include "engine/lua/UiBindings.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ComponentFactory.h"
#include "engine/RectTransform.h"
#include "engine/lua/Binders.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/MathBindings.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/tween/Tween.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicMaterial.h"
#include "engine/ui/GraphicTweens.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PolygonCollider2D.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Text.h"
#include "engine/ui/TweenAnimation.h"
#include "engine/ui/Widgets.h"

namespace engine::lua {

// ---- shared arguments ---------------------------------------------------------------------------

namespace {

// A shared asset (material, texture, sprite, tween) handed back from a script: the script's own
// shared reference to it, so native holders keep it alive too.
template <class T>
struct SharedArg {
  std::shared_ptr<T> p;
};

// The shared pointer inside a script box of exactly class T; null for anything else.
template <class T>
std::shared_ptr<T> SharedAt(lua_State* L, int idx) {
  // The box size is what tells a shared box from a value box of the same class further down. Equal
  // sizes would make that test useless and the cast wrong, so the build stops instead.
  static_assert(sizeof(detail::SharedBox<T>) != sizeof(detail::ValueBox<T>), "box kinds must differ in size");
  ObjectBox* box = detail::ToBox(L, idx);
  // cls is compared by address, so a box of a derived class is refused even though its object
  // would convert. A box with get set, or without destroy, is not of the shared kind either. All
  // of these give an empty pointer, not an error.
  if (!box || box->cls != &InfoOf<T>() || box->get || !box->destroy) return {};
  if (lua_objlen(L, idx) != sizeof(detail::SharedBox<T>)) return {};
  // Returns a copy of the pointer, so the caller has a share of its own and the asset outlives
  // collection of the script box for as long as that copy is kept.
  return static_cast<detail::SharedBox<T>*>(box)->value;
}

// Textures arrive as any of the texture classes.
struct TextureArg {
  std::shared_ptr<ui::Texture> p;
};

// SharedAt matches one exact class, so each texture class needs a try of its own; a Texture2D box
// fails against ui::Texture although it derives from it. A new texture class has to be added here
// before scripts can pass it as a TextureArg.
std::shared_ptr<ui::Texture> TextureAt(lua_State* L, int idx) {
  if (auto t = SharedAt<render::Texture2D>(L, idx)) return t;
  if (auto t = SharedAt<render::RenderTexture>(L, idx)) return t;
  return SharedAt<ui::Texture>(L, idx);
}

}  // namespace

// Reads SharedArg<T> parameters. Nil or a missing argument gives an empty pointer, a shared box of
// class T gives its pointer, and anything else throws TypeMismatch. So material = nil on a Graphic
// reaches SetGraphicMaterial as null, while material = 5 never gets there.
template <class T>
struct Stack<SharedArg<T>> {
  static constexpr bool kValue = true;
  static SharedArg<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    auto p = SharedAt<T>(L, idx);
    if (!p) throw TypeMismatch(InfoOf<T>().name, L, idx);
    return {std::move(p)};
  }
  // Nil counts as a match, as it does in Get. The box kind is not tested at this point; Get still
  // does that and may throw.
  static bool Is(lua_State* L, int idx) { return lua_isnil(L, idx) || IsObject<T>(L, idx); }
};

// The same contract as SharedArg, but through TextureAt, so one parameter type accepts Texture,
// Texture2D and RenderTexture boxes. The error names the common base.
template <>
struct Stack<TextureArg> {
  static constexpr bool kValue = true;
  static TextureArg Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    auto p = TextureAt(L, idx);
    if (!p) throw TypeMismatch("Texture", L, idx);
    return {std::move(p)};
  }
  static bool Is(lua_State* L, int idx) { return lua_isnil(L, idx) || IsObject<ui::Texture>(L, idx); }
};

namespace {

using namespace engine::ui;
using engine::render::Camera;
using engine::render::Material;
using engine::render::RenderTexture;
using engine::render::Shader;
using engine::render::Texture2D;
using engine::tween::Tween;
using engine::tween::TweenPtr;

// ---- component lookup by name --------------------------------------------------------------------

std::map<std::string, ComponentTypeHooks, std::less<>>& Types() {
  // A function-local static is built on first use, so a registration made while another source
  // file is being initialised still finds a live map.
  static std::map<std::string, ComponentTypeHooks, std::less<>> types;
  return types;
}

// Finds a component on o by its script type name. A name with a get hook is answered by that hook
// alone, even when it finds nothing; other names go to the component factory's entry. An unknown
// name gives null, whereas AddByName throws for it.
Component* GetByName(const SceneObject& o, const std::string& name) {
  if (const ComponentTypeHooks* h = FindComponentType(name); h && h->get) return h->get(o);
  // Any other registered template type, by its exact run-time type.
  const ComponentFactory::Entry* e = ComponentFactory::Instance().Find(name);
  if (!e || !e->type) return nullptr;
  // Walks the components in their stored order and returns the first match. The types have to be
  // equal, so a class derived from the named one is passed over.
  for (const auto& c : o.components()) {
    const Component& held = *c;
    if (std::type_index(typeid(held)) == *e->type) return c.get();
  }
  return nullptr;
}

// Adds a component by script name, trying RectTransform first, then the add hook, then the
// factory. A name with neither hook nor factory function throws ArgError, so a typing mistake
// shows up at the AddComponent call and not as a nil used later.
Component* AddByName(SceneObject& o, const std::string& name) {
  // RectTransform is also in the type table, so this test must stay ahead of the hook lookup, or
  // the name could be taken by its hook and not reach EnsureRectTransform.
  if (name == "RectTransform") return EnsureRectTransform(&o);
  if (const ComponentTypeHooks* h = FindComponentType(name); h && h->add) return h->add(o);
  const ComponentFactory::Entry* e = ComponentFactory::Instance().Find(name);
  if (!e || !e->create) throw ArgError("no component type named " + name);
  return e->create(o);
}

// Searches the subtree of o for a component by name. An inChildren hook does the whole search when
// there is one; otherwise each visited object is asked through GetByName, so both hooks and
// factory types work here too.
Component* InChildrenByName(const SceneObject& o, const std::string& name, bool inactive) {
  if (const ComponentTypeHooks* h = FindComponentType(name); h && h->inChildren) return h->inChildren(o, inactive);
  Component* found = nullptr;
  o.VisitSubtree(inactive, [&](const SceneObject* s) {
    found = GetByName(*s, name);
    // The result asks the visit to go on while nothing is found. It has to stop at the first hit,
    // because found is overwritten for each object and a later one without the component would
    // reset it to null.
    return found == nullptr;
  });
  return found;
}

// Adds the name-based lookups to the GameObject and Component classes. A script passes a type name
// such as "Button" and gets the component, or nil when there is none.
void BindLookups(lua_State* L) {
  Class<SceneObject>(L, "GameObject")
      .Method("GetComponent", [](SceneObject& o, const std::string& n) { return GetByName(o, n); })
      .Method("AddComponent", [](SceneObject& o, const std::string& n) { return AddByName(o, n); })
      .Method("GetComponentInChildren", [](SceneObject& o, const std::string& n, std::optional<bool> inactive) {
        return InChildrenByName(o, n, inactive.value_or(false));
      });
  // The same lookups from a component, answered by the object it sits on. A component without a
  // gameObject gives nil instead of failing.
  Class<Component>(L, "Component")
      .Method("GetComponent", [](Component& c, const std::string& n) -> Component* {
        return c.gameObject() ? GetByName(*c.gameObject(), n) : nullptr;
      })
      .Method("GetComponentInChildren", [](Component& c, const std::string& n, std::optional<bool> inactive) -> Component* {
        return c.gameObject() ? InChildrenByName(*c.gameObject(), n, inactive.value_or(false)) : nullptr;
      });
}

// ---- event lists ------------------------------------------------------------------------------

// A script's view of one event list of a control: the control held by handle, so a list of a
// destroyed control reads as empty and adding to it does nothing.
template <class C, class... A>
struct EventHandle {
  // Does not keep the control alive. Get is asked again on each use, so a script may store onClick
  // for long and the handle still notices when the control is gone.
  Ref<C> owner;
  // Selects the list within the control. A pointer to member holds no object address, so nothing
  // dangles once the control is destroyed.
  EventList<A...> C::*member = nullptr;
  // Resolves the handle for one operation. The result points into the control itself and should
  // not be stored.
  EventList<A...>* list() const {
    C* o = owner.Get();
    return o ? &(o->*member) : nullptr;
  }
};

// Binds the script class for event lists of control C with arguments A. Each combination of C and
// A is a separate C++ type and so needs its own call here. Every operation starts with list(), and
// when that is null AddListener returns 0, Invoke calls nobody and listenerCount reads 0.
template <class C, class... A>
void BindEvent(lua_State* L, const char* name) {
  using H = EventHandle<C, A...>;
  Class<H>(L, name)
      // Script functions are held by VM-checked handles: after the VM closes they do nothing.
      .Method("AddListener",
              [](H& h, LuaFunction f) -> int {
                EventList<A...>* l = h.list();
                // Covers a destroyed control and an empty function alike. A script that keeps the
                // result for RemoveListener gets 0 here.
                if (!l || !f) return 0;
                // The lambda owns the script function from here on, so it stays referenced until
                // the list drops the listener. Arguments are passed on in the same order: a Slider
                // listener gets one float, a Button listener gets none.
                return l->AddListener([f = std::move(f)](A... a) { f.Call(a...); });
              })
      .Method("RemoveListener", [](H& h, int id) {
        if (auto* l = h.list()) l->RemoveListener(id);
      })
      .Method("RemoveAllListeners", [](H& h) {
        if (auto* l = h.list()) l->RemoveAllListeners();
      })
      .Method("Invoke", [](H& h, A... a) {
        if (auto* l = h.list()) l->Invoke(a...);
      })
      .Property("listenerCount", [](H& h) { return h.list() ? h.list()->listenerCount() : 0; });
}

// Builds the handle for one list of c. C and A are deduced, so EventOf(t, &Toggle::onValueChanged)
// yields EventHandle<Toggle, bool>, the type bound as ToggleEvent. Changing the argument type of a
// list therefore calls for the same change at its BindEvent line.
template <class C, class... A>
EventHandle<C, A...> EventOf(C& c, EventList<A...> C::*member) {
  return EventHandle<C, A...>{Ref<C>(&c), member};
}

std::vector<Vector3> Corners(const std::array<Vector3, 4>& a) { return {a.begin(), a.end()}; }

// Turns a script camera into the projection interface the rectangle helpers take. The conversion
// is implicit and keeps null as null, so a nil camera reaches them as a null projection.
const ICameraProjection* Projection(Camera* cam) { return cam; }

// ---- interface ----------------------------------------------------------------------------------

void BindRects(lua_State* L) {
  Class<Vector4>(L, "Vector4")
      .ValueRecord()
      .Ctor<>()
      .Ctor<float, float, float, float>()
      .Property("x", [](Vector4& v) { return v.x; }, [](Vector4& v, float f) { v.x = f; })
      .Property("y", [](Vector4& v) { return v.y; }, [](Vector4& v, float f) { v.y = f; })
      .Property("z", [](Vector4& v) { return v.z; }, [](Vector4& v, float f) { v.z = f; })
      .Property("w", [](Vector4& v) { return v.w; }, [](Vector4& v, float f) { v.w = f; });
  // A Rect comes from no arguments, from four floats or from MinMaxRect. min and max are called
  // through lambdas without a setter, so a script can read them but not assign them.
  Class<Rect>(L, "Rect")
      .Ctor<>()
      .Ctor<float, float, float, float>()
      .Property("x", &Rect::x)
      .Property("y", &Rect::y)
      .Property("width", &Rect::width)
      .Property("height", &Rect::height)
      .Property("xMin", &Rect::xMin)
      .Property("yMin", &Rect::yMin)
      .Property("xMax", &Rect::xMax)
      .Property("yMax", &Rect::yMax)
      .Property("center", &Rect::center)
      .Property("size", &Rect::size)
      .Property("min", [](Rect& r) { return r.min(); })
      .Property("max", [](Rect& r) { return r.max(); })
      .Method("Contains", [](Rect& r, const Vector2& p) { return r.Contains(p); })
      .Static("MinMaxRect", &Rect::MinMax);
  // The values bound with a getter and setter pair run the same native code for a script
  // assignment as for a native one. rect has no setter; the size is changed through sizeDelta, the
  // offsets or the two size methods.
  Class<RectTransform>(L, "RectTransform")
      .Base<Transform>()
      .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
      .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
      .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot)
      .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
      .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
      .Property("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::SetAnchoredPosition3D)
      .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::SetOffsetMin)
      .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::SetOffsetMax)
      .Property("rect", &RectTransform::rect)
      .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors)
      .Method("SetInsetAndSizeFromParentEdge", &RectTransform::SetInsetAndSizeFromParentEdge)
      .Method("GetWorldCorners", [](RectTransform& r) { return Corners(r.GetWorldCorners()); })
      .Method("GetLocalCorners", [](RectTransform& r) { return Corners(r.GetLocalCorners()); });
  // The last argument names the class bound just above, so the enum belongs to RectTransform and
  // is not a name of its own.
  Enum<Edge>(L, "Edge", "RectTransform")
      .Value("Left", Edge::Left)
      .Value("Right", Edge::Right)
      .Value("Top", Edge::Top)
      .Value("Bottom", Edge::Bottom);
  Enum<Axis>(L, "Axis", "RectTransform").Value("Horizontal", Axis::Horizontal).Value("Vertical", Axis::Vertical);
  // Statics only, with no constructor. The two conversion calls take an Out parameter, whose
  // storage the native function fills through &*, while its bool is the return value. A script
  // should look at that bool before it uses the point.
  Class<RectTransformUtility>(L, "RectTransformUtility")
      .Static("ScreenPointToLocalPointInRectangle",
              [](RectTransform* r, const Vector2& screen, Camera* cam, Out<Vector2>& local) {
                return RectTransformUtility::ScreenPointToLocalPointInRectangle(r, screen, Projection(cam), &*local);
              })
      .Static("ScreenPointToWorldPointInRectangle",
              [](RectTransform* r, const Vector2& screen, Camera* cam, Out<Vector3>& world) {
                return RectTransformUtility::ScreenPointToWorldPointInRectangle(r, screen, Projection(cam), &*world);
              })
      .Static("RectangleContainsScreenPoint",
              [](RectTransform* r, const Vector2& screen, std::optional<Camera*> cam) {
                // The camera is optional here; leaving it out gives a null projection, the same as
                // passing nil.
                return RectTransformUtility::RectangleContainsScreenPoint(r, screen, Projection(cam.value_or(nullptr)));
              })
      .Static("WorldToScreenPoint", [](Camera* cam, const Vector3& world) {
        return RectTransformUtility::WorldToScreenPoint(Projection(cam), world);
      });
}

void BindCanvases(lua_State* L) {
  Enum<RenderMode>(L, "RenderMode")
      .Value("ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay)
      .Value("ScreenSpaceCamera", RenderMode::ScreenSpaceCamera)
      .Value("WorldSpace", RenderMode::WorldSpace);
  // The native worldCamera is handed out as a more general type, so the getter casts back with
  // dynamic_cast and gives nil when the object is not a Camera. Assigning it goes through
  // SetWorldCamera.
  Class<Canvas>(L, "Canvas")
      .Base<Component>()
      .Property("renderMode", &Canvas::renderMode)
      .Property("planeDistance", &Canvas::planeDistance)
      .Property("overrideSorting", &Canvas::overrideSorting)
      .Property("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder)
      .Property("scaleFactor", &Canvas::scaleFactor, &Canvas::SetScaleFactor)
      .Property("worldCamera", [](Canvas& c) { return dynamic_cast<Camera*>(c.worldCamera()); },
                [](Canvas& c, Camera* cam) { c.SetWorldCamera(cam); })
      .Property("isRootCanvas", &Canvas::isRootCanvas)
      .Property("rootCanvas", &Canvas::rootCanvas)
      .Property("pixelRect", &Canvas::pixelRect)
      .Static("ForceUpdateCanvases", &Canvas::ForceUpdateCanvases);
  Class<CanvasScaler>(L, "CanvasScaler")
      .Base<Component>()
      .Property("uiScaleMode", &CanvasScaler::uiScaleMode)
      .Property("scaleFactor", &CanvasScaler::scaleFactor)
      .Property("referenceResolution", &CanvasScaler::referenceResolution)
      .Property("screenMatchMode", &CanvasScaler::screenMatchMode)
      .Property("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
  Enum<CanvasScaler::ScaleMode>(L, "ScaleMode", "CanvasScaler")
      .Value("ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize)
      .Value("ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize);
  // alpha is read from the field but written through SetAlpha, so a fade done by a script passes
  // through the same setter as native code.
  Class<CanvasGroup>(L, "CanvasGroup")
      .Base<Component>()
      .Property("alpha", [](CanvasGroup& g) { return g.alpha; }, &CanvasGroup::SetAlpha)
      .Property("interactable", &CanvasGroup::interactable)
      .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Property("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
  // Nothing of its own is bound. The entry gives a raycaster found by GetComponent a script class
  // with the Component members.
  Class<GraphicRaycaster>(L, "GraphicRaycaster").Base<Component>();
}

void BindGraphics(lua_State* L) {
  // The base that BindRender names for Texture2D and RenderTexture, so name, width and height are
  // readable on both.
  Class<ui::Texture>(L, "Texture")
      .Property("name", &ui::Texture::name)
      .Property("width", &ui::Texture::width)
      .Property("height", &ui::Texture::height);
  // texture is returned by value, so the script box holds a pointer of its own. Create treats
  // pivot and pixels per unit as optional, with (0.5, 0.5) and 100 as defaults.
  Class<Sprite>(L, "Sprite")
      .Property("name", &Sprite::name)
      .Property("texture", [](Sprite& s) { return s.texture; })
      .Property("rect", &Sprite::rect)
      .Property("pivot", &Sprite::pivot)
      .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
      .Static("Create", [](TextureArg t, const Rect& r, std::optional<Vector2> pivot, std::optional<float> ppu) {
        // The sprite is named after its texture. The test of t.p is needed because a nil texture
        // arrives as an empty pointer; the name is then empty, and CreateSprite receives the null
        // texture.
        return render::CreateSprite(t.p ? t.p->name : std::string(), t.p, r, pivot.value_or(Vector2(0.5f, 0.5f)),
                                    ppu.value_or(100.0f));
      });
  // Colour is written through SetColor, and the material goes through a helper pair of the render
  // layer instead of a Graphic member. The dirty methods are exposed so that a script can ask for
  // an update itself.
  Class<Graphic>(L, "Graphic")
      .Base<Component>()
      .Property("color", [](Graphic& g) { return g.color; }, &Graphic::SetColor)
      .Property("raycastTarget", &Graphic::raycastTarget)
      .Property("material", [](Graphic& g) { return render::GraphicMaterial(g); },
                [](Graphic& g, SharedArg<Material> m) { render::SetGraphicMaterial(g, m.p); })
      .Property("rectTransform", &Graphic::rectTransform)
      .Property("canvas", &Graphic::canvas)
      .Method("SetAllDirty", &Graphic::SetAllDirty)
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
      .Method("SetMaterialDirty", &Graphic::SetMaterialDirty)
      .Method("SetLayoutDirty", &Graphic::SetLayoutDirty);
  Class<EmptyGraphic>(L, "EmptyGraphic").Base<Graphic>();
  // A nil sprite reaches SetSprite as a null pointer. The preferred sizes are computed by native
  // calls and have no setter.
  Class<Image>(L, "Image")
      .Base<Graphic>()
      .Property("sprite", [](Image& i) { return i.sprite; }, [](Image& i, SharedArg<Sprite> s) { i.SetSprite(s.p); })
      .Property("type", &Image::type)
      .Property("fillMethod", &Image::fillMethod)
      .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
      .Property("fillOrigin", &Image::fillOrigin)
      .Property("fillClockwise", &Image::fillClockwise)
      .Property("preserveAspect", &Image::preserveAspect)
      .Property("fillCenter", &Image::fillCenter)
      .Property("preferredWidth", [](Image& i) { return i.preferredWidth(); })
      .Property("preferredHeight", [](Image& i) { return i.preferredHeight(); })
      .Method("SetNativeSize", &Image::SetNativeSize);
  Enum<Image::FillMethod>(L, "FillMethod", "Image")
      .Value("Horizontal", Image::FillMethod::Horizontal)
      .Value("Vertical", Image::FillMethod::Vertical)
      .Value("Radial90", Image::FillMethod::Radial90)
      .Value("Radial180", Image::FillMethod::Radial180)
      .Value("Radial360", Image::FillMethod::Radial360);
  Enum<Image::Type>(L, "Type", "Image")
      .Value("Simple", Image::Type::Simple)
      .Value("Sliced", Image::Type::Sliced)
      .Value("Tiled", Image::Type::Tiled)
      .Value("Filled", Image::Type::Filled);
  // The setter takes a TextureArg, so a RenderTexture works as well as a Texture2D, and nil passes
  // null. uvRect is read as a copy: changing its x does nothing to the image until the whole Rect
  // is assigned back, which then runs SetUVRect.
  Class<RawImage>(L, "RawImage")
      .Base<Graphic>()
      .Property("texture", [](RawImage& r) { return r.texture; }, [](RawImage& r, TextureArg t) { r.SetTexture(t.p); })
      .Property("uvRect", [](RawImage& r) { return r.uvRect; }, &RawImage::SetUVRect)
      .Method("SetNativeSize", &RawImage::SetNativeSize);
  Enum<TextAnchor> anchors(L, "TextAnchor");
  const std::pair<const char*, TextAnchor> names[] = {
      {"UpperLeft", TextAnchor::UpperLeft},     {"UpperCenter", TextAnchor::UpperCenter},
      {"UpperRight", TextAnchor::UpperRight},   {"MiddleLeft", TextAnchor::MiddleLeft},
      {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
      {"LowerLeft", TextAnchor::LowerLeft},     {"LowerCenter", TextAnchor::LowerCenter},
      {"LowerRight", TextAnchor::LowerRight}};
  // Each pass adds one of the nine anchors. Text.alignment and LayoutGroup.childAlignment share
  // this one enum.
  for (const auto& [n, v] : names) anchors.Value(n, v);
  Class<Text>(L, "Text")
      .Base<Graphic>()
      .Property("text", &Text::text, &Text::SetText)
      .Property("fontSize", [](Text& t) { return t.fontSize; }, &Text::SetFontSize)
      .Property("alignment", &Text::alignment)
      .Property("supportRichText", &Text::supportRichText)
      .Property("lineSpacing", &Text::lineSpacing)
      .Property("preferredWidth", [](Text& t) { return t.preferredWidth(); })
      .Property("preferredHeight", [](Text& t) { return t.preferredHeight(); })
      .Method("GetPreferredValues", &Text::GetPreferredValues)
      .Method("LinkAt", &Text::LinkAt);
  Class<PolygonCollider2D>(L, "PolygonCollider2D")
      .Base<Component>()
      .Property("pathCount", &PolygonCollider2D::pathCount, &PolygonCollider2D::SetPathCount)
      .Property("points", &PolygonCollider2D::points, &PolygonCollider2D::SetPoints)
      .Property("offset", &PolygonCollider2D::offset)
      .Method("GetPath", &PolygonCollider2D::GetPath)
      .Method("SetPath", &PolygonCollider2D::SetPath)
      .Method("GetTotalPointCount", &PolygonCollider2D::GetTotalPointCount)
      .Method("OverlapPoint", [](PolygonCollider2D& p, const Vector2& w) { return p.OverlapPoint(w); });
}

// Binds the controls and their event lists. The event classes must match what EventOf produces in
// the properties further down. Selectable comes before Button, Toggle, Slider, Dropdown and
// InputField, which name it as their base.
void BindWidgets(lua_State* L) {
  BindEvent<Button>(L, "ButtonClickedEvent");
  BindEvent<Toggle, bool>(L, "ToggleEvent");
  BindEvent<Slider, float>(L, "SliderEvent");
  BindEvent<Dropdown, int>(L, "DropdownEvent");
  // Serves three lists, since onValueChanged, onEndEdit and onSubmit all give
  // EventHandle<InputField, std::string>; the member pointer in the handle tells them apart.
  BindEvent<InputField, std::string>(L, "InputFieldEvent");
  BindEvent<ScrollRect, Vector2>(L, "ScrollRectEvent");

  // targetGraphic is kept as a Ref, so reading goes through Get and assigning wraps the raw
  // pointer in a new Ref. The control does not own the graphic, and a destroyed one reads as nil.
  Class<Selectable>(L, "Selectable")
      .Base<Component>()
      .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
      .Property("targetGraphic", [](Selectable& s) { return s.targetGraphic.Get(); },
                [](Selectable& s, Graphic* g) { s.targetGraphic = Ref<Graphic>(g); })
      .Method("IsInteractable", &Selectable::IsInteractable);
  // onClick builds a new handle on each read and has no setter. Two reads give two handles on the
  // same list, so a listener added through one can be removed through the other.
  Class<Button>(L, "Button")
      .Base<Selectable>()
      .Property("onClick", [](Button& b) { return EventOf(b, &Button::onClick); })
      .Method("Press", &Button::Press);
  // SetAllTogglesOff notifies by default: leaving the flag out equals passing true, and only an
  // explicit false is passed on as false.
  Class<ToggleGroup>(L, "ToggleGroup")
      .Base<Component>()
      .Property("allowSwitchOff", &ToggleGroup::allowSwitchOff)
      .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
      .Method("SetAllTogglesOff", [](ToggleGroup& g, std::optional<bool> notify) { g.SetAllTogglesOff(notify.value_or(true)); });
  Class<Toggle>(L, "Toggle")
      .Base<Selectable>()
      .Property("isOn", &Toggle::isOn, &Toggle::SetIsOn)
      .Property("group", &Toggle::group, &Toggle::SetGroup)
      .Property("onValueChanged", [](Toggle& t) { return EventOf(t, &Toggle::onValueChanged); })
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify);
  Class<Slider>(L, "Slider")
      .Base<Selectable>()
      .Property("value", &Slider::value, &Slider::SetValue)
      .Property("minValue", &Slider::minValue, &Slider::SetMinValue)
      .Property("maxValue", &Slider::maxValue, &Slider::SetMaxValue)
      .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
      .Property("normalizedValue", &Slider::normalizedValue, &Slider::SetNormalizedValue)
      .Property("onValueChanged", [](Slider& s) { return EventOf(s, &Slider::onValueChanged); })
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify);
  // The options vector itself is not exposed, so scripts change it through AddOptions and
  // ClearOptions. optionCount is converted to int, the type GetOptionText takes for its index.
  Class<Dropdown>(L, "Dropdown")
      .Base<Selectable>()
      .Property("value", &Dropdown::value, &Dropdown::SetValue)
      .Property("optionCount", [](Dropdown& d) { return static_cast<int>(d.options.size()); })
      .Property("captionText", [](Dropdown& d) { return d.captionText.Get(); },
                [](Dropdown& d, Text* t) { d.captionText = Ref<Text>(t); })
      .Property("onValueChanged", [](Dropdown& d) { return EventOf(d, &Dropdown::onValueChanged); })
      .Property("isExpanded", &Dropdown::isExpanded)
      .Method("GetOptionText", [](Dropdown& d, int i) {
        // Indexes count from 0, unlike Lua tables. With three options 0, 1 and 2 give their text,
        // while -1 and 3 give an empty string. The sign is tested first, because the cast to
        // size_t would turn -1 into a huge index.
        return i >= 0 && i < static_cast<int>(d.options.size()) ? d.options[static_cast<size_t>(i)].text : std::string();
      })
      .Method("AddOptions", [](Dropdown& d, const std::vector<std::string>& texts) { d.AddOptions(texts); })
      .Method("ClearOptions", &Dropdown::ClearOptions)
      .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
      .Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
      .Method("Show", &Dropdown::Show)
      .Method("Hide", &Dropdown::Hide);
  Class<InputField>(L, "InputField")
      .Base<Selectable>()
      .Property("text", &InputField::text, &InputField::SetText)
      .Property("characterLimit", &InputField::characterLimit, &InputField::SetCharacterLimit)
      .Property("contentType", &InputField::contentType)
      .Property("readOnly", &InputField::readOnly)
      .Property("isFocused", &InputField::isFocused)
      .Property("textComponent", [](InputField& f) { return f.textComponent.Get(); },
                [](InputField& f, Text* t) { f.textComponent = Ref<Text>(t); })
      .Property("onValueChanged", [](InputField& f) { return EventOf(f, &InputField::onValueChanged); })
      .Property("onEndEdit", [](InputField& f) { return EventOf(f, &InputField::onEndEdit); })
      .Property("onSubmit", [](InputField& f) { return EventOf(f, &InputField::onSubmit); })
      .Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
      .Method("ActivateInputField", &InputField::ActivateInputField)
      .Method("DeactivateInputField", &InputField::DeactivateInputField);
  Enum<InputField::ContentType>(L, "ContentType", "InputField")
      .Value("Standard", InputField::ContentType::Standard)
      .Value("IntegerNumber", InputField::ContentType::IntegerNumber)
      .Value("DecimalNumber", InputField::ContentType::DecimalNumber)
      .Value("Alphanumeric", InputField::ContentType::Alphanumeric)
      .Value("Password", InputField::ContentType::Password);
  // content and viewport are Refs to rects the scroll view does not own; a destroyed one reads as
  // nil. The position can be set as a whole or for one axis.
  Class<ScrollRect>(L, "ScrollRect")
      .Base<Component>()
      .Property("content", [](ScrollRect& s) { return s.content.Get(); },
                [](ScrollRect& s, RectTransform* r) { s.content = Ref<RectTransform>(r); })
      .Property("viewport", [](ScrollRect& s) { return s.viewport.Get(); },
                [](ScrollRect& s, RectTransform* r) { s.viewport = Ref<RectTransform>(r); })
      .Property("horizontal", &ScrollRect::horizontal)
      .Property("vertical", &ScrollRect::vertical)
      .Property("movementType", &ScrollRect::movementType)
      .Property("inertia", &ScrollRect::inertia)
      .Property("elasticity", &ScrollRect::elasticity)
      .Property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::SetNormalizedPosition)
      .Property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                &ScrollRect::SetHorizontalNormalizedPosition)
      .Property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                &ScrollRect::SetVerticalNormalizedPosition)
      .Property("velocity", &ScrollRect::velocity, &ScrollRect::SetVelocity)
      .Property("onValueChanged", [](ScrollRect& s) { return EventOf(s, &ScrollRect::onValueChanged); })
      .Method("StopMovement", &ScrollRect::StopMovement);
  Enum<ScrollRect::MovementType>(L, "MovementType", "ScrollRect")
      .Value("Unrestricted", ScrollRect::MovementType::Unrestricted)
      .Value("Elastic", ScrollRect::MovementType::Elastic)
      .Value("Clamped", ScrollRect::MovementType::Clamped);
}

void BindLayout(lua_State* L) {
  // Has only an empty constructor, so a script creates one, fills the four sides and then assigns
  // it to a group's padding.
  Class<RectOffset>(L, "RectOffset")
      .Ctor<>()
      .Property("left", &RectOffset::left)
      .Property("right", &RectOffset::right)
      .Property("top", &RectOffset::top)
      .Property("bottom", &RectOffset::bottom);
  // Script names differ from the native members here: ignoreLayout is ignore and minWidth is minW,
  // with the other sizes shortened in the same way. Scripts depend on the strings, so a native
  // member can be renamed while its string stays.
  Class<LayoutElement>(L, "LayoutElement")
      .Base<Component>()
      .Property("ignoreLayout", &LayoutElement::ignore)
      .Property("minWidth", &LayoutElement::minW)
      .Property("minHeight", &LayoutElement::minH)
      .Property("preferredWidth", &LayoutElement::preferredW)
      .Property("preferredHeight", &LayoutElement::preferredH)
      .Property("flexibleWidth", &LayoutElement::flexibleW)
      .Property("flexibleHeight", &LayoutElement::flexibleH);
  // Writing padding or childAlignment is followed by SetDirty, so the group learns of the change.
  // padding is read as a copy: group.padding.left = 5 alters only that copy, and the script must
  // assign the whole RectOffset for the group to take it.
  Class<LayoutGroup>(L, "LayoutGroup")
      .Base<Component>()
      .Property("padding", [](LayoutGroup& g) { return g.padding; },
                [](LayoutGroup& g, const RectOffset& p) { g.padding = p; g.SetDirty(); })
      .Property("childAlignment", [](LayoutGroup& g) { return g.childAlignment; },
                [](LayoutGroup& g, TextAnchor a) { g.childAlignment = a; g.SetDirty(); })
      .Property("preferredWidth", [](LayoutGroup& g) { return g.preferredWidth(); })
      .Property("preferredHeight", [](LayoutGroup& g) { return g.preferredHeight(); })
      .Method("SetDirty", &LayoutGroup::SetDirty);
  // Holds what the two directions have in common. It is bound as a class but has no entry in
  // RegisterUiTypes, so GetComponent with this name goes on to the component factory.
  Class<HorizontalOrVerticalLayoutGroup>(L, "HorizontalOrVerticalLayoutGroup")
      .Base<LayoutGroup>()
      .Property("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
      .Property("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
      .Property("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
      .Property("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
      .Property("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
      .Property("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
  Class<HorizontalLayoutGroup>(L, "HorizontalLayoutGroup").Base<HorizontalOrVerticalLayoutGroup>();
  Class<VerticalLayoutGroup>(L, "VerticalLayoutGroup").Base<HorizontalOrVerticalLayoutGroup>();
  // Derives from LayoutGroup directly, so its spacing is a property of its own and not the one of
  // the horizontal and vertical base.
  Class<GridLayoutGroup>(L, "GridLayoutGroup")
      .Base<LayoutGroup>()
      .Property("cellSize", &GridLayoutGroup::cellSize)
      .Property("spacing", &GridLayoutGroup::spacing)
      .Property("constraint", &GridLayoutGroup::constraint)
      .Property("constraintCount", &GridLayoutGroup::constraintCount)
      .Property("startCorner", &GridLayoutGroup::startCorner)
      .Property("startAxis", &GridLayoutGroup::startAxis);
  Enum<GridLayoutGroup::Constraint>(L, "Constraint", "GridLayoutGroup")
      .Value("Flexible", GridLayoutGroup::Constraint::Flexible)
      .Value("FixedColumnCount", GridLayoutGroup::Constraint::FixedColumnCount)
      .Value("FixedRowCount", GridLayoutGroup::Constraint::FixedRowCount);
  Class<ContentSizeFitter>(L, "ContentSizeFitter")
      .Base<Component>()
      .Property("horizontalFit", &ContentSizeFitter::horizontalFit)
      .Property("verticalFit", &ContentSizeFitter::verticalFit)
      .Method("SetDirty", &ContentSizeFitter::SetDirty);
  Enum<ContentSizeFitter::FitMode>(L, "FitMode", "ContentSizeFitter")
      .Value("Unconstrained", ContentSizeFitter::FitMode::Unconstrained)
      .Value("MinSize", ContentSizeFitter::FitMode::MinSize)
      .Value("PreferredSize", ContentSizeFitter::FitMode::PreferredSize);
  // LayoutRebuilder and LayoutUtility have statics only. The native functions are bound as they
  // are, so a change to their parameters changes what scripts must pass.
  Class<LayoutRebuilder>(L, "LayoutRebuilder")
      .Static("ForceRebuildLayoutImmediate", &LayoutRebuilder::ForceRebuildLayoutImmediate)
      .Static("MarkLayoutForRebuild", &LayoutRebuilder::MarkLayoutForRebuild);
  Class<LayoutUtility>(L, "LayoutUtility")
      .Static("GetPreferredWidth", &LayoutUtility::GetPreferredWidth)
      .Static("GetPreferredHeight", &LayoutUtility::GetPreferredHeight)
      .Static("GetPreferredSize", &LayoutUtility::GetPreferredSize);
}

void BindEvents(lua_State* L) {
  // The empty constructor lets a script make event data of its own. pointerEnter, pointerPress and
  // pointerDrag are read through Get and have no setter: a target destroyed in the meantime reads
  // as nil, and a script cannot redirect an event by assigning them.
  Class<PointerEventData>(L, "PointerEventData")
      .Ctor<>()
      .Property("pointerId", &PointerEventData::pointerId)
      .Property("position", &PointerEventData::position)
      .Property("delta", &PointerEventData::delta)
      .Property("pressPosition", &PointerEventData::pressPosition)
      .Property("clickCount", &PointerEventData::clickCount)
      .Property("clickTime", &PointerEventData::clickTime)
      .Property("dragging", &PointerEventData::dragging)
      .Property("eligibleForClick", &PointerEventData::eligibleForClick)
      .Property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.Get(); })
      .Property("pointerPress", [](PointerEventData& d) { return d.pointerPress.Get(); })
      .Property("pointerDrag", [](PointerEventData& d) { return d.pointerDrag.Get(); })
      .Method("Use", &PointerEventData::Use);
  // current is a static property backed by a call, so each read asks again and a script need not
  // cache it.
  Class<EventSystem>(L, "EventSystem")
      .Base<Component>()
      .StaticProperty("current", [] { return EventSystem::current(); })
      .Property("pixelDragThreshold", &EventSystem::pixelDragThreshold)
      .Property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
      .Method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject)
      .Method("PointerDown", &EventSystem::PointerDown)
      .Method("PointerMove", &EventSystem::PointerMove)
      .Method("PointerUp", &EventSystem::PointerUp)
      .Method("IsPointerOverGameObject", [](EventSystem& e, std::optional<int> id) {
        // A call without an id passes -1 to the native query; a script that follows one particular
        // pointer passes that pointer's id.
        return e.IsPointerOverGameObject(id.value_or(-1));
      });
}

// ---- render -------------------------------------------------------------------------------------

void BindRender(lua_State* L) {
  Class<Ray>(L, "Ray")
      .Ctor<>()
      .Property("origin", &Ray::origin)
      .Property("direction", &Ray::direction)
      .Method("GetPoint", &Ray::GetPoint);
  Enum<render::CameraClearFlags>(L, "CameraClearFlags")
      .Value("Skybox", render::CameraClearFlags::Skybox)
      .Value("SolidColor", render::CameraClearFlags::SolidColor)
      .Value("Depth", render::CameraClearFlags::Depth)
      .Value("Nothing", render::CameraClearFlags::Nothing);
  // A nil targetTexture reaches SetTargetTexture as a null pointer. The two ray methods accept a
  // Vector3 and drop z, so (100, 50, 7) is cast from the point (100, 50). main and allCamerasCount
  // are asked afresh at each read.
  Class<Camera>(L, "Camera")
      .Base<Component>()
      .Property("orthographic", &Camera::orthographic)
      .Property("orthographicSize", &Camera::orthographicSize)
      .Property("nearClipPlane", &Camera::nearClipPlane)
      .Property("farClipPlane", &Camera::farClipPlane)
      .Property("depth", &Camera::depth)
      .Property("cullingMask", &Camera::cullingMask)
      .Property("clearFlags", &Camera::clearFlags)
      .Property("backgroundColor", &Camera::backgroundColor)
      .Property("rect", &Camera::rect)
      .Property("fieldOfView", &Camera::fieldOfView, &Camera::SetFieldOfView)
      .Property("pixelRect", &Camera::pixelRect, &Camera::SetPixelRect)
      .Property("pixelWidth", &Camera::pixelWidth)
      .Property("pixelHeight", &Camera::pixelHeight)
      .Property("aspect", &Camera::aspect)
      .Property("targetTexture", &Camera::targetTexture,
                [](Camera& c, SharedArg<RenderTexture> t) { c.SetTargetTexture(t.p); })
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
      .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
      .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
      .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
      .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
      .Method("ScreenPointToRay", [](Camera& c, const Vector3& s) { return c.ScreenPointToRay(Vector2(s.x, s.y)); })
      .Method("ViewportPointToRay", [](Camera& c, const Vector3& v) { return c.ViewportPointToRay(Vector2(v.x, v.y)); })
      .Method("Render", &Camera::Render)
      .StaticProperty("main", [] { return Camera::main(); })
      .StaticProperty("allCamerasCount", [] { return Camera::allCamerasCount(); });

  Class<Shader>(L, "Shader")
      .Property("name", &Shader::name)
      .Property("renderQueue", &Shader::renderQueue)
      .Static("Find", &Shader::Find);
  // New has two forms, one from a shader and one that copies an existing material. Both return a
  // shared_ptr, so the script can hand the material to a Graphic or Renderer, where SharedArg
  // refuses other kinds of box. A nil passed to mainTexture or SetTexture reaches the material as
  // a null texture.
  Class<Material>(L, "Material")
      .Static("New", [](SharedArg<Shader> s) { return std::make_shared<Material>(s.p); })
      .Static("New", [](const Material& m) { return std::make_shared<Material>(m); })
      .Property("name", &Material::name)
      .Property("shader", [](Material& m) { return m.shader(); }, [](Material& m, SharedArg<Shader> s) { m.SetShader(s.p); })
      .Property("renderQueue", &Material::renderQueue, &Material::SetRenderQueue)
      .Property("color", &Material::color, &Material::SetMainColor)
      .Property("mainTexture", &Material::mainTexture, [](Material& m, TextureArg t) { m.SetMainTexture(t.p); })
      .Property("mainTextureOffset", &Material::mainTextureOffset, &Material::SetMainTextureOffset)
      .Property("mainTextureScale", &Material::mainTextureScale, &Material::SetMainTextureScale)
      .Method("SetFloat", &Material::SetFloat)
      .Method("SetInt", &Material::SetInt)
      .Method("SetColor", &Material::SetColor)
      .Method("SetVector", &Material::SetVector)
      .Method("SetTexture", [](Material& m, const std::string& n, TextureArg t) { m.SetTexture(n, t.p); })
      .Method("SetTextureOffset", &Material::SetTextureOffset)
      .Method("SetTextureScale", &Material::SetTextureScale)
      .Method("GetFloat", &Material::GetFloat)
      .Method("GetInt", &Material::GetInt)
      .Method("GetColor", &Material::GetColor)
      .Method("GetVector", &Material::GetVector)
      .Method("GetTexture", &Material::GetTexture)
      .Method("GetTextureOffset", &Material::GetTextureOffset)
      .Method("GetTextureScale", &Material::GetTextureScale)
      .Method("HasProperty", &Material::HasProperty)
      .Method("EnableKeyword", &Material::EnableKeyword)
      .Method("DisableKeyword", &Material::DisableKeyword)
      .Method("IsKeywordEnabled", &Material::IsKeywordEnabled);

  Enum<render::ShadowCastingMode>(L, "ShadowCastingMode")
      .Value("Off", render::ShadowCastingMode::Off)
      .Value("On", render::ShadowCastingMode::On)
      .Value("TwoSided", render::ShadowCastingMode::TwoSided)
      .Value("ShadowsOnly", render::ShadowCastingMode::ShadowsOnly);
  // material and sharedMaterial are bound to separate accessors of the renderer, so the two must
  // not be merged. Materials are passed as shared pointers, and materials has no setter.
  Class<render::Renderer>(L, "Renderer")
      .Base<Component>()
      .Property("material", [](render::Renderer& r) { return r.material(); },
                [](render::Renderer& r, SharedArg<Material> m) { r.SetMaterial(m.p); })
      .Property("sharedMaterial", &render::Renderer::sharedMaterial,
                [](render::Renderer& r, SharedArg<Material> m) { r.SetSharedMaterial(m.p); })
      .Property("materials", [](render::Renderer& r) { return r.materials(); })
      .Property("sortingOrder", &render::Renderer::sortingOrder)
      .Property("receiveShadows", &render::Renderer::receiveShadows)
      .Property("shadowCastingMode", &render::Renderer::shadowCastingMode)
      .Property("isVisible", &render::Renderer::isVisible);
  Class<render::MeshRenderer>(L, "MeshRenderer").Base<render::Renderer>();
  Class<render::SkinnedMeshRenderer>(L, "SkinnedMeshRenderer")
      .Base<render::Renderer>()
      .Property("updateWhenOffscreen", &render::SkinnedMeshRenderer::updateWhenOffscreen);
  // positionCount is written through SetPositionCount, while single points go through SetPosition
  // and GetPosition.
  Class<render::LineRenderer>(L, "LineRenderer")
      .Base<render::Renderer>()
      .Property("useWorldSpace", &render::LineRenderer::useWorldSpace)
      .Property("loop", &render::LineRenderer::loop)
      .Property("startWidth", &render::LineRenderer::startWidth)
      .Property("endWidth", &render::LineRenderer::endWidth)
      .Property("startColor", &render::LineRenderer::startColor)
      .Property("endColor", &render::LineRenderer::endColor)
      .Property("positionCount", &render::LineRenderer::positionCount, &render::LineRenderer::SetPositionCount)
      .Method("SetPosition", &render::LineRenderer::SetPosition)
      .Method("GetPosition", &render::LineRenderer::GetPosition);

  // New is a static factory that returns a shared_ptr, since TextureArg and SharedArg accept only
  // shared boxes. Image bytes travel as LuaByteBuffer in both directions, not as a plain string
  // type, and JPG quality is 75 when left out.
  Class<Texture2D>(L, "Texture2D")
      .Base<ui::Texture>()
      .Static("New", [](int w, int h) {
        // Sizes from scripts are bounded so a bad number cannot ask for gigabytes of pixels.
        if (w < 1 || h < 1 || w > 8192 || h > 8192) throw ArgError("texture size out of range");
        // Both limits are inclusive: 1 and 8192 pass, 0 and 8193 throw. The largest allowed
        // texture has 8192 x 8192 = 67,108,864 pixels.
        return std::make_shared<Texture2D>(w, h, true);
      })
      .Method("LoadImage", [](Texture2D& t, const LuaByteBuffer& b) { return t.LoadImage(b.buffer); })
      .Method("EncodeToPNG", [](Texture2D& t) { return LuaByteBuffer(t.EncodeToPNG()); })
      .Method("EncodeToJPG", [](Texture2D& t, std::optional<int> q) { return LuaByteBuffer(t.EncodeToJPG(q.value_or(75))); })
      .Method("GetPixel", &Texture2D::GetPixel)
      .Method("SetPixel", &Texture2D::SetPixel)
      .Method("Apply", &Texture2D::Apply);
  // Scripts borrow these through GetTemporary and give them back through ReleaseTemporary. The
  // script's own box still holds its pointer after the release, so the script should stop using
  // it.
  Class<RenderTexture>(L, "RenderTexture")
      .Base<ui::Texture>()
      .Property("depth", &RenderTexture::depth)
      .Static("GetTemporary", [](int w, int h, std::optional<int> depth) {
        if (w > 8192 || h > 8192) throw ArgError("texture size out of range");
        return RenderTexture::GetTemporary(w, h, depth.value_or(0));
      })
      .Static("ReleaseTemporary", [](SharedArg<RenderTexture> t) { RenderTexture::ReleaseTemporary(t.p); });
}

// ---- tweens -------------------------------------------------------------------------------------

TweenPtr Self(Tween& t) { return t.shared_from_this(); }

// Binds the tween enums, the Tween class and TweenAnimation. The using directive sits inside the
// function, so factory names such as Move, Rotate and Fade do not spread over the whole file.
void BindTweens(lua_State* L) {
  using namespace engine::tween;
  {
    Enum<Ease> e(L, "Ease");
    const std::pair<const char*, Ease> eases[] = {
        {"Linear", Ease::Linear},       {"InSine", Ease::InSine},         {"OutSine", Ease::OutSine},
        {"InOutSine", Ease::InOutSine}, {"InQuad", Ease::InQuad},         {"OutQuad", Ease::OutQuad},
        {"InOutQuad", Ease::InOutQuad}, {"InCubic", Ease::InCubic},       {"OutCubic", Ease::OutCubic},
        {"InOutCubic", Ease::InOutCubic}, {"InQuart", Ease::InQuart},     {"OutQuart", Ease::OutQuart},
        {"InOutQuart", Ease::InOutQuart}, {"InQuint", Ease::InQuint},     {"OutQuint", Ease::OutQuint},
        {"InOutQuint", Ease::InOutQuint}, {"InExpo", Ease::InExpo},       {"OutExpo", Ease::OutExpo},
        {"InOutExpo", Ease::InOutExpo}, {"InCirc", Ease::InCirc},         {"OutCirc", Ease::OutCirc},
        {"InOutCirc", Ease::InOutCirc}, {"InBack", Ease::InBack},         {"OutBack", Ease::OutBack},
        {"InOutBack", Ease::InOutBack}, {"InElastic", Ease::InElastic},   {"OutElastic", Ease::OutElastic},
        {"InOutElastic", Ease::InOutElastic}, {"InBounce", Ease::InBounce}, {"OutBounce", Ease::OutBounce},
        {"InOutBounce", Ease::InOutBounce}};
    // A new Ease value needs a pair in this table before a script can name it.
    for (const auto& [n, v] : eases) e.Value(n, v);
  }
  Enum<LoopType>(L, "LoopType")
      .Value("Restart", LoopType::Restart)
      .Value("Yoyo", LoopType::Yoyo)
      .Value("Incremental", LoopType::Incremental);
  Enum<PathType>(L, "PathType").Value("Linear", PathType::Linear).Value("CatmullRom", PathType::CatmullRom);

  // Callbacks hold the script function by a VM-checked handle.
  auto cb = [](LuaFunction f) -> Tween::Callback {
    // An empty function becomes an empty callback and not a lambda around nothing, so the tween
    // can tell that no callback is set.
    if (!f) return {};
    // Moving f hands the script function over to the lambda, so it stays referenced for as long as
    // the tween keeps the callback.
    return [f = std::move(f)] { f.Call(); };
  };
  // Each setting returns Self(t), which needs the tween to be owned by a shared_ptr already; this
  // lets a script write Tween.Move(t, p, 1):SetEase(e):SetLoops(3). Rotate, LocalRotate, Scale,
  // Fade and IsTweening are entered twice with different argument types, so Scale takes either a
  // Vector3 or a single number as its end value.
  Class<Tween>(L, "Tween")
      // Settings, chainable: each returns the tween.
      .Method("SetEase", [](Tween& t, Ease e) { t.SetEase(e); return Self(t); })
      .Method("SetDelay", [](Tween& t, float s) { t.SetDelay(s); return Self(t); })
      .Method("SetLoops", [](Tween& t, int n, std::optional<LoopType> type) {
        // A loop type left out means Restart, so SetLoops(3) equals SetLoops(3, LoopType.Restart).
        t.SetLoops(n, type.value_or(LoopType::Restart));
        return Self(t);
      })
      .Method("SetId", [](Tween& t, const std::string& id) { t.SetId(id); return Self(t); })
      .Method("SetUpdate", [](Tween& t, bool unscaled) { t.SetUpdate(unscaled); return Self(t); })
      .Method("SetAutoKill", [](Tween& t, bool on) { t.SetAutoKill(on); return Self(t); })
      .Method("SetTarget", [](Tween& t, engine::Object* o) { t.SetTarget(Ref<engine::Object>(o)); return Self(t); })
      .Method("OnStart", [cb](Tween& t, LuaFunction f) { t.OnStart(cb(std::move(f))); return Self(t); })
      .Method("OnUpdate", [cb](Tween& t, LuaFunction f) { t.OnUpdate(cb(std::move(f))); return Self(t); })
      .Method("OnStepComplete", [cb](Tween& t, LuaFunction f) { t.OnStepComplete(cb(std::move(f))); return Self(t); })
      .Method("OnComplete", [cb](Tween& t, LuaFunction f) { t.OnComplete(cb(std::move(f))); return Self(t); })
      .Method("OnKill", [cb](Tween& t, LuaFunction f) { t.OnKill(cb(std::move(f))); return Self(t); })
      // Control.
      .Method("Play", &Tween::Play)
      .Method("Pause", &Tween::Pause)
      .Method("TogglePause", &Tween::TogglePause)
      .Method("Restart", [](Tween& t, std::optional<bool> d) { t.Restart(d.value_or(true)); })
      .Method("Rewind", [](Tween& t, std::optional<bool> d) { t.Rewind(d.value_or(true)); })
      .Method("Complete", &Tween::Complete)
      .Method("Kill", [](Tween& t, std::optional<bool> complete) { t.Kill(complete.value_or(false)); })
      .Method("Goto", [](Tween& t, float s, std::optional<bool> play) { t.Goto(s, play.value_or(false)); })
      .Method("IsActive", &Tween::IsActive)
      .Method("IsPlaying", &Tween::IsPlaying)
      .Method("IsComplete", &Tween::IsComplete)
      .Method("Duration", &Tween::Duration)
      .Method("Elapsed", &Tween::Elapsed)
      .Method("ElapsedPercentage", &Tween::ElapsedPercentage)
      .Method("CompletedLoops", &Tween::CompletedLoops)
      // Factories.
      .Static("Move", [](Transform* t, const Vector3& e, float d) { return Move(t, e, d); })
      .Static("MoveX", [](Transform* t, float e, float d) { return MoveX(t, e, d); })
      .Static("MoveY", [](Transform* t, float e, float d) { return MoveY(t, e, d); })
      .Static("MoveZ", [](Transform* t, float e, float d) { return MoveZ(t, e, d); })
      .Static("LocalMove", [](Transform* t, const Vector3& e, float d) { return LocalMove(t, e, d); })
      .Static("LocalMoveX", [](Transform* t, float e, float d) { return LocalMoveX(t, e, d); })
      .Static("LocalMoveY", [](Transform* t, float e, float d) { return LocalMoveY(t, e, d); })
      .Static("LocalMoveZ", [](Transform* t, float e, float d) { return LocalMoveZ(t, e, d); })
      .Static("Rotate", [](Transform* t, const Vector3& e, float d) { return Rotate(t, e, d); })
      .Static("Rotate", [](Transform* t, const Quaternion& e, float d) { return Rotate(t, e, d); })
      .Static("LocalRotate", [](Transform* t, const Vector3& e, float d) { return LocalRotate(t, e, d); })
      .Static("LocalRotate", [](Transform* t, const Quaternion& e, float d) { return LocalRotate(t, e, d); })
      .Static("Scale", [](Transform* t, const Vector3& e, float d) { return Scale(t, e, d); })
      .Static("Scale", [](Transform* t, float e, float d) { return Scale(t, e, d); })
      .Static("ScaleX", [](Transform* t, float e, float d) { return ScaleX(t, e, d); })
      .Static("ScaleY", [](Transform* t, float e, float d) { return ScaleY(t, e, d); })
      .Static("Path",
              [](Transform* t, std::vector<Vector3> points, float d, std::optional<PathType> type, std::optional<int> res,
                 std::optional<bool> local) {
                // Resolution from a script is bounded: it sets how many samples each segment takes.
                int r = std::clamp(res.value_or(10), 1, 100);
                // By now r lies between 1 and 100: an omitted resolution gives 10, 0 is raised to
                // 1 and 500 is lowered to 100. Without further arguments the path type is
                // CatmullRom and local is false. The points are the lambda's own copy, so they can
                // be moved.
                return Path(t, std::move(points), d, type.value_or(PathType::CatmullRom), r, local.value_or(false));
              })
      .Static("AnchorPos", [](RectTransform* r, const Vector2& e, float d) { return AnchorPos(r, e, d); })
      .Static("AnchorPosX", [](RectTransform* r, float e, float d) { return AnchorPosX(r, e, d); })
      .Static("AnchorPosY", [](RectTransform* r, float e, float d) { return AnchorPosY(r, e, d); })
      .Static("AnchorPos3D", [](RectTransform* r, const Vector3& e, float d) { return AnchorPos3D(r, e, d); })
      .Static("SizeDelta", [](RectTransform* r, const Vector2& e, float d) { return SizeDelta(r, e, d); })
      .Static("Fade", [](Graphic* g, float a, float d) { return Fade(g, a, d); })
      .Static("Fade", [](CanvasGroup* g, float a, float d) { return Fade(g, a, d); })
      .Static("Color", [](Graphic* g, const Color& c, float d) { return ColorTo(g, c, d); })
      .Static("DelayedCall", [](float delay, LuaFunction f, std::optional<bool> unscaled) {
        // The lambda keeps the script function referenced while the delayed call exists. The
        // result goes back to the script, and the unscaled flag is false when left out.
        return DelayedCall(delay, [f = std::move(f)] { f.Call(); }, unscaled.value_or(false));
      })
      // The registry.
      .Static("KillById", [](const std::string& id, std::optional<bool> c) { return TweenManager::KillById(id, c.value_or(false)); })
      .Static("RestartById", [](const std::string& id) { return TweenManager::RestartById(id); })
      .Static("PauseById", [](const std::string& id) { return TweenManager::PauseById(id); })
      .Static("PlayById", [](const std::string& id) { return TweenManager::PlayById(id); })
      .Static("CompleteById", [](const std::string& id) { return TweenManager::CompleteById(id); })
      .Static("KillTarget", [](engine::Object* o, std::optional<bool> c) {
        // The manager takes its targets as Refs, so the raw pointer from the script is wrapped
        // first, the way SetTarget does it. The complete flag defaults to false, as for Kill and
        // KillById.
        return TweenManager::KillTarget(Ref<engine::Object>(o), c.value_or(false));
      })
      .Static("IsTweening", [](const std::string& id) { return TweenManager::IsTweening(id); })
      .Static("IsTweening", [](engine::Object* o) { return TweenManager::IsTweening(Ref<engine::Object>(o)); });

  // A script can change the settings of this component, start and stop it, or reach the Tween
  // itself through the tween property, which has no setter. delay is written through SetDelay.
  Class<TweenAnimation>(L, "TweenAnimation")
      .Base<Component>()
      .Property("id", &TweenAnimation::id)
      .Property("duration", &TweenAnimation::duration)
      .Property("delay", [](TweenAnimation& a) { return a.delay; }, &TweenAnimation::SetDelay)
      .Property("loops", &TweenAnimation::loops)
      .Property("autoPlay", &TweenAnimation::autoPlay)
      .Property("isValid", &TweenAnimation::isValid)
      .Property("tween", [](TweenAnimation& a) { return a.tween(); })
      .Method("CreateTween", &TweenAnimation::CreateTween)
      .Method("Play", &TweenAnimation::Play)
      .Method("Pause", &TweenAnimation::Pause)
      .Method("Restart", &TweenAnimation::Restart)
      .Method("Rewind", &TweenAnimation::Rewind)
      .Method("Complete", &TweenAnimation::Complete)
      .Method("Kill", &TweenAnimation::Kill)
      .Method("IsPlaying", &TweenAnimation::IsPlaying)
      .Method("RestartAllById", &TweenAnimation::RestartAllById)
      .Method("PauseAllById", &TweenAnimation::PauseAllById)
      .Method("PlayAllById", &TweenAnimation::PlayAllById);
}

// ---- registration -------------------------------------------------------------------------------

void RegisterUiTypes() {
  // Fills the type table with the built-in script names, once per process. BindUi and
  // FindComponentType both call it, so a lookup works whichever comes first.
  static bool done = false;
  if (done) return;
  // Set before the registrations and not after, so that a call coming back in here while they run
  // returns at once and does not start the list again.
  done = true;
  // The strings are what scripts pass to GetComponent and AddComponent. For the classes bound in
  // this file they match the names given to Class, so a script uses one name for both; keep the
  // two in step.
  RegisterComponentType<Transform>("Transform");
  // AddByName does not reach this entry, as it treats RectTransform apart; GetByName and
  // InChildrenByName do look it up.
  RegisterComponentType<RectTransform>("RectTransform");
  RegisterComponentType<Canvas>("Canvas");
  RegisterComponentType<CanvasScaler>("CanvasScaler");
  RegisterComponentType<CanvasGroup>("CanvasGroup");
  RegisterComponentType<GraphicRaycaster>("GraphicRaycaster");
  // Bases such as Graphic, Selectable and LayoutGroup are listed next to their derived types, so
  // the base name is a valid lookup name too.
  RegisterComponentType<Graphic>("Graphic");
  RegisterComponentType<EmptyGraphic>("EmptyGraphic");
  RegisterComponentType<Image>("Image");
  RegisterComponentType<RawImage>("RawImage");
  RegisterComponentType<Text>("Text");
  RegisterComponentType<PolygonCollider2D>("PolygonCollider2D");
  RegisterComponentType<Selectable>("Selectable");
  RegisterComponentType<Button>("Button");
  RegisterComponentType<Toggle>("Toggle");
  RegisterComponentType<ToggleGroup>("ToggleGroup");
  RegisterComponentType<Slider>("Slider");
  RegisterComponentType<Dropdown>("Dropdown");
  RegisterComponentType<InputField>("InputField");
  RegisterComponentType<ScrollRect>("ScrollRect");
  RegisterComponentType<LayoutElement>("LayoutElement");
  RegisterComponentType<LayoutGroup>("LayoutGroup");
  RegisterComponentType<HorizontalLayoutGroup>("HorizontalLayoutGroup");
  RegisterComponentType<VerticalLayoutGroup>("VerticalLayoutGroup");
  RegisterComponentType<GridLayoutGroup>("GridLayoutGroup");
  RegisterComponentType<ContentSizeFitter>("ContentSizeFitter");
  RegisterComponentType<EventSystem>("EventSystem");
  RegisterComponentType<Camera>("Camera");
  RegisterComponentType<render::Renderer>("Renderer");
  RegisterComponentType<render::MeshRenderer>("MeshRenderer");
  RegisterComponentType<render::SkinnedMeshRenderer>("SkinnedMeshRenderer");
  RegisterComponentType<render::LineRenderer>("LineRenderer");
  RegisterComponentType<tween::TweenAnimation>("TweenAnimation");
}

}  // namespace

// Registering a name again replaces its hooks, so the last call wins. A hook may be left empty:
// get and add then fall back to the component factory, and inChildren to a visit of each object.
void RegisterComponentType(const std::string& name, ComponentTypeHooks hooks) { Types()[name] = std::move(hooks); }

// Returns the hooks for a script name, or null when it is unknown. The pointer goes into the map
// and stays valid when other names are added, since std::map does not move its entries;
// registering the same name again changes the hooks it points to.
const ComponentTypeHooks* FindComponentType(const std::string& name) {
  RegisterUiTypes();
  auto it = Types().find(name);
  return it == Types().end() ? nullptr : &it->second;
}

// Entry point of the binder "engine.ui". Without Component, Transform and Vector2 in this state it
// returns without binding anything and raises no error, so the engine core binder has to run
// first.
void BindUi(lua_State* L) {
  // The engine core classes are the bases of everything here.
  if (!IsBound<Component>(L) || !IsBound<Transform>(L) || !IsBound<Vector2>(L)) return;
  RegisterUiTypes();
  // The order matters across these steps as well as within them: BindGraphics binds Texture, which
  // BindRender names as the base of Texture2D and RenderTexture. A new step goes after the one
  // that binds its bases.
  BindLookups(L);
  BindRects(L);
  BindCanvases(L);
  BindGraphics(L);
  BindWidgets(L);
  BindLayout(L);
  BindEvents(L);
  BindRender(L);
  BindTweens(L);
}

// Puts the engine binders on the list ahead of engine.ui, the order BindUi depends on. The
// HasBinder test keeps a second call from adding the entry twice.
void RegisterUiBinders() {
  RegisterEngineBinders();
  if (!HasBinder("engine.ui")) RegisterBinder("engine.ui", BindUi);
}

}  // namespace engine::lua
