// Script view of the hot-update component (Hollin.UpdateManager).
#include "content/UpdateManager.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaStack.h"

namespace Hollin {
namespace {

using engine::lua::LuaFunction;

void BindUpdate(lua_State* L) {
  using engine::lua::Class;
  using UM = UpdateManager;
  Class<IUIView>(L, "IUIView", "Hollin");
  Class<UM>(L, "UpdateManager", "Hollin")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return UM::Instance(); })
      .StaticProperty("HaveFileNeedDownInBg", &UM::HaveFileNeedDownInBg)
      .StaticProperty("DownNoWIFIKey", [] { return std::string(UM::DownNoWIFIKey); })
      .Property("backgroundFileSize", &UM::backgroundFileSize)
      .Property("CanDownloadByNoWifi", [](UM& m) { return m.CanDownloadByNoWifi(); })
      .Method("Initialize", [](UM& m) { m.Initialize(); })
      .Method("SetUIContoller", [](UM& m, IUIView* ui, bool needSetData) { m.SetUIContoller(ui, needSetData); })
      .Method("LoadAppConfig",
              [](UM& m, LuaFunction f) {
                std::function<void(bool)> cb;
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
  if (!engine::lua::HasBinder("content.update")) engine::lua::RegisterBinder("content.update", BindUpdate);
}

}  // namespace Hollin
