// The frame picture on the real client: the start-up's wiring installs the end-of-frame step,
// so a camera that renders into a render texture is painted every frame with nobody asking
// otherwise, a raw image shows it in a capture, and frames without either paint nothing.
#include <gtest/gtest.h>

#include "engine/RectTransform.h"
#include "engine/picture/FramePicture.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "support/ClientFixture.h"
#include "ui/UISendGMCMD.h"

namespace {

using namespace engine;

class ClientPictureTest : public test_support::ClientTest {};

TEST_F(ClientPictureTest, TheStartUpPaintsRenderTextureCamerasAndAnswersCaptures) {
  ASSERT_NE(StartClient(), nullptr);
  Application::SetScreenSize(640, 360);
  const uint64_t before = picture::FramePicture::paintCount();
  Frames(3);
  EXPECT_EQ(picture::FramePicture::paintCount(), before);  // nobody asked

  // A preview camera far from the world renders a red square into a temporary texture.
  auto rt = render::RenderTexture::GetTemporary(64, 64, 24);
  auto camObj = SceneObject::Create("preview");
  camObj->transform()->SetPosition({500, 500, 490});
  auto* cam = camObj->AddComponent<render::Camera>();
  cam->clearFlags = render::CameraClearFlags::SolidColor;
  cam->backgroundColor = Color::black();
  cam->SetTargetTexture(rt);
  auto model = SceneObject::Create("model");
  model->transform()->SetPosition({500, 500, 500});
  auto mesh = std::make_shared<render::Mesh>();
  mesh->vertices = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  mesh->subMeshes = {{0, 1, 2, 2, 3, 0}};
  model->AddComponent<render::MeshFilter>()->sharedMesh = mesh;
  auto mat = std::make_shared<render::Material>(nullptr, "red");
  mat->SetMainColor(Color::red());
  model->AddComponent<render::MeshRenderer>()->SetSharedMaterial(mat);
  Frames(1);
  EXPECT_EQ(picture::FramePicture::paintCount(), before + 1);
  ASSERT_TRUE(rt->hasPixels());
  const uint8_t* centre = &rt->pixels()[(32 * 64 + 32) * 4];
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);

  // A raw image on an overlay canvas shows the texture; a capture at the end of the frame has it.
  auto canvasObj = SceneObject::Create("canvas");
  ui::EnsureRectTransform(canvasObj.Get());
  canvasObj->AddComponent<ui::Canvas>()->SetSortingOrder(50);
  auto imageObj = SceneObject::Create("preview image", canvasObj);
  ui::EnsureRectTransform(imageObj.Get())->SetSizeDelta({128, 128});
  imageObj->AddComponent<ui::RawImage>()->SetTexture(rt);
  std::shared_ptr<render::Texture2D> shot;
  picture::FramePicture::CaptureScreenAtEndOfFrame([&](std::shared_ptr<render::Texture2D> t) { shot = t; });
  Frames(1);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 640);
  EXPECT_EQ(shot->height, 360);
  const uint8_t* mid = &shot->pixels()[(180 * 640 + 320) * 4];
  EXPECT_EQ(mid[0], 255);
  EXPECT_EQ(mid[1], 0);
  EXPECT_EQ(mid[3], 255);

  // The debug command panel's FPS line (the immediate-mode GUI) inks the top of the capture.
  const bool wasDevelopment = VelGame::UISendGMCMD::developmentBuild;
  VelGame::UISendGMCMD::developmentBuild = true;
  SceneObject::Create("gm panel")->AddComponent<VelGame::UISendGMCMD>()->bShowFPS = true;
  Frames(1);
  picture::FramePicture::CaptureScreenAtEndOfFrame([&](std::shared_ptr<render::Texture2D> t) { shot = t; });
  Frames(1);
  VelGame::UISendGMCMD::developmentBuild = wasDevelopment;
  int ink = 0;  // the line sits 20 pixels below the top, from the middle 50 pixels to the left
  for (int y = 360 - 40; y < 360 - 16; ++y)
    for (int x = 270; x < 370; ++x) ink += shot->pixels()[(static_cast<size_t>(y) * 640 + x) * 4 + 1] > 200;
  EXPECT_GT(ink, 20);

  cam->SetEnabled(false);
  render::RenderTexture::ReleaseTemporary(rt);
  const uint64_t after = picture::FramePicture::paintCount();
  Frames(3);
  EXPECT_EQ(picture::FramePicture::paintCount(), after);
}

}  // namespace
