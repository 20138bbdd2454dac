// The demo map as the frame picture shows it: map001 is loaded from its built package and
// painted; its ground quad covers most of the screen in a colour other than the background, and
// the background shows above the ground's far edge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/Package.h"
#include "engine/render/RenderComponents.h"
#include "engine/scene/SceneManager.h"
#include "engine/picture_test_util.h"
#include "tools/kpak/Packer.h"

namespace fs = std::filesystem;
using namespace picturetest;

namespace {

std::string BinaryDir() {
  const char* d = std::getenv("CLIENT_BINARY_DIR");
  return d ? d : ".";
}

class DemoMapPicture : public PictureTest {};

TEST_F(DemoMapPicture, TheGroundOfMap001IsPainted) {
  const fs::path file = fs::path(BinaryDir()) / "demo-data" / "Morvane" / "android" / "sc.map001.kpak";
  if (!fs::exists(file)) GTEST_SKIP() << "demo content not built in " << BinaryDir();
  render::RegisterRenderComponents();
  UseManualClock(1.0 / 30);
  auto pkg = Package::Open(file.string(), kpak::FillerFor(file.filename().string()));
  ASSERT_TRUE(pkg);
  SceneManager::AddScenePackage(pkg);
  SceneManager::SetLoadFrames(0);
  auto op = SceneManager::LoadSceneAsync("map001");
  ASSERT_TRUE(op);
  for (int i = 0; i < 10 && !op->isDone(); ++i) Frames(1);
  ASSERT_TRUE(op->isDone());
  ASSERT_FALSE(op->failed());
  render::Camera* cam = render::Camera::main();
  ASSERT_NE(cam, nullptr);

  const picture::Surface& s = Paint();
  const Color bg = cam->backgroundColor;
  const Pixel back{int(bg.r * 255 + 0.5f), int(bg.g * 255 + 0.5f), int(bg.b * 255 + 0.5f), 255};
  size_t painted = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) painted += !Near(At(s, x, y), back, 3);
  // The camera looks down on the ground and over its far edge: the ground fills most of the
  // screen, the background shows above it.
  const size_t all = size_t(s.width()) * s.height();
  EXPECT_GT(painted, all / 2) << "background " << back[0] << " " << back[1] << " " << back[2];
  EXPECT_LT(painted, all - all / 20);
  SceneManager::RemoveScenePackage(pkg.get());
}

}  // namespace
