// The codecs seen from a script: constructors, by-reference results, errors as script errors.
#include <gtest/gtest.h>

#include <string>

#include "engine/lua/Binders.h"
#include "engine/lua/LuaError.h"
#include "engine/lua/LuaState.h"
#include "net/codec/CodecBindings.h"

namespace {

// Runs Lua snippets against the bound codecs and lets the asserts inside the scripts judge the
// results. SetUp gives a test its own Lua state and fills the VelHelper table, then Run executes
// the script text in that state. A failed assert becomes a script error, leaves DoString as a C++
// exception and so fails the test. The registration test skips this fixture, because it has to
// reach the same tables through the binder registry.
class CodecBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = engine::lua::LuaState::Create();
    // The state must exist first, and the scripts look up VelHelper by name, so this has to come
    // before the first Run.
    VelHelper::BindCodecs(state_->L());
  }
  void Run(const std::string& code) { state_->DoString(code, "codec_test"); }
  std::shared_ptr<engine::lua::LuaState> state_;
};

}  // namespace

// In the byte image, 0x1234 becomes 52, 18 (low byte first), while the float 1.0 becomes 63, 128,
// 0, 0 (high byte first). The serializer further down takes its float as 0, 0, 128, 63, so float
// bytes can't be passed between the two classes. ReadInt at index 3 of 6 bytes would end at 7, so
// it yields 0 and next index 0 instead of raising.
TEST_F(CodecBindings, ByteBufferAndReaders) {
  Run(R"(
    local b = VelHelper.ByteBuffer.New()
    b:WriteShort(0x1234)
    b:WriteFloat(1.0)
    b:WriteString("ab")
    b:WriteInt(-7)
    local bytes = b:ToBytes()
    assert(bytes == "\52\18\63\128\0\0\2\0\0\0\97\98\249\255\255\255", "byte image")
    local r = VelHelper.ByteBuffer.New(bytes)
    assert(r:ReadShort() == 0x1234)
    assert(r:ReadFloat() == 1.0)
    assert(r:ReadString() == "ab")
    assert(r:ReadInt() == -7)
    local ok, err = pcall(function() return r:ReadByte() end)
    assert(not ok and tostring(err):find("past the end"), tostring(err))
    ok, err = pcall(function() r:WriteByte(1) end)
    assert(not ok and tostring(err):find("read mode"), tostring(err))
    assert(VelHelper.ByteBuffer.New(nil):ToLuaBytes() == "")

    local s = VelHelper.BinarySerializer.New("\0\0\128\63\255\255\255\255", 0)
    assert(s:ReadFloat() == 1.0)
    assert(s:ReadString() == "")
    ok, err = pcall(function() return s:ReadByte() end)
    assert(not ok, "read past the end raises")
    ok = pcall(function() return VelHelper.BinarySerializer.New("ab", 3) end)
    assert(not ok, "a start beyond the data raises")

    local text, next = VelHelper.SerializerHelper.ReadString("\2\0\0\0hi", 0)
    assert(text == "hi" and next == 6, tostring(text) .. " " .. tostring(next))
    local v, n2 = VelHelper.SerializerHelper.ReadInt("\2\0\0\0hi", 3)
    assert(v == 0 and n2 == 0)
  )");
}

// EncryptDES returns data and key because Lua has no by-reference arguments. Five bytes pad to 8
// and gain an 8-byte header, hence 16. Lua's byte(5) is offset 4, as its strings count from 1.
TEST_F(CodecBindings, LzwAndBlockCipher) {
  Run(R"(
    -- 9-bit codes 65, 66, 258, 257, least significant bit first.
    local out = VelHelper.LZW.Instance:Decoder("\65\132\8\12\8\0\0\0", 8)
    assert(out == "ABAB", "decoded " .. #out .. " bytes")

    local data, key = VelHelper.DES.EncryptDES("hello", 0x12345678)
    assert(#data == 16 and key == 0xbe3628a1, string.format("%d bytes, key %x", #data, key))
    local data2, key2 = VelHelper.DES.EncryptDES("hello", key, 5)
    assert(#data2 == 16 and key2 ~= key)
    local head = VelHelper.DES.DecryptDES(data)
    local k = head:byte(5) + head:byte(6) * 256 + head:byte(7) * 65536 + head:byte(8) * 16777216
    assert(k == key, "bytes 4..7 hold the key")
    local blocks, same = VelHelper.DES.SecondEncryptDES(string.rep("x", 13), 77)
    assert(#blocks == 16 and same == 77)
    local ok, err = pcall(VelHelper.DES.EncryptDES, "hello", 1, 4)
    assert(not ok and tostring(err):find("below"), tostring(err))
    ok = pcall(VelHelper.DES.DecryptDES, "short")
    assert(not ok)
  )");
}

// The signed reads take 255 as -1, then 254, 255 as the short -2, then 1, 0, 0, 0 as the int 1.
TEST_F(CodecBindings, ConstructorsAndMoreReads) {
  Run(R"(
    assert(VelHelper.LZW.New() ~= nil and VelHelper.DES.New() ~= nil and VelHelper.SerializerHelper.New() ~= nil)
    local b = VelHelper.ByteBuffer.New()
    b:WriteByte(255) b:WriteUInt(4294967295) b:WriteLong(-3) b:WriteDouble(0.5)
    b:WriteBytes("\0\1") b:WriteBuffer("xyz")
    local r = VelHelper.ByteBuffer.New(b:ToLuaBytes())
    assert(r:ReadByte() == 255 and r:ReadUInt() == 4294967295 and r:ReadLong() == -3)
    assert(r:ReadDouble() == 0.5 and r:ReadBytes() == "\0\1" and r:ReadBuffer() == "xyz")
    b:Close()
    assert(not pcall(function() b:WriteByte(1) end), "closed")
    assert(not pcall(function() b:WriteByte(256) end), "byte range")

    local s = VelHelper.BinarySerializer.New("\255\254\255\1\0\0\0", 0)
    assert(s:ReadSbyte() == -1 and s:ReadShort() == -2 and s:ReadInt() == 1)

    local v, n = VelHelper.SerializerHelper.ReadInt(nil, 0)
    assert(v == 0 and n == 0)
    local t, n2 = VelHelper.SerializerHelper.ReadString(nil, 0)
    assert(t == "" and n2 == 0)
    -- A decode without EOF fills the whole output area.
    assert(#VelHelper.LZW.Instance:Decoder("", 0) == 131070)
  )");
}

TEST(CodecBindingRegistration, RegisteredBinderExposesTheCodecs) {
  // BindCodecs isn't called directly here; the binder registered as net.codec is run on the state
  // by RunBinders.
  VelHelper::RegisterCodecBindings();
  EXPECT_TRUE(engine::lua::HasBinder("net.codec"));
  auto state = engine::lua::LuaState::Create();
  engine::lua::RunBinders(state->L());
  state->DoString("assert(VelHelper.DES.EncryptDES ~= nil and VelHelper.LZW.Instance ~= nil)", "reg");
}

TEST_F(CodecBindings, ScriptErrorReachesNativeCaller) {
  // No pcall surrounds this read, so the codec's error crosses the script and must surface as
  // LuaException.
  EXPECT_THROW(Run("VelHelper.ByteBuffer.New(''):ReadInt()"), engine::lua::LuaException);
}
