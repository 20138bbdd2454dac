// Where the data manager and the localisation components get their content: the data assets of
// a named package, sprite atlases, text-mesh sprite assets, materials and textures. The resource
// manager provides the real source; MemoryDataSource serves assets held in memory (tests, demo).
// Main thread only.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Routine.h"
#include "engine/ui/Graphic.h"

namespace engine::render {
class Material;
}
namespace engine::ui {
struct TextSpriteAsset;
}

namespace VelGame {

// One data asset of a package: its name, its record kind (the record's class name, e.g.
// "XMLLanguage") and its JSON text.
struct DataAsset {
  std::string name;
  std::string type;
  std::string text;
};

// A sprite atlas: sprites looked up by name.
class SpriteAtlas {
 public:
  SpriteAtlas() = default;
  explicit SpriteAtlas(std::string n) : name(std::move(n)) {}
  virtual ~SpriteAtlas() = default;
  std::string name;
  std::vector<std::shared_ptr<engine::ui::Sprite>> sprites;
  std::shared_ptr<engine::Asset> source;  // the package asset it was made from, when any
  // First sprite of that name, or null.
  virtual std::shared_ptr<engine::ui::Sprite> GetSprite(const std::string& spriteName) const;
};

// Text-mesh sprite asset of the rich-text label library (inline sprites of labels).
struct TextSpriteAsset {
  virtual ~TextSpriteAsset() = default;
  std::string name;
  std::shared_ptr<engine::Asset> source;
  // The sprites as the labels take them (made when the asset is loaded; null when its source
  // describes none).
  std::shared_ptr<engine::ui::TextSpriteAsset> sprites;
};

// A shared material, held by name.
struct MaterialAsset {
  virtual ~MaterialAsset() = default;
  std::string name;
  std::shared_ptr<engine::Asset> source;
  // The shared render material that graphics and renderers use, made from `source` the first
  // time one asks for it (the helpers' material setters).
  std::shared_ptr<engine::render::Material> material;
};

// An asynchronous package load; `assets` is filled when it completes.
class DataPackageLoad : public engine::AsyncOperation {
 public:
  std::optional<std::vector<DataAsset>> assets;
};

class IDataSource {
 public:
  virtual ~IDataSource() = default;
  // Data assets of a package (the file name Helper::GetAssetName gives), in package order;
  // nullopt when the package does not load.
  virtual std::optional<std::vector<DataAsset>> LoadDataAssets(const std::string& packageName, bool withDependencies) = 0;
  // The asynchronous form; the default loads at once and completes.
  virtual std::shared_ptr<DataPackageLoad> LoadDataAssetsAsync(const std::string& packageName);
  // The atlas asset of that name inside an atlas package (no dependency walk); null when absent.
  virtual std::shared_ptr<SpriteAtlas> LoadSpriteAtlas(const std::string& packageName, const std::string& atlasName) = 0;
  // Unloads an atlas asset and (forced) its package.
  virtual void UnloadAtlas(const std::string& packageName, const std::shared_ptr<SpriteAtlas>& atlas) {
    (void)packageName; (void)atlas;
  }
  virtual std::shared_ptr<TextSpriteAsset> LoadTextSpriteAsset(const std::string& packageName, const std::string& name) {
    (void)packageName; (void)name; return nullptr;
  }
  virtual std::shared_ptr<MaterialAsset> LoadMaterial(const std::string& packageName, const std::string& name) {
    (void)packageName; (void)name; return nullptr;
  }
  // Unloads a package; loaded assets stay usable when `unloadAllObjects` is false.
  virtual void UnloadPackage(const std::string& packageName, bool unloadAllObjects) {
    (void)packageName; (void)unloadAllObjects;
  }
  // The texture of that name in an already loaded texture package; null when not loaded.
  virtual std::shared_ptr<engine::ui::Texture> GetTexture(const std::string& packageName, const std::string& name) {
    (void)packageName; (void)name; return nullptr;
  }
};

// The process-wide source (null until one is installed: every load then misses).
class DataSources {
 public:
  static void Set(std::shared_ptr<IDataSource> source);
  static IDataSource* Get();
};

// Packages held in memory, by package file name. Counts the loads of each package.
class MemoryDataSource : public IDataSource {
 public:
  struct Package {
    std::vector<DataAsset> assets;
    std::map<std::string, std::shared_ptr<SpriteAtlas>> atlases;
    std::map<std::string, std::shared_ptr<TextSpriteAsset>> textSprites;
    std::map<std::string, std::shared_ptr<MaterialAsset>> materials;
    std::map<std::string, std::shared_ptr<engine::ui::Texture>> textures;
  };
  std::map<std::string, Package> packages;
  std::map<std::string, int> loadCount;       // every load call per package name
  std::vector<std::string> unloaded;          // package names unloaded, in order
  std::map<std::string, int> asyncLoads;      // asynchronous loads per package name
  bool asyncImmediate = true;                 // false: async loads complete one frame later

  Package& Add(const std::string& packageName) { return packages[packageName]; }
  void AddData(const std::string& packageName, std::string assetName, std::string type, std::string text);
  int Loads(const std::string& packageName) const;

  std::optional<std::vector<DataAsset>> LoadDataAssets(const std::string& packageName, bool withDependencies) override;
  std::shared_ptr<DataPackageLoad> LoadDataAssetsAsync(const std::string& packageName) override;
  std::shared_ptr<SpriteAtlas> LoadSpriteAtlas(const std::string& packageName, const std::string& atlasName) override;
  void UnloadAtlas(const std::string& packageName, const std::shared_ptr<SpriteAtlas>& atlas) override;
  std::shared_ptr<TextSpriteAsset> LoadTextSpriteAsset(const std::string& packageName, const std::string& name) override;
  std::shared_ptr<MaterialAsset> LoadMaterial(const std::string& packageName, const std::string& name) override;
  void UnloadPackage(const std::string& packageName, bool unloadAllObjects) override;
  std::shared_ptr<engine::ui::Texture> GetTexture(const std::string& packageName, const std::string& name) override;

};

}  // namespace VelGame
