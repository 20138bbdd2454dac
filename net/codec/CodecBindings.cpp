/*
 * Publishes the byte codecs and the block cipher to Lua as classes in the VelHelper table.
 * Registration puts BindCodecs on the binding layer's list, and BindCodecs then runs one binder
 * per class on the given VM. Plain member pointers serve where the signatures fit; lambdas adapt
 * the rest, such as nil, an overload choice, a borrowed byte view or an in-out argument.
 */
#include "net/codec/CodecBindings.h"

#include <optional>
#include <string>
#include <string_view>

#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "net/codec/BinarySerializer.h"
#include "net/codec/ByteBuffer.h"
#include "net/codec/DES.h"
#include "net/codec/LZW.h"
#include "net/codec/SerializerHelper.h"

namespace VelHelper {

namespace {

using engine::lua::ByteView;
using engine::lua::LuaByteBuffer;
using engine::lua::Out;

// Borrows the string's bytes without copying, so the span is valid only while the storage behind s
// lives.
std::span<const uint8_t> BytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// ReadBytes and ToBytes go through ReadBuffer and ToLuaBytes so that scripts receive byte strings
// rather than vectors. WriteBytes needs a lambda because the method has two overloads.
void BindByteBuffer(lua_State* L) {
  engine::lua::Class<ByteBuffer>(L, "ByteBuffer", "VelHelper")
      .Ctor<>()
      // New(data): read mode over the bytes; New(nil) gives write mode.
      .Static("New",
              [](std::optional<std::string_view> data) -> ByteBuffer {
                // Absence, not length, picks the mode: an empty string still gives read mode, over
                // zero bytes.
                if (!data) return ByteBuffer();
                return ByteBuffer(std::vector<uint8_t>(data->begin(), data->end()));
              })
      .Method("WriteByte", &ByteBuffer::WriteByte)
      .Method("WriteShort", &ByteBuffer::WriteShort)
      .Method("WriteInt", &ByteBuffer::WriteInt)
      .Method("WriteUInt", &ByteBuffer::WriteUInt)
      .Method("WriteLong", &ByteBuffer::WriteLong)
      .Method("WriteFloat", &ByteBuffer::WriteFloat)
      .Method("WriteDouble", &ByteBuffer::WriteDouble)
      .Method("WriteString", [](ByteBuffer& b, std::string_view text) { b.WriteString(text); })
      .Method("WriteBytes", [](ByteBuffer& b, std::string_view bytes) { b.WriteBytes(bytes); })
      .Method("WriteBuffer", [](ByteBuffer& b, std::string_view buffer) { b.WriteBuffer(buffer); })
      .Method("ReadByte", &ByteBuffer::ReadByte)
      .Method("ReadShort", &ByteBuffer::ReadShort)
      .Method("ReadInt", &ByteBuffer::ReadInt)
      .Method("ReadUInt", &ByteBuffer::ReadUInt)
      .Method("ReadLong", &ByteBuffer::ReadLong)
      .Method("ReadFloat", &ByteBuffer::ReadFloat)
      .Method("ReadDouble", &ByteBuffer::ReadDouble)
      .Method("ReadString", &ByteBuffer::ReadString)
      .Method("ReadBytes", [](ByteBuffer& b) { return b.ReadBuffer(); })
      .Method("ReadBuffer", &ByteBuffer::ReadBuffer)
      .Method("ToBytes", [](ByteBuffer& b) { return b.ToLuaBytes(); })
      .Method("ToLuaBytes", &ByteBuffer::ToLuaBytes)
      .Method("Flush", &ByteBuffer::Flush)
      .Method("Close", &ByteBuffer::Close);
}

void BindBinarySerializer(lua_State* L) {
  engine::lua::Class<BinarySerializer>(L, "BinarySerializer", "VelHelper")
      .Ctor<std::string_view, int32_t>()
      .Method("ReadByte", &BinarySerializer::ReadByte)
      .Method("ReadSbyte", &BinarySerializer::ReadSbyte)
      .Method("ReadShort", &BinarySerializer::ReadShort)
      .Method("ReadUshort", &BinarySerializer::ReadUshort)
      .Method("ReadInt", &BinarySerializer::ReadInt)
      .Method("ReadUInt", &BinarySerializer::ReadUInt)
      .Method("ReadFloat", &BinarySerializer::ReadFloat)
      .Method("ReadLong", &BinarySerializer::ReadLong)
      .Method("ReadULong", &BinarySerializer::ReadULong)
      .Method("ReadDouble", &BinarySerializer::ReadDouble)
      .Method("ReadString", &BinarySerializer::ReadString);
}

void BindSerializerHelper(lua_State* L) {
  // ReadInt(data, index) -> value, next; ReadString(data, index) -> text, next. nil data reads
  // as null data (0 or "" and next 0, without an error line).
  engine::lua::Class<SerializerHelper>(L, "SerializerHelper", "VelHelper")
      .Ctor<>()
      .Static("ReadInt",
              [](std::optional<std::string_view> data, int32_t index, Out<int32_t>& next) -> int32_t {
                // Casting gives the null a pointer type, so overload resolution picks the
                // vector-pointer reader and not the byte-string one used below.
                if (!data) return SerializerHelper::ReadInt(static_cast<const std::vector<uint8_t>*>(nullptr), index, next.value);
                return SerializerHelper::ReadInt(*data, index, next.value);
              })
      .Static("ReadString",
              [](std::optional<std::string_view> data, int32_t index, Out<int32_t>& next) -> std::string {
                if (!data) return SerializerHelper::ReadString(static_cast<const std::vector<uint8_t>*>(nullptr), index, next.value);
                return SerializerHelper::ReadString(*data, index, next.value);
              });
}

// Instance hands scripts a pointer to the one static decoder, while the constructor makes separate
// decoders, each with its own output area.
void BindLZW(lua_State* L) {
  engine::lua::Class<LZW>(L, "LZW", "VelHelper")
      .Ctor<>()
      .StaticProperty("Instance", []() -> LZW* { return &LZW::Instance(); })
      // The decoded bytes are copied into the script string as they are handed over.
      .Method("Decoder", [](LZW& self, std::string_view entry, uint32_t insize) {
        // The view points into self's output area and stays valid only until its next decode, so
        // the copy must be made before then. A failed decode yields an empty view, and lastCount
        // is not bound, so scripts just see an empty result.
        return ByteView(self.DecoderView(BytesOf(entry), insize));
      });
}

// The forms without a size pass 0, meaning the data's length. SecondEncryptDES hands its key back
// unchanged. DecryptDES deciphers only the first 8 bytes and RecoverPayload is not bound, so a
// script must still undo the key stream itself to read an EncryptDES payload.
void BindDES(lua_State* L) {
  // EncryptDES(data, key[, size]) -> data, key; SecondEncryptDES(data, key[, size]) -> data, key;
  // DecryptDES(data) -> data (script strings cannot change in place).
  engine::lua::Class<DES>(L, "DES", "VelHelper")
      .Ctor<>()
      .Static("EncryptDES",
              [](LuaByteBuffer& data, uint32_t& key) { DES::EncryptDES(data.buffer, key); })
      .Static("EncryptDES", [](LuaByteBuffer& data, uint32_t& key,
                               uint16_t size) { DES::EncryptDES(data.buffer, key, size); })
      .Static("SecondEncryptDES",
              [](LuaByteBuffer& data, uint32_t& key) { DES::SecondEncryptDES(data.buffer, key); })
      .Static("SecondEncryptDES", [](LuaByteBuffer& data, uint32_t& key,
                                     uint16_t size) { DES::SecondEncryptDES(data.buffer, key, size); })
      .Static("DecryptDES", [](LuaByteBuffer& data) { DES::DecryptDES(data.buffer); });
}

}  // namespace

void BindCodecs(lua_State* L) {
  BindByteBuffer(L);
  BindBinarySerializer(L);
  BindSerializerHelper(L);
  BindLZW(L);
  BindDES(L);
}

// Only adds the binder to the list; the classes appear in a VM once BindCodecs runs on it.
void RegisterCodecBindings() { engine::lua::RegisterBinder("net.codec", &BindCodecs); }

}  // namespace VelHelper
