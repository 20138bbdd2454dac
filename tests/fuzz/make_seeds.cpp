// Writes seed inputs made by the real encoders into tests/fuzz/corpus/TARGET/ (the folder is
// the first argument). Run by hand when a format changes; the seeds are kept in the tree.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/MsgBuffer.h"
#include "net/NetWire.h"
#include "net/SystemMessages.h"
#include "net/codec/ByteBuffer.h"
#include "net/codec/DES.h"
#include "net/codec/LZWEncoder.h"

namespace fs = std::filesystem;
using namespace VelGame;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path root;

void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(root / target);
  std::ofstream(root / target / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void ReceiveSeeds() {
  GameTimeTimerUserCmd t;
  t.qwGameTime = 123456789;
  stPingTimeTimerUserCmd ping;
  ping.dwTime = 42;
  const Bytes payload = {0x08, 0x96, 0x01, 0x12, 0x02, 'h', 'i'};
  const std::vector<Bytes> bodies = {
      VelHelper::MySerializer::Serialize(NullUserCmd()),
      VelHelper::MySerializer::Serialize(t),
      VelHelper::MySerializer::Serialize(ping),
      MsgBuffer::GetBytes(MSG_CMD::MSG_LOGIC2C, 1, 7, payload, false),
      MsgBuffer::GetBytes(3, 1, 0, {}, false),
  };
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (uint8_t mode = 0; mode < 3; ++mode) {
    const CipherSel sel = mode == 1 ? CipherSel::Rc5(key) : mode == 2 ? CipherSel::Xor(0x04030201u) : CipherSel::Plain();
    Bytes stream;
    for (const auto& b : bodies) stream = Cat({stream, MakeFrame(b, sel)});
    // Whole stream in one read, and split into reads of 3, 13 and 5 bytes then the rest.
    Put("receive", "mode" + std::to_string(mode) + "-whole", Cat({{mode}, key, {0}, stream}));
    Put("receive", "mode" + std::to_string(mode) + "-split", Cat({{mode}, key, {3, 3, 0, 13, 0, 5, 0}, stream}));
  }
}

void SerializerSeeds() {
  MsgS2C m;
  m.msgType = 3;
  m.num = 4;
  m.protobuf = Bytes{1, 2, 3, 4};
  GameTimeTimerUserCmd t;
  t.qwGameTime = 99;
  t.dwTempID = 7;
  Put("serializer", "msg-s2c", Cat({{0}, VelHelper::MySerializer::Serialize(m)}));
  Put("serializer", "game-time", Cat({{2}, VelHelper::MySerializer::Serialize(t)}));
  Put("serializer", "primitives", Bytes{9, 3, 4, 0, 0, 0, 14, 2, 0, 0, 0, 15, 8, 'a', 'b', 'c', 'd', 'e', 'f', 0, 1});
}

void CodecSeeds() {
  VelHelper::ByteBuffer w;
  w.WriteByte(7);
  w.WriteInt(-5);
  w.WriteString("text");
  w.WriteDouble(2.5);
  w.WriteBytes(std::string_view("\x01\x02\x03", 3));
  const Bytes written = w.ToBytes();
  Put("script_codecs", "bytebuffer", Cat({{0, 4, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 6, 8}, written}));
  Put("script_codecs", "cursor", Cat({{1, 0, 0, 0, 0, 0, 2, 10, 9, 0, 0, 0, 0, 0, 0, 0, 0}, written}));
  Put("script_codecs", "helper", Cat({{2, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0}, written}));
  const std::string text = "abababababababab the quick brown fox jumps over the lazy dog";
  const Bytes lzw = VelHelper::LZWEncoder::Encode(Bytes(text.begin(), text.end()));
  const uint32_t n = uint32_t(lzw.size());
  Put("script_codecs", "lzw", Cat({{3, uint8_t(n), uint8_t(n >> 8), 0, 0}, lzw}));
  Bytes des(text.begin(), text.end());
  uint32_t key = 0x1234;
  VelHelper::DES::EncryptDES(des, key);
  Put("script_codecs", "des-block", Cat({{4}, des}));
  Put("script_codecs", "des-payload", Cat({{5}, des}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_DIR\n");
    return 2;
  }
  root = argv[1];
  ReceiveSeeds();
  SerializerSeeds();
  CodecSeeds();
  return 0;
}
