// The image service on the real client against the dev image server on loopback: the request
// queue and its cap, aborts by guid, the texture cache, local images and gallery picks through
// the gallery stand-in, screenshots, uploads with their checks and exact forms, deletes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Helper.h"
#include "engine/Application.h"
#include "engine/render/NativeGallery.h"
#include "engine/render/Texture.h"
#include "platform/ImagePicker.h"
#include "support/ClientFixture.h"
#include "tools/devserver/ImageServer.h"

namespace {

using test_support::Trace;
using VelHelper::ImagePicker;
using Fields = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> Png(int w = 2, int h = 2) {
  engine::render::Texture2D t(w, h, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t.SetPixel(x, y, engine::Color(1, 0, 0, 1));
  return t.EncodeToPNG();
}

std::string B64(const std::vector<uint8_t>& b) {
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size())));
  return out;
}

class ImagePickerTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(server.Start());
    ASSERT_NE(StartClient(), nullptr);
    files = dir / "files";
    std::filesystem::create_directories(files);
    Run("img = GameObject.New('img'):AddComponent('RawImage')\n"
        "function Answer(tag) return function(s) TraceLine(tag .. '=' .. tostring(s)) end end\n"
        "picker = VelHelper.ImagePicker.Instance");
    Init(4);
    Trace().clear();
  }
  void TearDown() override {
    server.Stop();
    ClientTest::TearDown();
  }
  void Init(int pool) {
    Run("picker:InitApiUrl('" + server.UploadUrl() + "', '" + server.DownloadUrl() + "', 12, 34, " + std::to_string(pool) + ")");
  }
  static ImagePicker& Picker() { return *ImagePicker::Instance(); }
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (files / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // The ten-argument entry, the answer traced as "<guid>=<answer>".
  void Call(const std::string& guid, const std::string& path, int imgType, const std::string& callType,
            const std::string& acc = "acc1", const std::string& role = "role1", const std::string& message = "",
            const std::string& item = "") {
    auto q = [](const std::string& s) { return nlohmann::json(s).dump(); };
    Run("picker:LuaCallImagePicker(" + q(guid) + ", " + q(acc) + ", " + q(role) + ", " + q(path) + ", " +
        std::to_string(imgType) + ", " + q(callType) + ", img, Answer(" + q(guid) + "), " + q(message) + ", " + q(item) +
        ")");
  }
  // Frames until `done` holds (transfers finish at frame starts), bounded in wall-clock time.
  bool Until(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      Frames(1);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool Answered(size_t n) { return Until([&] { return Trace().size() >= n; }); }
  static int CodeOf(const std::string& line) {
    auto j = nlohmann::json::parse(line.substr(line.find('=') + 1));
    return j["code"].get<int>();
  }
  std::string Only() {
    EXPECT_EQ(Trace().size(), 1u);
    std::string r = Trace().empty() ? "" : Trace()[0];
    Trace().clear();
    return r;
  }
  size_t Posts() const { return server.CountOf("POST", "/upload"); }

  devserver::ImageServer server;
  std::filesystem::path files;
};

// ---- rules

TEST_F(ImagePickerTest, ExtensionTable) {
  struct Case {
    const char* path;
    int code;
  } cases[] = {{"a.png", 0},  {"a.jpg", 0},   {"a.jpeg", 0},      {"a.JPG", 8},        {"a.Png", 8},
               {"a.gif", 8},  {"a.", 7},      {"noext", 8},       {"/d.png/file", 8},  {"x.tar.png", 0},
               {"a.png.", 7}, {"a.jpgx", 8}};
  for (const Case& c : cases) EXPECT_EQ(ImagePicker::CheckExtension(c.path), c.code) << c.path;
}

TEST_F(ImagePickerTest, CallTypeTrimmingAndUtf16Lengths) {
  EXPECT_EQ(ImagePicker::NormalizeCallType("  DownLoad \t\n"), "download");
  EXPECT_EQ(ImagePicker::NormalizeCallType("LOCALLOAD"), "localload");
  EXPECT_EQ(ImagePicker::NormalizeCallType(" up load "), "up load");
  struct Case {
    std::string text;
    size_t units;
  } cases[] = {{"", 0}, {"abcdefghijkl", 12}, {"中文", 2}, {"\xF0\x9F\x98\x80", 2}, {"a\xFF", 2}, {"\xE4\xB8", 2}};
  for (const Case& c : cases) EXPECT_EQ(ImagePicker::Utf16Length(c.text), c.units) << c.text;
  EXPECT_EQ(ImagePicker::CacheKey("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// ---- dispatch, queue, aborts

TEST_F(ImagePickerTest, UnknownCallTypeIsIgnoredAndTrimmedTypesDispatch) {
  Call("g", "x.png", 0, "resize");
  Frames(2);
  EXPECT_TRUE(Trace().empty());
  server.SetImage("a.png", Png());
  Call("g", "a.png", 0, "  DOWNLOAD ");
  ASSERT_TRUE(Answered(1));
  EXPECT_EQ(CodeOf(Only()), 14);
}

TEST_F(ImagePickerTest, TenInFlightTheRestQueueAndOneIsDispatchedPerPhysicsStep) {
  server.SetStallDownloads(true);
  for (int i = 0; i < 10; ++i) server.SetImage("i" + std::to_string(i) + ".png", Png());
  for (int i = 0; i < 12; ++i) Call("g" + std::to_string(i), "i" + std::to_string(i % 10) + ".png", 0, "download");
  EXPECT_EQ(Picker().InFlightCount(), 10u);
  EXPECT_EQ(Picker().QueuedCount(), 2u);
  Frames(3);
  EXPECT_EQ(Picker().QueuedCount(), 2u);  // no free place
  Run("picker:AbortWebRequest('g0') picker:AbortWebRequest('g1')");
  EXPECT_EQ(Picker().InFlightCount(), 8u);
  Frames(1);  // one physics step
  EXPECT_EQ(Picker().InFlightCount(), 9u);
  EXPECT_EQ(Picker().QueuedCount(), 1u);
  Frames(1);
  EXPECT_EQ(Picker().InFlightCount(), 10u);
  EXPECT_EQ(Picker().QueuedCount(), 0u);
  // The aborted downloads answer 10; the queued ones ran in arrival order (g10 first).
  ASSERT_TRUE(Answered(2));
  EXPECT_EQ(CodeOf(Trace()[0]), 10);
  EXPECT_EQ(CodeOf(Trace()[1]), 10);
  Trace().clear();
  server.SetStallDownloads(false);
  ASSERT_TRUE(Answered(10));
  EXPECT_EQ(Picker().InFlightCount(), 0u);
}

TEST_F(ImagePickerTest, ANewRequestUnderAGuidAbortsOnlyTheOldOne) {
  server.SetImage("a.png", Png());
  server.SetImage("b.png", Png());
  server.SetStallDownloads(true);
  Call("same", "a.png", 0, "download");
  Call("other", "b.png", 0, "download");
  Call("same", "b.png", 0, "download");
  ASSERT_TRUE(Answered(1));
  EXPECT_EQ(CodeOf(Only()), 10);  // the first "same"
  // The old routine's end left the new request under "same" in place.
  EXPECT_EQ(Picker().InFlightCount(), 2u);
  server.SetStallDownloads(false);
  ASSERT_TRUE(Answered(2));
  EXPECT_EQ(CodeOf(Trace()[0]), 14);
  EXPECT_EQ(CodeOf(Trace()[1]), 14);
  EXPECT_EQ(Picker().InFlightCount(), 0u);
}

TEST_F(ImagePickerTest, ARaisingCallbackStillFreesItsPlace) {
  server.SetImage("a.png", Png());
  Run("picker:LuaCallImagePicker('g', '', '', 'a.png', 0, 'download', img, function() TraceLine('raised') error('boom') end, '', '')");
  ASSERT_TRUE(Answered(1));
  EXPECT_EQ(Picker().InFlightCount(), 0u);
}

TEST_F(ImagePickerTest, AbortAllEmptiesTableAndQueue) {
  server.SetStallDownloads(true);
  server.SetImage("a.png", Png());
  for (int i = 0; i < 11; ++i) Call("g" + std::to_string(i), "a.png", 0, "download");
  Run("picker:AbortAllUrlRequest()");
  EXPECT_EQ(Picker().InFlightCount(), 0u);
  EXPECT_EQ(Picker().QueuedCount(), 0u);
  ASSERT_TRUE(Answered(10));
  for (const auto& t : Trace()) EXPECT_EQ(CodeOf(t), 10);
}

// ---- downloads and the cache

TEST_F(ImagePickerTest, CacheIsFirstInFirstOut) {
  Init(2);
  for (const char* n : {"A.png", "B.png", "C.png"}) server.SetImage(n, Png());
  for (const char* n : {"A.png", "B.png", "A.png", "C.png"}) {
    Call("g", n, 0, "download");
    ASSERT_TRUE(Answered(1));
    EXPECT_EQ(CodeOf(Only()), 14) << n;
  }
  EXPECT_EQ(Picker().CacheKeys(), (std::vector<std::string>{ImagePicker::CacheKey("B.png"), ImagePicker::CacheKey("C.png")}));
  EXPECT_EQ(server.CountOf("GET", "/img/A.png"), 1u);  // the second A came from the cache
  Call("g", "A.png", 0, "download");
  ASSERT_TRUE(Answered(1));
  EXPECT_EQ(server.CountOf("GET", "/img/A.png"), 2u);  // dropped from the cache: fetched again
}

TEST_F(ImagePickerTest, ACachedDownloadMakesNoRequestAndSharesTheTexture) {
  server.SetImage("a.png", Png());
  Call("g", "a.png", 0, "download");
  ASSERT_TRUE(Answered(1));
  Trace().clear();
  server.ClearRequests();
  Run("img2 = GameObject.New('img2'):AddComponent('RawImage')\n"
      "picker:LoadImage_URL(img2, 'a.png', Answer('url'), 'x')");
  EXPECT_EQ(CodeOf(Only()), 14);  // at once
  Frames(2);
  EXPECT_TRUE(server.Requests().empty());
  auto* first = engine::SceneObject::Find("img")->GetComponent<engine::ui::RawImage>();
  auto* second = engine::SceneObject::Find("img2")->GetComponent<engine::ui::RawImage>();
  EXPECT_EQ(first->texture, second->texture);
  EXPECT_EQ(second->texture, Picker().CachedTexture("a.png"));
}

TEST_F(ImagePickerTest, DownloadFailuresAnswer10AndCacheNothing) {
  server.SetImage("junk.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'});
  struct Case {
    std::string url;
    int code;
  } cases[] = {{"junk.png", 10}, {"missing.png", 10}, {"", 9}};
  for (const Case& c : cases) {
    Call("g", c.url, 0, "download");
    ASSERT_TRUE(Answered(1)) << c.url;
    EXPECT_EQ(CodeOf(Only()), c.code) << c.url;
  }
  EXPECT_TRUE(Picker().CacheKeys().empty());
  Run("picker:InitApiUrl('', '', 0, 0, 4) picker:LoadImage_URL(img, 'a.png', Answer('u'), 'g')");
  EXPECT_EQ(CodeOf(Only()), 9);
}

TEST_F(ImagePickerTest, APoolOfZeroOrLessCachesNothingAndInitApiUrlEmptiesTheCache) {
  server.SetImage("a.png", Png());
  Call("g", "a.png", 0, "download");
  ASSERT_TRUE(Answered(1));
  Trace().clear();
  EXPECT_EQ(Picker().CacheKeys().size(), 1u);
  for (int pool : {0, -3}) {
    Init(pool);
    EXPECT_TRUE(Picker().CacheKeys().empty());
    Call("g", "a.png", 0, "download");
    ASSERT_TRUE(Answered(1));
    EXPECT_EQ(CodeOf(Only()), 14);
    EXPECT_TRUE(Picker().CacheKeys().empty());
  }
  EXPECT_EQ(server.CountOf("GET", "/img/a.png"), 3u);
}

TEST_F(ImagePickerTest, ADownloadWithoutATargetControlStillAnswers) {
  server.SetImage("a.png", Png());
  Run("picker:LoadImage_URL(nil, 'a.png', Answer('u'), 'g')");
  ASSERT_TRUE(Answered(1));
  EXPECT_EQ(CodeOf(Only()), 14);
}

// ---- local images and the gallery

TEST_F(ImagePickerTest, LocalLoadAnswers) {
  std::string png = File("a.png", Png());
  struct Case {
    std::string path;
    int code;
    std::string filePath;
  } cases[] = {{png, 13, png},
               {File("b.JPG", Png()), 8, ""},
               {File("c.", Png()), 7, ""},
               {(files / "missing.png").string(), 16, (files / "missing.png").string()},
               {File("bad.png", {1, 2, 3}), 16, (files / "bad.png").string()},
               {"", 9, ""}};
  for (const Case& c : cases) {
    Call("g", c.path, 0, "localload");
    std::string line = Only();
    EXPECT_EQ(CodeOf(line), c.code) << c.path;
    EXPECT_EQ(nlohmann::json::parse(line.substr(2))["filePath"], c.filePath) << c.path;
  }
  EXPECT_NE(engine::SceneObject::Find("img")->GetComponent<engine::ui::RawImage>()->texture, nullptr);
  engine::render::NativeGallery::SetPermission(engine::render::GalleryPermission::ShouldAsk);
  Call("g", png, 0, "localload");
  EXPECT_EQ(Only(), R"(g={"code":12,"msg":"ShouldAsk","filePath":""})");
}

TEST_F(ImagePickerTest, GalleryPickShowsThePickedImage) {
  using engine::render::NativeGallery;
  Run("picker:PickImageFromDisk(nil, Vector2.New(1, 1), Answer('p'))");
  EXPECT_EQ(CodeOf(Only()), 6);
  EXPECT_TRUE(NativeGallery::picks().empty());

  std::string png = File("pick.png", Png(3, 2));
  NativeGallery::SetNextPick(png);
  Run("picker:PickImageFromDisk(img, Vector2.New(1, 1), Answer('p'))");
  ASSERT_EQ(NativeGallery::picks().size(), 1u);
  EXPECT_EQ(NativeGallery::picks()[0].mime, "image/*");
  EXPECT_TRUE(Trace().empty());  // the path arrives later
  Frames(1);
  std::string line = Only();
  EXPECT_EQ(CodeOf(line), 13);
  EXPECT_EQ(nlohmann::json::parse(line.substr(2))["filePath"], png);
  EXPECT_EQ(engine::SceneObject::Find("img")->GetComponent<engine::ui::RawImage>()->texture->width, 3);

  NativeGallery::SetNextPick(File("pick.gif", Png()));
  Run("picker:PickImageFromDisk(img, Vector2.New(1, 1), Answer('p'))");
  Frames(1);
  EXPECT_EQ(CodeOf(Only()), 8);
  Run("picker:PickImageFromDisk(img, Vector2.New(1, 1), Answer('p'))");  // cancelled
  Frames(2);
  EXPECT_TRUE(Trace().empty());
  NativeGallery::SetPermission(engine::render::GalleryPermission::Denied);
  Run("picker:PickImageFromDisk(img, Vector2.New(1, 1), Answer('p'))");
  EXPECT_EQ(Only(), R"(p={"code":12,"msg":"Denied","filePath":""})");
}

// ---- screenshots

TEST_F(ImagePickerTest, ScreenshotAnswerCodes) {
  using engine::render::NativeGallery;
  engine::Application::SetProductName("Morvane");
  Run("picker:SaveScreenCapture(Answer('save'))");
  EXPECT_EQ(Only(), "save=2");
  Run("shot = GameObject.New('shot'):AddComponent('RawImage') picker:CaptureScreen(shot, Answer('cap'))");
  EXPECT_TRUE(Trace().empty());
  Frames(1);  // answered at the end of the frame
  EXPECT_EQ(Only(), "cap=0");
  ASSERT_NE(Picker().Capture(), nullptr);
  EXPECT_EQ(engine::SceneObject::Find("shot")->GetComponent<engine::ui::RawImage>()->texture, Picker().Capture());

  NativeGallery::SetPermission(engine::render::GalleryPermission::Denied);
  Run("picker:SaveScreenCapture(Answer('save'))");
  EXPECT_EQ(Only(), "save=1");
  NativeGallery::SetPermission(engine::render::GalleryPermission::Granted);
  Run("picker:SaveScreenCapture(Answer('save'))");
  EXPECT_TRUE(Trace().empty());
  Frames(1);
  EXPECT_EQ(Only(), "save=4");
  ASSERT_EQ(NativeGallery::savedFiles().size(), 1u);
  std::filesystem::path saved = NativeGallery::savedFiles()[0];
  EXPECT_EQ(saved.parent_path(), std::filesystem::path(engine::Application::persistentDataPath()) / "Morvane");
  EXPECT_EQ(saved.extension(), ".jpg");
  EXPECT_EQ(saved.filename().string().size(), std::string("yyyy_MM_dd_HH_mm_ss.jpg").size());
  EXPECT_TRUE(std::filesystem::is_regular_file(saved));

  engine::Application::SetProductName("../out");  // a name that would leave the persistent folder
  Run("picker:SaveScreenCapture(Answer('save'))");
  Frames(1);
  EXPECT_EQ(Only(), "save=3");
  Run("picker:ClearScreenCapture() picker:SaveScreenCapture(Answer('save'))");
  EXPECT_EQ(Only(), "save=2");
  Run("picker:CaptureScreen(nil, nil)");  // no control, no callback
  Frames(1);
  EXPECT_NE(Picker().Capture(), nullptr);
}

// ---- uploads

TEST_F(ImagePickerTest, UploadChecksInOrder) {
  std::string png = File("a.png", Png());
  struct Case {
    std::string name, path;
    int imgType;
    std::string acc, role;
    bool noEndpoint;
    int code;  // -1: no answer
  } cases[] = {
      {"no path", "", 0, "", "", false, 15},
      {"no account", png, 0, "", "", false, 1},
      {"no role", png, 0, "a", "", false, 2},
      {"no endpoint", png, 0, "a", "r", true, 9},
      {"missing file", (files / "nope.png").string(), 0, "a", "r", false, 16},
      {"gif", File("a.gif", Png()), 0, "a", "r", false, 8},
      {"upper case", File("b.PNG", Png()), 0, "a", "r", false, 8},
      {"too large", File("big.png", std::vector<uint8_t>(ImagePicker::SIZE_LIMIT + 1, 0)), 0, "a", "r", false, 11},
      {"png named jpg", File("c.jpg", Png()), 0, "a", "r", false, 8},
      {"text named png", File("d.png", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0}), 0, "a", "r", false, 8},
      {"empty file", File("e.png", {}), 0, "a", "r", false, 8},
      {"other kind", png, 2, "a", "r", false, -1},
  };
  for (const Case& c : cases) {
    Init(4);
    if (c.noEndpoint) Run("picker:InitApiUrl('', '', 0, 0, 4)");
    Call("g", c.path, c.imgType, "upload", c.acc, c.role);
    Frames(2);
    if (c.code < 0) {
      EXPECT_TRUE(Trace().empty()) << c.name;
    } else {
      ASSERT_EQ(Trace().size(), 1u) << c.name;
      EXPECT_EQ(CodeOf(Only()), c.code) << c.name;
    }
    Trace().clear();
  }
  EXPECT_EQ(Posts(), 0u);
}

TEST_F(ImagePickerTest, SizeLimitBoundary) {
  std::vector<uint8_t> bytes = Png();
  bytes.resize(ImagePicker::SIZE_LIMIT, 0);  // a PNG head and padding: exactly the limit
  Call("g", File("max.png", bytes), 0, "upload");
  ASSERT_TRUE(Answered(1));
  std::string line = Only();
  EXPECT_EQ(line.rfind("g={\"code\":0,\"urls\":[", 0), 0u) << line;  // the server's answer, unchanged
  EXPECT_EQ(Posts(), 1u);
  bytes.push_back(0);
  Call("g", File("over.png", bytes), 0, "upload");
  EXPECT_EQ(CodeOf(Only()), 11);
  Frames(2);
  EXPECT_EQ(Posts(), 1u);
}

TEST_F(ImagePickerTest, HeadImageAndDeleteFormsInTheirFieldOrder) {
  std::vector<uint8_t> png = Png();
  Call("g", File("h.jpeg", [] {
         engine::render::Texture2D t(2, 2, true);
         return t.EncodeToJPG();
       }()),
       0, "upload", "acc7", "role9");
  ASSERT_TRUE(Answered(1));
  ASSERT_EQ(server.Requests().size(), 1u);
  Fields head = server.Requests()[0].fields;
  std::vector<std::string> names;
  for (const auto& f : head) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"function_str", "accid", "roleid", "img0", "itype", "c_d_zoneid", "c_zoneid"}));
  EXPECT_EQ(head[0].second, "scimg");
  EXPECT_EQ(head[1].second, "acc7");
  EXPECT_EQ(head[2].second, "role9");
  EXPECT_EQ(head[4].second, "0");
  EXPECT_EQ(head[5].second, "12");
  EXPECT_EQ(head[6].second, "34");
  std::string stored = nlohmann::json::parse(Trace()[0].substr(2))["urls"][0];
  EXPECT_TRUE(server.HasImage(stored));

  server.ClearRequests();
  Call("d", stored, 0, "delete");
  ASSERT_TRUE(Until([&] { return !server.HasImage(stored); }));
  EXPECT_EQ(server.Requests()[0].fields,
            (Fields{{"function_str", "del_img"}, {"img_url", stored}, {"c_d_zoneid", "12"}, {"c_zoneid", "34"}}));
  EXPECT_EQ(Picker().InFlightCount(), 0u);  // deletes are not in flight
  Frames(3);
  EXPECT_EQ(Trace().size(), 1u);  // and answer nothing
  Run("picker:ImageDeleteFromServer('')");
  Frames(2);
  EXPECT_EQ(Posts(), 1u);
}

TEST_F(ImagePickerTest, PostFormsAndThePathLoop) {
  std::vector<uint8_t> a = Png(1, 1), b = Png(2, 1), c = Png(3, 1), d = Png(4, 1);
  std::string pa = File("a.png", a), pb = File("b.png", b), pc = File("c.png", c), pd = File("d.png", d);
  std::string missing = (files / "gone.png").string();
  const Fields head7 = {{"function_str", "scimg"}, {"itype", "1"},       {"accid", "acc1"},  {"roleid", "role1"},
                        {"message", "hello"},      {"c_d_zoneid", "12"}, {"c_zoneid", "34"}};
  struct Case {
    std::string name, path, item;
    Fields extra;  // after the seven first fields; empty and answer 16: nothing sent
    int code = 0;
  } cases[] = {
      {"no images, no item", "", "", {}},
      {"item of 12", "", "abcdefghijkl", {{"item", "abcdefghijkl"}, {"itemsize", "12"}}},
      {"item in UTF-16 units", "", "中文😀", {{"item", "中文😀"}, {"itemsize", "4"}}},
      {"three", pa + "|" + pb + "|" + pc, "", {{"img0", B64(a)}, {"img1", B64(b)}, {"img2", B64(c)}}},
      {"four: the fourth is not sent", pa + "|" + pb + "|" + pc + "|" + pd, "",
       {{"img0", B64(a)}, {"img1", B64(b)}, {"img2", B64(c)}}},
      {"five: the fifth is not looked at", pa + "|" + pb + "|" + pc + "|" + pd + "|" + missing, "",
       {{"img0", B64(a)}, {"img1", B64(b)}, {"img2", B64(c)}}},
      {"empty file is skipped", pa + "|" + File("e.png", {}) + "|" + pc, "", {{"img0", B64(a)}, {"img2", B64(c)}}},
      {"missing fourth", pa + "|" + pb + "|" + pc + "|" + missing, "", {}, 16},
      {"missing second", pa + "|" + missing, "", {}, 16},
  };
  for (const Case& cs : cases) {
    server.ClearRequests();
    Trace().clear();
    Call("g", cs.path, 1, "upload", "acc1", "role1", "hello", cs.item);
    ASSERT_TRUE(Answered(1)) << cs.name;
    if (cs.code) {
      EXPECT_EQ(CodeOf(Trace()[0]), cs.code) << cs.name;
      Frames(2);
      EXPECT_TRUE(server.Requests().empty()) << cs.name;
      continue;
    }
    ASSERT_EQ(server.Requests().size(), 1u) << cs.name;
    Fields want = head7;
    want.insert(want.end(), cs.extra.begin(), cs.extra.end());
    EXPECT_EQ(server.Requests()[0].fields, want) << cs.name;
  }
}

TEST_F(ImagePickerTest, UploadNetworkErrorsOnlyLog) {
  std::string png = File("a.png", Png());
  Run("picker:InitApiUrl('http://127.0.0.1:1/upload', '', 0, 0, 4)");
  Call("g", png, 0, "upload");
  ASSERT_TRUE(Until([&] { return Picker().InFlightCount() == 0; }));
  Frames(2);
  EXPECT_TRUE(Trace().empty());
}

}  // namespace
