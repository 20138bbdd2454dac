/*
 * Chooses content folders from the running platform and from whether the editor is the host. The
 * two asset roots are joined once and cached, so a later change of the application's folders or of
 * test_pc_streaming has no effect on a root already read until ResetForTests.
 */
#include "core/Platform.h"

#include <algorithm>
#include <filesystem>

#include "core/LOG.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"

namespace VelHelper {
namespace {

std::optional<std::string> g_assetPersistenPath;
std::optional<std::string> g_assetStreamingPath;

std::string WorkingFolder() {
  // With an error code the lookup does not throw; on failure the path, and so the result, is
  // empty.
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // Callers append parts with "/", so "C:\work" becomes "C:/work" first.
  std::replace(cwd.begin(), cwd.end(), '\\', '/');
  return cwd;
}

bool IsConsole() { return false; }  // no console platform exists in this build

}  // namespace

bool Platform::Check() {
  engine::Application::SetTargetFrameRate(30);
  engine::Application::SetRunInBackground(true);
  return true;
}

std::string Platform::AssetsFolder() {
  using engine::RuntimePlatform;
  switch (engine::Application::platform()) {
    case RuntimePlatform::MacOS: return "osx";
    case RuntimePlatform::Windows: return "windows";
    case RuntimePlatform::IOS: return "ios";
    case RuntimePlatform::Android: return "android";
    case RuntimePlatform::Web: return "web";
    default: break;
  }
  LOG::LogError(std::string("RuntimePlatform error: ") + engine::Application::PlatformName(engine::Application::platform()));
  return {};
}

std::string Platform::StreamingPath() {
  if (engine::Application::isEditor()) return WorkingFolder();
  // The override counts only outside the editor and off mobile platforms.
  if (!engine::Application::isMobilePlatform() && !IsConsole() && test_pc_streaming) return *test_pc_streaming;
  return engine::Application::streamingAssetsPath();
}

std::string Platform::PersistenPath() {
  if (engine::Application::isEditor()) return WorkingFolder();
  return engine::Application::persistentDataPath();
}

// Unlike PersistenPath, this gives the persistent data folder even in the editor.
std::string Platform::MobilePersistentPath() { return engine::Application::persistentDataPath(); }

std::string Platform::AssetPersistenPath() {
  // With the persistent folder "/data" on Android this gives "/data/Morvane/android/".
  if (!g_assetPersistenPath) g_assetPersistenPath = PersistenPath() + "/Morvane/" + AssetsFolder() + "/";
  return *g_assetPersistenPath;
}

std::string Platform::AssetStreamingPath() {
  if (!g_assetStreamingPath) g_assetStreamingPath = StreamingPath() + "/Morvane/" + AssetsFolder() + "/";
  return *g_assetStreamingPath;
}

std::string Platform::StartMovieName() {
  // Tested first, so the editor gets the ogv name even if it reports a mobile platform.
  if (engine::Application::isEditor()) return "Start.ogv";
  if (engine::Application::isMobilePlatform() || IsConsole()) return "Start.MP4";
  return "Start.ogv";
}

void Platform::ResetForTests() {
  g_assetPersistenPath.reset();
  g_assetStreamingPath.reset();
  // The desktop override goes too, so a host that needs it must set it again after this call.
  test_pc_streaming.reset();
}

}  // namespace VelHelper

namespace {
// The content roots are computed again on next use.
const engine::ResetHook kResetCorePlatform(engine::ResetLayer::Core, "core.platform", [] {
  VelHelper::Platform::ResetForTests();
});
}  // namespace
