/*
 * Carries script calls to the Android activity and native JSON messages back to the script side.
 * Outgoing calls go through CallSDK or InvokeSDK into private methods that log, then call jo and
 * turn exceptions into log lines; incoming text goes through CallTarn, which parses it before
 * calling the script. The base class ignores outgoing calls, so a platform class without overrides
 * still passes on incoming messages and Init. JSON payloads are logged by size only.
 */
#include "platform/BaseSDK.h"

#include <nlohmann/json.hpp>

#include "core/LOG.h"
#include "core/Manager.h"

using VelHelper::LOG;

namespace {
// Error level kept on purpose: every SDK bridge line is logged at error level.
void ErrorLine(const std::string& text) {
  if (LOG::UseError()) LOG::LogError(text);
}
}  // namespace

std::optional<SDKCallBackInfo> SDKCallBackInfo::FromJson(const std::string& json) {
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  // Parsing without exceptions marks bad text as discarded; arrays and bare values are refused
  // too, since the member lookup below needs an object.
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  SDKCallBackInfo info;
  auto member = [&doc](const char* key) -> std::optional<std::string> {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  info.func = member("func");
  info.data = member("data");
  return info;
}

void BaseSDK::CallSDK(const std::string&, const std::string&) {}

std::string BaseSDK::InvokeSDK(const std::string&, const std::string&) { return ""; }

void BaseSDK::CallTarn(const std::string& json) {
  std::optional<SDKCallBackInfo> info = SDKCallBackInfo::FromJson(json);
  if (!info) {
    ErrorLine("SDK callback dropped: unreadable JSON " + VelGame::SdkTextForLog(json));
    return;
  }
  using Arg = VelGame::Manager::ScriptArg;
  // An absent member goes to the script as a monostate argument, which keeps func first and data
  // second.
  auto text = [](const std::optional<std::string>& s) { return s ? Arg(*s) : Arg(std::monostate{}); };
  VelGame::Manager::CallScript("sdk", "call", {text(info->func), text(info->data)});
}

void BaseSDK::Init() { VelGame::Manager::CallScript("sdk", "init"); }

bool BaseSDK::IsWaitingPermission() { return NeedPermission && IsRequestPermission; }

namespace VelGame {

std::string SdkTextForLog(const std::string& text) { return "(" + std::to_string(text.size()) + " bytes)"; }

AndroidSDK::AndroidSDK() {
  try {
    jo = engine::AndroidBridge::CurrentActivity();
    if (!jo) ErrorLine("Android SDK Init Faild");
  } catch (const std::exception& e) {
    jo = nullptr;
    ErrorLine(std::string("New AndroidSDK Error:") + e.what());
  }
}

void AndroidSDK::CallSDK(const std::string& function, const std::string& json) {
  ErrorLine("Call SDK CS:" + function + "  " + SdkTextForLog(json));
  MyCall(function, json);
}

void AndroidSDK::MyCall(const std::string& function, const std::string& json) {
  ErrorLine("My Call SDK CS:" + function + "  " + SdkTextForLog(json));
  try {
    // Throwing here sends a missing activity through the same catch and log line as a failed Java
    // call.
    if (!jo) throw engine::AndroidJavaException("java.lang.NullPointerException: no current activity");
    jo->Call(function, json);
  } catch (const std::exception& e) {
    ErrorLine(std::string("AndroidSDK Error:") + e.what());
  }
}

std::string AndroidSDK::InvokeSDK(const std::string& function, const std::string& json) {
  return MyInvoke(function, json);
}

std::string AndroidSDK::MyInvoke(const std::string& function, const std::string& json) {
  ErrorLine("Invoke SDK CS:" + function + "  " + SdkTextForLog(json));
  try {
    if (!jo) throw engine::AndroidJavaException("java.lang.NullPointerException: no current activity");
    return jo->CallString(function, json);
  } catch (const std::exception& e) {
    ErrorLine(std::string("AndroidSDK Error:") + e.what());
    // The caller gets the same empty text for a failure as for an empty answer; only the log tells
    // them apart.
    return "";
  }
}

}  // namespace VelGame
