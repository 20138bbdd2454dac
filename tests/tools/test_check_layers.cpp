// The include-layer check (tools/check_layers.sh): the real tree passes; a scratch copy of one
// real source with one planted include against the layer order fails, naming file, line and
// rule; the same copy without the plant passes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path SourceDir() {
  const char* dir = std::getenv("CLIENT_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path();
}

struct Result {
  int status = -1;
  std::string output;
};

// Runs the check on `root` and collects its exit status and output.
Result RunCheck(const fs::path& script, const fs::path& root) {
  std::string cmd = "bash '" + script.string() + "' '" + root.string() + "' 2>&1";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int rc = pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

class CheckLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SourceDir().empty()) << "CLIENT_SOURCE_DIR is not set";
    dir_ = fs::temp_directory_path() /
           ("layers_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tools");
    fs::copy_file(SourceDir() / "tools/check_layers.sh", dir_ / "tools/check_layers.sh");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Copies a real source into the scratch tree, with `plant` (when given) as its second line.
  void CopyWithPlant(const std::string& rel, const std::string& plant) {
    std::ifstream in(SourceDir() / rel, std::ios::binary);
    ASSERT_TRUE(in) << rel;
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    if (!plant.empty()) body.insert(body.find('\n') + 1, plant + "\n");
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << body;
  }
  Result Check() const { return RunCheck(dir_ / "tools/check_layers.sh", dir_); }

  fs::path dir_;
};

TEST_F(CheckLayersTest, TheRealTreeFollowsTheLayerOrder) {
  Result r = RunCheck(SourceDir() / "tools/check_layers.sh", SourceDir());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("files follow the layer order"), std::string::npos) << r.output;
}

TEST_F(CheckLayersTest, APlantedIncludeAgainstTheOrderFailsWithFileLineAndRule) {
  struct Case {
    const char* file;
    const char* plant;
    const char* rule;  // part of the message after "file:2: #include "...": "
  };
  const Case cases[] = {
      // Siblings reach each other through the manager registry, never by include.
      {"platform/SDKManager.cpp", "#include \"ui/UIManager.h\"", "platform may not include ui"},
      {"ui/UICheckData.cpp", "#include \"world/MySceneManager.h\"", "ui may not include world"},
      {"world/MySceneManager.cpp", "#include \"../platform/SDKManager.h\"", "world may not include platform"},
      // Lower libraries never include higher ones.
      {"core/Manager.cpp", "#include \"net/NetManager.h\"", "core may not include net"},
      {"engine/Template.cpp", "#include \"core/Manager.h\"", "engine may not include core"},
      {"net/NetManager.cpp", "#include \"app/Wiring.h\"", "net may not include app"},
      // The engine's own folders.
      {"engine/render/Camera.h", "#include \"engine/ui/Graphic.h\"", "engine/render may not include engine/ui"},
      {"engine/tween/Tween.cpp", "#include \"engine/render/Camera.h\"", "engine/tween may not include engine/render"},
      {"engine/Template.cpp", "#include \"engine/tween/Tween.h\"", "the engine base may not include engine/tween"},
      {"engine/Template.cpp", "#include \"engine/lua/LuaState.h\"", "engine may not include engine_lua"},
      // The reset steps and the asset decoders of the folders are registered by the folders.
      {"engine/ResetHooks.cpp", "#include \"engine/ui/TextMeasurer.h\"", "the engine base may not include engine/ui"},
      {"engine/Asset.cpp", "#include \"engine/render/Model.h\"", "the engine base may not include engine/render"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " + " + c.plant);
    fs::remove_all(dir_ / c.file);
    CopyWithPlant(c.file, "");
    Result clean = Check();
    EXPECT_EQ(clean.status, 0) << clean.output;

    CopyWithPlant(c.file, c.plant);
    Result r = Check();
    EXPECT_EQ(r.status, 1) << r.output;
    std::string target = c.plant;
    target = target.substr(target.find('"'));
    EXPECT_NE(r.output.find(std::string(c.file) + ":2: #include " + target + ": " + c.rule), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1 include(s) against the layer order"), std::string::npos) << r.output;
    fs::remove(dir_ / c.file);
  }
}

TEST_F(CheckLayersTest, IncludesTheOrderAllowsPass) {
  CopyWithPlant("ui/UICheckData.cpp", "#include \"content/ResourceManager.h\"");
  CopyWithPlant("app/main.cpp", "#include \"platform/SDKManager.h\"");
  CopyWithPlant("engine/ui/Graphic.cpp", "#include \"engine/render/Material.h\"");
  CopyWithPlant("engine/anim/Animator.cpp", "#include \"engine/render/Renderer.h\"");
  Result r = Check();
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(CheckLayersTest, AnEngineFolderOutsideTheOrderIsNamed) {
  fs::create_directories(dir_ / "engine/gizmo");
  std::ofstream(dir_ / "engine/gizmo/Gizmo.h") << "#pragma once\n#include \"engine/Math.h\"\n";
  Result r = Check();
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string message =
      "engine/gizmo/Gizmo.h:2: #include \"engine/Math.h\": engine/gizmo is not in the engine layer order";
  EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
}

}  // namespace
