// Writes seed inputs made by the real encoders and the demo content into tests/fuzz/corpus/TARGET/
// (arguments: that corpus folder, the source tree). Run by hand when a format changes; the
// seeds are kept in the tree.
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
#include "engine/render/Texture.h"
#include "engine/gltf_fixture.h"
#include "tools/kpak/Packer.h"

namespace fs = std::filesystem;
using namespace VelGame;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds sample inputs for the fuzz targets and stores one file per sample. main fills the two
// folder paths below, then runs one function per group of formats. Those functions encode or
// assemble bytes, some from files under source, join them with Cat and pass the result to Put,
// which writes below root. Both paths must be set before the first of them runs. Outside the image
// and gltf groups, a seed opens with a number byte or a length ahead of its data.
fs::path root;
fs::path source;  // the source tree (demo content)

// A file that can't be opened yields an empty vector, not an error, so a seed built from it holds
// just its leading byte.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
Bytes Text(std::string_view t) { return Bytes(t.begin(), t.end()); }

// Opening the stream truncates, so a second run replaces seeds of the same name, while files under
// names no longer written here stay in the folder. Binary mode keeps the bytes free of newline
// conversion.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(root / target);
  std::ofstream(root / target / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// A braced number such as {3} becomes a one-byte vector holding 3, not three zero bytes, since
// vector prefers its initializer-list constructor. Callers rely on this for their leading bytes.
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
  // The mode picks the cipher for the whole stream: 0 plain, 1 RC5 with the 16-byte key, 2 XOR.
  // The XOR word equals the first four key bytes read low byte first (1, 2, 3, 4 gives
  // 0x04030201), so changing one alone ends that match. The key is written in all three modes,
  // even where the cipher doesn't use it.
  for (uint8_t mode = 0; mode < 3; ++mode) {
    const CipherSel sel = mode == 1 ? CipherSel::Rc5(key) : mode == 2 ? CipherSel::Xor(0x04030201u) : CipherSel::Plain();
    Bytes stream;
    for (const auto& b : bodies) stream = Cat({stream, MakeFrame(b, sel)});
    // Whole stream in one read, and split into reads of 3, 13 and 5 bytes then the rest.
    Put("receive", "mode" + std::to_string(mode) + "-whole", Cat({{mode}, key, {0}, stream}));
    // The byte after the key counts the read lengths that follow, here 3, and each length takes
    // two bytes, low byte first: 3,0 then 13,0 then 5,0. The whole seed has a count of 0 and so
    // lists none.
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
  // The encoded size goes in front as four bytes, low byte first; 300 would give 44, 1, 0, 0. The
  // top two are fixed at zero, so the prefix is right for sizes up to 65535.
  const uint32_t n = uint32_t(lzw.size());
  Put("lzw", "text", Cat({{uint8_t(n), uint8_t(n >> 8), 0, 0}, lzw}));
  Bytes des(text.begin(), text.end());
  uint32_t key = 0x1234;
  // Both des seeds carry the same enciphered bytes under a different first byte. The key isn't
  // stored with them.
  VelHelper::DES::EncryptDES(des, key);
  Put("script_codecs", "des-block", Cat({{4}, des}));
  Put("script_codecs", "des-payload", Cat({{5}, des}));
}

void PbSeeds() {
  // A payload of a varint, a length-delimited text and a fixed64 field, for each message type.
  const Bytes payload = {0x08, 0x96, 0x01, 0x12, 0x02, 'h', 'i', 0x19, 1, 2, 3, 4, 5, 6, 7, 8};
  for (uint8_t i = 0; i < 8; ++i) Put("pb", "type" + std::to_string(i), Cat({{i}, payload}));
}

void PackageSeeds() {
  engine::render::Texture2D tex(2, 2, true);
  for (const char* name : {"da.common", "ob.empobj", "sc.map001", "ui.uiother"}) {
    kpak::PackageSpec package;
    std::string error;
    if (!kpak::CollectFolder((source / "demo/packages" / name).string(), package, &error)) continue;
    // Converting to std::string makes this compare text; two char pointers would compare
    // addresses. The texture and mesh are added after the folder's own assets.
    if (std::string(name) == "ui.uiother") {
      package.assets.push_back({"icon", engine::AssetKind::Texture, tex.EncodeToPNG()});
      package.assets.push_back({"model", engine::AssetKind::Mesh, gltf_fixture::Write(gltf_fixture::SkinnedModel(), true)});
    }
    if (auto bytes = kpak::BuildPackage(package, 3, &error)) Put("package", name, Cat({{3}, *bytes}));
  }
}

void ContentListSeeds() {
  std::string error;
  const auto list = kpak::BuildFileListJson((source / "demo/config").string(), {}, "", &error);
  const Bytes plain = list ? Text(*list) : Bytes();
  Put("content_lists", "list-enciphered", Cat({{0}, kpak::Encrypt(plain, &error).value_or(Bytes())}));
  Put("content_lists", "list-plain", Cat({{1}, plain}));
  Put("content_lists", "pending", Cat({{2}, Text(R"({"fileName":["da.common.kpak","ui.uiother.kpak"]})")}));
  // The dependent package is listed ahead of the one it depends on, so the entries aren't in
  // dependency order.
  Put("content_lists", "manifest",
      Cat({{3}, Text(R"({"packages":[{"name":"ui.uiother.kpak","dependencies":["da.common.kpak"]},)"
                     R"({"name":"da.common.kpak","dependencies":[]}]})")}));
}

void RecordSeeds() {
  std::string error;
  const fs::path config = source / "demo/config", data = source / "demo/packages";
  // The same file goes in twice, enciphered behind 0 and as it stands behind 1. If Encrypt returns
  // nothing, the first seed is the single byte 0.
  Put("records", "base-enciphered", Cat({{0}, kpak::Encrypt(ReadFile(config / "BaseConfig.json"), &error).value_or(Bytes())}));
  Put("records", "base", Cat({{1}, ReadFile(config / "BaseConfig.json")}));
  Put("records", "app", Cat({{2}, ReadFile(config / "AppConfig.json")}));
  Put("records", "info", Cat({{3}, ReadFile(config / "app_info.json")}));
  Put("records", "notice", Cat({{4}, ReadFile(config / "app_Notice.json")}));
  Put("records", "language", Cat({{8}, ReadFile(data / "da.language/data/language.json")}));
  Put("records", "names", Cat({{9}, ReadFile(data / "da.names/data/names.json")}));
  Put("records", "common", Cat({{10}, ReadFile(data / "da.common/data/common.json")}));
}

void TemplateSeeds() {
  const fs::path data = source / "demo/packages";
  // The file's stem names the seed, so ob.empobj/templates/empobj.json becomes empobj. Two entries
  // with the same stem would overwrite one another.
  for (const char* t : {"ob.empobj/templates/empobj.json", "ob.myrender/templates/MyRender.json",
                        "ui.uiloading/templates/UILoading.json", "ui.uilogin/templates/UILogin.json"})
    Put("templates", fs::path(t).stem().string(), Cat({{0}, ReadFile(data / t)}));
  Put("templates", "map001", Cat({{1}, ReadFile(data / "sc.map001/scenes/map001.json")}));
}

void FormatSeeds() {
  Put("format", "composite", Cat({{0}, Text("{0} and {1:F2}, {2,-8}|{3,5} {{x}} {5:D3} {6:N0}")}));
  Put("format", "custom", Cat({{0}, Text("{1:##.##} {0:00} {1:0.00;-0.00} {0:X8} {1:E3} {0:P}")}));
  Put("format", "value", Cat({{3}, Text("#,##0.00")}));
  // The C++ escape leaves one backslash before the h in the seed.
  Put("format", "date", Cat({{2}, Text("yyyy-MM-dd HH:mm:ss.fff tt dddd MMMM 'at' \\h")}));
}

void ImageSeeds() {
  engine::render::Texture2D tex(3, 2, true);
  Put("image", "rgba.png", tex.EncodeToPNG());
  Put("image", "photo.jpg", tex.EncodeToJPG(80));
}

void GltfSeeds() {
  Put("gltf", "skinned.glb", gltf_fixture::Write(gltf_fixture::SkinnedModel(), true));
  Put("gltf", "skinned.gltf", gltf_fixture::Write(gltf_fixture::SkinnedModel(), false));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_DIR SOURCE_DIR\n");
    return 2;
  }
  root = argv[1];
  source = argv[2];
  ReceiveSeeds();
  SerializerSeeds();
  CodecSeeds();
  PbSeeds();
  PackageSeeds();
  ContentListSeeds();
  RecordSeeds();
  TemplateSeeds();
  FormatSeeds();
  ImageSeeds();
  GltfSeeds();
  return 0;
}
