// Typed assets held by a content package (engine/Package.h).
//
// Every asset keeps its name, its kind and the raw bytes read from the package. The typed
// subclasses add a view of those bytes: text, a JSON record, an object template, a PNG texture
// (decoded on first use), or the JSON description of kinds that later layers interpret
// (materials, sprite atlases, audio clips, meshes, animator controllers). Assets are shared:
// the package keeps one instance per asset until it is unloaded, and callers may keep theirs.
// Unloading a package "with its assets" or unloading one asset releases the data (`unloaded()`
// is then true and every view is empty); callers holding the pointer never read freed memory.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

class Template;
namespace render {
class Model;
}

enum class AssetKind : uint8_t {
  Text = 0,                // raw bytes (scripts, protobuf definitions, plain texts)
  Data = 1,                // a JSON record or table
  Template = 2,            // an object tree (engine/Template.h)
  Texture = 3,             // PNG image
  SpriteAtlas = 4,         // JSON: {"texture": name, "sprites": [{"name", "x", "y", "w", "h", ...}]}
  Material = 5,            // JSON: {"shader": name, "properties": {...}}
  AudioClip = 6,           // JSON metadata: {"length", "frequency", "channels", ...}
  Mesh = 7,                // a glTF 2.0 model (".gltf" or ".glb"): meshes, skins, clips
  Scene = 8,               // JSON: {"name", "buildIndex", "roots": [object trees]}
  AnimatorController = 9,  // JSON: {"states": [...], "parameters": [...]}
  Font = 10,               // raw font file bytes
  NavMesh = 11,            // raw navigation mesh data
  Manifest = 12,           // JSON: the package list with full dependency lists (PackageManifest)
};

constexpr int kAssetKindCount = 13;

// Index names of the kinds: "text", "data", "template", "texture", "atlas", "material",
// "audio", "mesh", "scene", "animator", "font", "navmesh", "manifest".
const char* AssetKindName(AssetKind kind);
std::optional<AssetKind> AssetKindFromName(std::string_view name);

class Asset {
 public:
  Asset(std::string name, AssetKind kind, std::vector<uint8_t> bytes);
  virtual ~Asset();
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

  const std::string& name() const { return name_; }
  AssetKind kind() const { return kind_; }
  // The bytes as stored in the package (empty once unloaded).
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // True once the asset's data has been released by an unload.
  bool unloaded() const { return unloaded_; }
  // Releases the data (bytes and decoded views). Harmless when repeated.
  virtual void Release();

  // Builds the typed asset of `kind` from its bytes; null (with `error` set) when the bytes are
  // not a valid asset of that kind (bad JSON, not a PNG, oversized image, ...). A kind with a
  // registered decoder (SetAssetDecoder) is read by it.
  static std::shared_ptr<Asset> Create(std::string name, AssetKind kind, std::vector<uint8_t> bytes,
                                       std::string* error);

 protected:
  std::string name_;
  AssetKind kind_;
  std::vector<uint8_t> bytes_;
  bool unloaded_ = false;
};

// Reads the bytes of one asset kind into its typed asset; null (with `error` set when given) for
// bytes that are not a valid asset of that kind.
using AssetDecoder =
    std::function<std::shared_ptr<Asset>(std::string name, std::vector<uint8_t> bytes, std::string* error)>;

// Decoders of the kinds whose format is read above the base: the engine folder that reads a kind
// registers its decoder at start-up (engine/render: meshes). The base reads every other kind
// itself; a mesh asset fails to load while no decoder is registered. Installs (or replaces) the
// decoder of `kind`; an empty decoder removes it. Any thread; loads running meanwhile use the
// decoder they found.
void SetAssetDecoder(AssetKind kind, AssetDecoder decoder);
bool HasAssetDecoder(AssetKind kind);

// Text assets: the bytes unchanged (scripts are ciphered bytes, not necessarily UTF-8).
class TextAsset : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Text;
  TextAsset(std::string name, std::vector<uint8_t> bytes) : Asset(std::move(name), kKind, std::move(bytes)) {}
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
};

// Assets whose content is one JSON document (parsed when the asset is made).
class JsonAsset : public Asset {
 public:
  JsonAsset(std::string name, AssetKind kind, std::vector<uint8_t> bytes, nlohmann::ordered_json doc)
      : Asset(std::move(name), kind, std::move(bytes)), json_(std::move(doc)) {}
  // The parsed document (null once unloaded).
  const nlohmann::ordered_json& json() const { return json_; }
  void Release() override;

 protected:
  nlohmann::ordered_json json_;
};

class DataAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::Data;
  using JsonAsset::JsonAsset;
};
class SpriteAtlasAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::SpriteAtlas;
  using JsonAsset::JsonAsset;
  // Names of the sprites listed under "sprites", in order.
  std::vector<std::string> SpriteNames() const;
  // The record of one sprite, or nullptr.
  const nlohmann::ordered_json* FindSprite(std::string_view spriteName) const;
};
class MaterialAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::Material;
  using JsonAsset::JsonAsset;
  std::string shader() const;  // "shader" member, "" when absent
};
class AudioClipAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::AudioClip;
  using JsonAsset::JsonAsset;
  float length() const;  // "length" in seconds, 0 when absent
};
// A model: a glTF 2.0 file (JSON or binary) read into meshes, skins and clips when the asset is
// made by the mesh decoder of engine/render (a file that fails the checks of
// engine/render/Model.h is a failed load). JSON without the glTF "asset" member is kept as a
// plain metadata record with no model.
class MeshAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::Mesh;
  MeshAsset(std::string name, std::vector<uint8_t> bytes, nlohmann::ordered_json doc,
            std::shared_ptr<render::Model> model);
  ~MeshAsset() override;
  // The model (null for a metadata record, or once unloaded).
  const std::shared_ptr<render::Model>& model() const { return model_; }
  void Release() override;

 private:
  std::shared_ptr<render::Model> model_;
};
class SceneAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::Scene;
  using JsonAsset::JsonAsset;
  int buildIndex() const;  // "buildIndex", -1 when absent
};
class AnimatorControllerAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::AnimatorController;
  using JsonAsset::JsonAsset;
};

// The manifest: every package name in order, each with its full (transitive) dependency list.
// JSON form: {"packages": [{"name": "ob.boss01.kpak", "dependencies": ["ma.x.kpak", ...]}, ...]}.
class ManifestAsset : public JsonAsset {
 public:
  static constexpr AssetKind kKind = AssetKind::Manifest;
  static constexpr const char* kAssetName = "PackageManifest";
  ManifestAsset(std::string name, std::vector<uint8_t> bytes, nlohmann::ordered_json doc);
  const std::vector<std::string>& GetAllPackages() const { return packages_; }
  // The dependency list of a package (empty for an unknown name).
  const std::vector<std::string>& GetAllDependencies(std::string_view package) const;
  void Release() override;

 private:
  std::vector<std::string> packages_;
  std::vector<std::vector<std::string>> dependencies_;
};

class TemplateAsset : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Template;
  TemplateAsset(std::string name, std::vector<uint8_t> bytes, std::shared_ptr<Template> t);
  ~TemplateAsset() override;
  // The parsed template (null once unloaded).
  const std::shared_ptr<Template>& tmpl() const { return template_; }
  void Release() override;

 private:
  std::shared_ptr<Template> template_;
};

// A PNG image. Width and height come from the header when the asset is made; the pixels are
// decoded (RGBA, 8 bits per channel, rows top to bottom) on the first call of `pixels()`.
class TextureAsset : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Texture;
  static constexpr int kMaxDimension = 8192;
  TextureAsset(std::string name, std::vector<uint8_t> bytes, int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  // Decoded pixels; empty when decoding failed (logged once) or after unload.
  const std::vector<uint8_t>& pixels();
  bool decoded() const { return decoded_; }
  void Release() override;

 private:
  int width_;
  int height_;
  bool decoded_ = false;
  bool decodeTried_ = false;
  std::vector<uint8_t> pixels_;
};

class FontAsset : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Font;
  FontAsset(std::string name, std::vector<uint8_t> bytes) : Asset(std::move(name), kKind, std::move(bytes)) {}
};

class NavMeshAsset : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::NavMesh;
  NavMeshAsset(std::string name, std::vector<uint8_t> bytes) : Asset(std::move(name), kKind, std::move(bytes)) {}
};

// Reads width and height from a PNG header; false when the bytes are not a PNG.
bool ReadPngSize(const uint8_t* data, size_t size, int& width, int& height);
// False for a PNG with a chunk whose length field runs past the end of the bytes (the image
// decoder would allocate that length before finding the data missing); true for anything else.
bool PngChunksFit(const uint8_t* data, size_t size);

}  // namespace engine
