// Script bindings of the byte codecs and the block cipher (namespace table VelHelper).
#pragma once
#include <lua.hpp>

namespace VelHelper {

// Exposes ByteBuffer, BinarySerializer, SerializerHelper, LZW and DES in this VM. Byte arrays
// cross as script strings of their bytes; by-reference arguments come back as extra results.
void BindCodecs(lua_State* L);
// Adds BindCodecs to the binding layer's registration list (name "net.codec").
void RegisterCodecBindings();

}  // namespace VelHelper
