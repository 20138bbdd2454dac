// Reading files of the installed application folder by URL.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <fstream>

#include "engine/Application.h"
#include "engine/http/InstalledFile.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Builds a small tree on disk with an installed folder, "app", and a folder beside it, "outside",
// then points the application paths at the first. The paths are shared by the process, so TearDown
// puts the old ones back.
class InstalledFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    base_ = fs::temp_directory_path() / ("http_file_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "app" / "streaming" / "sub dir");
    fs::create_directories(base_ / "outside");
    Write(base_ / "app" / "streaming" / "sub dir" / "a.txt", "inside");
    // The length is given because the text starts with a zero byte and would otherwise read as an
    // empty string.
    Write(base_ / "app" / "data.bin", std::string("\0\1\2", 3));
    Write(base_ / "outside" / "secret.txt", "secret");
    oldData_ = Application::dataPath();
    oldStreaming_ = Application::streamingAssetsPath();
    Application::SetDataPath((base_ / "app").string());
    Application::SetStreamingAssetsPath((base_ / "app" / "streaming").string());
  }
  void TearDown() override {
    Application::SetDataPath(oldData_);
    Application::SetStreamingAssetsPath(oldStreaming_);
    fs::remove_all(base_);
  }
  static void Write(const fs::path& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(p, std::ios::binary) << text;
  }
  // The marker tells a refused read from an empty file.
  std::string Text(const std::optional<std::vector<uint8_t>>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

  fs::path base_;
  std::string oldData_, oldStreaming_;
};

TEST_F(InstalledFileTest, ReadsByPathAndFileUrl) {
  std::string streaming = (base_ / "app" / "streaming").string();
  struct Case {
    std::string url;
    std::string expected;
  } cases[] = {
      {streaming + "/sub dir/a.txt", "inside"},
      {"file://" + streaming + "/sub%20dir/a.txt", "inside"},
      {"file://localhost" + streaming + "/sub%20dir/a.txt", "inside"},
      {"file://" + (base_ / "app" / "data.bin").string(), std::string("\0\1\2", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Text(ReadInstalledFile(c.url)), c.expected);
  }
}

TEST_F(InstalledFileTest, NothingOutsideTheInstalledFoldersOrMissing) {
  std::string app = (base_ / "app").string();
  // The link's own path lies inside the folder, so comparing path text is not enough; the target
  // has to be resolved first. Likewise "%2e%2e" becomes ".." only after decoding.
  fs::create_symlink(base_ / "outside" / "secret.txt", base_ / "app" / "link.txt");
  const std::string cases[] = {
      app + "/../outside/secret.txt",
      "file://" + app + "/streaming/../../outside/secret.txt",
      "file://" + app + "/%2e%2e/outside/secret.txt",
      (base_ / "outside" / "secret.txt").string(),
      app + "/link.txt",
      app + "/missing.txt",
      app + "/streaming",  // a folder
      "http://127.0.0.1/" + app + "/data.bin",
      "file://relative/path",
      "",
  };
  for (const auto& url : cases) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(ReadInstalledFile(url).has_value());
  }
}

}  // namespace
