/*
 * Turns PNG and JPEG bytes into bottom-up RGBA8 buffers and back, recycles temporary render
 * textures and builds sprites over textures. Decoding reads the size from the header, decodes,
 * flips the rows, and touches the texture only after the last check has passed; encoding flips the
 * rows again on a copy before the writer gets them. An empty buffer is the one sign that a texture
 * keeps no pixels. Temporaries circulate through a single process-wide pool, which a reset hook
 * empties.
 */
#include "engine/render/Texture.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/Asset.h"
#include "engine/Log.h"
#include "engine/ResetHooks.h"

// Decoders are compiled static into this file only, so no other library can clash with them.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
// The JPEG decoder asserts that a Huffman code matches its table, which a corrupt file from
// outside can break; the decoder then reads within its tables (the symbol index is checked) and
// yields wrong pixels, not a fault. Its asserts are off in every build, as in release builds.
#define STBI_ASSERT(x) ((void)0)
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine::render {

namespace {
// Same value as STBI_MAX_DIMENSIONS, the decoder's own limit per side; the two are separate
// literals, so change them together.
constexpr int kMaxTextureSide = 16384;
// A decoded image is at most this many pixels (64 MiB of RGBA). A few hundred bytes of JPEG can
// announce a frame of 16384 x 16384, whose decoding would take seconds and gigabytes; the size
// is read from the header and such an image refused before any decoding.
constexpr int64_t kMaxImagePixels = int64_t{4096} * 4096;
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
}  // namespace

Texture2D::Texture2D(int w, int h, bool keepPixels) {
  width = std::clamp(w, 0, kMaxTextureSide);
  height = std::clamp(h, 0, kMaxTextureSide);
  if (keepPixels) pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
}

bool Texture2D::LoadImage(const std::vector<uint8_t>& bytes) { return LoadImage(bytes.data(), bytes.size()); }

bool Texture2D::LoadImage(const uint8_t* data, size_t size) {
  // The decoder takes the length as an int, so a size above INT_MAX would not survive the casts
  // below.
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) {
    LogError("texture: no image bytes to decode", name);
    return false;
  }
  if (!PngChunksFit(data, size)) {
    LogError("texture: cannot decode image: a PNG chunk runs past the end of the file", name);
    return false;
  }
  int w = 0, h = 0, channels = 0;
  // An area of exactly 4096 x 4096 still passes, and so does 8192 x 2048; 8192 x 4096 is refused.
  // When the header cannot be read this test is passed over and the load below reports the reason.
  if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels) &&
      int64_t{w} * h > kMaxImagePixels) {
    LogError("texture: image too large to decode: " + std::to_string(w) + "x" + std::to_string(h), name);
    return false;
  }
  // The final 4 asks for RGBA output whatever the file holds, while `channels` still receives the
  // file's own count.
  stbi_uc* decoded = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  if (!decoded) {
    LogError(std::string("texture: cannot decode image: ") + stbi_failure_reason(), name);
    return false;
  }
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide) {
    stbi_image_free(decoded);
    LogError("texture: image size out of range", name);
    return false;
  }
  // Row y of the decoded image goes to row h - 1 - y: with h = 3, row 0 lands in row 2 and row 1
  // stays.
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> px(row * h);
  // The decoder gives rows top-down; texture rows run bottom-up.
  for (int y = 0; y < h; ++y) std::memcpy(&px[row * (h - 1 - y)], decoded + row * y, row);
  stbi_image_free(decoded);
  // The members are first written here, after the last failure exit, so a refused image cannot
  // leave a size that disagrees with the pixels.
  pixels_ = std::move(px);
  width = w;
  height = h;
  // Records what the file held, not the buffer layout, which is four bytes per pixel either way.
  // Grey images also count as RGBA32.
  format = channels == 3 ? TextureFormat::RGB24 : TextureFormat::RGBA32;
  return true;
}

namespace {
// The writer may deliver an image in several pieces, so each call appends to the vector passed as
// `ctx`.
void AppendBytes(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<uint8_t>*>(ctx);
  auto* p = static_cast<uint8_t*>(data);
  if (size > 0) v->insert(v->end(), p, p + size);
}
}  // namespace

std::shared_ptr<Texture2D> Texture2D::FromAsset(const TextureAsset& asset) {
  auto t = std::make_shared<Texture2D>();
  // Set before decoding, so an error line from LoadImage carries the asset's name.
  t->name = asset.name();
  if (!t->LoadImage(asset.bytes())) return nullptr;
  return t;
}

std::vector<uint8_t> Texture2D::TopDownPixels() const {
  const size_t stride = static_cast<size_t>(width) * 4;
  // Image files store their rows top-down.
  std::vector<uint8_t> flipped(pixels_.size());
  for (int y = 0; y < height; ++y)
    std::memcpy(&flipped[stride * (height - 1 - y)], &pixels_[stride * y], stride);
  return flipped;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  std::vector<uint8_t> out;
  if (pixels_.empty() || width <= 0 || height <= 0) return out;
  auto rows = TopDownPixels();
  // The last argument is the distance in bytes between rows; they are packed without padding,
  // hence width * 4.
  stbi_write_png_to_func(AppendBytes, &out, width, height, 4, rows.data(), width * 4);
  return out;
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
  std::vector<uint8_t> out;
  if (pixels_.empty() || width <= 0 || height <= 0) return out;
  auto rows = TopDownPixels();
  // JPEG has no alpha: the writer steps over four bytes per pixel and drops the fourth.
  stbi_write_jpg_to_func(AppendBytes, &out, width, height, 4, rows.data(), std::clamp(quality, 1, 100));
  return out;
}

Color Texture2D::GetPixel(int x, int y) const {
  if (pixels_.empty() || x < 0 || y < 0 || x >= width || y >= height) return Color::clear();
  // With width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width + x) * 4];
  return Color::FromBytes(p[0], p[1], p[2], p[3]);
}

void Texture2D::SetPixel(int x, int y, const Color& c) {
  if (pixels_.empty() || x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width + x) * 4];
  p[0] = ToByte(c.r);
  p[1] = ToByte(c.g);
  p[2] = ToByte(c.b);
  p[3] = ToByte(c.a);
}

void Texture2D::Reinitialize(int w, int h) {
  // Must be read before the clear below, which erases the only sign that pixels are kept. A resize
  // to a zero side leaves the buffer empty, so later resizes keep no pixels either.
  bool kept = !pixels_.empty();
  width = std::clamp(w, 0, kMaxTextureSide);
  height = std::clamp(h, 0, kMaxTextureSide);
  pixels_.clear();
  if (kept) pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
}

// ---------------------------------------------------------------------------------------------

namespace {
// The pool owns only the released textures in `free`; those handed out are merely counted and
// belong to their callers.
struct TemporaryPool {
  std::vector<std::shared_ptr<RenderTexture>> free;
  int inUse = 0;
};
TemporaryPool& Pool() {
  static TemporaryPool pool;
  return pool;
}
}  // namespace

RenderTexture::RenderTexture(int w, int h, int depthBits, RenderTextureFormat fmt) : depth(depthBits), format(fmt) {
  width = std::clamp(w, 1, kMaxTextureSide);
  height = std::clamp(h, 1, kMaxTextureSide);
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int w, int h, int depthBits, RenderTextureFormat fmt) {
  // Clamped as the constructor does, so a request for 0 x 0 matches a pooled 1 x 1 texture; the
  // raw values never would.
  w = std::clamp(w, 1, kMaxTextureSide);
  h = std::clamp(h, 1, kMaxTextureSide);
  auto& pool = Pool();
  std::shared_ptr<RenderTexture> rt;
  for (auto it = pool.free.begin(); it != pool.free.end(); ++it) {
    if ((*it)->width == w && (*it)->height == h && (*it)->depth == depthBits && (*it)->format == fmt) {
      rt = *it;
      // The copy in `rt` keeps the texture alive through the erase, and the loop must end here
      // because `it` is no longer valid.
      pool.free.erase(it);
      break;
    }
  }
  if (!rt) {
    rt = std::make_shared<RenderTexture>(w, h, depthBits, fmt);
    rt->name = "TempBuffer " + std::to_string(w) + "x" + std::to_string(h);
    rt->temporary_ = true;
  }
  // On reuse only this flag changes; the texture still has the pixels of its previous use.
  rt->inUse_ = true;
  ++pool.inUse;
  return rt;
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt) {
  // Without the inUse_ test a second release would put the same texture in the free list twice,
  // and two callers could then receive it at once.
  if (!rt || !rt->temporary_ || !rt->inUse_) return;
  rt->inUse_ = false;
  auto& pool = Pool();
  --pool.inUse;
  pool.free.push_back(rt);
}

int RenderTexture::temporariesInUse() { return Pool().inUse; }
int RenderTexture::temporariesPooled() { return static_cast<int>(Pool().free.size()); }
void RenderTexture::ResetPool() {
  Pool().free.clear();
  Pool().inUse = 0;
}

std::shared_ptr<Sprite> CreateSprite(std::string name, std::shared_ptr<Texture> texture, const Rect& rect,
                                     const Vector2& pivot, float pixelsPerUnit) {
  auto s = std::make_shared<Sprite>();
  s->name = std::move(name);
  s->texture = std::move(texture);
  s->rect = rect;
  s->pivot = pivot;
  // Zero, negative and NaN scales all fail the comparison and fall back to 100.
  s->pixelsPerUnit = pixelsPerUnit > 0.0f ? pixelsPerUnit : 100.0f;
  return s;
}

namespace {
const ResetHook kResetRenderTextures(ResetLayer::Engine, "engine.render.texture-pool",
                                     [] { RenderTexture::ResetPool(); }, reset_place::kParts + 5);
}  // namespace

}  // namespace engine::render
