// Shared set-up of the model and equipment tests: the world-object fixture with the render and
// animation components, the model bindings in its VM, the built-in player controllers, and empty
// installed and persistent content folders of this test (packages are written to `stream`).
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/anim/AnimComponents.h"
#include "engine/render/RenderComponents.h"
#include "object_test_util.h"
#include "world/ModelBindings.h"

namespace model_test {

class ModelFixture : public object_test::ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    engine::render::RegisterRenderComponents();
    engine::anim::RegisterAnimComponents();
    VelGame::RegisterWorldModels();
    VelGame::BindWorldModels(L);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("model_test_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir);
    engine::Application::SetStreamingAssetsPath((dir / "stream").string());
    engine::Application::SetPersistentDataPath((dir / "persist").string());
    VelHelper::Platform::ResetForTests();
    stream = VelHelper::Platform::AssetStreamingPath();
    std::filesystem::create_directories(stream);
  }
  void TearDown() override {
    ObjectTest::TearDown();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::string stream;
};

}  // namespace model_test
