// The package reader: filler bytes, the ZIP index and every entry, opened from memory as a
// downloaded package file is, then every asset built from its entry (text, JSON records,
// templates, PNG headers and pixels, glTF meshes, the manifest).
//
// Input: one byte of filler length, then the file (filler included).
#include "FuzzInput.h"
#include "engine/Asset.h"
#include "engine/Package.h"
#include "engine/render/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  static const bool registered = (engine::render::RegisterMeshDecoder(), true);
  (void)registered;
  fuzz::Input in(data, size);
  const uint64_t offset = in.Byte();
  auto package = engine::Package::OpenFromMemory(in.RestVector(), offset, "fuzz.kpak");
  if (!package) return 0;
  for (auto& asset : package->LoadAllAssets()) {
    if (auto texture = std::dynamic_pointer_cast<engine::TextureAsset>(asset)) (void)texture->pixels();
  }
  for (const auto& e : package->entries()) (void)package->ReadBytes(e.name, e.kind);
  package->Unload(true);
  return 0;
}
