/*
 * Builds typed assets from raw package bytes and releases their data again. Asset::Create first
 * consults a mutex-guarded decoder table and falls back to the built-in switch only when the kind
 * has no entry there. That switch checks the bytes before it constructs anything, so the
 * constructors can rely on their input. JSON views are read on demand and fall back to defaults
 * for absent members, while a texture has its header read at creation and its pixels decoded
 * later. The Release overrides run the base version first and then drop their own view.
 */
#include "engine/Asset.h"

#include <array>
#include <cstring>
#include <mutex>

#include "engine/Log.h"
#include "engine/Template.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
// Matches TextureAsset::kMaxDimension. With a smaller value here, an image that ReadPngSize
// accepted at creation would later fail in pixels().
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace engine {

namespace {
// Indexed by the numeric value of AssetKind, so the order must follow the enum. A kind added
// without a name would leave a null pointer here, which AssetKindFromName would then compare
// against.
constexpr std::array<const char*, kAssetKindCount> kKindNames = {
    "text", "data", "template", "texture", "atlas", "material", "audio",
    "mesh", "scene", "animator", "font", "navmesh", "manifest"};

// GetAllDependencies returns a reference, so its answer for an unknown package has to outlive the
// call.
const std::vector<std::string> kNoDependencies;

struct Decoders {
  std::mutex mutex;
  std::array<AssetDecoder, kAssetKindCount> byKind;
};
// The table is built on first use, so a decoder registered during static initialization of another
// source file still finds it ready.
Decoders& RegisteredDecoders() {
  static Decoders d;
  return d;
}

// A copy, so that a decoder replaced meanwhile stays alive for the load that found it.
AssetDecoder DecoderOf(AssetKind kind) {
  auto i = static_cast<size_t>(kind);
  if (i >= kAssetKindCount) return {};
  Decoders& d = RegisteredDecoders();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.byKind[i];
}
}  // namespace

void SetAssetDecoder(AssetKind kind, AssetDecoder decoder) {
  auto i = static_cast<size_t>(kind);
  if (i >= kAssetKindCount) return;
  Decoders& d = RegisteredDecoders();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.byKind[i] = std::move(decoder);
}

bool HasAssetDecoder(AssetKind kind) { return static_cast<bool>(DecoderOf(kind)); }

const char* AssetKindName(AssetKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : "unknown";
}

std::optional<AssetKind> AssetKindFromName(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i)
    if (name == kKindNames[i]) return static_cast<AssetKind>(i);
  return std::nullopt;
}

Asset::Asset(std::string name, AssetKind kind, std::vector<uint8_t> bytes)
    : name_(std::move(name)), kind_(kind), bytes_(std::move(bytes)) {}
Asset::~Asset() = default;

void Asset::Release() {
  unloaded_ = true;
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity
  // allocated.
  std::vector<uint8_t>().swap(bytes_);
}

void JsonAsset::Release() {
  Asset::Release();
  // A null document fails every is_object() test, which is how the accessors come to return their
  // defaults after an unload. Pointers obtained from FindSprite end here.
  json_ = nullptr;
}

std::vector<std::string> SpriteAtlasAsset::SpriteNames() const {
  std::vector<std::string> out;
  if (!json_.is_object()) return out;
  auto it = json_.find("sprites");
  if (it == json_.end() || !it->is_array()) return out;
  // Entries without a text name are skipped, so a position in the result need not equal the
  // position in the "sprites" array.
  for (auto& s : *it)
    if (s.is_object() && s.contains("name") && s["name"].is_string()) out.push_back(s["name"].get<std::string>());
  return out;
}

// Linear search in which the first of several equal names wins. The result points into json_ and
// is valid only until Release.
const nlohmann::ordered_json* SpriteAtlasAsset::FindSprite(std::string_view spriteName) const {
  if (!json_.is_object()) return nullptr;
  auto it = json_.find("sprites");
  if (it == json_.end() || !it->is_array()) return nullptr;
  for (auto& s : *it)
    if (s.is_object() && s.contains("name") && s["name"].is_string() &&
        s["name"].get_ref<const std::string&>() == spriteName)
      return &s;
  return nullptr;
}

std::string MaterialAsset::shader() const {
  // The order of the tests matters: operator[] on a const document requires the key to exist.
  if (json_.is_object() && json_.contains("shader") && json_["shader"].is_string())
    return json_["shader"].get<std::string>();
  return "";
}

float AudioClipAsset::length() const {
  if (json_.is_object() && json_.contains("length") && json_["length"].is_number())
    return json_["length"].get<float>();
  return 0.0f;
}

int SceneAsset::buildIndex() const {
  // Only whole-number literals count: 2 gives 2, but 2.0 is parsed as floating point and gives -1.
  if (json_.is_object() && json_.contains("buildIndex") && json_["buildIndex"].is_number_integer())
    return json_["buildIndex"].get<int>();
  return -1;
}

// Requires a document that ValidManifest has accepted; "packages" and each "name" are read here
// without a check. packages_ and dependencies_ grow in step, so one index serves both.
ManifestAsset::ManifestAsset(std::string name, std::vector<uint8_t> bytes, nlohmann::ordered_json doc)
    : JsonAsset(std::move(name), kKind, std::move(bytes), std::move(doc)) {
  auto it = json_.find("packages");
  for (auto& p : *it) {
    packages_.push_back(p["name"].get<std::string>());
    std::vector<std::string> deps;
    if (auto d = p.find("dependencies"); d != p.end())
      for (auto& n : *d) {
        // An empty name names no package: loading it would fail every load of this package.
        if (n.get_ref<const std::string&>().empty()) {
          LogWarning("manifest " + name_ + ": skipped an empty dependency name of " + packages_.back());
          continue;
        }
        deps.push_back(n.get<std::string>());
      }
    // Pushed even when empty, since skipping it would shift the lists of all later packages.
    dependencies_.push_back(std::move(deps));
  }
}

// For a name listed twice the first entry's list is returned. The reference is into dependencies_,
// which Release clears.
const std::vector<std::string>& ManifestAsset::GetAllDependencies(std::string_view package) const {
  for (size_t i = 0; i < packages_.size(); ++i)
    if (packages_[i] == package) return dependencies_[i];
  return kNoDependencies;
}

void ManifestAsset::Release() {
  JsonAsset::Release();
  packages_.clear();
  dependencies_.clear();
}

MeshAsset::MeshAsset(std::string name, std::vector<uint8_t> bytes, nlohmann::ordered_json doc,
                     std::shared_ptr<render::Model> model)
    : JsonAsset(std::move(name), kKind, std::move(bytes), std::move(doc)), model_(std::move(model)) {}
MeshAsset::~MeshAsset() = default;

void MeshAsset::Release() {
  JsonAsset::Release();
  // Drops only this asset's share; a caller that copied the pointer keeps the model alive.
  model_.reset();
}

TemplateAsset::TemplateAsset(std::string name, std::vector<uint8_t> bytes, std::shared_ptr<Template> t)
    : Asset(std::move(name), kKind, std::move(bytes)), template_(std::move(t)) {}
TemplateAsset::~TemplateAsset() = default;

void TemplateAsset::Release() {
  Asset::Release();
  template_.reset();
}

TextureAsset::TextureAsset(std::string name, std::vector<uint8_t> bytes, int width, int height)
    : Asset(std::move(name), kKind, std::move(bytes)), width_(width), height_(height) {}

const std::vector<uint8_t>& TextureAsset::pixels() {
  if (decodeTried_ || unloaded_) return pixels_;
  // Set before the attempt, so a failed decode is neither repeated nor logged again.
  decodeTried_ = true;
  // The decoder takes the length as an int, and a larger size would not survive the cast below.
  if (bytes_.size() > static_cast<size_t>(INT32_MAX)) return pixels_;
  if (!PngChunksFit(bytes_.data(), bytes_.size())) {
    LogError("texture " + name_ + ": cannot decode PNG (a chunk runs past the end of the file)");
    return pixels_;
  }
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA output whatever the file holds; channels receives the file's own
  // count and is not used.
  stbi_uc* data = stbi_load_from_memory(bytes_.data(), static_cast<int>(bytes_.size()), &w, &h, &channels, 4);
  // Comparing with the header's size keeps pixels_ consistent with width() and height(), which
  // callers use to index it.
  if (!data || w != width_ || h != height_) {
    LogError("texture " + name_ + ": cannot decode PNG (" +
             std::string(data ? "size differs from header" : stbi_failure_reason()) + ")");
    if (data) stbi_image_free(data);
    return pixels_;
  }
  // Four bytes per pixel: a 2 by 3 image takes 24 bytes, and the largest allowed, 8192 by 8192,
  // takes 268435456.
  pixels_.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
  stbi_image_free(data);
  decoded_ = true;
  return pixels_;
}

// width_ and height_ keep their values. The unloaded_ flag set by the base call stops pixels()
// from decoding again.
void TextureAsset::Release() {
  Asset::Release();
  std::vector<uint8_t>().swap(pixels_);
  decoded_ = false;
}

bool ReadPngSize(const uint8_t* data, size_t size, int& width, int& height) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Signature, IHDR length (13) and type, then width and height big-endian.
  if (!data || size < 33 || std::memcmp(data, kSig, 8) != 0) return false;
  if (std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  auto be32 = [&](size_t at) {
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
           uint32_t(data[at + 3]);
  };
  if (be32(8) != 13) return false;
  uint32_t w = be32(16), h = be32(20);
  // Compared while still unsigned, so a huge value cannot turn negative in the cast and slip under
  // the limit. The outputs are written only on success.
  if (w == 0 || h == 0 || w > static_cast<uint32_t>(TextureAsset::kMaxDimension) ||
      h > static_cast<uint32_t>(TextureAsset::kMaxDimension))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool PngChunksFit(const uint8_t* data, size_t size) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!data || size < 8 || std::memcmp(data, kSig, 8) != 0) return true;
  // Chunks: length (big-endian), type, data, CRC. Only the data must be there: a missing CRC
  // or a cut-off chunk head is the decoder's to judge.
  size_t at = 8;
  // at never exceeds size, so these unsigned subtractions cannot wrap.
  while (size - at >= 8) {
    const size_t length = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) |
                          (size_t(data[at + 2]) << 8) | size_t(data[at + 3]);
    // Subtracting avoids an overflow that at + 8 + length could have. With size 60 and at 33, 19
    // data bytes remain: a length of 19 fits and 20 does not.
    if (length > size - at - 8) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    at += 8 + length;
    if (size - at < 4) return true;
    at += 4;
  }
  return true;
}

namespace {
// Checks the manifest's shape so that ManifestAsset can read it without further tests.
bool ValidManifest(const nlohmann::ordered_json& doc, std::string& why) {
  if (!doc.is_object() || !doc.contains("packages") || !doc["packages"].is_array()) {
    why = "manifest without a \"packages\" array";
    return false;
  }
  for (auto& p : doc["packages"]) {
    if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) {
      why = "manifest entry without a name";
      return false;
    }
    // The member is optional; without it the package gets an empty list. Empty names pass this
    // check and are dropped by the ManifestAsset constructor.
    if (auto d = p.find("dependencies"); d != p.end()) {
      if (!d->is_array()) {
        why = "manifest dependencies are not an array";
        return false;
      }
      for (auto& n : *d)
        if (!n.is_string()) {
          why = "manifest dependency is not a text";
          return false;
        }
    }
  }
  return true;
}
}  // namespace

std::shared_ptr<Asset> Asset::Create(std::string name, AssetKind kind, std::vector<uint8_t> bytes,
                                     std::string* error) {
  // A registered decoder takes precedence even over a built-in kind. It is handed the name and
  // bytes by move, so its failure is final and the switch is not tried.
  if (AssetDecoder decode = DecoderOf(kind)) return decode(std::move(name), std::move(bytes), error);
  auto fail = [&](std::string why) -> std::shared_ptr<Asset> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  // Parses without exceptions; bad input yields a discarded value instead. It reads bytes in
  // place, so it must run before bytes is moved into an asset.
  auto parseJson = [&](nlohmann::ordered_json& out) {
    out = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return !out.is_discarded();
  };
  switch (kind) {
    case AssetKind::Text: return std::make_shared<TextAsset>(std::move(name), std::move(bytes));
    case AssetKind::Font: return std::make_shared<FontAsset>(std::move(name), std::move(bytes));
    case AssetKind::NavMesh: return std::make_shared<NavMeshAsset>(std::move(name), std::move(bytes));
    case AssetKind::Mesh: return fail("mesh asset: no mesh decoder is registered");
    case AssetKind::Texture: {
      int w = 0, h = 0;
      if (!ReadPngSize(bytes.data(), bytes.size(), w, h)) return fail("not a PNG image or too large");
      return std::make_shared<TextureAsset>(std::move(name), std::move(bytes), w, h);
    }
    case AssetKind::Template: {
      std::string why;
      std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      // text is a view of bytes and name is still needed here, so both moves have to wait until
      // after the parse.
      auto t = Template::Parse(text, name, &why);
      if (!t) return fail("bad template: " + why);
      return std::make_shared<TemplateAsset>(std::move(name), std::move(bytes), std::move(t));
    }
    case AssetKind::Manifest: {
      nlohmann::ordered_json doc;
      if (!parseJson(doc)) return fail("manifest is not JSON");
      std::string why;
      if (!ValidManifest(doc, why)) return fail(why);
      return std::make_shared<ManifestAsset>(std::move(name), std::move(bytes), std::move(doc));
    }
    case AssetKind::Data:
    case AssetKind::SpriteAtlas:
    case AssetKind::Material:
    case AssetKind::AudioClip:
    case AssetKind::Scene:
    case AssetKind::AnimatorController: {
      nlohmann::ordered_json doc;
      if (!parseJson(doc)) return fail(std::string(AssetKindName(kind)) + " asset is not JSON");
      switch (kind) {
        case AssetKind::Data: return std::make_shared<DataAsset>(std::move(name), kind, std::move(bytes), std::move(doc));
        case AssetKind::SpriteAtlas:
          return std::make_shared<SpriteAtlasAsset>(std::move(name), kind, std::move(bytes), std::move(doc));
        case AssetKind::Material:
          return std::make_shared<MaterialAsset>(std::move(name), kind, std::move(bytes), std::move(doc));
        case AssetKind::AudioClip:
          return std::make_shared<AudioClipAsset>(std::move(name), kind, std::move(bytes), std::move(doc));
        case AssetKind::Scene: return std::make_shared<SceneAsset>(std::move(name), kind, std::move(bytes), std::move(doc));
        // Only AnimatorController is left at this point. A kind added to the outer labels needs
        // its own case here, or it would be built as an animator controller.
        default:
          return std::make_shared<AnimatorControllerAsset>(std::move(name), kind, std::move(bytes), std::move(doc));
      }
    }
  }
  // Reached only for values outside the enum, since each enumerator returns above.
  return fail("unknown asset kind");
}

}  // namespace engine
