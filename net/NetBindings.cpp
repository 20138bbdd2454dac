// Script bindings of the network layer: the connection and its states, the manager, the
// connection events, the body header builder, the cipher primitives and the memory stream.
// Byte arrays cross as byte strings; counts and offsets from scripts are checked.
#include <stdexcept>

#include "engine/lua/Lua.h"
#include "net/BypassCertificate.h"
#include "net/MyRC5.h"
#include "net/MySerializer.h"
#include "net/NetManager.h"
#include "net/codec/ByteBuffer.h"

namespace VelGame {

namespace {

using engine::lua::Class;
using engine::lua::LuaByteBuffer;
using engine::lua::Out;
using VelHelper::MemoryStream;
using VelHelper::MyRC5;
using VelHelper::MyRC5Key;

// Borrows the bytes without copying them. The span is valid only while the script argument behind
// it lives, so it suits calls that are done with the bytes when they return.
std::span<const uint8_t> View(const LuaByteBuffer& b) { return b.buffer; }

// Builds the error text for the two RC5 block bindings. Index 4 with 10 bytes reads "the 8-byte
// block at 4 lies outside the 10 bytes".
std::string BlockOutside(int32_t index, size_t size) {
  return "the 8-byte block at " + std::to_string(index) + " lies outside the " + std::to_string(size) + " bytes";
}

void BindConnection(lua_State* L) {
  engine::lua::Enum<NetState>(L, "NetState", "VelGame")
      .Value("Null", NetState::Null)
      .Value("UnConnected", NetState::UnConnected)
      .Value("Connected", NetState::Connected)
      .Value("TimeOut", NetState::TimeOut)
      .Value("Error", NetState::Error);

  // Scripts create clients under a shared pointer because the LoginNet and GameNet setters call
  // shared_from_this, which throws on an object no shared pointer owns. Connect is bound twice:
  // with an address it stores Ip and Port first, without one it uses the values already set.
  // ReadHead and ReadBody take their offset by reference, while the Old variants take it by value
  // and so leave the caller's offset alone.
  Class<NetClient>(L, "NetClient", "VelGame")
      .CtorShared<uint8_t>()
      .Method("SetGatewayInitOK", &NetClient::SetGatewayInitOK)
      .Method("SetHasLogin", &NetClient::SetHasLogin)
      .Method("Clear", &NetClient::Clear)
      .Method("IsConnect", &NetClient::IsConnect)
      .Method("Connect", [](NetClient& c, const std::string& ip, int32_t port) { c.Connect(ip, port); })
      .Method("Connect", [](NetClient& c) { c.Connect(); })
      .Method("Disconnect", &NetClient::Disconnect)
      .Method("Quit", &NetClient::Quit)
      .Method("ReadData", &NetClient::ReadData)
      .Method("ReadHead", [](NetClient& c, int32_t& offset, Out<uint32_t>& flags) { return c.ReadHead(offset, *flags); })
      .Method("ReadBody", [](NetClient& c, int32_t& offset) { return LuaByteBuffer(c.ReadBody(offset)); })
      .Method("ReadHeadOld", [](NetClient& c, int32_t offset, Out<uint32_t>& flags) { return c.ReadHeadOld(offset, *flags); })
      .Method("ReadBodyOld",
              [](NetClient& c, int32_t offset) -> std::optional<LuaByteBuffer> {
                // The native call gives an empty vector when the receiver refuses the span, and it
                // has then already logged the reason. The script sees nil for that case, whereas
                // ReadBody above passes an empty result on as an empty string.
                auto b = c.ReadBodyOld(offset);
                if (b.empty()) return std::nullopt;  // the span was not available
                return LuaByteBuffer(std::move(b));
              })
      .Method("SendNoCRC", [](NetClient& c, const LuaByteBuffer& body) { c.SendNoCRC(body.buffer); })
      .Method("Send", [](NetClient& c, const LuaByteBuffer& body) { c.Send(body.buffer); })
      .Method("SetUseLoginServerFirstKey", &NetClient::SetUseLoginServerFirstKey)
      .Method("SetUseGatewayServerFirstKey", &NetClient::SetUseGatewayServerFirstKey)
      .Property("msgTotalBytes", [](NetClient& c) { return uint64_t(c.msgTotalBytes); },
                [](NetClient& c, uint64_t v) { c.msgTotalBytes = v; })
      .Property("bLoginRecv", [](NetClient& c) { return bool(c.bLoginRecv); },
                [](NetClient& c, bool v) { c.bLoginRecv = v; })
      .Property("Ip", &NetClient::Ip)
      .Property("Port", &NetClient::Port)
      .Property("IsConnecting", [](NetClient& c) { return bool(c.IsConnecting); },
                [](NetClient& c, bool v) { c.IsConnecting = v; })
      .Property("MsgOffset", [](NetClient& c) { return c.MsgOffset(); },
                [](NetClient& c, uint32_t v) { c.SetMsgOffset(v); })
      .Property("State", [](NetClient& c) { return c.State(); }, [](NetClient& c, NetState s) { c.SetState(s); });
}

void BindManager(lua_State* L) {
  Class<EventInfo>(L, "EventInfo", "VelGame")
      .Ctor<>()
      .Ctor<std::string, int32_t>()
      .Property("Name", &EventInfo::Name)
      .Property("Data", &EventInfo::Data);
  Class<NetLogin>(L, "NetLogin", "VelGame").Ctor<>();

  // Kept in a variable because the base class is added on a condition, before the chain of methods
  // goes on.
  auto cls = Class<NetManager>(L, "NetManager", "VelGame");
  // Manager has to be bound before BindNet runs. If it is not, NetManager is registered without a
  // base, and the NetMgr accessor at the end of this function is left out as well.
  if (engine::lua::IsBound<Manager>(L)) cls.Base<Manager>();
  // The send methods that take a byte string pass a borrowed view of it. SetMsgCrc turns nil into
  // a null pointer, so nil and an empty list stay distinct for the manager. The LoginNet and
  // GameNet setters take a share in the client they are given, and nil drops the current one.
  cls.Method("Connect", [](NetManager& m, const std::string& host, int32_t port) { m.Connect(host, port); })
      .Method("Send", [](NetManager& m, VelHelper::ByteBuffer* buffer) { m.Send(buffer); })
      .Method("LoginSend", [](NetManager& m, uint8_t c, uint8_t p, uint8_t t, const LuaByteBuffer& b) { m.LoginSend(c, p, t, View(b)); })
      .Method("LoginSendNoCRC", [](NetManager& m, uint8_t c, uint8_t p, uint8_t t, const LuaByteBuffer& b) { m.LoginSendNoCRC(c, p, t, View(b)); })
      .Method("GameSend", [](NetManager& m, uint8_t c, uint8_t p, uint8_t t, const LuaByteBuffer& b) { m.GameSend(c, p, t, View(b)); })
      .Method("GameSendNoCRC", [](NetManager& m, uint8_t c, uint8_t p, uint8_t t, const LuaByteBuffer& b) { m.GameSendNoCRC(c, p, t, View(b)); })
      .Method("SetMsgCrc",
              [](NetManager& m, std::optional<std::vector<int32_t>> cmds) { m.SetMsgCrc(cmds ? &*cmds : nullptr); })
      // A received body handed in by a script (a byte string; nil queues nothing).
      .Method("EnqueueMsg",
              [](NetManager& m, std::optional<LuaByteBuffer> body) {
                // The optional is this call's own value, so its bytes are moved into the message
                // instead of being copied again.
                if (body) m.EnqueueMsg(MsgInfo(std::move(body->buffer)));
              })
      .Method("AddEvent", [](NetManager& m, const EventInfo* e) { m.AddEventOrNull(e); })
      .Method("SetHeartbeat", &NetManager::SetHeartbeat)
      .Method("StartHeartbeat", &NetManager::StartHeartbeat)
      .Method("EndHeartbeat", &NetManager::EndHeartbeat)
      .Method("StartSendPing", &NetManager::StartSendPing)
      .Method("EndSendPing", &NetManager::EndSendPing)
      .Method("OnOffline", [](NetManager& m, bool force) { m.OnOffline(force); })
      .Method("SetLoginFirst", &NetManager::SetLoginFirst)
      .Method("SetHasLogin", &NetManager::SetHasLogin)
      .Method("SetGatewayInitOK", &NetManager::SetGatewayInitOK)
      .Method("SetUseGatewayServerFirstKey", &NetManager::SetUseGatewayServerFirstKey)
      .Method("Quit", [](NetManager& m) { m.Quit(); })
      .Property("LoginNet", [](NetManager& m) { return m.LoginNet(); },
                [](NetManager& m, NetClient* c) { m.SetLoginNet(c ? c->shared_from_this() : nullptr); })
      .Property("GameNet", [](NetManager& m) { return m.GameNetPtr(); },
                [](NetManager& m, NetClient* c) { m.SetGameNet(c ? c->shared_from_this() : nullptr); });

  // GetBytes only builds the bytes and returns them to the script; nothing is sent from here.
  Class<MsgBuffer>(L, "MsgBuffer", "VelGame")
      .Static("GetBytes", [](uint8_t cmd, uint8_t param, uint8_t type, const LuaByteBuffer& payload, bool crc) {
        return LuaByteBuffer(MsgBuffer::GetBytes(cmd, param, type, View(payload), crc));
      });

  Class<BypassCertificate>(L, "BypassCertificate", "VelGame")
      .Ctor<>()
      .Ctor<std::string>()
      .Property("Host", [](BypassCertificate& b) { return b.Host(); },
                [](BypassCertificate& b, const std::string& h) { b.SetHost(h); })
      .Method("ValidateCertificate",
              [](BypassCertificate& b, const LuaByteBuffer& cert) { return b.ValidateCertificate(cert.buffer); });

  // Scripts reach the network manager through the shared accessor table (binding it again extends it).
  if (engine::lua::IsBound<Manager>(L))
    Class<Manager>(L, "Manager", "VelGame").StaticProperty("NetMgr", [] { return Manager::NetMgr<NetManager>(); });
}

void BindCiphers(lua_State* L) {
  // The key words cross as a plain list. The getter returns a copy, so changing that list in a
  // script does not change the key until the list is assigned back to data.
  Class<MyRC5Key>(L, "MyRC5Key", "VelHelper")
      .Ctor<>()
      .Property("rounds", &MyRC5Key::rounds)
      .Property("data",
                [](MyRC5Key& k) { return std::vector<uint32_t>(std::begin(k.data), std::end(k.data)); },
                [](MyRC5Key& k, const std::vector<uint32_t>& v) {
                  // The check comes before the fill, so a list that is too long leaves the key as
                  // it was. Without it the copy below would write past the end of the array.
                  if (v.size() > std::size(k.data)) throw std::invalid_argument("at most 34 words");
                  // A shorter list must not leave words of the previous key behind: after a list
                  // of 10 words, everything from the eleventh word on is zero.
                  std::fill(std::begin(k.data), std::end(k.data), 0u);
                  std::copy(v.begin(), v.end(), std::begin(k.data));
                });
  // The one-argument form of RC5_32_set_key leaves the length and the round count to the native
  // defaults. The encrypt and decrypt bindings take their data by value, so the work is done on a
  // copy that then becomes the result.
  Class<MyRC5>(L, "MyRC5", "VelHelper")
      .Ctor<>()
      .Static("RC5_32_set_key", [](const LuaByteBuffer& d, int32_t len, int32_t rounds) { return MyRC5::RC5_32_set_key(View(d), len, rounds); })
      .Static("RC5_32_set_key", [](const LuaByteBuffer& d) { return MyRC5::RC5_32_set_key(View(d)); })
      // The data comes back as the result: the block at index enciphered (deciphered) in place.
      .Static("RC5_32_encrypt", [](LuaByteBuffer d, int32_t index, const MyRC5Key& key) {
        // A false result means that the block does not fit. Raising an error keeps a script from
        // taking the unchanged bytes for enciphered ones. One call covers one block, so longer
        // data needs a call for each block, with the result of one call handed to the next.
        if (!MyRC5::RC5_32_encrypt(d.buffer, index, key)) throw std::out_of_range(BlockOutside(index, d.size()));
        return d;
      })
      .Static("RC5_32_decrypt", [](LuaByteBuffer d, int32_t index, const MyRC5Key& key) {
        // Works like the enciphering call above, one block at a time, and needs a key with the
        // same words and rounds to give the original bytes back.
        if (!MyRC5::RC5_32_decrypt(d.buffer, index, key)) throw std::out_of_range(BlockOutside(index, d.size()));
        return d;
      })
      .Static("XOR4_encrypt", [](LuaByteBuffer& d, int32_t len, uint32_t key) { MyRC5::XOR4_encrypt(d.buffer, len, key); })
      .Static("XOR4_decrypt", [](LuaByteBuffer& d, int32_t len, uint32_t key) { MyRC5::XOR4_decrypt(d.buffer, len, key); });
  Class<CRC>(L, "CRC", "VelGame").Static("DataCrc32", [](const LuaByteBuffer& d) { return CRC::DataCrc32(View(d)); });
}

// Write, WriteByte and Read raise a script error on a closed stream. Position, Length, ToArray and
// Close make no such check here.
void BindMemoryStream(lua_State* L) {
  // Streams are made by New and not by a constructor, so that a shared pointer owns them from the
  // start. SerializeReader.New relies on this when it takes its own share.
  Class<MemoryStream>(L, "MemoryStream", "VelHelper")
      .Static("New", [](std::optional<LuaByteBuffer> bytes) {
        // Nil gives an empty stream. A byte string is moved in and becomes the content of the
        // stream.
        return bytes ? std::make_shared<MemoryStream>(std::move(bytes->buffer)) : std::make_shared<MemoryStream>();
      })
      .Method("Write", [](MemoryStream& s, const LuaByteBuffer& b) {
        if (s.IsClosed()) throw std::runtime_error("the stream is closed");
        s.Write(b.buffer.data(), b.buffer.size());
      })
      .Method("WriteByte", [](MemoryStream& s, uint8_t v) {
        if (s.IsClosed()) throw std::runtime_error("the stream is closed");
        s.WriteByte(v);
      })
      // Up to count bytes from the position (fewer at the end).
      .Method("Read", [](MemoryStream& s, int32_t count) {
        if (s.IsClosed()) throw std::runtime_error("the stream is closed");
        // Has to come before the cast below: converted to size_t, a count of -1 would become the
        // largest possible size, and the read would silently turn into "everything that is left".
        if (count < 0) throw std::invalid_argument("negative count");
        // Capping by what remains keeps the allocation small whatever the script asks for: a count
        // of 1000 with 12 bytes left allocates 12.
        std::vector<uint8_t> out(std::min<size_t>(size_t(count), s.Remaining()));
        // Cuts the buffer to the number of bytes Read reports, so no unread filler reaches the
        // script.
        out.resize(s.Read(out.data(), out.size()));
        return LuaByteBuffer(std::move(out));
      })
      .Property("Position", [](MemoryStream& s) { return int64_t(s.Position()); },
                [](MemoryStream& s, int64_t p) {
                  // The end itself is a valid position: a stream of 10 bytes accepts 0 to 10 and
                  // refuses 11 and -1.
                  if (p < 0 || size_t(p) > s.Length()) throw std::invalid_argument("position outside the stream");
                  s.SetPosition(size_t(p));
                })
      .Property("Length", [](MemoryStream& s) { return int64_t(s.Length()); })
      .Method("ToArray", [](MemoryStream& s) { return LuaByteBuffer(s.ToArray()); })
      .Method("Close", &MemoryStream::Close);
}

// What the serializer makes of a script value: a text is its UTF-8 bytes (no count); a number
// or a boolean (a primitive at the top) is refused; any other value is an object without
// serialized fields and gives no bytes. The message classes themselves are native only.
std::vector<uint8_t> SerializeScriptValue(lua_State* L, int idx) {
  // The choice goes by the actual type and not by what Lua could convert: the text "12" gives the
  // two bytes 0x31 and 0x32, while the number 12 is refused.
  switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
      size_t n = 0;
      // The length is asked for because a Lua string may hold zero bytes. The pointer belongs to
      // Lua, so the bytes are copied out before returning.
      const char* s = lua_tolstring(L, idx, &n);
      return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
    }
    case LUA_TNUMBER:
    case LUA_TBOOLEAN:
      throw VelHelper::SerializerError(std::string("NotSupported this type ") + lua_typename(L, lua_type(L, idx)));
    // A missing argument and an explicit nil are both refused here. Without these two cases they
    // would reach the default and pass as an object that gives no bytes.
    case LUA_TNONE:
    case LUA_TNIL: throw VelHelper::SerializerError("nothing to serialize (nil)");
    default: return {};
  }
}

void BindSerializer(lua_State* L) {
  using VelHelper::MySerializer;
  using VelHelper::SerializeReader;
  // Both functions take the raw Lua state and read stack slot 1 themselves, because the result
  // depends on the Lua type of the value, which a typed parameter would hide.
  Class<MySerializer>(L, "MySerializer", "VelHelper")
      .Ctor<>()
      .Static("Serialize", [](lua_State* S) { return LuaByteBuffer(SerializeScriptValue(S, 1)); })
      .Static("SerializeStream", [](lua_State* S) {
        auto stream = std::make_shared<MemoryStream>(SerializeScriptValue(S, 1));
        // The stream reaches the script already closed, so Read and Write on it raise an error
        // there.
        stream->Close();
        return stream;
      });

  // A reader over a script's stream reads that stream (its position moves); after Clear the
  // reader has no stream and every read is an error.
  auto live = [](SerializeReader& r) -> SerializeReader& {
    // Tested on each read and not once in New, since Clear may come between two reads. The
    // bindings outlive this function, so each of them holds its own copy of this helper.
    if (!r.strm) throw std::runtime_error("the reader has no stream (Clear was called)");
    return r;
  };
  // Every read goes through live first. Clear and Strm do not, so they can be called on a reader
  // that has no stream.
  Class<SerializeReader>(L, "SerializeReader", "VelHelper")
      .Static("New",
              [](MemoryStream* stream) {
                if (!stream) throw std::invalid_argument("a stream is needed");
                // Locking the weak pointer gives null for a stream that no shared pointer owns,
                // where shared_from_this would throw. That allows a clear message of its own
                // below.
                std::shared_ptr<MemoryStream> shared = stream->weak_from_this().lock();
                if (!shared) throw std::invalid_argument("the stream is not shared with the scripts");
                // The reader holds a share of the stream, so the stream lives on even if the
                // script drops its own reference to it.
                return std::make_shared<SerializeReader>(std::move(shared));
              })
      .Method("Clear", &SerializeReader::Clear)
      .Method("ReadBool", [live](SerializeReader& r) { return live(r).ReadBool(); })
      .Method("ReadSbyte", [live](SerializeReader& r) { return live(r).ReadSbyte(); })
      .Method("ReadByte", [live](SerializeReader& r) { return live(r).ReadByte(); })
      .Method("ReadBytes", [live](SerializeReader& r, int32_t count) { return LuaByteBuffer(live(r).ReadBytes(count)); })
      .Method("ReadSBytes", [live](SerializeReader& r, int32_t count) { return live(r).ReadSBytes(count); })
      .Method("ReadInt16", [live](SerializeReader& r) { return live(r).ReadInt16(); })
      .Method("ReadUInt16", [live](SerializeReader& r) { return live(r).ReadUInt16(); })
      .Method("ReadInt32", [live](SerializeReader& r) { return live(r).ReadInt32(); })
      .Method("ReadUInt32", [live](SerializeReader& r) { return live(r).ReadUInt32(); })
      .Method("ReadFloat", [live](SerializeReader& r) { return live(r).ReadFloat(); })
      .Method("ReadDouble", [live](SerializeReader& r) { return live(r).ReadDouble(); })
      .Method("ReadInt64", [live](SerializeReader& r) { return live(r).ReadInt64(); })
      .Method("ReadUInt64", [live](SerializeReader& r) { return live(r).ReadUInt64(); })
      .Method("ReadString", [live](SerializeReader& r) { return live(r).ReadString(); })
      .Method("ReadString", [live](SerializeReader& r, int32_t length) { return live(r).ReadString(length); })
      .Property("Strm", [](SerializeReader& r) { return r.Strm(); });
}

}  // namespace

// Registers the whole network layer in one Lua state. Call it after Manager has been bound, as
// BindManager checks for that class and adapts to what it finds.
void BindNet(lua_State* L) {
  BindConnection(L);
  BindManager(L);
  BindCiphers(L);
  BindMemoryStream(L);
  BindSerializer(L);
}

}  // namespace VelGame
