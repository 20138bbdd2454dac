/*
 * Answers the scripts' voice calls with ready-made status records. Code builds a record holding
 * just a status number, the calling method fills in the few fields that matter, and Answer passes
 * it on as JSON text. InitSDK marks the facade as initialised, and StopPlayRecordVoice answers
 * only when both state fields are 1.
 */
#include "platform/VoiceManager.h"

#include <nlohmann/json.hpp>

#include "engine/Random.h"

namespace VelGame {

using C = VoiceManager::VoiceReturnCodeDefine;

std::string VoiceManager::VoiceReturnJson::ToJson() const {
  // ordered_json writes members in the order they are added; the plain json type would sort them
  // by name.
  nlohmann::ordered_json j;
  j["Code"] = Code;
  j["msg"] = msg;
  j["playerName"] = playerName;
  j["playerID"] = playerID;
  j["speechTxt"] = speechTxt;
  j["voiceTime"] = voiceTime;
  j["voiceFilePath"] = voiceFilePath;
  j["voiceFileUrl"] = voiceFileUrl;
  j["fileId"] = fileId;
  j["percent"] = percent;
  // Minus one gives compact text on a single line. With replace, invalid UTF-8 in a string becomes
  // the replacement character instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void VoiceManager::Answer(const VoiceReturnJson& record) {
  CallScript("ChatController", "SDKResponse", {ScriptArg(record.ToJson())});
}

VoiceManager::VoiceReturnJson VoiceManager::Code(VoiceReturnCodeDefine code) {
  VoiceReturnJson r;
  r.Code = static_cast<int>(code);
  return r;
}

void VoiceManager::InitSDK(uint32_t, int, int) {
  sdkInitState = 1;
  Answer(Code(C::InitSuccess));
}

void VoiceManager::Login2Kelto(const std::string&) {
  if (sdkInitState == 0) loginState = 0;
}

void VoiceManager::LogOutKelto() {
  loginState = 0;
  Answer(Code(C::LogOut));
}

// One call produces three answers in a row: 5 with a random voiceTime, 7 with percent 100, then 9.
// Each is a fresh record, so the voiceTime does not carry over to the later ones.
void VoiceManager::StopRecord() {
  VoiceReturnJson record = Code(C::RecordSuccess);
  record.voiceTime = static_cast<uint32_t>(engine::Random::Range(1, 30));
  Answer(record);
  VoiceReturnJson upload = Code(C::UploadSuccess);
  upload.percent = 100;
  Answer(upload);
  Answer(Code(C::VoiceAnalyzeSuccess));
}

void VoiceManager::PlayRecordVoice(const std::string& urlPath) {
  if (urlPath.empty()) Answer(Code(C::PlayVoiceSuccess));
}

void VoiceManager::StopPlayRecordVoice() {
  if (sdkInitState == 1 && loginState == 1) Answer(Code(C::StopPlaySuccess));
}

void VoiceManager::AnalyzeVoice(const std::string& guid, const std::string& filePath) {
  if (!filePath.empty()) return;
  VoiceReturnJson r = Code(C::VoiceAnalyzeSuccess);
  // Returning the guid as fileId lets the script match the answer to its request.
  r.fileId = guid;
  Answer(r);
}

void VoiceManager::UploadVoiceFile(const std::string& filePath) {
  if (!filePath.empty()) return;
  VoiceReturnJson r = Code(C::UploadSuccess);
  r.percent = 100;
  Answer(r);
}

void VoiceManager::DownloadVoiceFile(const std::string& fileUrl, const std::string& fileID) {
  if (fileUrl.empty() || fileID.empty()) Answer(Code(C::DownloadFailed));
}

}  // namespace VelGame
