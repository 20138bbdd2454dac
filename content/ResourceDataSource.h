// The data source over the resource manager (manager Resource 2): packages are loaded, cached
// and unloaded by it; data assets are handed over as their JSON text, atlases are built from
// the package's atlas description and its texture.
#pragma once
#include "content/DataSource.h"
#include "engine/Package.h"

namespace VelGame {

class ResourceDataSource : public IDataSource {
 public:
  std::optional<std::vector<DataAsset>> LoadDataAssets(const std::string& packageName, bool withDependencies) override;
  std::shared_ptr<DataPackageLoad> LoadDataAssetsAsync(const std::string& packageName) override;
  std::shared_ptr<SpriteAtlas> LoadSpriteAtlas(const std::string& packageName, const std::string& atlasName) override;
  void UnloadAtlas(const std::string& packageName, const std::shared_ptr<SpriteAtlas>& atlas) override;
  std::shared_ptr<TextSpriteAsset> LoadTextSpriteAsset(const std::string& packageName, const std::string& name) override;
  std::shared_ptr<MaterialAsset> LoadMaterial(const std::string& packageName, const std::string& name) override;
  void UnloadPackage(const std::string& packageName, bool unloadAllObjects) override;
  std::shared_ptr<engine::ui::Texture> GetTexture(const std::string& packageName, const std::string& name) override;

  // Builds an atlas from an atlas description ({"texture", "sprites": [{"name","x","y","w","h"}]})
  // and the package that holds its texture (may be null: sprites then have a bare texture record).
  static std::shared_ptr<SpriteAtlas> MakeAtlas(const std::string& atlasName, const engine::SpriteAtlasAsset& desc,
                                                engine::Package* pkg);
  // The texture of a texture asset, named after it: its decoded pixels, or only its size when
  // the bytes do not decode (logged).
  static std::shared_ptr<engine::ui::Texture> TextureOfAsset(const engine::TextureAsset& asset);
};

}  // namespace VelGame
