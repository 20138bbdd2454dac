/*
 * Keeps the installed update state and the optional usage recorder in two process-wide slots. Get
 * dereferences its slot unchecked, which relies on Install replacing null with a NoUpdateState.
 * The reset hook returns both slots to their defaults.
 */
#include "content/AssetUpdateState.h"
#include "engine/ResetHooks.h"

namespace VelGame {

namespace {
// A function-local static is built on first use, so the slot works even during static
// initialisation of other files.
std::shared_ptr<IAssetUpdateState>& Slot() {
  static std::shared_ptr<IAssetUpdateState> state = std::make_shared<NoUpdateState>();
  return state;
}
AssetUpdateState::Recorder& RecorderSlot() {
  static AssetUpdateState::Recorder recorder;
  return recorder;
}
}  // namespace

IAssetUpdateState& AssetUpdateState::Get() { return *Slot(); }

void AssetUpdateState::Install(std::shared_ptr<IAssetUpdateState> state) {
  Slot() = state ? std::move(state) : std::make_shared<NoUpdateState>();
}

void AssetUpdateState::SetRecorder(Recorder recorder) { RecorderSlot() = std::move(recorder); }

void AssetUpdateState::Record(const std::string& fileName) {
  if (RecorderSlot()) RecorderSlot()(fileName);
}

}  // namespace VelGame

namespace {
// No hot-update state (every file is present) and no usage recorder.
const engine::ResetHook kResetContentUpdateState(engine::ResetLayer::Services, "content.update-state", [] {
  VelGame::AssetUpdateState::Install(nullptr);
  VelGame::AssetUpdateState::SetRecorder(nullptr);
});
}  // namespace
