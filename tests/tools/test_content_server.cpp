// The development content HTTP server: folder and memory files, aliases, faults, request log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/http/HttpStreamRequest.h"
#include "tools/devserver/ContentServer.h"

using devserver::ContentFault;
using devserver::ContentServer;
using engine::HttpStreamRequest;
namespace fs = std::filesystem;

namespace {

// Exercises the content server over real HTTP: each test asks for paths through HttpStreamRequest
// and compares the answer with what the server was told to serve or to spoil. The fixture fills a
// temporary folder and starts a server on it; tests add memory files and faults while it runs. Get
// folds one transfer into a Fetch, which keeps the transfer's result apart from the HTTP status,
// since a stalled response has status 200 and still fails.
struct Fetch {
  bool ok = false;
  long code = 0;
  std::string body;
  std::string error;
};

// Blocks until the transfer ends. The body may come in several pieces, so each is appended, and
// bytes that came before a failure stay in the result.
Fetch Get(const std::string& url) {
  HttpStreamRequest req(url);
  Fetch f;
  f.ok = req.Perform([&](const uint8_t* p, size_t n) {
    f.body.append(reinterpret_cast<const char*>(p), n);
    return true;
  });
  f.code = req.responseCode();
  f.error = req.error();
  return f;
}

class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folders.
    root_ = fs::temp_directory_path() / ("content_server_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "cdn" / "android" / "3");
    std::ofstream(root_ / "app.json") << "{\"x\":1}";
    std::ofstream(root_ / "cdn" / "android" / "3" / "ui.main.kpak", std::ios::binary) << "package-bytes";
    // Written beside the root, not in it: the two encoded parent steps from cdn then name a file
    // that exists, so their 404 is a refusal and not just a missing file.
    std::ofstream(root_.parent_path() / ("content_server_secret_" + std::to_string(::getpid()))) << "secret";
    server_ = std::make_unique<ContentServer>(root_.string());
    // A path under the first prefix is answered as if it were under the second, for memory files
    // too: /cdn2/android/UpdateFile.kpak yields the file set as /cdn/android/UpdateFile.kpak.
    server_->AddAlias("/cdn2/", "/cdn/");
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    // The server goes first, so nothing is serving the folder while it is deleted.
    server_.reset();
    fs::remove_all(root_);
    fs::remove(root_.parent_path() / ("content_server_secret_" + std::to_string(::getpid())));
  }
  // Takes a path without its leading slash, because the base URL ends in one. SetFile, SetFault
  // and the request log use paths with the slash.
  std::string Url(const std::string& path) const { return server_->BaseUrl() + path; }

  fs::path root_;
  std::unique_ptr<ContentServer> server_;
};

TEST_F(ContentServerTest, ServesFolderMemoryFilesAndTheSecondBaseUrl) {
  server_->SetFile("/app_info.json", "{\"info\":true}");
  server_->SetFile("/cdn/android/UpdateFile.kpak", std::vector<uint8_t>{1, 2, 3});
  struct Case {
    std::string path;
    long code;
    std::string body;
  } cases[] = {
      {"app.json", 200, "{\"x\":1}"},
      {"app_info.json", 200, "{\"info\":true}"},
      {"cdn/android/3/ui.main.kpak", 200, "package-bytes"},
      {"cdn2/android/3/ui.main.kpak", 200, "package-bytes"},
      {"cdn2/android/UpdateFile.kpak", 200, std::string("\1\2\3", 3)},
      {"cdn/android/4/ui.main.kpak", 404, ""},
      {"cdn/../content_server_secret_" + std::to_string(::getpid()), 404, ""},
      {"cdn/%2e%2e/%2e%2e/content_server_secret_" + std::to_string(::getpid()), 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Fetch f = Get(Url(c.path));
    EXPECT_EQ(f.code, c.code);
    // The body is compared only for a 200; the other cases need just the status and a failed
    // transfer.
    if (c.code == 200) {
      EXPECT_TRUE(f.ok) << f.error;
      EXPECT_EQ(f.body, c.body);
    } else {
      EXPECT_FALSE(f.ok);
    }
  }
}

TEST_F(ContentServerTest, SafeRelativeRejectsEscapes) {
  EXPECT_EQ(ContentServer::SafeRelative("/a/b.kpak"), "a/b.kpak");
  // An empty result means refusal. Refused here are paths with no leading slash, nothing after it,
  // a trailing slash, a backslash or a parent step.
  for (const char* bad : {"", "a", "/", "/a/", "/../x", "/a/../../x", "/a\\b", "/.."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ContentServer::SafeRelative(bad), "");
  }
}

TEST_F(ContentServerTest, FailFirstAnswers500ThenServesAndEverythingIsLogged) {
  // Requests one and two get the 500 and the third gets the file. The query is not part of the
  // match: three different queries use up one fault and count as one path.
  server_->SetFault("/app.json", ContentFault{.failFirst = 2});
  EXPECT_EQ(Get(Url("app.json?p=1")).code, 500);
  EXPECT_EQ(Get(Url("app.json?p=2")).code, 500);
  Fetch third = Get(Url("app.json?p=3"));
  EXPECT_TRUE(third.ok);
  EXPECT_EQ(third.body, "{\"x\":1}");
  Get(Url("missing.json"));
  auto log = server_->Requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/app.json");
  EXPECT_EQ(log[0].query, "p=1");
  EXPECT_EQ(log[0].status, 500);
  EXPECT_EQ(log[2].status, 200);
  EXPECT_EQ(log[3].status, 404);
  EXPECT_EQ(server_->CountOf("/app.json"), 3u);
  server_->ClearRequests();
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ContentServerTest, WrongBytesKeepTheLengthButNotTheContent) {
  server_->SetFault("/cdn/android/3/ui.main.kpak", ContentFault{.wrongBytes = true});
  Fetch f = Get(Url("cdn/android/3/ui.main.kpak"));
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.body.size(), std::string("package-bytes").size());
  EXPECT_NE(f.body, "package-bytes");
}

TEST_F(ContentServerTest, ShortBodyClosesAfterTheGivenBytes) {
  server_->SetFault("*", ContentFault{.truncateAt = 4});
  // Uses the request directly, because Get does not keep the announced length: 13 bytes are
  // promised and 4 arrive.
  HttpStreamRequest req(Url("cdn/android/3/ui.main.kpak"));
  std::string body;
  EXPECT_FALSE(req.Perform([&](const uint8_t* p, size_t n) {
    body.append(reinterpret_cast<const char*>(p), n);
    return true;
  }));
  EXPECT_EQ(body, "pack");
  EXPECT_EQ(req.contentLength(), 13);
}

TEST_F(ContentServerTest, StallSendsHeadersThenNothingUntilReleased) {
  server_->SetFault("/app.json", ContentFault{.stallAfterHeaders = true});
  // Get blocks while the response is stalled, so the release has to come from a second thread. It
  // polls for up to about five seconds.
  std::thread releaser([&] {
    for (int i = 0; i < 5000 && server_->ActiveResponses() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(server_->ActiveResponses(), 1);
    server_->ReleaseStalls();
  });
  Fetch f = Get(Url("app.json"));
  releaser.join();
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.body, "");
}

TEST_F(ContentServerTest, ThrottledBodyArrivesWhole) {
  std::string big(30000, 'z');
  // One odd byte lets the comparison notice pieces that arrive out of order; at this rate the body
  // takes about 0.3 seconds.
  big[12345] = 'q';
  server_->SetFile("/big.bin", big);
  server_->SetFault("/big.bin", ContentFault{.throttleBytesPerSecond = 100000});
  Fetch f = Get(Url("big.bin"));
  EXPECT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.body, big);
  EXPECT_GE(server_->PeakActiveResponses(), 1);
}

TEST_F(ContentServerTest, StopEndsAStalledResponse) {
  server_->SetFault("*", ContentFault{.stallAfterHeaders = true});
  Fetch f;
  std::thread client([&] { f = Get(Url("app.json")); });
  for (int i = 0; i < 5000 && server_->ActiveResponses() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(server_->ActiveResponses(), 1);
  server_->Stop();  // must not hang
  // The client thread writes f, so it may be read only after this join.
  client.join();
  // The headers came, the body never did: the transfer failed with nothing received.
  EXPECT_EQ(f.code, 200);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.body, "");
  EXPECT_FALSE(f.error.empty());
  EXPECT_EQ(server_->ActiveResponses(), 0);
}

}  // namespace
