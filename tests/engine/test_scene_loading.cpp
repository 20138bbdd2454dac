// Scene loading: the build list, package scenes, frame-counted single-mode loads, objects kept
// across loads, wake of the new scene, notices in request order, failed loads.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "engine/ComponentFactory.h"
#include "engine/Log.h"
#include "engine/Package.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/scene/SceneManager.h"
#include "support/EngineFixture.h"

namespace {

using engine::BuildScene;
using engine::SceneManager;
using nlohmann::json;

// The list is a function-local static, so it exists from the first call and outlives each test.
// Components push into it without knowing the fixture, and SetUp clears it so names from an
// earlier test do not leak in.
std::vector<std::string>& Woken() {
  static std::vector<std::string> v;
  return v;
}

// Records the owner's name at the moment of waking, so the list shows both which objects woke and
// in what order.
class WakeProbe : public engine::Component {
 public:
  void Awake() override { Woken().push_back(gameObject()->name); }
};

// Builds the JSON of one root object. The probe is attached by its type string, so WakeProbe must
// be registered with ComponentFactory before such a scene is loaded.
json Obj(const std::string& name, bool probe = true) {
  json o = {{"name", name}};
  if (probe) o["components"] = json::array({{{"type", "WakeProbe"}}});
  return o;
}

// Builds a package in memory: a zip holding the scene's JSON and an index entry that names it,
// read back as bytes once libzip has written it.
std::vector<uint8_t> Archive(const std::string& sceneName, const std::string& sceneJson) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  // Opening the archive hands this source to libzip, and zip_close gives up that reference. The
  // extra one taken here keeps the source alive so the finished bytes can be read afterwards.
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  std::string entry = "scene/" + sceneName + ".json";
  json index = {{"format", 1}, {"assets", json::array({{{"name", sceneName}, {"type", "scene"}, {"entry", entry}}})}};
  std::string indexText = index.dump();
  // The last argument 0 means libzip does not free the buffer. It does not copy it either, so
  // sceneJson and indexText must stay unchanged until zip_close has read them.
  zip_file_add(za, entry.c_str(), zip_source_buffer(za, sceneJson.data(), sceneJson.size(), 0), ZIP_FL_OVERWRITE);
  zip_file_add(za, engine::Package::kIndexEntry, zip_source_buffer(za, indexText.data(), indexText.size(), 0),
               ZIP_FL_OVERWRITE);
  // The entries are only written to the source here, so reading it has to come after this call.
  zip_close(za);
  std::vector<uint8_t> out;
  zip_source_open(src);
  // Seeking to the end makes the tell below return the archive's size. The second seek goes back
  // to the start for the read.
  zip_source_seek(src, 0, SEEK_END);
  out.resize(static_cast<size_t>(zip_source_tell(src)));
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  // Gives back the reference taken with zip_source_keep, the last one once the archive is closed.
  zip_source_free(src);
  return out;
}

class SceneLoadingTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::ComponentFactory::Register<WakeProbe>("WakeProbe");
    Woken().clear();
    // The position in this list is the build index: start is 0, loading is 1 and login is 2. The
    // notices expected below rely on this order.
    SceneManager::SetBuildList({
        BuildScene{"start", json::array({Obj("Main")})},
        BuildScene{"loading", json::array({Obj("LoadingCam")})},
        BuildScene{"login", json::array({Obj("LoginCam"), Obj("LoginUI")})},
    });
    SceneManager::SubscribeSceneLoaded([this](const engine::Scene& s, engine::LoadSceneMode m) {
      // Flattens a notice to name:index:mode, so a load of login reads "login:2:0". One string
      // comparison then checks the scene, its index, the mode and the order.
      notices.push_back(s.name + ":" + std::to_string(s.buildIndex) + ":" + std::to_string(static_cast<int>(m)));
    });
  }
  void TearDown() override {
    engine::ComponentFactory::Unregister("WakeProbe");
    EngineTest::TearDown();
  }
  std::vector<std::string> notices;
};

TEST_F(SceneLoadingTest, BuildListKnowsItsScenes) {
  EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 3);
  EXPECT_EQ(SceneManager::BuildIndexOf("start"), 0);
  EXPECT_EQ(SceneManager::BuildIndexOf("login"), 2);
  EXPECT_EQ(SceneManager::BuildIndexOf("map01"), -1);
  EXPECT_TRUE(SceneManager::IsBuiltIn("loading"));
  // Names are case-sensitive: "Login" does not match the entry "login".
  EXPECT_FALSE(SceneManager::IsBuiltIn("Login"));
  EXPECT_FALSE(SceneManager::CanLoad("map01"));
}

TEST_F(SceneLoadingTest, LoadCompletesAfterTheConfiguredFrames) {
  // With 0 frames the operation must be done before LoadSceneAsync returns, so the loop body never
  // runs. With 3 it must take exactly three Frame calls.
  for (int frames : {0, 1, 3}) {
    SCOPED_TRACE(frames);
    // Each round starts from a fresh runtime. The listener from SetUp is expected to survive the
    // reset, since every round still waits for one notice.
    engine::Runtime::Reset();
    SceneManager::SetLoadFrames(frames);
    notices.clear();
    auto op = SceneManager::LoadSceneAsync("login");
    int ran = 0;
    // The limit of 10 keeps a load that never finishes from hanging the test; the count check then
    // reports it.
    while (!op->isDone() && ran < 10) {
      engine::Runtime::Instance().Frame();
      ++ran;
    }
    EXPECT_EQ(ran, frames);
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(op->scene().buildIndex, 2);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "login");
    EXPECT_EQ(notices, std::vector<std::string>{"login:2:0"});
  }
}

TEST_F(SceneLoadingTest, SingleLoadReplacesObjectsNotKeptAndWakesTheNewOnes) {
  SceneManager::SetLoadFrames(0);
  SceneManager::LoadSceneAsync("start");
  auto kept = engine::SceneObject::Create("Manager");
  engine::DontDestroyOnLoad(kept.Get());
  auto gone = engine::SceneObject::Create("Temp");
  // Lets the level clock move above zero, so that its return to zero after the next load can be
  // seen.
  engine::Runtime::Instance().RunFrames(5);
  EXPECT_GT(engine::Time::timeSinceLevelLoad(), 0.0f);
  // Drops "Main", which the load of start recorded, so that only the wakes of the login scene are
  // compared.
  Woken().clear();

  auto op = SceneManager::LoadSceneAsync("login");
  ASSERT_TRUE(op->isDone());
  EXPECT_TRUE(kept.IsAlive());
  EXPECT_FALSE(gone.IsAlive());
  EXPECT_EQ(engine::SceneObject::Find("Main"), nullptr);
  EXPECT_NE(engine::SceneObject::Find("LoginUI"), nullptr);
  // Roots wake in the order the scene lists them.
  EXPECT_EQ(Woken(), (std::vector<std::string>{"LoginCam", "LoginUI"}));
  EXPECT_FLOAT_EQ(engine::Time::timeSinceLevelLoad(), 0.0f);
}

TEST_F(SceneLoadingTest, LoadsCompleteInRequestOrder) {
  SceneManager::SetLoadFrames(2);
  auto a = SceneManager::LoadSceneAsync("loading");
  engine::Runtime::Instance().Frame();
  SceneManager::SetLoadFrames(0);  // a quick load still waits for the one ahead of it
  auto b = SceneManager::LoadSceneAsync("login");
  EXPECT_FALSE(b->isDone());
  EXPECT_EQ(SceneManager::pendingLoads(), 2u);
  // This is the second frame for the first load, so it completes. The second load has no frames of
  // its own to wait for and finishes in the same Frame call, after the first.
  engine::Runtime::Instance().Frame();
  EXPECT_TRUE(a->isDone());
  EXPECT_TRUE(b->isDone());
  EXPECT_EQ(notices, (std::vector<std::string>{"loading:1:0", "login:2:0"}));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "login");
}

TEST_F(SceneLoadingTest, FailedLoadsKeepTheSceneAndSendNoNotice) {
  SceneManager::SetLoadFrames(0);
  SceneManager::LoadSceneAsync("start");
  notices.clear();
  // The first root is valid and the second is a string. Finding no "Fine" afterwards shows that a
  // bad root rejects the whole scene and leaves no half-built objects.
  SceneManager::AddBuildScene(BuildScene{"broken", json::array({Obj("Fine"), json("not an object")})});
  for (const char* name : {"map404", "broken"}) {
    SCOPED_TRACE(name);
    auto op = SceneManager::LoadSceneAsync(name);
    ASSERT_TRUE(op->isDone());
    EXPECT_TRUE(op->failed());
    EXPECT_FALSE(op->scene().isValid());
    EXPECT_NE(engine::SceneObject::Find("Main"), nullptr);
    EXPECT_EQ(engine::SceneObject::Find("Fine"), nullptr);
  }
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(SceneManager::GetActiveScene().name, "start");
}

TEST_F(SceneLoadingTest, ScenePackagesCarryScenesWhileTheyAreLoaded) {
  // A package scene brings its own build index. The 7 lies outside the three-entry build list and
  // comes back unchanged in the notice.
  json scene = {{"name", "map01"}, {"buildIndex", 7}, {"roots", json::array({Obj("Ground")})}};
  auto pkg = engine::Package::OpenFromMemory(Archive("map01", scene.dump()), 0, "sc.map01.kpak");
  ASSERT_NE(pkg, nullptr);
  // Opening a package is not enough; its scenes become loadable once it is added to SceneManager.
  EXPECT_FALSE(SceneManager::CanLoad("map01"));
  SceneManager::AddScenePackage(pkg);
  EXPECT_TRUE(SceneManager::CanLoad("map01"));
  EXPECT_FALSE(SceneManager::IsBuiltIn("map01"));

  SceneManager::SetLoadFrames(1);
  auto op = SceneManager::LoadSceneAsync("map01");
  engine::Runtime::Instance().Frame();
  ASSERT_TRUE(op->isDone());
  EXPECT_FALSE(op->failed());
  EXPECT_NE(engine::SceneObject::Find("Ground"), nullptr);
  EXPECT_EQ(notices, std::vector<std::string>{"map01:7:0"});

  // Unloading ends the scene's availability even though the test still holds the package pointer.
  pkg->Unload(true);
  EXPECT_FALSE(SceneManager::CanLoad("map01"));
  pkg.reset();
  SceneManager::SetLoadFrames(0);
  EXPECT_TRUE(SceneManager::LoadSceneAsync("map01")->failed());
}

TEST_F(SceneLoadingTest, UnsubscribedListenersHearNothing) {
  int heard = 0;
  // The fixture's own listener stays subscribed, so notices counts both loads while heard stops at
  // one.
  auto id = SceneManager::SubscribeSceneLoaded([&](const engine::Scene&, engine::LoadSceneMode) { ++heard; });
  SceneManager::SetLoadFrames(0);
  SceneManager::LoadSceneAsync("start");
  SceneManager::UnsubscribeSceneLoaded(id);
  SceneManager::LoadSceneAsync("login");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(notices.size(), 2u);
}

class Loader : public engine::Component {
 public:
  std::shared_ptr<engine::LoadSceneOperation> op;
  engine::Routine Go() {
    // The load comes after a yield, so it runs when the frame loop resumes the routine and not
    // inside StartRoutine.
    co_yield nullptr;
    op = SceneManager::LoadSceneAsync("login");  // destroys this object on the way
    co_yield nullptr;
    Woken().push_back("after");  // never reached: the host is gone
  }
};

TEST_F(SceneLoadingTest, ALoadRequestedFromASceneObjectThatGoesWithTheSceneIsSafe) {
  SceneManager::SetLoadFrames(0);
  auto host = engine::SceneObject::Create("Host");
  auto* loader = host->AddComponent<Loader>();
  loader->StartRoutine(loader->Go());
  Woken().clear();
  // Three frames would be enough to pass both yields if the routine outlived its host. The exact
  // list below would then also hold "after".
  engine::Runtime::Instance().RunFrames(3);
  EXPECT_FALSE(host.IsAlive());
  EXPECT_EQ(Woken(), (std::vector<std::string>{"LoginCam", "LoginUI"}));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "login");
}

}  // namespace
