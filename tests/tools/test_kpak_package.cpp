// Reading content packages written by the packer: naming and offsets, typed lookups,
// asynchronous open, unload semantics, and corrupted or truncated files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client_config.h"
#include "content/PackageScriptSource.h"
#include "engine/Log.h"
#include "engine/Package.h"
#include "engine/Runtime.h"
#include "engine/Template.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "tools/kpak/Packer.h"
#include "support/EngineFixture.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A bare string literal becomes a string_view that ends at its first NUL, so content holding zero
// bytes has to come in with an explicit length, as the font entry in Sample() does.
kpak::Bytes B(std::string_view s) { return kpak::Bytes(s.begin(), s.end()); }

// Encodes an RGBA image whose byte i is i * 7 modulo 256, so a test can work out the value of a
// decoded byte without keeping a reference image. For 3 x 2 pixels that is 24 bytes: 0, 7, 14 and
// so on up to 161.
kpak::Bytes Png(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
  int len = 0;
  unsigned char* mem = stbi_write_png_to_mem(px.data(), w * 4, w, h, 4, &len);
  kpak::Bytes out(mem, mem + len);
  // The encoder hands over a buffer it allocated itself, so it is released with the library's own
  // macro, and only after its bytes have been copied to out.
  STBIW_FREE(mem);
  return out;
}

// Builds the content shared by most tests here. The order matters: tests look up entries by
// position, and the untyped lookup of Boss01 must meet the template before the texture. Boss01 and
// map01 each appear twice with different kinds, which is allowed because an asset is identified by
// name and kind together. Adding or moving an entry changes the counts of 12 and the positions
// expected below.
kpak::PackageSpec Sample() {
  kpak::PackageSpec s;
  s.assets = {
      {"Main.lua.bytes", AssetKind::Text, B("print('hi')")},
      {"Boss01", AssetKind::Template, B(R"({"name": "Boss01", "children": [{"name": "Head"}]})")},
      {"Boss01", AssetKind::Texture, Png(3, 2)},
      {"Items", AssetKind::Data, B(R"({"rows": [1, 2, 3]})")},
      {"Icons", AssetKind::SpriteAtlas, B(R"({"texture": "Boss01", "sprites": [{"name": "a", "x": 0}, {"name": "b"}]})")},
      {"Skin", AssetKind::Material, B(R"({"shader": "Lit/Skin", "properties": {"_Color": [1, 0, 0, 1]}})")},
      {"Hit", AssetKind::AudioClip, B(R"({"length": 1.5, "frequency": 44100, "channels": 1})")},
      {"Sword", AssetKind::Mesh, B(R"({"vertexCount": 8})")},
      {"map01", AssetKind::Scene, B(R"({"name": "map01", "buildIndex": 3, "roots": []})")},
      {"Player", AssetKind::AnimatorController, B(R"({"states": []})")},
      {"Main", AssetKind::Font, B(std::string_view("\x00\x01\x00\x00font", 8))},
      {"map01", AssetKind::NavMesh, B("navdata")},
  };
  // The dependency is only declared. No test writes a package of that name, yet packages with this
  // content still open.
  s.dependencies = {"ma.common.kpak"};
  return s;
}

class PackageTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.02);
    // The process id and the test name are both part of the directory name, so test processes
    // running side by side do not overwrite each other's packages.
    dir_ = fs::temp_directory_path() /
           ("pkgtest_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by an earlier run could carry the same name. It
    // is emptied before use.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Gives the reader the packer's own rule for the filler length. It has to be installed before
    // a package is opened by path alone, because the reader then derives the archive's start from
    // the file name.
    Package::SetOffsetFunction([](std::string_view n) { return kpak::FillerFor(n); });
  }
  void TearDown() override {
    fs::remove_all(dir_);
    EngineTest::TearDown();
  }
  // Writes the package under the given name, which also decides how much filler goes in front of
  // the archive. A failed write is reported without stopping the test, and the path is returned
  // all the same, so the caller's open then fails as well.
  std::string Write(const std::string& file, const kpak::PackageSpec& contents) {
    std::string path = (dir_ / file).string();
    std::string err;
    EXPECT_TRUE(kpak::WritePackage(path, contents, &err)) << err;
    return path;
  }
  fs::path dir_;
};

}  // namespace

TEST_F(PackageTest, FillerCountFollowsTheFileName) {
  const long long addend = client_config::ASSET_OFFSET_ADDEND;
  // The expected count is the low byte of the addend plus the name's length plus its first
  // character in lower case. For ob.boss01.kpak that is the addend + 14 + 111. The upper-case
  // spelling must give the same result, although its own first character would add 79. An empty
  // name leaves the addend alone.
  struct Case {
    const char* name;
    uint64_t expected;
  } cases[] = {
      {"android.kpak", static_cast<uint64_t>((addend + 12 + 'a') & 0xFF)},
      {"ob.boss01.kpak", static_cast<uint64_t>((addend + 14 + 'o') & 0xFF)},
      {"_en.ob.boss01.kpak", static_cast<uint64_t>((addend + 18 + '_') & 0xFF)},
      {"OB.BOSS01.KPAK", static_cast<uint64_t>((addend + 14 + 'o') & 0xFF)},  // lower-cased first
      {"", static_cast<uint64_t>(addend & 0xFF)},
  };
  for (auto& c : cases) EXPECT_EQ(kpak::FillerFor(c.name), c.expected) << c.name;

  // The file starts with exactly that many filler bytes, then the archive.
  std::string path = Write("ob.boss01.kpak", Sample());
  auto bytes = kpak::ReadFile(path, nullptr);
  ASSERT_TRUE(bytes);
  uint64_t filler = kpak::FillerFor("ob.boss01.kpak");
  // Guards the comparison below, which reads four bytes starting at the filler's end.
  ASSERT_GT(bytes->size(), filler + 4);
  EXPECT_EQ(std::memcmp(bytes->data() + filler, "PK\x03\x04", 4), 0);
  // OffsetFor is given the whole path but must agree with the count for the bare file name, so the
  // directory part plays no role.
  EXPECT_EQ(Package::OffsetFor(path), filler);

  EXPECT_TRUE(Package::Open(path)) << "offset from the file name";
  LogCapture logs;
  // An explicit offset replaces the one derived from the name. One byte too many misses the
  // archive's start and must be refused rather than searched around.
  EXPECT_FALSE(Package::Open(path, filler + 1));
  // An offset beyond the end of the file is the case that must log the word "shorter".
  EXPECT_FALSE(Package::Open(path, bytes->size() + 1));
  EXPECT_TRUE(logs.Contains("shorter", LogLevel::Error));
  EXPECT_FALSE(Package::Open((dir_ / "missing.kpak").string()));
  // The log line identifies the package by its file name without the directory.
  EXPECT_TRUE(logs.Contains("package missing.kpak: cannot open file", LogLevel::Error));
}

TEST_F(PackageTest, IndexAndTypedLookups) {
  auto p = Package::Open(Write("ob.boss01.kpak", Sample()));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name(), "ob.boss01.kpak");
  // The index lists assets in the order the packer was given them, which is what makes the
  // positions used below meaningful.
  ASSERT_EQ(p->entries().size(), 12u);
  EXPECT_EQ(p->entries()[0].name, "Main.lua.bytes");
  EXPECT_EQ(p->entries()[2].kind, AssetKind::Texture);
  EXPECT_EQ(p->declaredDependencies(), (std::vector<std::string>{"ma.common.kpak"}));
  EXPECT_EQ(p->GetAllAssetNames()[1], "Boss01");

  auto text = p->Load<TextAsset>("Main.lua.bytes");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "print('hi')");
  EXPECT_EQ(p->Load<TextAsset>("Main.lua.bytes"), text) << "one instance per asset";
  EXPECT_EQ(*p->ReadText("Main.lua.bytes"), B("print('hi')"));
  // The name exists, but under another kind, so the text read must come back empty instead of
  // returning the record's raw bytes.
  EXPECT_FALSE(p->ReadText("Items")) << "a data record is not a text asset";
  // Drops the cached instance, so the reads that follow have to go back to the archive. They are
  // repeated because an entry that has been verified once is read by a different path from then
  // on.
  p->UnloadAsset(text);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*p->ReadText("Main.lua.bytes"), B("print('hi')")) << "read " << i;
  text = p->Load<TextAsset>("Main.lua.bytes");

  // Same name, two kinds.
  auto tmpl = p->Load<TemplateAsset>("Boss01");
  ASSERT_TRUE(tmpl && tmpl->tmpl());
  auto obj = tmpl->tmpl()->Instantiate();
  ASSERT_TRUE(obj.Get());
  // The single child is the Head node listed in the template's JSON.
  EXPECT_EQ(obj->transform()->childCount(), 1);
  auto tex = p->Load<TextureAsset>("Boss01");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 3);
  EXPECT_EQ(tex->height(), 2);
  // Must be checked before pixels() is called, since that call does the decoding. Width and height
  // are already known at this point, so asking for them does not decode the image.
  EXPECT_FALSE(tex->decoded()) << "decoded lazily";
  ASSERT_EQ(tex->pixels().size(), 3u * 2u * 4u);
  // Byte 1 of the generated image is 1 * 7.
  EXPECT_EQ(tex->pixels()[1], 7);
  EXPECT_EQ(p->LoadAsset("Boss01")->kind(), AssetKind::Template) << "untyped lookup: first of the name";

  EXPECT_EQ(p->Load<DataAsset>("Items")->json()["rows"].size(), 3u);
  auto atlas = p->Load<SpriteAtlasAsset>("Icons");
  EXPECT_EQ(atlas->SpriteNames(), (std::vector<std::string>{"a", "b"}));
  // Sprite b has no x in its record and must be found all the same.
  EXPECT_TRUE(atlas->FindSprite("b"));
  EXPECT_FALSE(atlas->FindSprite("c"));
  EXPECT_EQ(p->Load<MaterialAsset>("Skin")->shader(), "Lit/Skin");
  EXPECT_FLOAT_EQ(p->Load<AudioClipAsset>("Hit")->length(), 1.5f);
  EXPECT_TRUE(p->Load<MeshAsset>("Sword"));
  EXPECT_EQ(p->Load<SceneAsset>("map01")->buildIndex(), 3);
  EXPECT_TRUE(p->Load<AnimatorControllerAsset>("Player"));
  // All eight bytes must survive, including the zero bytes inside the font data. A length taken
  // from a C string would stop at the first one.
  EXPECT_EQ(p->Load<FontAsset>("Main")->bytes().size(), 8u);
  EXPECT_EQ(p->Load<NavMeshAsset>("map01")->bytes(), B("navdata"));

  EXPECT_FALSE(p->Load<TextAsset>("Nope"));
  EXPECT_FALSE(p->Load<MeshAsset>("Skin")) << "wrong kind";
  // Twelve, not ten: both assets of a shared name are loaded.
  EXPECT_EQ(p->LoadAllAssets().size(), 12u);

  // The script loader adapter reads the same text assets.
  VelGame::PackageScriptSource src(p);
  EXPECT_EQ(*src.ReadText("Main.lua.bytes"), B("print('hi')"));
  EXPECT_FALSE(src.ReadText("Other.lua.bytes"));
}

TEST_F(PackageTest, BrokenAssetFailsAloneWithALogLine) {
  kpak::PackageSpec s;
  // The index written for these four is sound, so the package itself opens. The damage lies in the
  // contents and shows only when an asset is loaded. Tmpl is valid JSON whose children field is a
  // number instead of a list.
  s.assets = {{"Good", AssetKind::Data, B("{}")},
              {"Bad", AssetKind::Data, B("{not json")},
              {"Tex", AssetKind::Texture, B("not a png")},
              {"Tmpl", AssetKind::Template, B(R"({"children": 3})")}};
  auto p = Package::Open(Write("da.x.kpak", s));
  ASSERT_TRUE(p);
  LogCapture logs;
  EXPECT_TRUE(p->Load<DataAsset>("Good"));
  EXPECT_FALSE(p->Load<DataAsset>("Bad"));
  EXPECT_FALSE(p->Load<TextureAsset>("Tex"));
  EXPECT_FALSE(p->Load<TemplateAsset>("Tmpl"));
  // Each error line carries the asset's name and kind, which is needed to tell apart assets that
  // share a name.
  EXPECT_TRUE(logs.Contains("package da.x.kpak: asset Bad (data)", LogLevel::Error));
  EXPECT_TRUE(logs.Contains("asset Tex (texture): not a PNG", LogLevel::Error));
  EXPECT_TRUE(logs.Contains("asset Tmpl (template): bad template", LogLevel::Error));
}

TEST_F(PackageTest, AsyncOpenCompletesOnTheNextFrame) {
  std::string path = Write("ob.boss01.kpak", Sample());
  auto op = Package::OpenAsync(path);
  // A failing open takes the same course as a good one: the call returns an operation, which later
  // becomes done with a null package.
  auto bad = Package::OpenAsync((dir_ / "nothere.kpak").string());
  // Nothing may complete inside the call itself. That leaves the caller time to register a
  // callback before the result arrives, as is done a few lines down.
  EXPECT_FALSE(op->isDone());
  EXPECT_FALSE(op->package());
  int completions = 0;
  op->OnCompleted([&](AsyncOperation&) { ++completions; });

  // A routine waiting on it resumes in the frame the open completes.
  struct Host : Component {};
  auto host = SceneObject::Create("host");
  auto* h = host->AddComponent<Host>();
  int resumedFrame = -1;
  // The routine takes its values as parameters and captures nothing. Parameters are copied into
  // the coroutine's frame, whereas captures would stay in the lambda object and have to outlive
  // each suspension.
  auto waiter = [](std::shared_ptr<Package::OpenOperation> o, int* frame) -> Routine {
    co_await WaitAsync(o);
    *frame = Time::frameCount();
  };
  h->StartRoutine(waiter(op, &resumedFrame));

  // Frame() advances the counter by one, so a routine resumed in the completing frame records
  // before + 1. One frame later would give before + 2 and fail.
  int before = Time::frameCount();
  Runtime::Instance().Frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(completions, 1);
  ASSERT_TRUE(op->package());
  EXPECT_EQ(op->package()->entries().size(), 12u);
  EXPECT_EQ(resumedFrame, before + 1);
  EXPECT_TRUE(bad->isDone());
  EXPECT_FALSE(bad->package());

  // Asked for inside a frame (from a routine), it still completes only in a later frame.
  std::shared_ptr<Package::OpenOperation> inner;
  int innerFrame = -1;
  auto opener = [](std::string p, std::shared_ptr<Package::OpenOperation>* out, int* frame) -> Routine {
    co_await WaitFrame();
    *out = Package::OpenAsync(p);
    *frame = Time::frameCount();
  };
  h->StartRoutine(opener(path, &inner, &innerFrame));
  // In this frame the routine wakes from WaitFrame and issues the open, so inner is set but still
  // pending. The next Frame() call completes it.
  Runtime::Instance().Frame();
  ASSERT_TRUE(inner);
  EXPECT_FALSE(inner->isDone());
  Runtime::Instance().Frame();
  EXPECT_TRUE(inner->isDone());
  EXPECT_TRUE(inner->package());
}

TEST_F(PackageTest, UnloadWithAndWithoutTakenAssets) {
  std::string path = Write("ob.boss01.kpak", Sample());
  // Counts are compared with this starting value, so the test does not depend on how many packages
  // are open when it begins.
  size_t open0 = Package::OpenCount();
  {
    auto p = Package::Open(path);
    ASSERT_TRUE(p);
    EXPECT_EQ(Package::OpenCount(), open0 + 1);
    auto text = p->Load<TextAsset>("Main.lua.bytes");
    p->Unload(false);
    EXPECT_FALSE(p->loaded());
    // The count drops at Unload, although p still holds the package object. Closing is tied to
    // unloading and not only to destruction.
    EXPECT_EQ(Package::OpenCount(), open0);
    EXPECT_FALSE(text->unloaded()) << "assets already taken stay usable";
    EXPECT_EQ(text->text(), "print('hi')");
    EXPECT_FALSE(p->Load<TextAsset>("Main.lua.bytes")) << "nothing new after unload";
    EXPECT_FALSE(p->ReadText("Main.lua.bytes"));
    p->Unload(false);  // harmless when repeated
  }
  {
    auto p = Package::Open(path);
    auto text = p->Load<TextAsset>("Main.lua.bytes");
    auto data = p->Load<DataAsset>("Items");
    auto tmpl = p->Load<TemplateAsset>("Boss01");
    // The test's own pointers keep the asset objects alive, but their contents are taken away: the
    // bytes become empty, the JSON null and the template pointer null. Code that holds an asset
    // across such an unload must expect this.
    p->Unload(true);
    EXPECT_TRUE(text->unloaded());
    EXPECT_TRUE(text->bytes().empty());
    EXPECT_TRUE(data->json().is_null());
    EXPECT_FALSE(tmpl->tmpl());
  }
  {
    auto p = Package::Open(path);
    auto first = p->Load<DataAsset>("Items");
    auto keep = p->Load<TextAsset>("Main.lua.bytes");
    p->UnloadAsset("Items", AssetKind::Data);
    EXPECT_TRUE(first->unloaded());
    EXPECT_FALSE(keep->unloaded()) << "single-asset unload leaves the others";
    auto again = p->Load<DataAsset>("Items");
    ASSERT_TRUE(again);
    // first is still held here, so the new object cannot have been given the same address.
    // Different pointers therefore prove that a new instance was built.
    EXPECT_NE(again, first);
    EXPECT_EQ(again->json()["rows"].size(), 3u);
    // Unloading through the pointer must have the same effect as unloading by name and kind: this
    // instance is emptied and the next load builds another.
    p->UnloadAsset(std::static_pointer_cast<Asset>(again));
    EXPECT_TRUE(again->unloaded());
    EXPECT_NE(p->Load<DataAsset>("Items"), again);
  }
  EXPECT_EQ(Package::OpenCount(), open0) << "destroying a package closes it";
}

TEST_F(PackageTest, HostileIndexesFailCleanly) {
  // Each case pairs an index with a fragment of the error it must cause, so a refusal for a
  // different reason also fails the test. The case with three assets exceeds the two entries the
  // archive holds, even with the index entry counted.
  struct Case {
    const char* index;
    const char* why;
  } cases[] = {
      {R"([])", "not a JSON object"},
      {R"({"assets": 3})", "without an \"assets\" array"},
      {R"({"format": 2, "assets": []})", "unsupported index format"},
      {R"({"assets": [{"name": "a", "type": "text"}]})", "lacks name, type or entry"},
      {R"({"assets": [{"name": "a", "type": "bogus", "entry": "a/000000"}]})", "unknown type"},
      {R"({"assets": [{"name": "a", "type": "text", "entry": "zz"}]})", "missing archive entry"},
      {R"({"assets": [{"name": "a", "type": "text", "entry": "package.index.json"}]})", "missing archive entry"},
      {R"({"assets": [{"name": "", "type": "text", "entry": "a/000000"}]})", "empty or overlong name"},
      {R"({"assets": [{"name": "a", "type": "text", "entry": "a/000000"}, {"name": "b", "type": "text", "entry": "a/000000"},
                      {"name": "c", "type": "text", "entry": "a/000000"}]})",
       "more assets than the archive holds"},
      {R"({"dependencies": [1], "assets": []})", "dependencies"},
  };
  for (auto& c : cases) {
    std::string idx = c.index;
    // The raw builder stores the given entries without judging the index, which is how indexes
    // that the packer itself would not write get into an archive.
    auto bytes = kpak::BuildRawArchive({{Package::kIndexEntry, B(idx)}, {"a/000000", B("x")}}, 0, nullptr);
    ASSERT_TRUE(bytes);
    // A new capture for each case keeps a message logged by an earlier case from satisfying this
    // one.
    LogCapture logs;
    EXPECT_FALSE(Package::OpenFromMemory(*bytes, 0, "t.kpak")) << c.index;
    EXPECT_TRUE(logs.Contains(c.why, LogLevel::Error)) << c.index;
  }
  // No index at all, and a duplicate (name, kind).
  {
    LogCapture logs;
    auto bytes = kpak::BuildRawArchive({{"a/000000", B("x")}}, 0, nullptr);
    EXPECT_FALSE(Package::OpenFromMemory(*bytes, 0, "t.kpak"));
    EXPECT_TRUE(logs.Contains("no index entry", LogLevel::Error));
  }
  {
    LogCapture logs;
    // The two records point at different entries that both exist, so neither the missing-entry
    // check nor the count check can be what refuses this package. Only the repeated name and kind
    // is left.
    auto bytes = kpak::BuildRawArchive(
        {{Package::kIndexEntry, B(R"({"assets": [{"name": "a", "type": "text", "entry": "a/0"},
                                                  {"name": "a", "type": "text", "entry": "a/1"}]})")},
         {"a/0", B("x")},
         {"a/1", B("y")}},
        0, nullptr);
    EXPECT_FALSE(Package::OpenFromMemory(*bytes, 0, "t.kpak"));
    EXPECT_TRUE(logs.Contains("listed twice", LogLevel::Error));
  }
  // The packer refuses the same pair.
  kpak::PackageSpec dup;
  // A repeated pair must be stopped when packing too, with the reason placed in err although no
  // package is returned.
  dup.assets = {{"a", AssetKind::Text, B("1")}, {"a", AssetKind::Text, B("2")}};
  std::string err;
  EXPECT_FALSE(kpak::BuildPackage(dup, 0, &err));
  EXPECT_NE(err.find("twice"), std::string::npos);
}

TEST_F(PackageTest, EveryCorruptedRegionAndTruncationFailsCleanly) {
  kpak::PackageSpec s = Sample();
  uint64_t filler = kpak::FillerFor("ob.boss01.kpak");
  auto good = kpak::BuildPackage(s, filler, nullptr);
  ASSERT_TRUE(good);
  // This undamaged copy stays open for the whole test, because the check below compares names and
  // kinds with its entries.
  auto reference = Package::OpenFromMemory(*good, filler, "ob.boss01.kpak");
  ASSERT_TRUE(reference);
  std::vector<std::vector<uint8_t>> originals;
  // originals runs parallel to the entries: position i holds the bytes of entry i.
  for (auto& e : reference->entries()) originals.push_back(*reference->ReadBytes(e.name, e.kind));

  // A load "succeeds" only when every asset reads back exactly as written; anything else must
  // be a failed open or failed asset loads with error lines, never a crash or bad bytes.
  auto check = [&](const std::vector<uint8_t>& bytes, const std::string& what) -> bool {
    LogCapture logs;
    auto p = Package::OpenFromMemory(bytes, filler, "ob.boss01.kpak");
    if (!p) {
      EXPECT_TRUE(logs.Contains("package ob.boss01.kpak:", LogLevel::Error)) << what;
      return false;
    }
    // A package that opens with a different number of entries counts as damaged, even if each
    // remaining asset loads.
    bool allGood = p->entries().size() == originals.size();
    for (size_t i = 0; i < p->entries().size() && i < originals.size(); ++i) {
      auto& e = p->entries()[i];
      auto asset = p->LoadAsset(e.name, e.kind);
      if (!asset) {
        allGood = false;
        EXPECT_TRUE(logs.Contains("package ob.boss01.kpak:", LogLevel::Error)) << what;
        continue;
      }
      // Damage to the index can change an entry's name or kind. Such an entry has no counterpart
      // to compare with, so it goes to the else branch and counts as a noticed corruption. Only
      // entries whose identity is intact are compared byte by byte.
      if (e.name == reference->entries()[i].name && e.kind == reference->entries()[i].kind) {
        // Wrong bytes fail the test at once. They are not counted as a noticed corruption, because
        // a load that hands out altered data is the very thing that must not happen.
        EXPECT_EQ(asset->bytes(), originals[i]) << what << ": an asset loaded with different bytes";
        // Later reads of a verified entry take the direct path; they must agree too.
        p->UnloadAsset(e.name, e.kind);
        auto again = p->ReadBytes(e.name, e.kind);
        EXPECT_TRUE(again && *again == originals[i]) << what << ": second read differs";
        if (asset->kind() == AssetKind::Texture) static_cast<TextureAsset&>(*asset).pixels();
      } else {
        allGood = false;
      }
    }
    return allGood;
  };
  // If the undamaged package did not pass, the failures counted below would prove nothing.
  ASSERT_TRUE(check(*good, "unchanged"));

  const size_t region = 8;
  size_t failures = 0, cases = 0;
  // Starts after the filler, since those bytes lie before the archive and damaging them would test
  // nothing.
  for (size_t at = filler; at < good->size(); at += region) {
    // The first pattern inverts each byte of the region and the second sets it to zero. A byte
    // 0x50 becomes 0xAF in one variant and 0x00 in the other.
    for (uint8_t pattern : {uint8_t(0xFF), uint8_t(0x00)}) {
      auto bytes = *good;
      bool changed = false;
      for (size_t i = at; i < std::min(at + region, bytes.size()); ++i) {
        uint8_t v = pattern == 0xFF ? static_cast<uint8_t>(bytes[i] ^ 0xFF) : 0;
        changed |= v != bytes[i];
        bytes[i] = v;
      }
      // Zeroing a region that is already zero leaves a good package, which would wrongly count as
      // an unnoticed corruption.
      if (!changed) continue;
      ++cases;
      if (!check(bytes, "region at " + std::to_string(at))) ++failures;
    }
  }
  // A variant whose assets all still read back exactly counts as unnoticed, which is harmless, so
  // not every case has to fail. With 101 cases at least 51 must.
  EXPECT_GT(failures, cases / 2) << "most corruptions must be noticed";
  RecordProperty("corrupted_cases", static_cast<int>(cases));
  RecordProperty("failed_cases", static_cast<int>(failures));

  // Every truncation fails to open.
  for (size_t len = 0; len < good->size(); ++len) {
    std::vector<uint8_t> cut(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(len));
    LogCapture logs;
    EXPECT_FALSE(Package::OpenFromMemory(cut, filler, "ob.boss01.kpak")) << "length " << len;
    EXPECT_TRUE(logs.Contains("package ob.boss01.kpak:", LogLevel::Error)) << "length " << len;
  }
  // The same on files, at a few lengths.
  std::string path = (dir_ / "ob.boss01.kpak").string();
  // The file keeps the name the filler was computed for, so the offset derived from the path is
  // right and the cut alone causes the failure. The lengths are an empty file, filler only, a cut
  // inside the first header, half, and one byte short.
  for (size_t len : {size_t(0), size_t(filler), size_t(filler + 10), good->size() / 2, good->size() - 1}) {
    ASSERT_TRUE(kpak::WriteFileAtomic(path, kpak::Bytes(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(len)), nullptr));
    EXPECT_FALSE(Package::Open(path)) << "file length " << len;
  }
}

TEST_F(PackageTest, OversizedDeclarationsAreRefused) {
  // Packed without filler, so a position found in the buffer is also a position in the archive.
  auto good = kpak::BuildPackage(Sample(), 0, nullptr);
  ASSERT_TRUE(good);
  std::string hay(good->begin(), good->end());
  // ZIP stores its numbers with the lowest byte first, so 0x7FFFFFF0 is written as F0 FF FF 7F.
  auto put32 = [](std::vector<uint8_t>& b, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [](std::vector<uint8_t>& b, size_t pos, uint16_t v) {
    b[pos] = static_cast<uint8_t>(v);
    b[pos + 1] = static_cast<uint8_t>(v >> 8);
  };
  // The first match is taken as the directory record of the first entry, so patches relative to cd
  // affect that one asset. The end record is searched from the back because it closes the archive.
  size_t cd = hay.find("PK\x01\x02");
  size_t eocd = hay.rfind("PK\x05\x06");
  ASSERT_NE(cd, std::string::npos);
  ASSERT_NE(eocd, std::string::npos);
  // Each patch changes a declared number and leaves the data alone, so the reader has to compare
  // what is declared with what is there before it allocates or seeks. The entry count is stored
  // twice, and both copies are changed so that they still agree.
  struct Patch {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  } patches[] = {
      {"huge uncompressed size", [&](auto& b) { put32(b, cd + 24, 0xFFFFFFF0u); }},
      {"huge compressed size", [&](auto& b) { put32(b, cd + 20, 0x7FFFFFF0u); }},
      {"local header offset past the end", [&](auto& b) { put32(b, cd + 42, 0x7FFFFFF0u); }},
      {"entry count larger than the directory", [&](auto& b) { put16(b, eocd + 8, 0xFFFF); put16(b, eocd + 10, 0xFFFF); }},
      {"directory size past the end", [&](auto& b) { put32(b, eocd + 12, 0x7FFFFFF0u); }},
      {"directory offset past the end", [&](auto& b) { put32(b, eocd + 16, 0x7FFFFFF0u); }},
      {"name length past the directory", [&](auto& b) { put16(b, cd + 28, 0xFFFF); }},
  };
  for (auto& p : patches) {
    auto bytes = *good;
    p.apply(bytes);
    LogCapture logs;
    auto pkg = Package::OpenFromMemory(bytes, 0, "x.kpak");
    // Two outcomes are accepted: the open is refused, or it succeeds and at least one asset fails
    // to load. In both cases an error line naming the package is required.
    if (pkg) {
      // Opened: then the affected asset must fail on read.
      bool anyFail = false;
      for (auto& e : pkg->entries()) anyFail |= !pkg->LoadAsset(e.name, e.kind);
      EXPECT_TRUE(anyFail) << p.what;
    }
    EXPECT_TRUE(logs.Contains("package x.kpak:", LogLevel::Error)) << p.what;
  }
}
