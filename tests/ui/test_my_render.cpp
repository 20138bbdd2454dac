// The model preview: the rig from the demo template renders a model into a temporary texture
// that a raw image shows (pixels through the frame picture), models go back to their pools, the
// texture sizes are checked, the helpers' preview hooks reach the rig, and a touch catcher with a
// DragRotate turns the previewed model.
#include <gtest/gtest.h>

#include <string>

#include "content/Pool.h"
#include "content/ResourceManager.h"
#include "controls_test_support.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "engine/Template.h"
#include "engine/picture/FramePicture.h"
#include "engine/picture_test_util.h"
#include "support/DemoFile.h"
#include "ui/MyRender.h"

namespace {

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using VelHelper::MyRender;
namespace pt = picturetest;

using test_support::DemoFile;

class MyRenderTest : public ui_test::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    engine::picture::FramePicture::Install();
    engine::render::RenderTexture::ResetPool();
    res = AppFacade::Instance()->AddManager<VelGame::ResourceManager>(VelGame::Manager::Name::Resource);
    res->InitPools();
    // As the panel manager sets the rig up at game start.
    auto tpl = engine::Template::Parse(DemoFile("demo/packages/ob.myrender/templates/MyRender.json"), "MyRender");
    ASSERT_NE(tpl, nullptr);
    rig = tpl->Instantiate();
    ASSERT_TRUE(rig);
    rig->transform()->SetLocalPosition(Vector3(-100, -100, -100));
    render = rig->transform()->Find("MCamera")->gameObject()->GetComponent<MyRender>();
    ASSERT_NE(render, nullptr);
    ui->myRender = engine::Ref<engine::Component>(render);
    image = Widget("Preview", {667, 375}, {128, 128}, gui)->AddComponent<engine::ui::RawImage>();
    Frames(1);
  }

  // A red square model of half size 1 (the rig's camera sees it whole 3 units ahead).
  static SceneObject* Model(const std::string& name) {
    auto* r = pt::MeshObject(name, pt::Square(1.0f), pt::Plain(engine::Color::red()));
    return r->gameObject();
  }
  // A copy handed out by the pool "Horse" (named "Horse@N").
  SceneObject* PooledHorse() {
    if (!res->GetPool("Horse")) res->CreatePool("Horse", Model("HorseTemplate"), 1, false);
    return res->GetPool("Horse")->GetObject();
  }
  bool Pooled(SceneObject* o) {
    for (auto& f : res->GetPool("Horse")->freeObjs)
      if (f.Get() == o) return true;
    return false;
  }

  VelGame::ResourceManager* res = nullptr;
  engine::Ref<SceneObject> rig;
  MyRender* render = nullptr;
  engine::ui::RawImage* image = nullptr;
};

TEST_F(MyRenderTest, APreviewRendersTheModelIntoTheRawImage) {
  EXPECT_FALSE(render->m_camera->enabled());  // the rig's camera is off until a preview runs
  ASSERT_TRUE(render->pos);
  EXPECT_EQ(render->pos->gameObject()->name, "Pos");
  SceneObject* model = Model("Model");
  SceneObject::Create("HUD", engine::Ref<SceneObject>(model));
  render->SetTexture(image, model, 64, 32);
  render->SetPos(Vector3(0, 1, 0));  // the camera's height, 3 units ahead of it
  ASSERT_TRUE(render->rt);
  EXPECT_EQ(render->rt->width, 64);
  EXPECT_EQ(render->rt->height, 32);
  EXPECT_EQ(render->rt->depth, 24);
  EXPECT_EQ(image->texture, render->rt);
  EXPECT_EQ(render->target.Get(), model->transform());
  EXPECT_EQ(model->transform()->parent(), render->pos.Get());
  EXPECT_EQ(model->layer, engine::LayerMask::NameToLayer("UI"));
  EXPECT_EQ(model->transform()->Find("HUD")->gameObject()->layer, engine::LayerMask::NameToLayer("UI"));
  EXPECT_FALSE(model->transform()->Find("HUD")->gameObject()->activeSelf());
  Frames(1);
  ASSERT_TRUE(render->rt->hasPixels());
  EXPECT_TRUE(pt::Near(pt::At(*render->rt, 32, 16), pt::kRed));
  EXPECT_TRUE(pt::Near(pt::At(*render->rt, 1, 16), {0, 0, 0, 0}));  // the clear background
  // The panel shows it.
  auto shot = engine::picture::FramePicture::CaptureScreenshotAsTexture();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(pt::Near(pt::At(*shot, 667, 375), pt::kRed));
  // The two-argument form makes a 512 x 512 texture.
  render->SetTexture(image, Model("Other"));
  EXPECT_EQ(render->rt->width, 512);
  EXPECT_EQ(render->rt->height, 512);
}

TEST_F(MyRenderTest, ReleaseHandsModelsBackToTheirPoolsAndTheTextureToTheEngine) {
  SceneObject* horse = PooledHorse();
  ASSERT_EQ(horse->name, "Horse@0");
  render->SetTexture(image, horse);
  EXPECT_FALSE(Pooled(horse));
  // A second preview releases the first: the copy goes back to "Horse" before the next shows.
  engine::Ref<SceneObject> stray(Model("Stray"));
  render->SetTexture(image, stray.Get());
  EXPECT_TRUE(Pooled(horse));
  EXPECT_FALSE(horse->activeSelf());
  EXPECT_EQ(engine::render::RenderTexture::temporariesInUse(), 1);
  EXPECT_TRUE(render->m_camera->enabled());
  // A model named like no pool is destroyed.
  render->Release();
  Frames(1);
  EXPECT_FALSE(stray);
  EXPECT_FALSE(render->target);
  EXPECT_FALSE(render->rt);
  EXPECT_EQ(image->texture, nullptr);
  EXPECT_FALSE(render->m_camera->enabled());
  EXPECT_EQ(render->m_camera->targetTexture(), nullptr);
  EXPECT_EQ(engine::render::RenderTexture::temporariesInUse(), 0);
  EXPECT_EQ(engine::render::RenderTexture::temporariesPooled(), 1);
  // Opening the same preview again reuses the pooled texture and the pooled copy.
  render->SetTexture(image, PooledHorse());
  EXPECT_EQ(engine::render::RenderTexture::temporariesPooled(), 0);
  EXPECT_EQ(render->target->gameObject(), horse);
}

TEST_F(MyRenderTest, PoolNamesArePartBeforeTheOnlyAt) {
  const std::pair<const char*, const char*> cases[] = {
      {"Horse@3", "Horse"}, {"Horse", "Horse"}, {"a@b@1", "a@b@1"}, {"@2", ""}, {"", ""}};
  for (const auto& [name, pool] : cases) EXPECT_EQ(MyRender::PoolNameOf(name), pool) << name;
}

TEST_F(MyRenderTest, MissingPartsAndBadSizesOnlyRelease) {
  struct Case {
    bool withImage, withModel;
    int w, h;
    int wantW, wantH;  // 0: no preview
  };
  const Case cases[] = {
      {false, true, 64, 64, 0, 0}, {true, false, 64, 64, 0, 0}, {true, true, 0, 64, 0, 0},
      {true, true, 64, -1, 0, 0},  {true, true, 5000, 100000, 2048, 2048}, {true, true, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SceneObject* running = PooledHorse();
    render->SetTexture(image, running);
    ASSERT_TRUE(render->target);
    SceneObject* model = c.withModel ? Model("M") : nullptr;
    render->SetTexture(c.withImage ? image : nullptr, model, c.w, c.h);
    EXPECT_TRUE(Pooled(running)) << c.w << " x " << c.h;  // the running preview ended
    if (c.wantW == 0) {
      EXPECT_FALSE(render->target);
      EXPECT_FALSE(render->rt);
      EXPECT_FALSE(render->m_camera->enabled());
      EXPECT_EQ(engine::render::RenderTexture::temporariesInUse(), 0);
      // The setters have nothing to move.
      render->SetPos(Vector3(1, 2, 3));
      render->SetScale(Vector3(2, 2, 2));
      render->SetRot(engine::Quaternion::Euler(0, 90, 0));
      if (model) {
        EXPECT_EQ(model->transform()->localPosition(), Vector3());
      }
    } else {
      ASSERT_TRUE(render->rt);
      EXPECT_EQ(render->rt->width, c.wantW);
      EXPECT_EQ(render->rt->height, c.wantH);
    }
    render->Release();
    Frames(1);
  }
}

TEST_F(MyRenderTest, TheHelpersPreviewHooksReachTheRigAndTheTouchCatcherTurnsTheModel) {
  // The touch catcher: hit by touches, no geometry.
  SceneObject* area = Widget("Catcher", {300, 300}, {200, 200}, gui);
  auto* catcher = area->AddComponent<UINoDrawingRayCast>();
  auto* drag = area->AddComponent<DragRotate>();
  EXPECT_EQ(catcher->mesh().currentVertCount(), 0);
  catcher->SetColor(engine::Color::red());
  EXPECT_EQ(catcher->mesh().currentVertCount(), 0);

  VelHelper::HelperServices& s = VelHelper::Services();
  ASSERT_TRUE(s.modelPreviewShow && s.modelPreviewRelease && s.dragTarget);
  SceneObject* horse = PooledHorse();
  s.dragTarget(drag, horse->transform());
  s.modelPreviewShow(image, horse, Vector3(0, 1, 0), engine::Quaternion::Euler(0, 30, 0), 2.0f);
  EXPECT_EQ(render->target.Get(), horse->transform());
  EXPECT_EQ(horse->transform()->localPosition(), Vector3(0, 1, 0));
  EXPECT_EQ(horse->transform()->localScale(), Vector3(2, 2, 2));
  EXPECT_NEAR(horse->transform()->localEulerAngles().y, 30, 1e-3);
  Drag({300, 300}, {340, 300});  // 40 px to the right turns it 40 degrees to the left
  EXPECT_NEAR(horse->transform()->localEulerAngles().y, 350, 1e-3);
  s.modelPreviewRelease();
  EXPECT_TRUE(Pooled(horse));
  EXPECT_FALSE(render->m_camera->enabled());
  // Another component than a DragRotate is left alone.
  s.dragTarget(catcher, horse->transform());
}

TEST_F(MyRenderTest, TheDimmedBackgroundTakesOrAddsARawImage) {
  VelHelper::HelperServices& s = VelHelper::Services();
  auto saved = s.spriteByName;
  std::vector<std::string> asked;
  s.spriteByName = [&](const std::string& n) -> std::shared_ptr<engine::ui::Sprite> {
    asked.push_back(n);
    return nullptr;
  };
  auto bare = SceneObject::Create("bg", engine::Ref<SceneObject>(gui));
  engine::ui::EnsureRectTransform(bare.Get());
  bare->AddComponent<UIBG>();
  auto* img = bare->GetComponent<engine::ui::RawImage>();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->color, engine::Color(1, 1, 1, 0.65f));
  EXPECT_EQ(asked, (std::vector<std::string>{"UI_bg_0000", "0"}));
  s.spriteByName = saved;
}

}  // namespace
