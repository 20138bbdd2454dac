// Script view of Helper's second half, Bezier, Bezier3D, HelperCurve and MyEquipEffect
// (binder "core.b", after Helper itself in "core.a"). Numbers from scripts must be finite.
#include <cmath>

#include "core/Bezier.h"
#include "core/CoreBindings.h"
#include "core/Helper.h"
#include "core/MyEquipEffect.h"
#include "engine/RectTransform.h"
#include "engine/lua/Binders.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/lua/WorldBindings.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"

namespace VelHelper {
namespace {

using engine::SceneObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using engine::lua::ArgError;
using engine::lua::Class;
using engine::lua::Enum;
using engine::lua::Out;
using engine::render::Material;
using RectT = engine::ui::RectTransform;
using Text = engine::ui::Text;
using Fitter = engine::ui::ContentSizeFitter;

// Returns the number unchanged or throws ArgError, so a check can wrap an argument in place. NaN
// and both infinities are refused; zero, negative and very large finite values pass, because no
// range is checked here. In a setter such as Speed's, the throw comes before the assignment, so a
// refused number leaves the old field value standing.
float F(float v) {
  if (!std::isfinite(v)) throw ArgError("expected a finite number");
  return v;
}
// Checks a whole vector and gives back a copy, so F(pos) can stand wherever pos would. One bad
// component refuses the vector as a whole.
Vector3 F(const Vector3& v) {
  // Each call picks the float overload, so this does not recurse. The results are dropped because
  // only the throw matters, and the commas fix the order: for (1, NaN, 3) x passes, y throws and z
  // is never looked at.
  F(v.x), F(v.y), F(v.z);
  return v;
}
// Same contract for two components; it serves MidOffset and the mid argument of Bezier's New
// functions.
Vector2 F(const Vector2& v) {
  F(v.x), F(v.y);
  return v;
}

// The script's own shared reference to a material (null for nil or anything else).
std::shared_ptr<Material> MaterialAt(lua_State* L, int idx) {
  namespace d = engine::lua::detail;
  // ToBox gives the box header for the stack value. The tests below must all hold before the
  // header is treated as the larger SharedBox, since the cast at the end checks nothing by itself.
  engine::lua::ObjectBox* box = d::ToBox(L, idx);
  // The null test has to stay first because the other tests read through box. The class is
  // compared by the address of its descriptor, so only a box marked as exactly Material passes. A
  // box with get set, or without destroy, is turned away as not being the shared kind.
  if (!box || box->cls != &engine::lua::InfoOf<Material>() || box->get || !box->destroy) return nullptr;
  // For a userdata, lua_objlen is the size of its memory block. It must equal that of
  // SharedBox<Material>, because the value read next belongs to that type and not to the ObjectBox
  // header.
  if (lua_objlen(L, idx) != sizeof(d::SharedBox<Material>)) return nullptr;
  // Returning by value copies the shared_ptr, so the caller holds its own reference and the
  // material outlives the script's box if Lua collects that first.
  return static_cast<d::SharedBox<Material>*>(box)->value;
}

// Fields made of floats go through getter and setter pairs so that writes pass F, while enums and
// flags are bound straight to the member. A new float or vector field needs the pair form as well,
// or scripts could store NaN in it.
void BindCurves(lua_State* L) {
  Class<HelperCurve>(L, "HelperCurve", "VelHelper")
      .Base<engine::Component>()
      .Property("MidOffset", [](HelperCurve& c) { return c.MidOffset; }, [](HelperCurve& c, const Vector2& v) { c.MidOffset = F(v); })
      .Property("StartPoint", [](HelperCurve& c) { return c.StartPoint; }, [](HelperCurve& c, const Vector3& v) { c.StartPoint = F(v); })
      .Property("EndPoint", [](HelperCurve& c) { return c.EndPoint; }, [](HelperCurve& c, const Vector3& v) { c.EndPoint = F(v); })
      .Property("axis", &HelperCurve::axis)
      .Property("offsetDir", &HelperCurve::offsetDir)
      .Property("Speed", [](HelperCurve& c) { return c.Speed; }, [](HelperCurve& c, float v) { c.Speed = F(v); })
      .Property("RemoveOnEnd", &HelperCurve::RemoveOnEnd)
      .Method("ResetToBeginning", &HelperCurve::ResetToBeginning);
  // The path joins the namespace and name given to the class just above, which places the enum
  // under HelperCurve. The same path is repeated for the three enums that follow, so renaming the
  // class means changing all four.
  Enum<HelperCurve::TYPE>(L, "TYPE", "VelHelper.HelperCurve").Value("Bezier", HelperCurve::TYPE::Bezier);
  Enum<HelperCurve::AXIS>(L, "AXIS", "VelHelper.HelperCurve")
      .Value("X", HelperCurve::AXIS::X).Value("Y", HelperCurve::AXIS::Y).Value("Z", HelperCurve::AXIS::Z);
  Enum<HelperCurve::OffsetDir>(L, "OffsetDir", "VelHelper.HelperCurve")
      .Value("Left", HelperCurve::OffsetDir::Left)
      .Value("Right", HelperCurve::OffsetDir::Right)
      .Value("Left_Right", HelperCurve::OffsetDir::Left_Right);
  // A separate type from OffsetDir, although both have Left and Right: the six-argument Bezier New
  // takes OffsetDir and the five-argument one takes this. The strings, "Unknow" included, are the
  // keys scripts use, so respelling one breaks its callers.
  Enum<HelperCurve::OffsetDirection>(L, "OffsetDirection", "VelHelper.HelperCurve")
      .Value("Unknow", HelperCurve::OffsetDirection::Unknow)
      .Value("Up", HelperCurve::OffsetDirection::Up)
      .Value("Down", HelperCurve::OffsetDirection::Down)
      .Value("Left", HelperCurve::OffsetDirection::Left)
      .Value("Right", HelperCurve::OffsetDirection::Right);

  // The two New functions differ in argument count, six against five, and in the fourth argument,
  // an axis against a Vector2. Both return a shared_ptr, so the curve is held by shared ownership
  // and not tied to a component.
  Class<Bezier>(L, "Bezier", "VelHelper")
      .Static("New", [](const Vector3& s, const Vector3& e, float speed, HelperCurve::AXIS axis, const Vector2& mid,
                        HelperCurve::OffsetDir od) { return std::make_shared<Bezier>(F(s), F(e), F(speed), axis, F(mid), od); })
      .Static("New", [](const Vector3& s, const Vector3& e, float speed, const Vector2& mid, HelperCurve::OffsetDirection od) {
        // All arguments are evaluated before make_shared constructs anything, so a refused number
        // means no Bezier is ever created.
        return std::make_shared<Bezier>(F(s), F(e), F(speed), F(mid), od);
      })
      .Property("bEnd", &Bezier::bEnd)
      .Method("Reset", &Bezier::Reset)
      .Method("UpdatePos", &Bezier::UpdatePos);
  // New takes only the two points; speed is set afterwards through its checked property. UpdatePos
  // is wrapped in a lambda because it receives a vector on every call, and that vector has to pass
  // F each time.
  Class<Bezier3D>(L, "Bezier3D", "VelHelper")
      .Static("New", [](const Vector3& s, const Vector3& e) { return std::make_shared<Bezier3D>(F(s), F(e)); })
      .Property("isAlive", &Bezier3D::isAlive)
      .Property("useSmooth", &Bezier3D::useSmooth)
      .Property("speed", [](Bezier3D& b) { return b.speed; }, [](Bezier3D& b, float v) { b.speed = F(v); })
      .Method("UpdatePos", [](Bezier3D& b, const Vector3& e) { return b.UpdatePos(F(e)); });
}

// Runs once it is given a Lua state. The Helper entries are mostly thin lambdas that put F around
// floats and vectors; integers, flags, strings and object pointers are handed on as they arrive,
// with no test here. EqualDouble and GreaterThan also pass their doubles straight on, since F
// works in float and would narrow them.
void BindHelperB(lua_State* L) {
  // Comes ahead of the Helper entries, one of which, SetEquipMat, takes a MyEquipEffect.
  VelGame::BindMyEquipEffect(L);
  BindCurves(L);
  // Everything in this chain is static except GetTexutreAnsyc, which needs a Helper instance and
  // takes over the script callback by move. The names are the script's keys, odd spellings
  // included, so they must stay as they are.
  Class<Helper>(L, "Helper", "VelHelper")
      // Headings.
      .Static("GetDir", [](float r) { return Helper::GetDir(F(r)); })
      .Static("GetQuaternion", [](float r) { return Helper::GetQuaternion(F(r)); })
      .Static("GetDirRotation", [](float r) { return Helper::GetDirRotation(F(r)); })
      .Static("GetRadian", [](float x, float z) { return Helper::GetRadian(F(x), F(z)); })
      .Static("EqualDouble", [](double a, double b) { return Helper::EqualDouble(a, b); })
      .Static("GreaterThan", [](double a, double b) { return Helper::GreaterThan(a, b); })
      // Ground and layers.
      .Static("GetMapHeight", [](float x, float z) { return Helper::GetMapHeight(F(x), F(z)); })
      .Static("GetLayerMask", [](const std::string& s) { return Helper::GetLayerMask(s); })
      // Scene objects and transforms.
      .Static("MyFindChild", [](Transform* t, const std::string& n) { return Helper::MyFindChild(t, n); })
      .Static("GetPath", [](Transform* t, bool w) { return Helper::GetPath(t, w); })
      .Static("TrySetGameObjectBackPool", [](SceneObject* o) { Helper::TrySetGameObjectBackPool(o); })
      .Static("TrySetMeshShadow", [](SceneObject* o, bool b) { Helper::TrySetMeshShadow(o, b); })
      .Static("SetTransformLocalPos", [](SceneObject* o, float x, float y, float z) { Helper::SetTransformLocalPos(o, F(x), F(y), F(z)); })
      .Static("SetTransformPos", [](SceneObject* o, float x, float y, float z) { Helper::SetTransformPos(o, F(x), F(y), F(z)); })
      .Static("SetAnchoredTransformPos", [](RectT* r, float x, float y, float z) { Helper::SetAnchoredTransformPos(r, F(x), F(y), F(z)); })
      .Static("SetRectTransformAnchor", [](RectT* r, int type) { Helper::SetRectTransformAnchor(r, type); })
      .Static("SetLocalRotation", [](Transform* t, const Vector3& d) { Helper::SetLocalRotation(t, F(d)); })
      .Static("SetTransformRotate", [](Transform* t, float x, float y, float z) { Helper::SetTransformRotate(t, F(x), F(y), F(z)); })
      .Static("SetTransformScale", [](Transform* t, float x, float y, float z) { Helper::SetTransformScale(t, F(x), F(y), F(z)); })
      .Static("SetGameObjectLayerWithChildrens", [](SceneObject* o, const std::string& l) { Helper::SetGameObjectLayerWithChildrens(o, l); })
      .Static("SetAllRenderLayer", [](SceneObject* o, int layer) { Helper::SetAllRenderLayer(o, layer); })
      .Static("TryNewObj", [](const std::string& n, Transform* t, float x, float y, float z) { return Helper::TryNewObj(n, t, F(x), F(y), F(z)); })
      .Static("TryBillboard", [](const std::string& n, Transform* p, Transform* t) { return Helper::TryBillboard(n, p, t); })
      .Static("ReSetHUD", [](Transform* t, Transform* target) { Helper::ReSetHUD(t, target); })
      .Static("SetRennderFogShow", [](bool b) { Helper::SetRennderFogShow(b); })
      .Static("EffectSystemPlayPlayImmediate", [](SceneObject* o) { Helper::EffectSystemPlayPlayImmediate(o); })
      // Texts.
      .Static("SetText", [](Text* t, int id, const std::string& p) { Helper::SetText(t, id, p); })
      .Static("SetLbl", [](Text* t, int id, const std::string& p) { Helper::SetLbl(t, id, p); })
      .Static("SetTextWithString", [](Text* t, const std::string& s, const std::string& p) { Helper::SetTextWithString(t, s, p); })
      .Static("SetLblWithString", [](Text* t, const std::string& s, const std::string& p) { Helper::SetLblWithString(t, s, p); })
      .Static("SetTextMeshText", [](SceneObject* o, const std::string& s) { Helper::SetTextMeshText(o, s); })
      .Static("SetTextAlignment", [](Text* t, int a) { Helper::SetTextAlignment(t, a); })
      .Static("SetLblTextAlignment", [](Text* t, int a) { Helper::SetLblTextAlignment(t, a); })
      // Sprites, textures and sizes.
      .Static("SetSprite", [](engine::ui::Image* i, int id) { Helper::SetSprite(i, id); })
      .Static("SetSpriteName", [](engine::ui::Image* i, const std::string& n) { Helper::SetSpriteName(i, n); })
      .Static("SetSpriteNameRawImage", [](engine::ui::RawImage* i, const std::string& n) { Helper::SetSpriteNameRawImage(i, n); })
      .Static("SetTexture", [](engine::ui::RawImage* i, const std::string& n) { Helper::SetTexture(i, n); })
      .Static("SetTextureID", [](engine::ui::RawImage* i, int id) { Helper::SetTextureID(i, id); })
      .Method("GetTexutreAnsyc", [](Helper& h, const std::string& n, engine::lua::LuaFunction f) { h.GetTexutreAnsyc(n, std::move(f)); })
      .Static("SetRawImageWidthHeigh", [](engine::ui::RawImage* r, float w, float h) { Helper::SetRawImageWidthHeigh(r, F(w), F(h)); })
      .Static("GetRawImageWidthHeight", [](engine::ui::RawImage* r) { return Helper::GetRawImageWidthHeight(r); })
      .Static("SetScrollCanDrag", [](engine::ui::ScrollRect* r) { Helper::SetScrollCanDrag(r); })
      // objDrag is the interface library's DragRotate control (any component; nil for none).
      .Static("SetMyModelShowByID", [](engine::ui::RawImage* i, engine::Component* drag, int id, float rotateY,
                                       const Vector3& pos, float scale) {
        // The drag argument is typed as the engine's base Component, so this binding needs no
        // knowledge of DragRotate. The checks finish before the call starts, so a bad angle,
        // position or scale changes nothing.
        Helper::SetMyModelShowByID(i, drag, id, F(rotateY), F(pos), F(scale));
      })
      // Text sizes.
      .Static("SetTextWithWidth", [](Text* t, Fitter* root, Fitter* csf, int w, int h) {
        // Width and height are integers, so F is not needed. The two fitters have the same type,
        // so swapping root and csf compiles and binds without complaint; keep the order.
        Helper::SetTextWithWidth(t, root, csf, w, h);
      })
      .Static("SetLblTextWithWidth", [](Text* t, Fitter* root, Fitter* csf, int w, int h) {
        Helper::SetLblTextWithWidth(t, root, csf, w, h);
      })
      // Canvas coordinates.
      .Static("GetCenterAnchorPos", [](RectT* r) { return Helper::GetCenterAnchorPos(r); })
      .Static("GetCenterSceenPos", [](const Vector3& v) { return Helper::GetCenterSceenPos(F(v)); })
      .Static("GetMouseUIPos", [] { return Helper::GetMouseUIPos(); })
      // Tweens and fades.
      .Static("ImageDOFade", [](engine::ui::Image* i, float from, float to, float d) {
        // Only finiteness is checked: from 1, to 0 passes, and so would to 5. Any limit on the
        // values is up to Helper.
        Helper::ImageDOFade(i, F(from), F(to), F(d));
      })
      .Static("SetImageFade", [](engine::ui::Image* i, float to) { Helper::SetImageFade(i, F(to)); })
      .Static("CanvasGroupFade", [](engine::ui::CanvasGroup* g, float from, float to, float d) {
        Helper::CanvasGroupFade(g, F(from), F(to), F(d));
      })
      .Static("SetCanvasGroupFade", [](engine::ui::CanvasGroup* g, float to) { Helper::SetCanvasGroupFade(g, F(to)); })
      .Static("RectDOAnchorPosX", [](RectT* r, float x, float d) { return Helper::RectDOAnchorPosX(r, F(x), F(d)); })
      .Static("RestartTween", [](SceneObject* o, const std::string& id) { Helper::RestartTween(o, id); })
      .Static("StopTween", [](SceneObject* o, const std::string& id) { Helper::StopTween(o, id); })
      .Static("ChangeTweenValueAndRestart", [](SceneObject* o, const std::string& id, int type, const Vector3& end,
                                               float d, bool loop, int loopType) {
        // All three components of end must be finite whatever type is given, so a script has to
        // fill even those it does not care about. The integers type and loopType go through
        // unchecked.
        Helper::ChangeTweenValueAndRestart(o, id, type, F(end), F(d), loop, loopType);
      })
      // Materials. TryGetMat(mat) gives the result and the material to use.
      .Static("TryGetMat", [](lua_State* s, Out<std::shared_ptr<Material>>& out) {
        // The raw state is taken in place of a typed argument because Helper::TryGetMat needs the
        // shared_ptr itself. Index 1 is the script's first argument.
        std::shared_ptr<Material> m = MaterialAt(s, 1);
        // MaterialAt answers null both for nil and for a wrong value, so the two are told apart
        // here: TryGetMat(nil) or a missing argument goes on with a null m, while TryGetMat(5)
        // throws.
        if (!m && !lua_isnoneornil(s, 1)) throw ArgError("expected Material");
        return Helper::TryGetMat(m, out.value);
      })
      .Static("SetMatFloat", [](SceneObject* o, const std::string& n, const std::string& s) { Helper::SetMatFloat(o, n, s); })
      .Static("SetMeshRendererFloat", [](SceneObject* o, const std::string& n, const std::string& s) { Helper::SetMeshRendererFloat(o, n, s); })
      .Static("SetAllMatFloat", [](SceneObject* o, const std::string& s) { Helper::SetAllMatFloat(o, s); })
      .Static("SetEquipMat", [](Material* m, const VelGame::MyEquipEffect* e) { Helper::SetEquipMat(m, e); })
      .Static("SetMeshRendererAllValue", [](SceneObject* o, const std::string& n) { Helper::SetMeshRendererAllValue(o, n); })
      .Static("SetMaterial", [](engine::ui::RawImage* i, const std::string& m) { Helper::SetMaterial(i, m); })
      .Static("SetImageMaterial", [](engine::ui::Image* i, const std::string& m) { Helper::SetImageMaterial(i, m); })
      .Static("SetMaterialMeshRenderer", [](engine::render::MeshRenderer* r, const std::string& m) { Helper::SetMaterialMeshRenderer(r, m); });
}

}  // namespace

// Only records the component type and the binder function. No Lua state is involved yet, so
// nothing is bound until BindHelperB is called with one.
void RegisterHelperBBindings() {
  // Scripts reach a curve on an object through GetComponent("HelperCurve").
  engine::lua::RegisterComponentType<HelperCurve>("HelperCurve");
  engine::lua::RegisterBinder("core.b", BindHelperB);
}

}  // namespace VelHelper
