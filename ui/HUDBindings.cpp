// Template fields of the floating-text components (HUDResInfo, MyHUD) and the script view of the
// HUD manager, MyHUD and its request and entry records (binder "ui.hud").
#include <cstdint>
#include <string>

#include "engine/FieldTable.h"
#include "engine/lua/Lua.h"
#include "ui/FieldHelpers.h"
#include "ui/HUDManager.h"
#include "ui/MyHUD.h"

namespace VelGame {

namespace {

using engine::lua::Class;
using fields::CurveCopier;
using fields::CurveSetter;
using fields::Finite;
using fields::FloatGet;
using fields::FloatSet;
using fields::RefGet;
using fields::RefSet;
using VelHelper::MyHUD;

// Each string is the key a template uses for a value, and the member pointer beside it is where
// that value lands, so renaming a C++ member is harmless while changing a string breaks existing
// templates.
void RegisterFields() {
  // The four curves go through a setter and copier pair and the two object links through Ref,
  // while simple values are written directly. Whatever a template gives for go_original, pool_root
  // and type lasts only until HUDResInfo::Init, which assigns all three from the object tree.
  engine::Fields<HUDResInfo>()
      .Plain("UseXRandom", &HUDResInfo::UseXRandom)
      .Plain("XRandomMin", &HUDResInfo::XRandomMin)
      .Plain("XRandomMax", &HUDResInfo::XRandomMax)
      .Plain("UseYRandom", &HUDResInfo::UseYRandom)
      .Plain("YRandomMin", &HUDResInfo::YRandomMin)
      .Plain("YRandomMax", &HUDResInfo::YRandomMax)
      .Plain("textSize", &HUDResInfo::textSize)
      .Plain("UpdateFrameCount", &HUDResInfo::UpdateFrameCount)
      .Custom("offsetYCurve", CurveSetter(&HUDResInfo::offsetYCurve), CurveCopier(&HUDResInfo::offsetYCurve))
      .Custom("alphaCurve", CurveSetter(&HUDResInfo::alphaCurve), CurveCopier(&HUDResInfo::alphaCurve))
      .Custom("scaleCurve", CurveSetter(&HUDResInfo::scaleCurve), CurveCopier(&HUDResInfo::scaleCurve))
      .Custom("offsetXCurve", CurveSetter(&HUDResInfo::offsetXCurve), CurveCopier(&HUDResInfo::offsetXCurve))
      .Ref("go_original", &HUDResInfo::go_original)
      .Ref("pool_root", &HUDResInfo::pool_root)
      .Plain("type", &HUDResInfo::type)
      .Register("HUDResInfo");
  // These are starting values on the component. When the text is obtained through
  // HUDManager::NewHUD, MyHUD::Init runs afterwards with the caller's counts, flags and type.
  engine::Fields<MyHUD>()
      .Plain("MaxCount", &MyHUD::MaxCount)
      .Plain("MaxShowCount", &MyHUD::MaxShowCount)
      .Plain("NeedUpdate", &MyHUD::NeedUpdate)
      .Plain("bInit", &MyHUD::bInit)
      .Plain("Type", &MyHUD::Type)
      .Plain("ReSetPos", &MyHUD::ReSetPos)
      .Plain("timeInterval", &MyHUD::timeInterval)
      .Plain("MinOffsetY", &MyHUD::MinOffsetY)
      .Register("MyHUD");
}

// InitData and Update are not exposed. A script that wants the types read again sets TestInit, and
// the manager's next Update does the reading and clears the flag. GetCurve passes its time through
// Finite before any curve is evaluated.
void BindManager(lua_State* L) {
  Class<HUDManager>(L, "HUDManager", "VelGame")
      .Base<Manager>()
      .Method("Init", [](HUDManager& m) { m.Init(); })
      // HUDResInfo is not a script class: it reaches the scripts as a component (or nil).
      .Method("GetHudRes", [](HUDManager& m, const std::string& type) -> engine::Component* { return m.GetHudRes(type); })
      .Method("GetCurve", [](HUDManager& m, const std::string& type, float time) { return m.GetCurve(type, Finite(time)); })
      .Method("GetObj", &HUDManager::GetObj)
      .Method("PoolBack", &HUDManager::PoolBack)
      .Method("NewHUD", &HUDManager::NewHUD)
      .Property("TestInit", &HUDManager::TestInit);
  // The lambda looks the manager up on each read of Manager.HUDMgr, so scripts do not hold on to a
  // pointer taken when the binding was made.
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("HUDMgr", [] { return Manager::HUDMgr(); });
}

// The two aliases shorten the nested records of MyHUD, which are bound under the scope
// VelHelper.MyHUD so that scripts see the same nesting as C++.
void BindMyHUD(lua_State* L) {
  using E = MyHUD::Entity;
  using S = MyHUD::ShowList;
  // SetHud is overloaded, so its address is ambiguous until a cast names one signature. The three
  // versions share one script name and differ in argument count: five with a number and a float,
  // four with the number alone, three with strings only. A new overload needs its own cast here.
  Class<MyHUD>(L, "MyHUD", "VelHelper")
      .Base<engine::Component>()
      .Method("Init", &MyHUD::Init)
      .Method("SetHud", static_cast<void (MyHUD::*)(const std::string&, const std::string&, int, float, const std::string&)>(
                            &MyHUD::SetHud))
      .Method("SetHud",
              static_cast<void (MyHUD::*)(const std::string&, const std::string&, int, const std::string&)>(&MyHUD::SetHud))
      .Method("SetHud", static_cast<void (MyHUD::*)(const std::string&, const std::string&, const std::string&)>(&MyHUD::SetHud))
      .Method("Hide", &MyHUD::Hide)
      .Method("SetMyPosWithY", [](MyHUD& h, float pY) { h.SetMyPosWithY(Finite(pY)); })
      .Property("timeInterval", FloatGet(&MyHUD::timeInterval), FloatSet(&MyHUD::timeInterval))
      .Property("MinOffsetY", FloatGet(&MyHUD::MinOffsetY), FloatSet(&MyHUD::MinOffsetY));
  // A script can build this record itself and hand it to Entity.RefreshShow, which takes it by
  // const reference. The float delay uses the FloatGet and FloatSet pair, as the float properties
  // of MyHUD and Entity do.
  Class<S>(L, "ShowList", "VelHelper.MyHUD")
      .Ctor<>()
      .Property("str", &S::str)
      .Property("type", &S::type)
      .Property("delay", FloatGet(&S::delay), FloatSet(&S::delay))
      .Property("subType", &S::subType)
      .Property("otherData", &S::otherData);
  // Object links are exposed through RefGet and RefSet because the members are references to
  // engine objects, not plain values. A member added to the record stays invisible to scripts
  // until it gets a line here.
  Class<E>(L, "Entity", "VelHelper.MyHUD")
      .Ctor<>()
      .Method("Init", [](E& e, const std::string& type, const std::string& text, engine::Transform* parent,
                         const std::string& subType, const std::string& otherData,
                         int index) { e.Init(type, text, parent, subType, otherData, index); })
      .Method("Update", [](E& e, float time, bool use_lastY, bool isFirst, float& lastY, int totalIndex) {
        // Of the arguments, time alone goes through Finite. lastY is handed on by reference, so
        // Update can change it for the caller, and the result of Update is returned unchanged.
        return e.Update(Finite(time), use_lastY, isFirst, lastY, totalIndex);
      })
      .Method("RefreshShow", [](E& e, const S& sl) { e.RefreshShow(sl); })
      .Method("Clear", &E::Clear)
      .Property("tran", RefGet(&E::tran), RefSet(&E::tran))
      .Property("obj", RefGet(&E::obj), RefSet(&E::obj))
      .Property("tmp", RefGet(&E::tmp), RefSet(&E::tmp))
      .Property("image", RefGet(&E::image), RefSet(&E::image))
      .Property("oSize", FloatGet(&E::oSize), FloatSet(&E::oSize))
      .Property("start_time", FloatGet(&E::start_time), FloatSet(&E::start_time))
      .Property("type", &E::type)
      .Property("offsetY", FloatGet(&E::offsetY), FloatSet(&E::offsetY))
      .Property("offsetX", FloatGet(&E::offsetX), FloatSet(&E::offsetX))
      .Property("randomX", FloatGet(&E::randomX), FloatSet(&E::randomX))
      .Property("randomY", FloatGet(&E::randomY), FloatSet(&E::randomY))
      .Property("totalEnd", FloatGet(&E::totalEnd), FloatSet(&E::totalEnd))
      .Property("MinOffsetY", FloatGet(&E::MinOffsetY), FloatSet(&E::MinOffsetY))
      .Property("goodsGet", RefGet(&E::goodsGet), RefSet(&E::goodsGet))
      .Property("goodsCanvas", RefGet(&E::goodsCanvas), RefSet(&E::goodsCanvas))
      .Property("imgQuality", RefGet(&E::imgQuality), RefSet(&E::imgQuality))
      .Property("imgIcon", RefGet(&E::imgIcon), RefSet(&E::imgIcon))
      .Property("labGetTip", RefGet(&E::labGetTip), RefSet(&E::labGetTip))
      .Property("subType", &E::subType);
}

}  // namespace

// MyHUD derives from Component and HUDManager from Manager, so both bases must already be bound in
// this state. If either is absent, nothing is bound, which avoids a half-registered set.
void BindHUD(lua_State* L) {
  if (!engine::lua::IsBound<engine::Component>(L) || !engine::lua::IsBound<Manager>(L)) return;
  BindManager(L);
  BindMyHUD(L);
}

// BindHUD is handed over as a callback because it needs a Lua state, which this function does not
// have. The name check keeps a second call from registering the binder twice.
void RegisterHUD() {
  RegisterFields();
  if (!engine::lua::HasBinder("ui.hud")) engine::lua::RegisterBinder("ui.hud", BindHUD);
}

}  // namespace VelGame
