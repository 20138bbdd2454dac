// Script view of the hot-update component (Hollin.UpdateManager).
#include <stdexcept>

#include "content/MyAsset.h"
#include "content/UpdateManager.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaStack.h"

namespace Hollin {
namespace {

using engine::lua::LuaFunction;

// Exposes the hot-update component, its file record and its progress view to the scripts. The
// calls depend on an order: SetInfo supplies the address that CheckAssets fetches the list from,
// the list's arrival builds the download set through SetUpdateInfo, and StartUpdate then fetches
// that set. Results come back later, through the view or a callback, not as return values.
void BindUpdate(lua_State* L) {
  using engine::lua::Class;
  using UM = UpdateManager;
  using VelBase::MyAsset;
  // Path has a getter only, since it is computed from the record; scripts can't assign it.
  Class<MyAsset>(L, "MyAsset", "VelBase")
      .Ctor<>()
      .Ctor<int, std::string>()
      .Ctor<int, std::string, uint32_t>()
      .Property("Version", &MyAsset::Version)
      .Property("Name", &MyAsset::Name)
      .Property("MD5Code", &MyAsset::MD5Code)
      .Property("FileBytes", &MyAsset::FileBytes)
      .Property("mustDownMe", &MyAsset::mustDownMe)
      .Property("PackageOrder", &MyAsset::PackageOrder)
      .Property("Flag", &MyAsset::Flag)
      .Property("call_first_time", &MyAsset::call_first_time)
      .Property("call_total_count", &MyAsset::call_total_count)
      .Property("call_level", &MyAsset::call_level)
      .Property("Path", [](MyAsset& a) { return a.Path(); });
  Class<IUIView>(L, "IUIView", "Hollin")
      .Method("_SetTotal", [](IUIView& v, float total) { v._SetTotal(total); })
      .Method("_SetCurrDownload", [](IUIView& v, float size) { v._SetCurrDownload(size); })
      .Method("_SetDownload", [](IUIView& v, float size) { v._SetDownload(size); })
      .Method("_SetSpeed", [](IUIView& v, float downSpeed) { v._SetSpeed(downSpeed); })
      .Method("_SetFailed", [](IUIView& v) { v._SetFailed(); })
      .Method("_SetSuccessed", [](IUIView& v) { v._SetSuccessed(); });
  // IsBGDownload clears its out text before looking, so an empty text beside true means the file
  // is still waiting and has no substitute.
  Class<UM>(L, "UpdateManager", "Hollin")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return UM::Instance(); })
      .Property("InitSucceed", [](UM& m) { return m.InitSucceed; }, [](UM& m, bool v) { m.InitSucceed = v; })
      .StaticProperty("HaveFileNeedDownInBg", &UM::HaveFileNeedDownInBg)
      .StaticProperty("DownNoWIFIKey", [] { return std::string(UM::DownNoWIFIKey); })
      .Property("backgroundFileSize", &UM::backgroundFileSize)
      .Property("CanDownloadByNoWifi", [](UM& m) { return m.CanDownloadByNoWifi(); })
      .Method("Initialize", [](UM& m) { m.Initialize(); })
      // The views are the check panels: components that implement IUIView (nil clears).
      .Method("SetUIContoller",
              [](UM& m, engine::Component* ui, bool needSetData) {
                // A cross-cast from the component to the interface it may also implement; a null
                // ui gives a null view, which passes the check below and clears the current one.
                auto* view = dynamic_cast<IUIView*>(ui);
                // Thrown before the manager is touched, so a wrong component leaves the earlier
                // view in place.
                if (ui && !view) throw std::invalid_argument("expected IUIView, got a component that is not one");
                m.SetUIContoller(view, needSetData);
              })
      .Method("LoadAppConfig",
              [](UM& m, LuaFunction f) {
                // Stays empty when the script passes nil: the manager tests the callback before
                // calling it, and a lambda around a null function would pass that test.
                std::function<void(bool)> cb;
                // The function is captured by value because the download ends after this binding
                // has returned. It gets false when no configuration is present, even after the
                // second address was tried.
                if (f) cb = [f](bool ok) { f.Call(ok); };
                m.LoadAppConfig(std::move(cb));
              })
      .Method("SetInfo", &UM::SetInfo)
      .Method("CheckProgram", &UM::CheckProgram)
      .Method("CheckAssets", &UM::CheckAssets)
      .Method("ClearDownFileInfo", &UM::ClearDownFileInfo)
      .Method("FileIsExist", &UM::FileIsExist)
      .Method("SetUpdateInfo", &UM::SetUpdateInfo)
      .Method("SetDownLoadMaxSpeed", &UM::SetDownLoadMaxSpeed)
      .Method("GetUpdataProcess", &UM::GetUpdataProcess)
      .Method("StartUpdate", &UM::StartUpdate)
      .Method("SaveAssetInfo", &UM::SaveAssetInfo)
      .Method("UpdateToSaveLocalInfo", &UM::UpdateToSaveLocalInfo)
      .Method("IsBGDownload",
              [](UM& m, const std::string& name, engine::lua::Out<std::string>& sub) { return m.IsBGDownload(name, *sub); })
      .Method("NowIsDownFileInBg", &UM::NowIsDownFileInBg)
      .Method("StopAllBgDownload", &UM::StopAllBgDownload)
      .Method("LoadDefaulttAssets", &UM::LoadDefaulttAssets);
}

}  // namespace

void RegisterUpdateBindings() {
  // The name check makes a repeated call harmless: the binder registered first stays.
  if (!engine::lua::HasBinder("content.update")) engine::lua::RegisterBinder("content.update", BindUpdate);
}

}  // namespace Hollin
