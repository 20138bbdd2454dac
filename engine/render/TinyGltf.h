// tinygltf with the settings of this program: no image decoding or encoding (materials come from
// the content's own material assets). Include this, never <tiny_gltf.h> directly, so every user
// sees the same declarations; the implementation is compiled once, in GltfModel.cpp.
#pragma once
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop
