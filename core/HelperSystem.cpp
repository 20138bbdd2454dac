// Helper: file and folder listings, and device facts.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/Application.h"

namespace fs = std::filesystem;

namespace VelHelper {
namespace {

std::string StripFileScheme(const std::string& path) {
  constexpr std::string_view kScheme = "file://";
  if (path.compare(0, kScheme.size(), kScheme) == 0) return path.substr(kScheme.size());
  return path;
}

// Entries of one folder (files or sub-folders), as the folder path joined with each name.
std::vector<std::string> ListFolder(const std::string& folder, bool files) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overloads keep an unreadable folder from throwing. An error at the start or on
  // a step ends the loop, and the entries gathered so far are still returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code for each entry: a failed status query skips that entry, whereas writing into
    // ec would end the walk.
    std::error_code tec;
    bool isDir = it->is_directory(tec);
    bool isFile = it->is_regular_file(tec);
    if (files ? isFile : isDir) out.push_back((fs::path(folder) / it->path().filename()).string());
  }
  // The iterator gives entries in no set order; sorting makes the listing repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// A script module name becomes a file name: letters, digits and '_' only, so that it cannot
// reach outside the given folder.
bool IsModuleName(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  // Written as plain ranges because isalnum depends on the locale and must not be given a negative
  // char.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Guards g_device_id, which is written only inside the call_once of DeviceID and read after it.
std::once_flag g_device_once;
std::string g_device_id;

}  // namespace

// Type 1 lists sub-folders and type 2 lists files; other types give nullopt. An existing folder
// with no matches gives an empty list, so callers can tell it from a path that is not a folder,
// which is also logged.
TextList Helper::GetSubNames(const std::string& path, int type) {
  std::string folder = StripFileScheme(path);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    LOG::LogError("Not found this path: " + path);
    return std::nullopt;
  }
  if (type == 2) return ListFolder(folder, true);
  if (type == 1) return ListFolder(folder, false);
  return std::nullopt;
}

TextList Helper::GetDirectorys(const std::string& path) { return GetSubNames(path, 1); }

TextList Helper::GetFiles(const std::string& path) { return GetSubNames(path, 2); }

TextList Helper::GetAllFiles(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return std::nullopt;
  std::vector<std::string> out;
  // Walks all depths, passes over sub-folders it has no permission to open, and by default does
  // not follow links to folders.
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    if (it->is_regular_file(tec)) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A missing folder gives an empty list here, not nullopt, because ListFolder simply finds no
// entries.
TextList Helper::GetAllFilesOnlyTop(const std::string& path) { return ListFolder(path, true); }

std::string Helper::CreateDirectory(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    // Missing parent folders are made too. A failure is only logged and the path is returned all
    // the same, so the result does not prove that the folder exists.
    fs::create_directories(path, ec);
    if (ec) LOG::LogError(path + "\n" + ec.message());
  }
  return path;
}

// Writes a Lua panel skeleton named after the module into a folder that must already exist.
void Helper::BuildUILuaCode(const std::string& path, const std::string& luaName) {
  if (!IsModuleName(luaName)) {
    LOG::LogError("BuildUILuaCode: not a module name: " + luaName);
    return;
  }
  std::string file = path + "/" + luaName + ".lua";
  std::error_code ec;
  // An existing file is never overwritten, so code added to a panel since its creation is kept.
  if (fs::exists(file, ec)) {
    LOG::LogError("文件已经存在了");
    return;
  }
  const std::string& n = luaName;
  // For the name Shop the text declares a global table Shop with the functions Shop.New,
  // Shop.OnInit and Shop.InitComponent. The name goes into the code as it is, which the character
  // check above makes possible without quoting.
  std::string code;
  code += "require \"Base/define\"\n\n";
  code += "-- generated panel module: begin\n";
  code += n + " = {}\n";
  code += "local this = " + n + "\n\n";
  code += "local behaviour\nlocal gameObject\nlocal transform\nlocal panelName\n\n";
  code += "function " + n + ".New(name)\n\tpanelName = name\n\tload_ui(name)\n\treturn this\nend\n\n";
  code += "function " + n + ".OnInit(obj)\n\tgameObject = obj\n\ttransform = obj.transform\n";
  code += "\tbehaviour = gameObject:GetComponent(\"LuaBehaviour\")\n\tthis.InitComponent()\nend\n\n";
  code += "function " + n + ".InitComponent()\nend\n";
  code += "-- generated panel module: end\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << code;
  // Writing to a stream that did not open leaves it failed, so this test also reports a missing
  // folder.
  if (!out) LOG::LogError("BuildUILuaCode: cannot write " + file);
}

// ---- Device and platform -----------------------------------------------------------------

std::string Helper::DeviceID() {
  // The engine is asked once for each process, and threads arriving during the first call wait for
  // it. The value then stays fixed; ResetForTests does not clear it.
  std::call_once(g_device_once, [] { g_device_id = engine::Application::deviceUniqueIdentifier(); });
  return g_device_id;
}

// No network address is read; the result is the same identifier as DeviceID.
std::string Helper::GetMacStr() { return DeviceID(); }

// The number is the enumerator's own value, so reordering engine::RuntimePlatform would change
// what callers receive.
int Helper::GetTarnPlaform() { return static_cast<int>(engine::Application::platform()); }

bool Helper::IsDevices(std::string_view device) {
  std::string model = engine::Application::deviceModel();
  // An unknown model matches nothing. Without this test an empty device text would be found in it.
  if (model.empty()) return false;
  // Matches any part of the model and heeds case, so "iPhone10" also fits "iPhone10,3".
  return model.find(device) != std::string::npos;
}

std::string Helper::GetIOSDevice() { return engine::Application::deviceModel(); }

// DeviceIphoneX only reports the flag stored here and does not look at the model, so this has to
// run before it.
void Helper::SetDeviceIsIponeX() { bIponeX = IsDevices("iPhone10,3") || IsDevices("iPhone10,6"); }

bool Helper::DeviceIphoneX() { return bIponeX; }

int Helper::CheckMachineQuality() {
  using engine::RuntimePlatform;
  RuntimePlatform p = engine::Application::platform();
  if (p == RuntimePlatform::IOS || p != RuntimePlatform::Android) return 2;
  // Only Android is judged by memory: above 1000 gives 2, and 1000 or less gives 0. The other
  // platforms have already returned 2.
  return engine::Application::systemMemorySize() > 1000 ? 2 : 0;
}

void Helper::copy_to_system(const std::string& str) { engine::Application::SetSystemCopyBuffer(str); }

std::string Helper::copy_by_system() { return engine::Application::systemCopyBuffer(); }

std::string Helper::GetNoCacheURL(std::string_view url) {
  // The current tick count makes the address differ from one call to the next, so a cached answer
  // does not match it. The "?" is added in every case, so the url is expected without a query of
  // its own.
  return std::string(url) + "?p=" + std::to_string(LocalNow().Ticks());
}

// Puts back the language error records, the phone flag, both text sources and all service slots.
// The device id and the fog setting keep their values.
void Helper::ResetForTests() {
  ErrorLanguageInfo.clear();
  ErrorLanguageNum = 0;
  bIponeX = false;
  SetStringTextSource(nullptr);
  SetLocalizationNameSource(nullptr);
  // The libraries above core install these again when they register.
  Services() = HelperServices{};
}

}  // namespace VelHelper
