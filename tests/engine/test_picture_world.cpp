// The frame picture's world stage: meshes through the camera's projection with a depth buffer,
// back faces dropped, textures, the directional light, near-plane clipping, skinned meshes at
// their bones' pose, line renderers, particles, layers and camera order.
#include <cmath>
#include <limits>

#include "engine/render/ParticleSystem.h"
#include "picture_test_util.h"

using namespace picturetest;

namespace {

// A unit at the origin plane is 51.96 pixels: 300 / tan(30 deg) / 10.
constexpr float kUnit = 51.9615f;

// Tests build a small scene, call Paint and read single pixels of the surface it returns, on an
// 800 x 600 screen whose centre is (400, 300). Rows count upwards, so world y = 1 in the origin
// plane lands near row 351. Tests that walk a table of cases reset the engine, set the screen size
// and make a new camera per case, so no object of one case shows in the next.
class PictureWorldTest : public PictureTest {};

TEST_F(PictureWorldTest, ASquareFacingTheCameraCoversItsProjectionAndItsBackIsNotDrawn) {
  struct Case {
    bool flip;
    Pixel centre;
  };
  // The flipped square turns its back to the camera, so its centre stays black like the space
  // around it.
  for (const Case& c : {Case{false, kRed}, Case{true, kBlack}}) {
    SCOPED_TRACE(c.flip);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    MakeWorldCamera();
    MeshObject("square", Square(1.0f, 0.0f, true, c.flip), Plain(Color::red()));
    const picture::Surface& s = Paint();
    EXPECT_TRUE(Near(At(s, 400, 300), c.centre));
    // The left edge falls at 400 - 51.96 = 348.04, so x = 351 is inside and x = 347 outside. The
    // two pixels of margin keep the checks off the edge itself, where rounding would decide.
    EXPECT_TRUE(Near(At(s, 400 - int(kUnit) + 2, 300), c.centre));
    EXPECT_TRUE(Near(At(s, 400, 300 + int(kUnit) - 2), c.centre));
    EXPECT_TRUE(Near(At(s, 400 - int(kUnit) - 2, 300), kBlack));
    EXPECT_TRUE(Near(At(s, 400, 300 + int(kUnit) + 2), kBlack));
    // The camera counts as painted in the flipped case too, although no pixel of the mesh shows.
    EXPECT_EQ(picture::FramePicture::lastStats().cameras, 1);
  }
}

TEST_F(PictureWorldTest, TheNearerOfTwoOverlappingMeshesShowsWhateverTheOrder) {
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    MakeWorldCamera();
    auto nearSquare = [] { MeshObject("near", Square(1.0f), Plain(Color::red())); };
    auto farSquare = [] { MeshObject("far", Square(2.0f), Plain(Color::blue()), {0, 0, 2}); };
    if (nearFirst) {
      nearSquare();
      farSquare();
    } else {
      farSquare();
      nearSquare();
    }
    const picture::Surface& s = Paint();
    // Both squares cover the centre, so red must win by depth: in one of the two orders blue is
    // created last.
    EXPECT_TRUE(Near(At(s, 400, 300), kRed));
    // 70 pixels from the centre is outside the near square (51.96) and inside the far one (2 *
    // 519.6 / 12 = 86.6). The next check, at 90 pixels, is outside both.
    EXPECT_TRUE(Near(At(s, 470, 300), kBlue));  // the far one is 86.6 pixels wide each side
    EXPECT_TRUE(Near(At(s, 490, 300), kBlack));
  }
}

TEST_F(PictureWorldTest, ATexturedSquareShowsItsCornerTexelsWithTheMaterialsOffsetAndScale) {
  // Texels run left to right from the bottom row: red and green below, blue and white above. The
  // one texture serves the whole table, so its wrap mode is set anew in each case.
  auto tex = MakeTexture(2, 2, {kRed, kGreen, kBlue, kWhite});
  struct Case {
    Vector2 scale, offset;
    bool repeat;
    Pixel bottomLeft, bottomRight, topLeft, topRight;
  };
  const Case cases[] = {
      {{1, 1}, {0, 0}, false, kRed, kGreen, kBlue, kWhite},
      {{0.5f, 1}, {0, 0}, false, kRed, kRed, kBlue, kBlue},      // the left column only
      {{1, 1}, {0.5f, 0}, true, kGreen, kRed, kWhite, kBlue},    // repeated, half a texture over
      {{1, 1}, {0.5f, 0.5f}, false, kWhite, kWhite, kWhite, kWhite},  // clamped: the last texel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale.x << " " << c.offset.x);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    MakeWorldCamera();
    tex->wrapMode = c.repeat ? render::TextureWrapMode::Repeat : render::TextureWrapMode::Clamp;
    auto mat = Plain(Color::white(), tex);
    mat->SetMainTextureScale(c.scale);
    mat->SetMainTextureOffset(c.offset);
    MeshObject("square", Square(1.0f), mat);
    const picture::Surface& s = Paint();
    // The samples lie three pixels inside the corners, at 352 and 448. At x = 448 the unscaled u
    // is about 0.97: with scale 0.5 it becomes 0.48, still the left column, and with offset 0.5 it
    // becomes 1.47, which repeats to 0.47, the left column again, or clamps to the last texel.
    const int lo = 400 - int(kUnit) + 3, hi = 400 + int(kUnit) - 3;
    const int bottom = 300 - int(kUnit) + 3, top = 300 + int(kUnit) - 3;
    EXPECT_TRUE(Near(At(s, lo, bottom), c.bottomLeft));
    EXPECT_TRUE(Near(At(s, hi, bottom), c.bottomRight));
    EXPECT_TRUE(Near(At(s, lo, top), c.topLeft));
    EXPECT_TRUE(Near(At(s, hi, top), c.topRight));
  }
}

TEST_F(PictureWorldTest, TheDirectionalLightLightsFacesTurnedToIt) {
  struct Case {
    Vector3 lightForward;  // the way the light travels
    bool normals;          // per-vertex normals, else the face's own
    int want;              // grey level of a white square
  };
  const Case cases[] = {
      {{0, 0, 1}, true, 230},   // straight onto the face: ambient 0.4 + 0.5
      {{0, 0, 1}, false, 230},
      {{1, 0, 0}, true, 102},   // grazing: ambient only
      {{0, 0, -1}, false, 102}, // from behind
      {{0, -0.70710678f, 0.70710678f}, true, 192},  // 45 degrees: 0.4 + 0.5 * 0.707
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lightForward.x << "," << c.lightForward.y << "," << c.lightForward.z << " "
                                    << c.normals);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    MakeWorldCamera();
    auto lo = SceneObject::Create("light");
    // The light shines along its transform's forward. The square's front looks along -z, towards
    // the camera, so forward (0, 0, 1) meets it head on, (1, 0, 0) runs along it, and (0, 0, -1)
    // comes from behind and must add nothing rather than darken it below the ambient part.
    lo->transform()->SetRotation(Quaternion::LookRotation(c.lightForward, Vector3::up()));
    auto* light = lo->AddComponent<render::Light>();
    light->type = render::LightType::Directional;
    light->intensity = 0.5f;
    MeshObject("square", Square(1.0f, 0.0f, c.normals), Plain(Color::white()));
    const picture::Surface& s = Paint();
    // White times 0.9 is 229.5, ambient alone 0.4 * 255 = 102, and 45 degrees gives 0.754 * 255 =
    // 192.2. The tolerance of 3 takes up the rounding.
    EXPECT_TRUE(Near(At(s, 400, 300), {c.want, c.want, c.want, 255}, 3));
  }
  // Without a light the material's colour shows as it is.
  engine::ResetAllState();
  Application::SetScreenSize(800, 600);
  MakeWorldCamera();
  MeshObject("square", Square(1.0f), Plain(Color(0.5f, 0.25f, 1, 1)));
  // 0.5 * 255 = 127.5 and 0.25 * 255 = 63.75 round to 128 and 64. Were the ambient factor applied
  // without a light, red would drop to 51.
  EXPECT_TRUE(Near(At(Paint(), 400, 300), {128, 64, 255, 255}));
}

TEST_F(PictureWorldTest, AGroundThatPassesBehindTheCameraIsClippedAtTheNearPlane) {
  // The camera stands one unit above the ground, so the ground runs both ahead of it and behind
  // it.
  render::Camera* cam = MakeWorldCamera("camera", {0, 1, 0});
  cam->transform()->SetRotation(Quaternion::Euler(10, 0, 0));  // looking a little down
  // A ground of 200 x 200 units around the camera, facing up.
  auto ground = std::make_shared<render::Mesh>();
  ground->vertices = {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}};
  // The first triangle has one corner behind the camera and the second has two, so clipping meets
  // both kinds of cut: one leaves a quad, the other a triangle. Dividing by the negative depth of
  // those corners without a cut would throw them to the wrong side of the picture. The index order
  // makes the upper side the front; reversed, the ground would be dropped as a back face.
  ground->subMeshes = {{0, 1, 2, 2, 3, 0}};
  MeshObject("ground", ground, Plain(Color::green()));
  const picture::Surface& s = Paint();
  // The bottom row looks 10 + 30 = 40 degrees down and meets the ground about 1.2 units ahead. The
  // top row looks 20 degrees above the horizon, which lies near row 392, so it stays black.
  EXPECT_TRUE(Near(At(s, 400, 0), kGreen));
  EXPECT_TRUE(Near(At(s, 0, 0), kGreen));
  EXPECT_TRUE(Near(At(s, 799, 100), kGreen));
  EXPECT_TRUE(Near(At(s, 400, 599), kBlack));
  EXPECT_GT(picture::FramePicture::lastStats().triangles, 0u);
}

TEST_F(PictureWorldTest, SkinnedMeshesShowTheirBonesPoseOrTheBindPose) {
  struct Case {
    bool bone;
    int x;  // where the square's centre shows
  };
  for (const Case& c : {Case{true, 400 + int(2 * kUnit)}, Case{false, 400}}) {
    SCOPED_TRACE(c.bone);
    engine::ResetAllState();
    Application::SetScreenSize(800, 600);
    MakeWorldCamera();
    auto mesh = Square(1.0f);
    // All four vertices follow bone 0 with full weight, and the identity bind pose adds no offset,
    // so the square moves exactly as the bone does.
    mesh->boneWeights.assign(4, render::BoneWeight{0, 0, 0, 0, 1.0f, 0, 0, 0});
    mesh->bindposes = {glm::mat4(1.0f)};
    auto o = SceneObject::Create("skinned");
    auto* r = o->AddComponent<render::SkinnedMeshRenderer>();
    r->sharedMesh = mesh;
    r->SetSharedMaterial(Plain(Color::red()));
    // Without bones the weights still name bone 0, which is not there. The mesh then has to show
    // where its vertices were modelled.
    if (c.bone) {
      auto bone = SceneObject::Create("bone");
      bone->transform()->SetPosition({2, 0, 0});
      r->bones = {Ref<Transform>(bone->transform())};
    }
    const picture::Surface& s = Paint();
    EXPECT_TRUE(Near(At(s, c.x, 300), kRed));
    // The place the square would take in the other case must be black. Moved by two units it is
    // centred at x = 503 and starts at about 452, clear of x = 400.
    EXPECT_TRUE(Near(At(s, c.x == 400 ? 400 + int(2 * kUnit) : 400, 300), kBlack));
  }
}

TEST_F(PictureWorldTest, LinesAndParticlesShowAsScreenQuads) {
  MakeWorldCamera();
  auto lo = SceneObject::Create("line");
  auto* line = lo->AddComponent<render::LineRenderer>();
  line->SetPositions({{-2, 1, 0}, {2, 1, 0}});
  line->startWidth = line->endWidth = 0.2f;  // 10.4 pixels
  line->startColor = line->endColor = Color::red();
  auto po = SceneObject::Create("particles");
  po->transform()->SetPosition({0, -1, 0});
  auto* ps = po->AddComponent<render::ParticleSystem>();
  ps->Play();
  const picture::Surface& s = Paint();
  // The line is centred on row 351.96 and reaches 5.2 pixels either way, so rows 351 and 354 are
  // red and row 359 is black. Its left end is at 296, just left of the sample at x = 300.
  EXPECT_TRUE(Near(At(s, 400, 300 + int(kUnit)), kRed));
  EXPECT_TRUE(Near(At(s, 300, 300 + int(kUnit) + 3), kRed));
  EXPECT_TRUE(Near(At(s, 400, 300 + int(kUnit) + 8), kBlack));
  // The particle quad: white at 0.6 over black, one unit wide.
  EXPECT_TRUE(Near(At(s, 400, 300 - int(kUnit)), {153, 153, 153, 255}));
  EXPECT_TRUE(Near(At(s, 400 + int(kUnit), 300 - int(kUnit)), kBlack));
  ps->Stop();
  ps->Clear();
  EXPECT_TRUE(Near(At(Paint(), 400, 300 - int(kUnit)), kBlack));
}

TEST_F(PictureWorldTest, CamerasPaintTheLayersOfTheirMaskInDepthOrder) {
  render::Camera* back = MakeWorldCamera("back");
  render::Camera* front = MakeWorldCamera("front");
  front->depth = 1;
  // Clearing depth but not colour keeps the picture of the back camera under this one.
  front->clearFlags = render::CameraClearFlags::Depth;
  front->cullingMask = 1 << 5;
  back->cullingMask = 1 << 0;
  MeshObject("default", Square(2.0f), Plain(Color::green()));
  // At z = 5 the red square is 15 units away and 34.6 pixels to each side, behind the green one at
  // 10 units. With the depth values of the first camera still in place it would be hidden.
  render::MeshRenderer* ui = MeshObject("ui layer", Square(1.0f, 5.0f), Plain(Color::red()));
  ui->gameObject()->layer = 5;
  const picture::Surface& s = Paint();
  // The front camera paints its layer over the back camera's picture, behind it in depth but
  // on a cleared depth buffer.
  EXPECT_TRUE(Near(At(s, 400, 300), kRed));
  EXPECT_TRUE(Near(At(s, 400 + 60, 300), kGreen));
  EXPECT_EQ(picture::FramePicture::lastStats().cameras, 2);
  // A viewport of the left half: the right half stays black.
  back->rect = Rect(0, 0, 0.5f, 1);
  front->SetEnabled(false);
  const picture::Surface& half = Paint();
  EXPECT_TRUE(Near(At(half, 600, 300), kBlack));
  EXPECT_TRUE(Near(At(half, 200, 300), kGreen));
}

TEST_F(PictureWorldTest, TransparentMaterialsBlendOverOpaqueOnesBackToFront) {
  MakeWorldCamera();
  MeshObject("opaque", Square(2.0f, 1.0f), Plain(Color::blue()));
  MeshObject("glass", Square(1.0f), Plain(Color(1, 0, 0, 0.5f), nullptr, 3000));
  // Half of red over half of blue gives 127.5 in both channels, rounded to 128. Painting the blue
  // square last, or letting the glass hide it, would lose one of the two colours.
  EXPECT_TRUE(Near(At(Paint(), 400, 300), {128, 0, 128, 255}));
}

TEST_F(PictureWorldTest, HugeAndNonFiniteCoordinatesPaintWithoutHarm) {
  MakeWorldCamera();
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  auto mesh = std::make_shared<render::Mesh>();
  mesh->vertices = {{-1e30f, -1e30f, 1}, {-1e30f, 1e30f, 1}, {1e30f, 1e30f, 1}, {nan, 0, 0}, {inf, -inf, 5}, {0, 0, -1e38f}};
  // Texture coordinates this large, or not numbers at all, have to be dealt with before they
  // become texel indices; repeat wrapping and bilinear filtering both work from them.
  mesh->uv = {{nan, inf}, {1e30f, -1e30f}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  // The triples join huge corners, the NaN corner, the infinite one and one far behind the camera.
  // Then come an index past the six vertices (99), a negative one, and a single index left over
  // that makes no triangle.
  mesh->subMeshes = {{0, 1, 2, 0, 3, 2, 4, 1, 5, 2, 5, 0, 99, 1, 2, -1, 0, 1, 0}};
  auto tex = MakeTexture(1, 1, {kRed}, render::FilterMode::Bilinear);
  tex->wrapMode = render::TextureWrapMode::Repeat;
  MeshObject("wild", mesh, Plain(Color::white(), tex));
  auto lo = SceneObject::Create("line");
  lo->AddComponent<render::LineRenderer>()->SetPositions({{nan, 0, 0}, {0, 0, -1e38f}, {1e30f, 0, 20}});
  // A sane square in front of them still shows as it should.
  MeshObject("sane", Square(1.0f, -5.0f), Plain(Color::green()));
  const picture::Surface& s = Paint();
  EXPECT_EQ(s.width(), 800);
  EXPECT_TRUE(Near(At(s, 400, 300), kGreen));
}

}  // namespace
