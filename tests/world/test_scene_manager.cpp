// The scene manager: scene-name types, the notice sequences of loads, type setters, the shadow
// light and its quality setting, the Wi-Fi guard.
#include "world_test_util.h"

#include "core/JoystickInput.h"
#include "engine/Template.h"
#include "engine/render/Camera.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "world/ClientScenes.h"

namespace {

using VelGame::ClientSceneType;
using VelGame::MySceneManager;
using VelGame::ServerSceneType;
using world_test::Trace;
using nlohmann::json;

// Shared setup for the load tests: the application's scenes plus a map scene, and loads that take
// one frame, so a test can look at the state between the call and the scene's arrival.
class SceneManagerTest : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    VelGame::InstallClientBuildList();
    // A map scene of the test's own, with a shadow light.
    json camera = {{"name", "Main Camera"}, {"tag", "MainCamera"},
                   {"components", json::array({{{"type", "Camera"}}, {{"type", "PostProcessing"}}})}};
    json light = {{"name", "shadowslight"}, {"components", json::array({{{"type", "Light"}}})}};
    // Added after the application's list, whose scenes must keep the indices 0 to 2.
    engine::SceneManager::AddBuildScene({"map01", json::array({camera, light})});
    engine::SceneManager::SetLoadFrames(1);
  }
  // Runs frames until no load is pending and `seconds` more have passed.
  void Settle(double seconds = 1.0) {
    // The cap of 200 frames keeps a load that never finishes from hanging the test. A load through
    // the loading scene has a pause with nothing pending between its two parts, so the seconds run
    // afterwards are what carry it to the end.
    for (int i = 0; i < 200 && engine::SceneManager::pendingLoads() > 0; ++i) engine::Runtime::Instance().Frame();
    engine::Runtime::Instance().RunSeconds(seconds);
  }
  // Counts live objects by exact name over the whole runtime, so a second set of audio roots would
  // show up as 2.
  static size_t CountNamed(const std::string& name) {
    size_t n = 0;
    for (auto* o : engine::Runtime::Instance().AllObjects())
      if (o->name == name) ++n;
    return n;
  }
};

TEST_F(SceneManagerTest, ClientBuildListHoldsTheApplicationScenes) {
  EXPECT_EQ(engine::SceneManager::BuildIndexOf(VelGame::kFirstSceneName), 0);
  EXPECT_EQ(engine::SceneManager::BuildIndexOf("loading"), 1);
  EXPECT_EQ(engine::SceneManager::BuildIndexOf("login"), 2);
  auto scenes = VelGame::ClientBuildScenes();
  ASSERT_EQ(scenes.size(), 3u);
  bool hasMain = false;
  for (const auto& root : scenes[0].roots) {
    // Main is checked in the JSON alone, while UISystem below is really instantiated, because its
    // child paths and camera settings are read from the built objects.
    if (root.value("name", "") == "Main") hasMain = root["components"][0]["type"] == "Main";
    if (root.value("name", "") != "UISystem") continue;
    auto t = engine::Template::FromJson(root, "UISystem");
    ASSERT_NE(t, nullptr);
    auto o = t->Instantiate();
    EXPECT_NE(o->transform()->Find("GUI/UI"), nullptr);
    engine::Transform* uiCamera = o->transform()->Find("UICamera");
    ASSERT_NE(uiCamera, nullptr);
    // Drawn after the world's cameras, it must leave their picture on the screen.
    auto* cam = uiCamera->gameObject()->GetComponent<engine::render::Camera>();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->clearFlags, engine::render::CameraClearFlags::Depth);
    // The mask is 32: this camera draws layer 5 and no other.
    EXPECT_EQ(cam->cullingMask, 1 << 5);
    EXPECT_GT(cam->depth, 0.0f);
  }
  EXPECT_TRUE(hasMain);
  // The loading and login scenes have a main camera and nothing else.
  for (size_t i = 1; i < scenes.size(); ++i) {
    ASSERT_EQ(scenes[i].roots.size(), 1u);
    EXPECT_EQ(scenes[i].roots[0]["tag"], "MainCamera");
  }
}

// The cases pin down three rules: "map" counts as a prefix, so "mapping" is a map too; "login" and
// "loading" must match in full, so "loading2" is not the loading scene; and case matters. Other
// names, the empty one included, give SCENE_START.
TEST_F(SceneManagerTest, SceneNamesGiveClientTypes) {
  const std::pair<const char*, ClientSceneType> cases[] = {
      {"map", ClientSceneType::SCENE_MAP},       {"map01", ClientSceneType::SCENE_MAP},
      {"mapping", ClientSceneType::SCENE_MAP},   {"login", ClientSceneType::SCENE_LOGIN},
      {"Login", ClientSceneType::SCENE_START},   {"loading", ClientSceneType::SCENE_LOADING},
      {"loading2", ClientSceneType::SCENE_START}, {"", ClientSceneType::SCENE_START},
      {"Map01", ClientSceneType::SCENE_START},   {"start", ClientSceneType::SCENE_START},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(MySceneManager::GetClientSceneType(name), type) << name;
}

// Follows one load step by step: the notice at the call, the loading scene after one frame, the
// pause, then the map. The forceEnd flag is lowered by hand in between, so that a later true could
// only come from the map.
TEST_F(SceneManagerTest, LoadThroughTheLoadingSceneSendsTheFullSequence) {
  VelGame::JoystickInput::forceEnd = false;
  scene->LoadScene("map01", true);
  // The first notice goes out at once, the loading scene comes in with the next frame.
  EXPECT_EQ(Trace(), std::vector<std::string>{"OnLoadingMap 1"});
  engine::Runtime::Instance().Frame();
  EXPECT_EQ(MySceneManager::CurClientSceneType(), ClientSceneType::SCENE_LOADING);
  EXPECT_EQ(CountNamed("Normal"), 0u);  // no audio roots for the loading scene
  EXPECT_TRUE(VelGame::JoystickInput::forceEnd);  // the loading scene ends an active drag
  VelGame::JoystickInput::forceEnd = false;
  engine::Runtime::Instance().RunSeconds(0.4);
  EXPECT_EQ(Trace().size(), 2u);  // still in the loading pause
  Settle();
  // Each change notice gives the old type, the new type and the type still stored while the script
  // runs. The loading notice is opened a second time after the pause, and is closed once before
  // the change to the map and once after it.
  EXPECT_EQ(Trace(), (std::vector<std::string>{
                         "OnLoadingMap 1",
                         "OnChangeClientSceneType 1 2 now 1",
                         "OnLoadingMap 1",
                         "OnLoadingMap 0",
                         "OnChangeClientSceneType 2 4 now 2",
                         "OnLoadingMap 0",
                     }));
  EXPECT_EQ(MySceneManager::CurClientSceneType(), ClientSceneType::SCENE_MAP);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "map01");
  EXPECT_EQ(CountNamed("Normal"), 1u);  // built at the map change only
  EXPECT_EQ(CountNamed("Bgm"), 1u);
  EXPECT_FALSE(VelGame::JoystickInput::forceEnd);  // the map itself raises nothing
  // The shadow light of the map got its control.
  auto* light = engine::SceneObject::Find("shadowslight");
  ASSERT_NE(light, nullptr);
  EXPECT_NE(light->GetComponent<VelGame::ShadowLightControl>(), nullptr);
  // The scene data must hold the very control that sits on the light, since later quality checks
  // go through it.
  EXPECT_EQ(data->shadowLightC.Get(), light->GetComponent<VelGame::ShadowLightControl>());
}

// Without the loading scene a load gives three notices, all within the one frame that a load takes
// here. The settling at the end shows that no late notice follows.
TEST_F(SceneManagerTest, DirectLoadGoesStraightToTheScene) {
  scene->LoadScene("login", false);
  engine::Runtime::Instance().Frame();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnLoadingMap 1", "OnChangeClientSceneType 1 3 now 1", "OnLoadingMap 0"}));
  EXPECT_EQ(MySceneManager::CurClientSceneType(), ClientSceneType::SCENE_LOGIN);
  EXPECT_EQ(CountNamed("Normal"), 1u);
  Settle();
  EXPECT_EQ(Trace().size(), 3u);
}

// The same six notices as for a map, with login's type 3 in place of 4.
TEST_F(SceneManagerTest, GoLoginSceneLoadsLoginThroughLoading) {
  scene->GoLoginScene();
  Settle();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnLoadingMap 1", "OnChangeClientSceneType 1 2 now 1", "OnLoadingMap 1",
                                               "OnLoadingMap 0", "OnChangeClientSceneType 2 3 now 2", "OnLoadingMap 0"}));
}

// With no load frames the whole sequence runs inside LoadScene, so the checks follow the call
// without a single frame in between.
TEST_F(SceneManagerTest, ZeroFrameLoadsCompleteAtOnce) {
  engine::SceneManager::SetLoadFrames(0);
  scene->LoadScene("login", false);
  EXPECT_EQ(Trace().size(), 3u);
  EXPECT_EQ(MySceneManager::CurClientSceneType(), ClientSceneType::SCENE_LOGIN);
}

// The name is in no build list. The opening notice must still get its closing one, or the scripts
// would be left in the loading state; no type change is reported, the type stays at its start
// value, and the objects of the current scene survive.
TEST_F(SceneManagerTest, SceneThatCannotLoadEndsWithAnErrorAndTheClosingNotice) {
  engine::LogCapture log;
  auto keep = engine::SceneObject::Create("StillHere");
  scene->LoadScene("map404", false);
  Settle();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnLoadingMap 1", "OnLoadingMap 0"}));
  EXPECT_TRUE(log.Contains("map404 cannot be loaded", engine::LogLevel::Error));
  EXPECT_EQ(MySceneManager::CurClientSceneType(), ClientSceneType::SCENE_START);
  EXPECT_TRUE(keep.IsAlive());
}

// Setting LOGIN twice gives "1 3 now 1" and then "3 3 now 3": an equal value is not filtered out,
// and the notice runs before the store. The server type goes from 0 to 101 to 7; a value without a
// name, such as 7, is logged as its number.
TEST_F(SceneManagerTest, SettersReportBeforeStoringAndRepeatSameValues) {
  engine::LogCapture log;
  MySceneManager::SetCurClientSceneType(ClientSceneType::SCENE_LOGIN);
  MySceneManager::SetCurClientSceneType(ClientSceneType::SCENE_LOGIN);
  MySceneManager::SetCurServerSceneType(ServerSceneType::REGIONAI_TYPE_NORMALCOPY);
  MySceneManager::SetCurServerSceneType(static_cast<ServerSceneType>(7));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnChangeClientSceneType 1 3 now 1", "OnChangeClientSceneType 3 3 now 3",
                                               "OnChangeServerSceneType 0 101", "OnChangeServerSceneType 101 7"}));
  EXPECT_TRUE(log.Contains("------- OnChangeServerSceneType : EMPTY->REGIONAI_TYPE_NORMALCOPY"));
  EXPECT_TRUE(log.Contains("------- OnChangeServerSceneType : REGIONAI_TYPE_NORMALCOPY->7"));
  EXPECT_EQ(static_cast<int>(MySceneManager::CurServerSceneType()), 7);
}

TEST_F(SceneManagerTest, QualitySettingChoosesTheShadows) {
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  engine::Application::SetSystemMemorySize(512);  // machine quality 0
  auto o = engine::SceneObject::Create("shadowslight");
  auto* light = o->AddComponent<engine::render::Light>();
  // Switched off first, so that the check after Init proves that Init turns it on.
  light->SetEnabled(false);
  auto* ctl = o->AddComponent<VelGame::ShadowLightControl>();
  ctl->Init();
  EXPECT_TRUE(light->enabled());
  using engine::render::LightShadows;
  struct Case {
    const char* text;
    int memory;
    LightShadows expected;
    bool warns;
  };
  // A readable number decides alone: 2 gives hard shadows even with 512 of memory, 0 and 1 give
  // none even with 4096. An empty text falls back to the machine quality without a warning, an
  // unreadable one does so with a warning. "2x" at 512 must give none: reading just its leading 2
  // would give hard shadows.
  const Case cases[] = {
      {"2", 512, LightShadows::Hard, false},   {"0", 4096, LightShadows::None, false},
      {"1", 4096, LightShadows::None, false},  {"", 512, LightShadows::None, false},
      {"", 4096, LightShadows::Hard, false},   {" 2 ", 512, LightShadows::Hard, false},
      {"high", 4096, LightShadows::Hard, true}, {"high", 512, LightShadows::None, true},
      {"2x", 512, LightShadows::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("K_SQY=\"") + c.text + "\" memory " + std::to_string(c.memory));
    engine::LogCapture log;
    // Set anew for each row, because the fallback has to follow the memory size at the time of the
    // check and not the one at Init.
    engine::Application::SetSystemMemorySize(c.memory);
    VelBase::LocalSetting::SetString("K_SQY", c.text);
    data->CheckShawdowLight();
    EXPECT_EQ(light->shadows, c.expected);
    EXPECT_EQ(log.Contains("K_SQY is not a number"), c.warns);
  }
}

// The object has the right name but no Light, so the control is added with an empty shadowL and
// the quality check has to cope with that. The second half switches the post-processing on the
// main camera off and on again.
TEST_F(SceneManagerTest, ShadowLightWithoutALightAndPostProcessingSwitch) {
  auto* cam = MakeMainCamera();
  auto* pp = cam->AddComponent<engine::render::PostProcessing>();
  auto o = engine::SceneObject::Create("shadowslight");
  VelBase::LocalSetting::SetString("K_SQY", "2");
  MySceneManager::SetCurClientSceneType(ClientSceneType::SCENE_MAP);  // adds and initialises the control
  auto* ctl = o->GetComponent<VelGame::ShadowLightControl>();
  ASSERT_NE(ctl, nullptr);
  EXPECT_FALSE(ctl->shadowL.IsAlive());
  data->CheckShawdowLight();  // nothing to set, no crash
  data->SetCameraEffectEnable(false);
  EXPECT_FALSE(pp->enabled());
  data->SetCameraEffectEnable(true);
  EXPECT_TRUE(pp->enabled());
}

// The Light is added before MyLight so that it is there to be registered. No frame is run: adding
// the component is enough to set MainLight and to send the notice.
TEST_F(SceneManagerTest, MainLightRegistersAndTellsTheScripts) {
  auto o = engine::SceneObject::Create("sun");
  auto* light = o->AddComponent<engine::render::Light>();
  o->AddComponent<VelGame::MyLight>();
  EXPECT_EQ(scene->MainLight.Get(), light);
  EXPECT_EQ(Trace(), std::vector<std::string>{"SetLight"});
}

TEST_F(SceneManagerTest, BackgroundDownloadsStopOffWifiUnlessAllowed) {
  using R = engine::NetworkReachability;
  struct Case {
    bool downloading;
    int allowMobile;
    R net;
    bool stops;
  };
  // A stop needs all three: a download running, a setting other than exactly 1, and a network
  // other than the local one. No network at all therefore stops it too, and the value 2 does not
  // count as permission.
  const Case cases[] = {
      {true, 0, R::ReachableViaCarrierDataNetwork, true},  {true, 0, R::NotReachable, true},
      {true, 1, R::ReachableViaCarrierDataNetwork, false}, {true, 0, R::ReachableViaLocalAreaNetwork, false},
      {false, 0, R::ReachableViaCarrierDataNetwork, false}, {true, 2, R::ReachableViaCarrierDataNetwork, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.downloading) + " " + std::to_string(c.allowMobile) + " " +
                 std::to_string(static_cast<int>(c.net)));
    int stops = 0;
    MySceneManager::SetBackgroundDownloadControl([&] { return c.downloading; }, [&] { ++stops; });
    VelBase::LocalSetting::SetInt("CAN_DOWNLOAD_NO_WIFI", c.allowMobile);
    engine::Application::SetInternetReachability(c.net);
    engine::Runtime::Instance().RunSeconds(0.02);
    // Only whether a stop came is compared, not how often: the fake download goes on reporting
    // itself as running, so more than one step may ask for the stop.
    EXPECT_EQ(stops > 0, c.stops);
  }
}

TEST_F(SceneManagerTest, MapAssetsAreReadyWhenBuiltInOrListed) {
  EXPECT_TRUE(MySceneManager::GetMapAssetsIsAlready("login"));
  EXPECT_TRUE(MySceneManager::GetMapAssetsIsAlready("sc.map02.kpak"));  // the default state lists everything
}

// A region name that was never set reads as 0. Init puts a new scene info in place of the old one,
// and the new one counts as not initialised until a height grid is given to it.
TEST_F(SceneManagerTest, RegionValuesAndInitReplaceState) {
  MySceneManager::RegionValue["boss"] = 3;
  EXPECT_EQ(MySceneManager::GetSceneRegionValue("boss"), 3);
  EXPECT_EQ(MySceneManager::GetSceneRegionValue("none"), 0);
  auto before = MySceneManager::CurSceneInfo;
  scene->Init();
  EXPECT_NE(MySceneManager::CurSceneInfo, before);
  EXPECT_FALSE(MySceneManager::CurSceneInfo->bInit);
}

}  // namespace
