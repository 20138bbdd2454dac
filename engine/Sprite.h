// Texture and sprite records: what interface images and raw images show and what the render
// layer's textures extend.
#pragma once
#include <memory>
#include <string>

#include "engine/Geometry.h"
#include "engine/Math.h"

namespace engine {

// Base record of every texture kind (the render layer derives its textures from it).
struct Texture {
  virtual ~Texture() = default;
  std::string name;
  int width = 0;
  int height = 0;
};

struct Sprite {
  std::string name;
  // The late-binding atlas (its tag) the sprite is packed in, "" for none: a template may name
  // such a sprite before its atlas is loaded, and the content layer then asks for the atlas.
  std::string atlas;
  std::shared_ptr<Texture> texture;
  Rect rect;               // pixels in the texture
  Vector4 border;          // left, bottom, right, top, for sliced images
  Vector2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100.0f;
};

}  // namespace engine
