// Image decoding as the client does it: bytes from a package or a download made into a
// texture (Texture2D::LoadImage), and a package's PNG asset (its header read when the asset is
// made, its pixels on first use).
//
// Input: the image file.
#include "FuzzInput.h"
#include "engine/Asset.h"
#include "engine/render/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  engine::render::Texture2D texture;
  (void)texture.LoadImage(data, size);
  std::string error;
  auto asset = engine::Asset::Create("fuzz.png", engine::AssetKind::Texture, std::vector<uint8_t>(data, data + size), &error);
  if (auto png = std::dynamic_pointer_cast<engine::TextureAsset>(asset)) (void)png->pixels();
  return 0;
}
