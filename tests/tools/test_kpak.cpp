// The packer's commands: folder layout and descriptor, manifest, file list, cipher, list, help.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Helper.h"
#include "engine/Log.h"
#include "engine/Package.h"
#include "tools/kpak/Packer.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own and runs the packer's command line inside the test
// process. The process id and the test name in the path keep parallel runs apart.
class KpakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogToStderr(false);
    dir_ = fs::temp_directory_path() /
           ("kpaktest_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that ended early may have left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates the parent folders and replaces an existing file. The stream is a temporary, so the
  // file is closed and complete when the statement ends, before a command reads it.
  void Put(const fs::path& rel, std::string_view text) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string P(const fs::path& rel) const { return (dir_ / rel).string(); }
  // Returns the exit code: in these tests 0 is success, 1 a command that failed at its work, and 2
  // a wrong command line. out and err are replaced, not appended to, so one string can serve
  // several runs.
  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    std::string o, e;
    int rc = kpak::RunCommandLine(args, o, e);
    if (out) *out = o;
    if (err) *err = e;
    return rc;
  }

  fs::path dir_;
};

// A one-pixel PNG. It holds zero bytes, so its length must come from sizeof less the final
// terminator, not from strlen. The literal is split before "c" and "B" because both are hex digits
// and would otherwise be read as part of the escape before them.
const char kPng1x1[] =
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\rIDATx\x9c""c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae""B`\x82";

}  // namespace

TEST_F(KpakTest, FolderLayoutGivesKindsAndNames) {
  Put("src/text/Main.lua.bytes", "print(1)");
  Put("src/templates/ui/Boss01.json", R"({"name": "Boss01"})");
  Put("src/textures/Icon.png", std::string_view(kPng1x1, sizeof kPng1x1 - 1));
  Put("src/materials/Skin.json", R"({"shader": "s"})");
  Put("src/Table.json", "{}");
  Put("src/notes.txt", "hello");
  Put("src/Font.ttf", "ttf");
  kpak::PackageSpec folder;
  std::string err;
  ASSERT_TRUE(kpak::CollectFolder(P("src"), folder, &err)) << err;
  // Listed in byte order of the relative paths, capitals first: Font.ttf, Table.json, materials,
  // notes.txt, templates, text, textures. Text assets keep their full file name, while the others
  // lose the extension and the folder.
  struct Want {
    const char* name;
    AssetKind kind;
  } want[] = {{"Font", AssetKind::Font},         {"Table", AssetKind::Data},
              {"Skin", AssetKind::Material},     {"notes.txt", AssetKind::Text},
              {"Boss01", AssetKind::Template},   {"Main.lua.bytes", AssetKind::Text},
              {"Icon", AssetKind::Texture}};
  ASSERT_EQ(folder.assets.size(), std::size(want));
  for (size_t i = 0; i < folder.assets.size(); ++i) {
    EXPECT_EQ(folder.assets[i].name, want[i].name) << i;
    EXPECT_EQ(folder.assets[i].kind, want[i].kind) << i;
  }

  std::string out;
  ASSERT_EQ(Run({"pack", P("src"), "-o", P("ob.boss01.kpak")}, &out), 0);
  EXPECT_NE(out.find("packed 7 assets"), std::string::npos);
  auto p = Package::Open(P("ob.boss01.kpak"), kpak::FillerFor("ob.boss01.kpak"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Load<TextureAsset>("Icon")->width(), 1);
  EXPECT_EQ(p->Load<TextAsset>("Main.lua.bytes")->text(), "print(1)");
  ASSERT_EQ(Run({"list", P("ob.boss01.kpak")}, &out), 0);
  // The columns are kind, size and name; {"name": "Boss01"} is 18 bytes long.
  EXPECT_NE(out.find("template\t18\tBoss01\n"), std::string::npos) << out;

  // Packing the same folder twice gives the same bytes.
  ASSERT_EQ(Run({"pack", P("src"), "-o", P("again/ob.boss01.kpak")}), 1) << "missing output folder fails";
  // pack does not create the output folder, so the same command succeeds only from here on.
  fs::create_directories(dir_ / "again");
  ASSERT_EQ(Run({"pack", P("src"), "-o", P("again/ob.boss01.kpak")}), 0);
  EXPECT_EQ(*kpak::ReadFile(P("ob.boss01.kpak"), nullptr), *kpak::ReadFile(P("again/ob.boss01.kpak"), nullptr));
}

TEST_F(KpakTest, DescriptorNamesAssetsAndStaysInsideTheFolder) {
  Put("src/a/b.json", R"({"name": "B"})");
  Put("src/raw.bin", "xyz");
  Put("src/kpak.json", R"({"dependencies": ["ma.common.kpak"],
      "assets": [{"file": "a/b.json", "name": "Bee", "type": "template"}, {"file": "raw.bin", "type": "navmesh"}]})");
  kpak::PackageSpec folder;
  std::string err;
  ASSERT_TRUE(kpak::CollectFolder(P("src"), folder, &err)) << err;
  // With a descriptor present only the listed files are packed, and kpak.json itself is not one of
  // them.
  ASSERT_EQ(folder.assets.size(), 2u);
  // The name in the descriptor wins over both the file name and the "B" inside the JSON. The
  // second asset gives no name and falls back to its file name without the extension.
  EXPECT_EQ(folder.assets[0].name, "Bee");
  EXPECT_EQ(folder.assets[0].kind, AssetKind::Template);
  EXPECT_EQ(folder.assets[1].name, "raw");
  EXPECT_EQ(folder.assets[1].kind, AssetKind::NavMesh);
  EXPECT_EQ(folder.dependencies, (std::vector<std::string>{"ma.common.kpak"}));

  // The file really exists, so the cases that point to it must fail for leaving the folder and not
  // for a missing file.
  Put("outside.txt", "secret");
  struct Case {
    const char* descriptor;
    const char* why;
  } cases[] = {
      {R"({"assets": [{"file": "../outside.txt"}]})", "outside the folder"},
      {R"({"assets": [{"file": "/etc/hostname"}]})", "must be relative"},
      {R"({"assets": [{"file": "a/../../outside.txt"}]})", "outside the folder"},
      {R"({"assets": [{"file": "nope.txt"}]})", "no such file"},
      {R"({"assets": [{"file": "raw.bin", "type": "blob"}]})", "unknown asset type"},
      {R"({"dependencies": "x"})", "dependencies"},
      {R"(not json)", "not a JSON object"},
  };
  for (auto& c : cases) {
    Put("src/kpak.json", c.descriptor);
    // Cleared so that the message of the case before cannot satisfy the check.
    err.clear();
    EXPECT_FALSE(kpak::CollectFolder(P("src"), folder, &err)) << c.descriptor;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.descriptor << " -> " << err;
  }
}

TEST_F(KpakTest, ManifestHoldsFullDependencyLists) {
  std::vector<kpak::ManifestEntry> direct = {
      {"a.kpak", {"b.kpak"}}, {"b.kpak", {"c.kpak", "d.kpak"}}, {"c.kpak", {"d.kpak"}}, {"d.kpak", {}}};
  std::vector<kpak::ManifestEntry> full;
  std::string err;
  ASSERT_TRUE(kpak::ResolveDependencies(direct, full, &err)) << err;
  ASSERT_EQ(full.size(), 4u);
  // Dependencies come before the packages that need them, each one once. a needs b, b needs c and
  // d, and c needs d, which gives d, c, b even though d is reached by two ways.
  EXPECT_EQ(full[0].dependencies, (std::vector<std::string>{"d.kpak", "c.kpak", "b.kpak"}));
  EXPECT_EQ(full[1].dependencies, (std::vector<std::string>{"d.kpak", "c.kpak"}));
  EXPECT_TRUE(full[3].dependencies.empty());

  // Two packages that need each other have no such order, so the call fails.
  EXPECT_FALSE(kpak::ResolveDependencies({{"a.kpak", {"b.kpak"}}, {"b.kpak", {"a.kpak"}}}, full, &err));
  EXPECT_NE(err.find("cycle"), std::string::npos);
  EXPECT_FALSE(kpak::ResolveDependencies({{"a.kpak", {"zz.kpak"}}}, full, &err));
  EXPECT_NE(err.find("unknown package zz.kpak"), std::string::npos);

  // From a folder of packages: dependencies declared at pack time.
  Put("s1/kpak.json", R"({"dependencies": ["ma.common.kpak"], "assets": [{"file": "x.json"}]})");
  Put("s1/x.json", "{}");
  Put("s2/y.json", "{}");
  fs::create_directories(dir_ / "out");
  // The dependency ma.common.kpak has not been packed yet: pack records the name and does not look
  // for the file.
  ASSERT_EQ(Run({"pack", P("s1"), "-o", P("out/ob.boss01.kpak")}), 0);
  ASSERT_EQ(Run({"pack", P("s2"), "-o", P("out/ma.common.kpak")}), 0);
  ASSERT_EQ(Run({"manifest", P("out"), "-o", P("out/android.kpak")}), 0);
  ASSERT_EQ(Run({"manifest", P("out"), "-o", P("out/android.kpak")}), 0) << "the output itself is not listed";
  auto p = Package::Open(P("out/android.kpak"), kpak::FillerFor("android.kpak"));
  ASSERT_TRUE(p);
  auto m = p->Load<ManifestAsset>(ManifestAsset::kAssetName);
  ASSERT_TRUE(m);
  // android.kpak was already in the folder on the second run, yet only the two real packages are
  // listed.
  EXPECT_EQ(m->GetAllPackages(), (std::vector<std::string>{"ma.common.kpak", "ob.boss01.kpak"}));
  EXPECT_EQ(m->GetAllDependencies("ob.boss01.kpak"), (std::vector<std::string>{"ma.common.kpak"}));
  // An unknown package gives an empty list, the same as one without dependencies.
  EXPECT_TRUE(m->GetAllDependencies("unknown.kpak").empty());
}

TEST_F(KpakTest, FileListIsEncipheredWithRecordFields) {
  Put("files/ob.a.kpak", "aaaa");
  Put("files/ui.b.kpak", "bb");
  Put("versions.json", R"({"ob.a.kpak": 7})");
  Put("flags.json", R"({"ui.b.kpak": 1})");
  // The output lies inside the folder being listed and must not list itself. --version is the
  // fallback for files that versions.json does not name: ob.a.kpak gets 7 and ui.b.kpak gets 3. A
  // file missing from flags.json gets flag 0.
  ASSERT_EQ(Run({"filelist", P("files"), "-o", P("files/UpdateFile.kpak"), "--version", "3", "--versions",
                 P("versions.json"), "--flags", P("flags.json")}),
            0);
  auto cipher = kpak::ReadFile(P("files/UpdateFile.kpak"), nullptr);
  ASSERT_TRUE(cipher);
  VelHelper::Bytes plain;
  ASSERT_EQ(VelHelper::Helper::TryDecryptDES(*cipher, plain), VelHelper::CipherStatus::Ok);
  auto doc = nlohmann::json::parse(plain.begin(), plain.end());
  ASSERT_EQ(doc["AssetList"].size(), 2u) << "the list itself is not listed";
  auto& a = doc["AssetList"][0];
  EXPECT_EQ(a["Name"], "ob.a.kpak");
  EXPECT_EQ(a["Version"], 7);
  EXPECT_EQ(a["MD5Code"], VelHelper::Helper::StringMD5("aaaa"));
  EXPECT_EQ(a["FileBytes"], 4);
  EXPECT_EQ(a["Flag"], 0);
  auto& b = doc["AssetList"][1];
  EXPECT_EQ(b["Version"], 3);
  EXPECT_EQ(b["Flag"], 1);
  for (const char* key : {"mustDownMe", "PackageOrder", "call_first_time", "call_total_count", "call_level"})
    EXPECT_TRUE(b.contains(key)) << key;

  Put("flags.json", R"({"ui.b.kpak": 300})");
  std::string err;
  // A bad value inside an input file counts as failed work, code 1, whereas a bad --version on the
  // command line is a usage error, code 2.
  EXPECT_EQ(Run({"filelist", P("files"), "-o", P("files/UpdateFile.kpak"), "--flags", P("flags.json")}, nullptr, &err), 1);
  EXPECT_NE(err.find("out of range"), std::string::npos);
}

TEST_F(KpakTest, EncryptDecryptRoundTrip) {
  Put("BaseConfig.json", R"({"Log": 2})");
  ASSERT_EQ(Run({"encrypt", P("BaseConfig.json"), "-o", P("BaseConfig.kpak")}), 0);
  auto c = kpak::ReadFile(P("BaseConfig.kpak"), nullptr);
  ASSERT_TRUE(c);
  // DES works on blocks of 8 bytes. The 10 bytes of plain text do not fill whole blocks, so the
  // result has to be padded.
  EXPECT_EQ(c->size() % 8, 0u);
  EXPECT_EQ(VelHelper::Helper::DecryptDES(*c), kpak::Bytes(std::string_view(R"({"Log": 2})").begin(),
                                                           std::string_view(R"({"Log": 2})").end()));
  ASSERT_EQ(Run({"decrypt", P("BaseConfig.kpak"), "-o", P("plain.json")}), 0);
  EXPECT_EQ(*kpak::ReadFile(P("plain.json"), nullptr), *kpak::ReadFile(P("BaseConfig.json"), nullptr));
  std::string err;
  // A plain file is refused, and no output file is left behind.
  EXPECT_EQ(Run({"decrypt", P("BaseConfig.json"), "-o", P("x")}, nullptr, &err), 1);
  EXPECT_NE(err.find("not an enciphered file"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(KpakTest, HelpAndUsageErrors) {
  std::string out, err;
  EXPECT_EQ(Run({"--help"}, &out), 0);
  for (const char* cmd : {"kpak pack", "kpak manifest", "kpak filelist", "kpak encrypt", "kpak decrypt", "kpak list",
                          "kpak --help"})
    EXPECT_NE(out.find(cmd), std::string::npos) << cmd;
  // Running without arguments is a usage error, unlike asking for help.
  EXPECT_EQ(Run({}, &out), 2);
  struct Case {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"frob"}, "unknown command"},
      {{"pack", "dir"}, "needs DIR and -o FILE"},
      {{"pack", "dir", "-o"}, "needs a value"},
      {{"pack", "dir", "-x", "y"}, "unknown option"},
      {{"filelist", "d", "-o", "f", "--version", "abc"}, "whole number"},
      {{"list"}, "needs FILE"},
  };
  // Each of these is wrong in the arguments themselves, so code 2 comes back although the test
  // creates none of the files they name.
  for (auto& c : cases) {
    EXPECT_EQ(Run(c.args, nullptr, &err), 2) << c.why;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
  // The command is well formed but its file is missing, so this is code 1.
  EXPECT_EQ(Run({"list", P("nothing.kpak")}, nullptr, &err), 1);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

TEST_F(KpakTest, LongPacksReportProgress) {
  for (int i = 0; i < 1200; ++i) Put("big/text/t" + std::to_string(i) + ".txt", "x");
  std::vector<std::string> lines;
  std::string out, err;
  // Calls the packer directly because Run does not pass on a progress callback.
  int rc = kpak::RunCommandLine({"pack", P("big"), "-o", P("te.big.kpak")}, out, err,
                                [&](const std::string& l) { lines.push_back(l); });
  ASSERT_EQ(rc, 0) << err;
  // One line for every 500 assets and one at the end: 500, 1000 and 1200.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "kpak pack: 500/1200 assets\n");
  EXPECT_EQ(lines[2], "kpak pack: 1200/1200 assets\n");
  auto p = Package::Open(P("te.big.kpak"), kpak::FillerFor("te.big.kpak"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->entries().size(), 1200u);
}
