// Script view of the phone services: local notifications, the voice facade, the image service.
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "platform/ImagePicker.h"
#include "platform/NotificationManager.h"
#include "platform/SDKManager.h"
#include "platform/VoiceManager.h"

namespace VelGame {

namespace {

// The quoted names are what scripts call, so a C++ member can be renamed freely as long as its
// string stays. Neither class gets a constructor here; scripts reach the managers through the
// static properties of Manager.
void BindNotificationAndVoice(lua_State* L) {
  using engine::lua::Class;
  // "Init" leads to InitService rather than to the void override, so scripts receive its true or
  // false. Register carries a leading underscore on the script side. Neither Register nor
  // Unregister touches registerIdList, so its content is up to the scripts.
  Class<NotificationManager>(L, "NotificationManager", "VelGame")
      .Base<Manager>()
      .Constant("ChannelId", std::string(NotificationManager::ChannelId))
      .Property("registerIdList", &NotificationManager::registerIdList)
      .Method("Init", &NotificationManager::InitService)
      .Method("_Register", &NotificationManager::Register)
      .Method("Unregister", &NotificationManager::Unregister)
      .Method("ClearAll", &NotificationManager::ClearAll)
      .Method("Dispose", &NotificationManager::Dispose);
  // StartRecord and CancleRecordVoice have empty bodies but are bound all the same, so that script
  // calls to them resolve. The spelling "CancleRecordVoice" is part of the script interface. The
  // two state fields are not exposed.
  Class<VoiceManager>(L, "VoiceManager", "VelGame")
      .Base<Manager>()
      .Method("InitSDK", &VoiceManager::InitSDK)
      .Method("Login2Kelto", &VoiceManager::Login2Kelto)
      .Method("LogOutKelto", &VoiceManager::LogOutKelto)
      .Method("StartRecord", &VoiceManager::StartRecord)
      .Method("StopRecord", &VoiceManager::StopRecord)
      .Method("CancleRecordVoice", &VoiceManager::CancleRecordVoice)
      .Method("PlayRecordVoice", &VoiceManager::PlayRecordVoice)
      .Method("StopPlayRecordVoice", &VoiceManager::StopPlayRecordVoice)
      .Method("AnalyzeVoice", &VoiceManager::AnalyzeVoice)
      .Method("UploadVoiceFile", &VoiceManager::UploadVoiceFile)
      .Method("DownloadVoiceFile", &VoiceManager::DownloadVoiceFile);
  // The lambdas look the manager up when the property is read, so binding can take place before
  // the managers exist. SDKBindings adds SDKMgr to the same script class.
  Class<Manager>(L, "Manager", "VelGame")
      .StaticProperty("NotificationMgr", [] { return Manager::NotificationMgr(); })
      .StaticProperty("VoiceMgr", [] { return Manager::VoiceMgr(); });
}

void BindImagePicker(lua_State* L) {
  using engine::lua::Class;
  using VelHelper::ImagePicker;
  using VelHelper::ImagePickerJson;
  // Has a constructor, so scripts can create these records themselves as well as read them.
  Class<ImagePickerJson>(L, "ImagePickerJson", "VelHelper")
      .Ctor<>()
      .Property("code", &ImagePickerJson::code)
      .Property("msg", &ImagePickerJson::msg)
      .Property("filePath", &ImagePickerJson::filePath);
  // No constructor is bound: scripts obtain the picker through Instance. Upload is not bound under
  // its own name, whereas LoadImage_URL and ImageDeleteFromServer are called directly and take
  // their arguments in the C++ order.
  Class<ImagePicker>(L, "ImagePicker", "VelHelper")
      .Base<engine::Component>()
      .StaticProperty("Instance", [] { return ImagePicker::Instance(); })
      .Property("IMAGE_DEFAULT_SIZE", &ImagePicker::IMAGE_DEFAULT_SIZE)
      .Method("InitApiUrl", &ImagePicker::InitApiUrl)
      .Method("LuaCallImagePicker", &ImagePicker::LuaCallImagePicker)
      .Method("PickImageFromDisk", &ImagePicker::PickImageFromDisk)
      .Method("LoadImage_URL", &ImagePicker::LoadImage_URL)
      .Method("ImageDeleteFromServer", &ImagePicker::ImageDeleteFromServer)
      .Method("AbortWebRequest", &ImagePicker::AbortWebRequest)
      .Method("AbortAllUrlRequest", &ImagePicker::AbortAllUrlRequest)
      .Method("CaptureScreen", &ImagePicker::CaptureScreen)
      .Method("SaveScreenCapture", &ImagePicker::SaveScreenCapture)
      .Method("ClearScreenCapture", &ImagePicker::ClearScreenCapture);
  using C = ImagePicker::PickerStateCode;
  // The dotted scope places the enum inside the script's ImagePicker class, mirroring the nesting
  // in C++.
  engine::lua::Enum<C> codes(L, "PickerStateCode", "VelHelper.ImagePicker");
  // Scripts know only the codes listed here, so a new PickerStateCode needs a row of its own. The
  // values come from the enum itself, which keeps both sides equal if its numbers change; the
  // order of the rows does not matter.
  const std::pair<const char*, C> names[] = {
      {"Send2Server_Success", C::Send2Server_Success}, {"NeedAccID", C::NeedAccID},
      {"NeedRoleId", C::NeedRoleId},                   {"NeedOneImg2Upload", C::NeedOneImg2Upload},
      {"NotBase64", C::NotBase64},                     {"CannotGenerateImg", C::CannotGenerateImg},
      {"NotSetTargetRawImage", C::NotSetTargetRawImage}, {"UnknownFileExtension", C::UnknownFileExtension},
      {"UnSupportFileExtension", C::UnSupportFileExtension}, {"UrlIsEmpty", C::UrlIsEmpty},
      {"DownloadFailed", C::DownloadFailed},           {"FileTooLarge", C::FileTooLarge},
      {"NoPermission", C::NoPermission},               {"Load2Game_Local", C::Load2Game_Local},
      {"Load2Game_Server", C::Load2Game_Server},       {"FilePathIsEmpty", C::FilePathIsEmpty},
      {"FileNotFound", C::FileNotFound}};
  for (const auto& [name, value] : names) codes.Value(name, value);
}

}  // namespace

// Only hands the two functions over under their names. Both need a Lua state, which is not
// available here, so no class is bound by this call. RegisterPlatformManagers calls it next to
// RegisterSdkBindings.
void RegisterServiceBindings() {
  engine::lua::RegisterBinder("platform.services", BindNotificationAndVoice);
  engine::lua::RegisterBinder("platform.image", BindImagePicker);
}

}  // namespace VelGame
