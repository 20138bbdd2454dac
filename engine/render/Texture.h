// Textures as recorded state: a 2D texture with optional RGBA8 pixels (decoded from PNG or JPEG),
// render textures with a pool of temporaries, and sprites cut from textures. They extend the
// base texture record, so images and raw images show them directly.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Asset.h"
#include "engine/Geometry.h"
#include "engine/Math.h"
#include "engine/Sprite.h"

namespace engine::render {

using engine::Rect;
using engine::Sprite;
using engine::Texture;

enum class TextureFormat { RGBA32 = 0, RGB24 = 1, ARGB32 = 2, Alpha8 = 3 };
enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

class Texture2D : public Texture {
 public:
  Texture2D() = default;
  // A texture of that size; pixels are kept (transparent black) only when asked for.
  Texture2D(int w, int h, bool keepPixels = false);

  TextureFormat format = TextureFormat::RGBA32;
  FilterMode filterMode = FilterMode::Bilinear;
  TextureWrapMode wrapMode = TextureWrapMode::Clamp;

  // Decodes PNG or JPEG bytes into RGBA8 pixels and takes their size. On a failure the texture is
  // left as it was and false comes back (the reason is logged).
  bool LoadImage(const std::vector<uint8_t>& bytes);
  bool LoadImage(const uint8_t* data, size_t size);
  // A texture decoded from a texture asset, named after it; null when the bytes do not decode.
  static std::shared_ptr<Texture2D> FromAsset(const TextureAsset& asset);
  // PNG bytes of the pixels (empty when the texture keeps none).
  std::vector<uint8_t> EncodeToPNG() const;
  // JPEG bytes of the pixels at `quality` (1..100, clamped); empty when the texture keeps none.
  std::vector<uint8_t> EncodeToJPG(int quality = 75) const;

  bool hasPixels() const { return !pixels_.empty(); }
  // RGBA8, rows bottom-up as the texture coordinates run; empty when not kept.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // Out-of-range coordinates read transparent black and are ignored on write.
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, const Color& c);
  // Takes RGBA8 pixels, rows bottom-up, exactly width x height x 4 bytes; any other size is
  // refused (false) and the texture keeps what it had.
  bool SetPixelData(std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return false;
    pixels_ = std::move(rgba);
    return true;
  }
  // Resizes and drops the pixels (or clears them to transparent when kept).
  void Reinitialize(int w, int h);
  // Counts Apply calls (an upload in a real renderer).
  void Apply() { ++applyCount_; }
  int applyCount() const { return applyCount_; }

 private:
  std::vector<uint8_t> TopDownPixels() const;
  std::vector<uint8_t> pixels_;
  int applyCount_ = 0;
};

enum class RenderTextureFormat { ARGB32 = 0, Depth = 1, ARGBHalf = 2, RGB565 = 4, Default = 7 };

class RenderTexture : public Texture {
 public:
  RenderTexture(int w, int h, int depthBits = 24, RenderTextureFormat fmt = RenderTextureFormat::ARGB32);

  int depth = 24;
  RenderTextureFormat format = RenderTextureFormat::ARGB32;
  bool isTemporary() const { return temporary_; }
  // What a camera last painted into the texture: RGBA8, rows bottom-up, width x height x 4 bytes
  // (empty until a camera has painted it).
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  bool hasPixels() const { return !pixels_.empty(); }
  // Hands the pixels out (the texture keeps none) and takes them back, so a painter works in
  // place; SetPixelData refuses a buffer of another size than width x height x 4.
  std::vector<uint8_t> TakePixels() {
    std::vector<uint8_t> out;
    out.swap(pixels_);
    return out;
  }
  bool SetPixelData(std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return false;
    pixels_ = std::move(rgba);
    return true;
  }
  // Whether the texture is handed out by GetTemporary at the moment.
  bool inUse() const { return inUse_; }

  // A texture of that description, reused from the pool of released temporaries when one
  // matches, else new. Sizes below 1 count as 1.
  static std::shared_ptr<RenderTexture> GetTemporary(int w, int h, int depthBits = 0,
                                                     RenderTextureFormat fmt = RenderTextureFormat::ARGB32);
  // Gives a temporary back to the pool; null, non-temporary and repeated releases do nothing.
  static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt);
  // Temporaries handed out and not yet released; pooled ones waiting for reuse.
  static int temporariesInUse();
  static int temporariesPooled();
  // Drops the pool (tests).
  static void ResetPool();

 private:
  bool temporary_ = false;
  bool inUse_ = false;
  std::vector<uint8_t> pixels_;
};

// A sprite over a texture rectangle (pixels) with a pivot given as a fraction of the rectangle.
std::shared_ptr<Sprite> CreateSprite(std::string name, std::shared_ptr<Texture> texture, const Rect& rect,
                                     const Vector2& pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f);

}  // namespace engine::render
