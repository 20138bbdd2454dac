// VoiceManager (manager Voice 15): the voice-chat facade. The scripts call it as they would a
// voice-chat SDK; no voice engine is attached, so it answers with fixed status records, each one
// call of the script function ChatController.SDKResponse with the record as JSON text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Manager.h"

namespace VelGame {

class VoiceManager : public Manager {
 public:
  enum class VoiceReturnCodeDefine : int {
    InitSuccess = 0,
    InitFailed = 1,
    LoginSuccess = 2,
    LoginFailed = 3,
    LogOut = 4,
    RecordSuccess = 5,
    RecordFailed = 6,
    UploadSuccess = 7,
    UploadFailed = 8,
    VoiceAnalyzeSuccess = 9,
    VoiceAnalyzeFailed = 10,
    PlayVoiceSuccess = 11,
    PlayVoiceFailed = 12,
    StopPlaySuccess = 13,
    DownloadSuccess = 14,
    DownloadFailed = 15,
    VoiceTimeLessThanOneSecond = 16,
    InitSuccess_OtherPlatform = 17,
    LoginSuccess_OtherPlatform = 18,
  };

  // One answer; every member is always sent, in this order.
  struct VoiceReturnJson {
    int Code = 0;
    std::string msg, playerName, playerID, speechTxt;
    uint32_t voiceTime = 0;
    std::string voiceFilePath, voiceFileUrl, fileId;
    int percent = 0;
    std::string ToJson() const;
  };

  uint32_t sdkInitState = 0;
  uint32_t loginState = 0;
  static inline const std::vector<std::string> wildcard = {"0x001", "0x002"};

  void InitSDK(uint32_t appid, int speechIn, int speechOut);
  void Login2Kelto(const std::string& playerJson);
  void LogOutKelto();
  void StartRecord() {}
  void StopRecord();
  void CancleRecordVoice() {}
  void PlayRecordVoice(const std::string& urlPath);
  void StopPlayRecordVoice();
  void AnalyzeVoice(const std::string& guid, const std::string& filePath);
  void UploadVoiceFile(const std::string& filePath);
  void DownloadVoiceFile(const std::string& fileUrl, const std::string& fileID);

 private:
  static void Answer(const VoiceReturnJson& record);
  static VoiceReturnJson Code(VoiceReturnCodeDefine code);
};

}  // namespace VelGame
