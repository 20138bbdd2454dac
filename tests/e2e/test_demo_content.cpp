// The demo content build: script packages follow the client's chunk rule (package of the folder,
// file name + ".bytes", bytes XOR-ed with the name's key), and the installed data and the
// server folder hold what the demo run needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/Helper.h"
#include "content/ResourceManager.h"
#include "core/script/LuaManager.h"
#include "engine/Asset.h"
#include "engine/Log.h"
#include "engine/Package.h"
#include "tools/kpak/Packer.h"
#include "tools/kpak/ScriptPack.h"

namespace fs = std::filesystem;

namespace {

// Without CLIENT_BINARY_DIR the working directory is taken, so the demo-data and demo-server paths
// built from this are then relative to where the test was started.
std::string BinaryDir() {
  const char* d = std::getenv("CLIENT_BINARY_DIR");
  return d ? d : ".";
}

// The filler is looked up by the bare file name, without its folder, so a package can be opened
// from any folder as long as it keeps its name.
std::shared_ptr<engine::Package> OpenPackage(const fs::path& p) {
  return engine::Package::Open(p.string(), kpak::FillerFor(p.filename().string()));
}

// Compares the packer's naming with the loader's own instead of with fixed strings, so a change to
// the rule on one side alone fails here. The paths run from no folder to three levels deep, with
// upper and lower case.
TEST(DemoScripts, PackageNamesMatchTheChunkLoader) {
  const char* paths[] = {"Main.lua", "preload/main.lua", "Logic/Game.lua", "Logic/UI/Panel.lua", "A/B/C/d.lua"};
  for (const char* p : paths) {
    std::string chunk = p;
    chunk.resize(chunk.size() - 4);  // the loader is asked without ".lua"
    EXPECT_EQ(kpak::ScriptPackageName(p), VelGame::LocateChunk(chunk).packageFile) << p;
  }
}

// Packs a small source tree, then finds each script again only through what LocateChunk says, so
// package, asset name and key must agree between packer and loader.
TEST(DemoScripts, PackedChunksReadBackThroughTheKeyOfTheirName) {
  engine::SetLogToStderr(false);
  // The process id keeps runs in parallel processes apart, and clearing the folder first removes
  // leftovers of an earlier run that had the same id.
  const fs::path dir = fs::temp_directory_path() / ("demo-scripts-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src" / "Logic");
  const std::string game = "Game = { ok = true }\n";
  const std::string main = "function Main() end\n";
  // Each stream is a temporary that closes at the end of its statement, so the text is on disk
  // before PackScripts reads the folder.
  std::ofstream(dir / "src" / "Logic" / "Game.lua") << game;
  std::ofstream(dir / "src" / "Main.lua") << main;
  std::ofstream(dir / "src" / "Logic" / "notes.txt") << "not a script";
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(kpak::PackScripts((dir / "src").string(), (dir / "out").string(), &written, &error)) << error;
  // The comparison also fixes the order of the reported names. The Logic folder turns into the
  // lower-case "logic" part of its package name.
  EXPECT_EQ(written, (std::vector<std::string>{"in.kpak", "in.logic.kpak"}));

  // One chunk is asked for without its extension and one with it; LocateChunk has to lead to the
  // packed asset in both forms.
  struct Case {
    const char* package;
    const char* chunk;
    const std::string* text;
  } cases[] = {{"in.logic.kpak", "Logic/Game", &game}, {"in.kpak", "Main.lua", &main}};
  for (const Case& c : cases) {
    auto pkg = OpenPackage(dir / "out" / c.package);
    ASSERT_TRUE(pkg) << c.package;
    const VelGame::ChunkLocation loc = VelGame::LocateChunk(c.chunk);
    auto bytes = pkg->ReadText(loc.assetName);
    ASSERT_TRUE(bytes) << loc.assetName;
    // XOR undoes itself, so applying the key once more to each byte gives the source text back.
    for (uint8_t& b : *bytes) b ^= loc.key;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.text);
    EXPECT_EQ(pkg->entries().size(), 1u);  // notes.txt is not a script
  }
  fs::remove_all(dir);
}

TEST(DemoScripts, MissingFolderFails) {
  std::string error;
  EXPECT_FALSE(kpak::PackScripts("/nonexistent/demo/scripts", fs::temp_directory_path().string(), nullptr, &error));
  EXPECT_NE(error.find("not a folder"), std::string::npos);
}

TEST(DemoContent, InstalledDataAndServerFolderAreComplete) {
  engine::SetLogToStderr(false);
  const fs::path data = BinaryDir() + "/demo-data";
  const fs::path server = BinaryDir() + "/demo-server";
  // The installed list serves as the sign that the content was built; without it the test is
  // skipped instead of failing on each file.
  if (!fs::exists(data / "UpdateFile.kpak")) GTEST_SKIP() << "demo content not built in " << BinaryDir();
  const fs::path pkgs = data / "Morvane" / "android";

  // This list is the resource manager's own, so a base package added there is demanded here
  // without a change to the test.
  for (const char* base : VelGame::ResourceManager::kBaseLuaPackages)
    EXPECT_TRUE(fs::exists(pkgs / base)) << base;
  for (const char* p : {"in.logic.kpak", "in.pb.kpak", "ui.uicheckdata.kpak", "ui.uiloading.kpak", "ui.uiother.kpak",
                        "ui.uilogin.kpak", "da.common.kpak", "da.languagebase.kpak", "da.language.kpak",
                        "sc.map001.kpak", "ob.empobj.kpak", "android.kpak"})
    EXPECT_TRUE(fs::exists(pkgs / p)) << p;

  auto manifestPkg = OpenPackage(pkgs / "android.kpak");
  ASSERT_TRUE(manifestPkg);
  auto manifest = manifestPkg->Load<engine::ManifestAsset>(engine::ManifestAsset::kAssetName);
  ASSERT_TRUE(manifest);
  const auto& all = manifest->GetAllPackages();
  EXPECT_NE(std::find(all.begin(), all.end(), "in.logic.kpak"), all.end());

  auto pb = OpenPackage(pkgs / "in.pb.kpak");
  ASSERT_TRUE(pb);
  EXPECT_TRUE(pb->ReadText("MSG_1.pb.bytes"));
  EXPECT_TRUE(pb->ReadText("MSG_4.pb.bytes"));

  // The server offers da.common.kpak at a version above the installed one.
  auto list = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    const VelHelper::Bytes cipher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const VelHelper::Bytes plain = VelHelper::Helper::DecryptDES(cipher);
    return nlohmann::json::parse(std::string(plain.begin(), plain.end()));
  };
  // An entry that is not listed gives 0, which neither of the versions expected below can match.
  auto version = [](const nlohmann::json& l, const std::string& name) {
    for (const auto& e : l["AssetList"])
      if (e["Name"] == name) return e["Version"].get<int>();
    return 0;
  };
  const nlohmann::json installed = list(data / "UpdateFile.kpak");
  const nlohmann::json offered = list(server / "cdn" / "android" / "UpdateFile.kpak");
  EXPECT_EQ(version(installed, "da.common.kpak"), 1);
  EXPECT_EQ(version(offered, "da.common.kpak"), 2);
  EXPECT_EQ(offered["AssetList"].size(), 1u);
  // The folder "2" in the path is the offered version.
  EXPECT_TRUE(fs::exists(server / "cdn" / "android" / "2" / "da.common.kpak"));
}

}  // namespace
