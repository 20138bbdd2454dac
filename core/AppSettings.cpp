/*
 * Resolves the descriptor folder and passes package mode on to the script loader and to an
 * optional listener.
 */
#include "core/AppSettings.h"

#include <atomic>

#include "client_config.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"
#include "engine/lua/FileLoader.h"

namespace VelHelper {
namespace {
std::atomic<void (*)(bool)> g_package_mode_hook{nullptr};
}  // namespace

const char* const AppSettings::WebUrl = client_config::APP_WEB_URL;

std::string AppSettings::FrameworkRoot() {
  // The override is returned as it stands, so it needs its own trailing slash to match the form of
  // the default.
  if (test_pc_pb) return *test_pc_pb;
  return engine::Application::dataPath() + "/Morvane/Lua/pb/";
}

void AppSettings::Initiialize() {
  LuaBundleMode = true;
  engine::lua::FileLoader::Instance().beZip = LuaBundleMode;
  // A listener installed after this call hears nothing until Initiialize runs again.
  if (auto hook = g_package_mode_hook.load()) hook(LuaBundleMode);
}

void AppSettings::SetPackageModeHook(void (*hook)(bool on)) { g_package_mode_hook.store(hook); }

void AppSettings::ResetForTests() {
  UserId.clear();
  SocketPort = 0;
  SocketAddress.clear();
  LuaBundleMode = false;
  test_pc_pb.reset();
}

}  // namespace VelHelper

namespace {
// Account, socket and package-mode settings.
const engine::ResetHook kResetCoreAppSettings(engine::ResetLayer::Core, "core.app-settings", [] {
  VelHelper::AppSettings::ResetForTests();
});
}  // namespace
