// Helpers of the frame picture's tests: an 800 x 600 screen with a clean runtime, pictures read
// back pixel by pixel, rectangles on an overlay canvas, simple meshes and textures.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/picture/FramePicture.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"
#include "ui_test_util.h"

namespace picturetest {

using namespace engine;
using Pixel = std::array<int, 4>;

inline Pixel At(const picture::Surface& s, int x, int y) {
  if (x < 0 || y < 0 || x >= s.width() || y >= s.height()) return {-1, -1, -1, -1};
  const uint8_t* p = s.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}
inline Pixel At(const render::Texture2D& t, int x, int y) {
  if (!t.hasPixels() || x < 0 || y < 0 || x >= t.width || y >= t.height) return {-1, -1, -1, -1};
  const uint8_t* p = &t.pixels()[(static_cast<size_t>(y) * t.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}
inline Pixel At(const render::RenderTexture& t, int x, int y) {
  if (!t.hasPixels() || x < 0 || y < 0 || x >= t.width || y >= t.height) return {-1, -1, -1, -1};
  const uint8_t* p = &t.pixels()[(static_cast<size_t>(y) * t.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Each channel within `tol` of the expected byte.
inline ::testing::AssertionResult Near(const Pixel& got, const Pixel& want, int tol = 2) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tol)
      return ::testing::AssertionFailure() << "pixel (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                                           << ") is not (" << want[0] << ", " << want[1] << ", " << want[2] << ", "
                                           << want[3] << ")";
  return ::testing::AssertionSuccess();
}

inline const Pixel kBlack{0, 0, 0, 255};
inline const Pixel kRed{255, 0, 0, 255};
inline const Pixel kGreen{0, 255, 0, 255};
inline const Pixel kBlue{0, 0, 255, 255};
inline const Pixel kWhite{255, 255, 255, 255};

// A texture of w x h texels, each given (rows bottom-up), nearest-texel sampled.
inline std::shared_ptr<render::Texture2D> MakeTexture(int w, int h, const std::vector<Pixel>& texels,
                                                      render::FilterMode filter = render::FilterMode::Point) {
  auto t = std::make_shared<render::Texture2D>(w, h);
  std::vector<uint8_t> px;
  for (const Pixel& p : texels)
    for (int c : p) px.push_back(static_cast<uint8_t>(c));
  EXPECT_TRUE(t->SetPixelData(std::move(px)));
  t->filterMode = filter;
  return t;
}

class PictureTest : public uitest::UiTest {
 protected:
  const picture::Surface& Paint() { return picture::FramePicture::PaintScreen(); }

  // An image of `size` on `parent` with its centre at `centre` (canvas pixels from the screen's
  // bottom-left corner when the parent is the 800 x 600 canvas).
  template <class G = ui::Image>
  static G* Graphic(ui::RectTransform* parent, Vector2 size, Vector2 centre, Color c = Color::white()) {
    ui::RectTransform* r = MakeRect("g", parent, size, Vector2(centre.x - 400.0f, centre.y - 300.0f));
    auto* g = r->gameObject()->AddComponent<G>();
    g->SetColor(c);
    return g;
  }
  static ui::RectTransform* RectOf(ui::Canvas* c) { return c->rectTransform(); }
};

}  // namespace picturetest

namespace picturetest {

// A square of half size `h` in the plane z = `z`, facing -Z: its corners run clockwise as a
// camera looking along +Z sees them. Texture coordinates 0..1 from its bottom-left corner.
inline std::shared_ptr<render::Mesh> Square(float h, float z = 0.0f, bool withNormals = true, bool flip = false) {
  auto m = std::make_shared<render::Mesh>();
  m->name = "square";
  m->vertices = {{-h, -h, z}, {-h, h, z}, {h, h, z}, {h, -h, z}};
  m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  if (withNormals) m->normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  m->subMeshes = {flip ? std::vector<int>{0, 2, 1, 2, 0, 3} : std::vector<int>{0, 1, 2, 2, 3, 0}};
  return m;
}

inline std::shared_ptr<render::Material> Plain(Color c, std::shared_ptr<Texture> tex = nullptr, int queue = -1) {
  auto m = std::make_shared<render::Material>(nullptr, "plain");
  m->SetMainColor(c);
  if (tex) m->SetMainTexture(std::move(tex));
  if (queue >= 0) m->SetRenderQueue(queue);
  return m;
}

// A mesh renderer object at `pos`.
inline render::MeshRenderer* MeshObject(const std::string& name, std::shared_ptr<render::Mesh> mesh,
                                        std::shared_ptr<render::Material> mat, Vector3 pos = {}) {
  auto o = SceneObject::Create(name);
  o->transform()->SetPosition(pos);
  o->AddComponent<render::MeshFilter>()->sharedMesh = std::move(mesh);
  auto* r = o->AddComponent<render::MeshRenderer>();
  r->SetSharedMaterial(std::move(mat));
  return r;
}

// A camera at (0, 0, -10) looking along +Z with a 60 degree field of view, clearing to black.
inline render::Camera* MakeWorldCamera(const std::string& name = "camera", Vector3 pos = {0, 0, -10}) {
  auto o = SceneObject::Create(name);
  o->transform()->SetPosition(pos);
  auto* c = o->AddComponent<render::Camera>();
  c->clearFlags = render::CameraClearFlags::SolidColor;
  c->backgroundColor = Color::black();
  return c;
}

}  // namespace picturetest
