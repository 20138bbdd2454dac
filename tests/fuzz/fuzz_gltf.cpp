// The glTF loader: a mesh asset's bytes (".gltf" JSON or ".glb" binary) made into a model,
// every index, accessor and byte range checked.
//
// Input: the model file.
#include "FuzzInput.h"
#include "engine/render/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  std::string error;
  (void)engine::render::LoadGltfModel(data, size, "fuzz.glb", &error);
  return 0;
}
