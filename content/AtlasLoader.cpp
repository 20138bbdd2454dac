/*
 * Routes a request for a sprite atlas by tag to the latest subscriber, and supplies a subscriber
 * that loads the atlas. Enabling the component subscribes RequestAtlas; a request then goes
 * through the data source and the data manager to the answer callback. The registry is shared by
 * the whole process.
 */
#include "content/AtlasLoader.h"

#include <map>

#include "content/DataManager.h"
#include "core/Helper.h"

namespace VelGame {

namespace {
struct Registry {
  int next = 1;
  std::map<int, SpriteAtlasRequests::Handler> handlers;
};
Registry& Reg() {
  static Registry r;
  return r;
}
}  // namespace

int SpriteAtlasRequests::Subscribe(Handler handler) {
  int id = Reg().next++;
  Reg().handlers[id] = std::move(handler);
  return id;
}

void SpriteAtlasRequests::Unsubscribe(int id) { Reg().handlers.erase(id); }
bool SpriteAtlasRequests::HasHandler() { return !Reg().handlers.empty(); }

void SpriteAtlasRequests::Request(const std::string& tag, const Answer& answer) {
  if (Reg().handlers.empty()) {
    if (answer) answer(nullptr);
    return;
  }
  // Ids only grow, so the last map entry is the newest subscription. The copy keeps the handler
  // alive if it unsubscribes itself while running.
  Handler h = Reg().handlers.rbegin()->second;
  h(tag, answer);
}

}  // namespace VelGame

namespace VelBase {

void AtlasLoader::OnEnable() { subscription_ = VelGame::SpriteAtlasRequests::Subscribe(&AtlasLoader::RequestAtlas); }

void AtlasLoader::OnDisable() {
  if (subscription_) VelGame::SpriteAtlasRequests::Unsubscribe(subscription_);
  // Ids start at 1, so 0 marks no subscription.
  subscription_ = 0;
}

void AtlasLoader::RequestAtlas(const std::string& tag, const VelGame::SpriteAtlasRequests::Answer& answer) {
  std::shared_ptr<VelGame::SpriteAtlas> atlas;
  if (VelGame::IDataSource* src = VelGame::DataSources::Get())
    atlas = src->LoadSpriteAtlas(VelHelper::Helper::GetAssetName(VelHelper::AssetType::Atlas, tag), tag);
  if (atlas)
    if (auto* dm = VelGame::Manager::DataMgr()) dm->TrySetAtalsIsLoad(tag, atlas);
  if (answer) answer(atlas);
}

}  // namespace VelBase
