/*
 * Loads the start-up settings into static fields: first the language, then one entry chosen from
 * the enciphered configuration. InitBaseData_ applies values as it goes, so an early return or an
 * exception leaves the later fields as they were. The recorder switch must be installed before
 * that call to be told the outcome; otherwise the outcome can only be read from the stored flag.
 */
#include "content/BaseData.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "content/MyFile.h"
#include "core/LOG.h"
#include "core/Platform.h"
#include "engine/ResetHooks.h"

namespace VelBase {

using VelHelper::LOG;
using VelHelper::MyFile;

namespace {
std::function<void(bool)> g_recorder_switch;

// First line of a text, without its line break.
std::string FirstLine(const std::string& text) {
  // Stopping at either character handles both line-end styles: "cn\r\n" gives "cn".
  size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}
}  // namespace

std::string BaseData::InstalledFolder() {
  std::string f = VelHelper::Platform::StreamingPath();
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

void BaseData::SetAssetRecorderSwitch(std::function<void(bool on)> sw) { g_recorder_switch = std::move(sw); }

void BaseData::InitBaseData_() {
  const std::string folder = InstalledFolder();
  try {
    // 1. language.txt: a missing file leaves the language as it is.
    const std::string langPath = folder + "language.txt";
    // A path with a scheme cannot be tested through the file system, so it is read directly and an
    // empty result counts as missing. In the other branch an existing empty file is still applied.
    if (langPath.find("://") != std::string::npos) {
      auto bytes = MyFile::ReadBytes(langPath);
      if (bytes && !bytes->empty()) Language = FirstLine(MyFile::DecodeText(*bytes));
    } else {
      std::error_code ec;
      if (std::filesystem::is_regular_file(langPath, ec)) {
        if (auto bytes = MyFile::ReadBytes(langPath)) Language = FirstLine(MyFile::DecodeText(*bytes));
      }
    }

    // 2. The enciphered base configuration.
    std::optional<XMLBaseConfig> config;
    if (auto reader = MyFile::LoadFile(folder + "BaseConfig.kpak", true)) {
      VelHelper::record::DecodeError err;
      config = VelHelper::record::DecodeRecord<XMLBaseConfig>(reader->ReadToEnd(), &err);
      if (!config) LOG::LogErrorAlways("BaseConfig.kpak: " + err.message);
    }
    // Reached both when the file could not be loaded and when decoding failed; the latter has
    // already logged its detail.
    if (!config) {
      LOG::LogError("读取BaseConfig失败");
      return;
    }
    // Set before the entry is looked up, so the version is kept even when no entry matches.
    GameBaseVersion = config->GameBaseVersion;

    const BaseInfo* selected = nullptr;
    for (const BaseInfo& info : config->Config) {
      if (info.ConfigID == config->ConfigID) {
        // The first entry with the wanted ID wins. The pointer refers into config, which must
        // outlive its use below.
        selected = &info;
        break;
      }
    }
    if (!selected) {
      LOG::LogError("未找到configID:" + std::to_string(config->ConfigID) + " 的相关配置，请仔细检查");
      return;
    }
    appType = static_cast<APPType>(selected->AppType);
    appNetType = static_cast<APPNetType>(selected->AppNetType);
    baseURLList = selected->ConfigStr;
    OtherInfo = selected->OtherInfo;
    PlatformRechargeType = selected->PlatformRechargeType;

    // Log 0 turns both switches off, 2 turns both on, and any other value turns on errors alone.
    LOG::SetUseError(selected->Log != 0);
    LOG::SetUseLog(selected->Log == 2);

    // Searches the OtherInfo assigned above, so it has to come after that assignment.
    assetRecorderRequested_ = GetOtherInfoStringByID(199) == "hollin";
    if (g_recorder_switch) g_recorder_switch(assetRecorderRequested_);
  } catch (const std::exception& e) {
    LOG::LogErrorAlways(std::string("InitBaseData_: ") + e.what());
  }
}

void BaseData::ResetForTests() {
  appType = APPType::Development;
  appNetType = APPNetType::Local;
  OtherInfo.clear();
  PlatformRechargeType = 1;
  baseURLList.clear();
  GameBaseVersion.clear();
  Language.clear();
  assetRecorderRequested_ = false;
  g_recorder_switch = nullptr;
}

}  // namespace VelBase

namespace {
// The start-up configuration as before it is read.
const engine::ResetHook kResetContentBaseData(engine::ResetLayer::Services, "content.base-data", [] {
  VelBase::BaseData::ResetForTests();
});
}  // namespace
