// Who asks for the frame picture: captures now and at the end of the frame, cameras that render
// into a render texture (shown by a raw image), PNG files; frames that nobody asks for paint
// nothing.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/Log.h"
#include "picture_test_util.h"

using namespace picturetest;
namespace fs = std::filesystem;

namespace {

// Sets an image's colour in Update: what a capture at the end of the frame must show.
class Recolour : public Component {
 public:
  ui::Image* image = nullptr;
  Color to;
  void Update() override {
    if (image) image->SetColor(to);
  }
};

class PictureCaptureTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    UseManualClock(1.0 / 30);
    picture::FramePicture::Install();
  }
};

TEST_F(PictureCaptureTest, ACaptureIsAnsweredAtTheEndOfTheFrameWithTheFramesPixels) {
  ui::Canvas* canvas = MakeCanvas("canvas");
  ui::Image* img = Graphic(RectOf(canvas), {100, 100}, {400, 300}, Color::red());
  auto* recolour = img->gameObject()->AddComponent<Recolour>();
  recolour->image = img;
  recolour->to = Color::green();
  std::vector<std::shared_ptr<render::Texture2D>> answers;
  picture::FramePicture::CaptureScreenAtEndOfFrame([&](std::shared_ptr<render::Texture2D> t) { answers.push_back(t); });
  picture::FramePicture::CaptureScreenAtEndOfFrame([&](std::shared_ptr<render::Texture2D> t) { answers.push_back(t); });
  EXPECT_TRUE(answers.empty());
  Frames(1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0], answers[1]);  // each request its own texture
  for (const auto& t : answers) {
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 800);
    EXPECT_EQ(t->height, 600);
    EXPECT_TRUE(Near(At(*t, 400, 300), kGreen));  // the frame's Update ran before
    EXPECT_TRUE(Near(At(*t, 300, 300), kBlack));
  }
  // The texture holds the screen's pixels as painted.
  EXPECT_EQ(answers[0]->pixels(), picture::FramePicture::PaintScreen().colour());
  Frames(3);
  EXPECT_EQ(answers.size(), 2u);  // answered once
}

TEST_F(PictureCaptureTest, FramesThatNobodyAsksForPaintNothing) {
  MakeWorldCamera();
  ui::Canvas* canvas = MakeCanvas("canvas");
  Graphic(RectOf(canvas), {100, 100}, {400, 300}, Color::red());
  Frames(10);
  EXPECT_EQ(picture::FramePicture::paintCount(), 0u);
  picture::FramePicture::CaptureScreenAtEndOfFrame(nullptr);
  Frames(5);
  EXPECT_EQ(picture::FramePicture::paintCount(), 1u);
}

TEST_F(PictureCaptureTest, ACameraRendersIntoItsTextureEveryFrameAndARawImageShowsIt) {
  auto rt = render::RenderTexture::GetTemporary(64, 32, 24);
  render::Camera* cam = MakeWorldCamera("preview camera", {100, 0, -10});
  cam->backgroundColor = Color(0, 0, 1, 0);  // a clear background
  cam->SetTargetTexture(rt);
  cam->cullingMask = 1 << 5;
  render::MeshRenderer* model = MeshObject("model", Square(1.0f), Plain(Color::red()), {100, 0, 0});
  model->gameObject()->layer = 5;
  Frames(1);
  EXPECT_EQ(picture::FramePicture::paintCount(), 1u);
  EXPECT_EQ(picture::FramePicture::lastStats().width, 0);  // the screen was not painted
  ASSERT_TRUE(rt->hasPixels());
  EXPECT_TRUE(Near(At(*rt, 32, 16), kRed));
  EXPECT_TRUE(Near(At(*rt, 2, 16), {0, 0, 255, 0}));
  // The model moves: the next frame's picture follows.
  model->transform()->SetPosition({100, 100, 0});
  Frames(1);
  EXPECT_EQ(picture::FramePicture::paintCount(), 2u);
  EXPECT_TRUE(Near(At(*rt, 32, 16), {0, 0, 255, 0}));
  model->transform()->SetPosition({100, 0, 0});

  // A raw image shows the texture over a white panel: the clear background lets it through.
  ui::Canvas* canvas = MakeCanvas("canvas");
  Graphic(RectOf(canvas), {400, 400}, {400, 300}, Color::white());
  auto* raw = Graphic<ui::RawImage>(RectOf(canvas), {128, 64}, {400, 300});
  raw->SetTexture(rt);
  std::shared_ptr<render::Texture2D> shot;
  picture::FramePicture::CaptureScreenAtEndOfFrame([&](std::shared_ptr<render::Texture2D> t) { shot = t; });
  Frames(1);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(Near(At(*shot, 400, 300), kRed));
  EXPECT_TRUE(Near(At(*shot, 340, 300), kWhite));
  // Released, the camera off: frames cost nothing again.
  cam->SetEnabled(false);
  render::RenderTexture::ReleaseTemporary(rt);
  const uint64_t painted = picture::FramePicture::paintCount();
  Frames(5);
  EXPECT_EQ(picture::FramePicture::paintCount(), painted);
}

TEST_F(PictureCaptureTest, ACaptureNowAndAPngFileOfTheScreen) {
  Application::SetScreenSize(320, 200);
  ui::Canvas* canvas = MakeCanvas("canvas");
  // 20 x 10 in the bottom-left corner (positions are from the centre of the 320 x 200 screen).
  MakeRect("corner", RectOf(canvas), {20, 10}, {-150, -95})->gameObject()->AddComponent<ui::Image>()->SetColor(Color::red());
  auto now = picture::FramePicture::CaptureScreenshotAsTexture();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->width, 320);
  EXPECT_EQ(now->height, 200);
  EXPECT_TRUE(Near(At(*now, 0, 0), kRed));

  const fs::path dir = fs::temp_directory_path() / ("picture-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "shot.png";
  ASSERT_TRUE(picture::FramePicture::WritePng(file.string()));
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  render::Texture2D decoded;
  ASSERT_TRUE(decoded.LoadImage(bytes));
  EXPECT_EQ(decoded.width, 320);
  EXPECT_EQ(decoded.height, 200);
  EXPECT_TRUE(Near(At(decoded, 0, 0), kRed));
  EXPECT_TRUE(Near(At(decoded, 319, 199), kBlack));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

  LogCapture log;
  EXPECT_FALSE(picture::FramePicture::WritePng((dir / "missing" / "shot.png").string()));
  EXPECT_TRUE(log.Contains("cannot write the picture"));
  fs::remove_all(dir);
}

TEST_F(PictureCaptureTest, AResetDropsCapturesThatWereNotAnswered) {
  bool answered = false;
  picture::FramePicture::CaptureScreenAtEndOfFrame([&](std::shared_ptr<render::Texture2D>) { answered = true; });
  engine::ResetAllState();
  UseManualClock(1.0 / 30);
  picture::FramePicture::Install();
  Frames(2);
  EXPECT_FALSE(answered);
  EXPECT_EQ(picture::FramePicture::paintCount(), 0u);
}

}  // namespace
