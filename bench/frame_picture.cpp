// The frame picture: painting one 1280 x 720 frame of a map view on one core. The scene is built
// here: a textured ground plane under a camera looking down at the map, 20 characters of 24
// triangles each and 10 props of 12 (a few hundred lit triangles with a depth buffer), 3 glass
// effects, 16 particle systems, 6 line renderers, and a full interface: a HUD canvas with
// panels, 48 icon buttons, a minimap, bars, a chat box, 30 texts drawn with FreeType glyphs, and
// a second canvas with a half-transparent dialog behind a canvas group. Reports milliseconds per
// frame and triangles per second (triangles that reached the pixel stage).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"
#include "engine/picture/FramePicture.h"
#include "engine/render/Camera.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FreeTypeTextMeasurer.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

namespace {

using namespace engine;

// Squares are 8 pixels wide, and the one at (0, 0) gets b. The sizes used here are multiples of
// 16, so the squares per side are even and the pattern repeats without a visible seam.
std::shared_ptr<render::Texture2D> Checker(int size, Color a, Color b) {
  auto t = std::make_shared<render::Texture2D>(size, size, true);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) t->SetPixel(x, y, ((x / 8 + y / 8) % 2) ? a : b);
  // The ground's texture coordinates run up to 10 and rely on repeating.
  t->wrapMode = render::TextureWrapMode::Repeat;
  return t;
}

// Every call makes a new material, so objects can differ in colour while sharing a texture. A
// negative queue leaves the material's own render queue alone; the glass passes 3000.
std::shared_ptr<render::Material> Mat(Color c, std::shared_ptr<Texture> tex = nullptr, int queue = -1) {
  auto m = std::make_shared<render::Material>(nullptr, "m");
  m->SetMainColor(c);
  if (tex) m->SetMainTexture(std::move(tex));
  if (queue >= 0) m->SetRenderQueue(queue);
  return m;
}

// A box of half sizes (x, y, z) standing on y = 0, faces clockwise seen from outside.
std::shared_ptr<render::Mesh> Box(float hx, float hy, float hz, int sides = 1) {
  auto m = std::make_shared<render::Mesh>();
  std::vector<int> idx;
  // o is a corner and u and v are the two edges from it. Each face gets four vertices of its own,
  // because neighbouring faces need different normals at the same corner.
  auto face = [&](Vector3 o, Vector3 u, Vector3 v, Vector3 n) {
    // Read before the insert, so it is the index of the face's first new vertex: the second face
    // starts at 4 and uses 4, 5, 6 and 6, 7, 4.
    const int b = m->vertexCount();
    m->vertices.insert(m->vertices.end(), {o, o + v, o + u + v, o + u});
    m->normals.insert(m->normals.end(), {n, n, n, n});
    m->uv.insert(m->uv.end(), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    idx.insert(idx.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
  };
  for (int s = 0; s < sides; ++s) {
    // Boxes are stacked, each 2 * hy tall. The characters use hy 0.5 and two boxes, which span
    // heights 0 to 1 and 1 to 2.
    const float y0 = 2 * hy * s, y1 = y0 + 2 * hy;
    face({-hx, y0, -hz}, {2 * hx, 0, 0}, {0, y1 - y0, 0}, {0, 0, -1});  // front
    face({hx, y0, hz}, {-2 * hx, 0, 0}, {0, y1 - y0, 0}, {0, 0, 1});    // back
    face({hx, y0, -hz}, {0, 0, 2 * hz}, {0, y1 - y0, 0}, {1, 0, 0});    // right
    face({-hx, y0, hz}, {0, 0, -2 * hz}, {0, y1 - y0, 0}, {-1, 0, 0});  // left
    face({-hx, y1, -hz}, {2 * hx, 0, 0}, {0, 0, 2 * hz}, {0, 1, 0});    // top
    face({-hx, y0, hz}, {2 * hx, 0, 0}, {0, 0, -2 * hz}, {0, -1, 0});   // bottom
  }
  m->subMeshes = {idx};
  return m;
}

// The mesh is shared, not copied per object, so all 20 characters draw from one body mesh. yaw is
// a turn in degrees about the vertical axis.
void Place(std::shared_ptr<render::Mesh> mesh, std::shared_ptr<render::Material> mat, Vector3 pos, float yaw = 0) {
  auto o = SceneObject::Create("mesh");
  o->transform()->SetPosition(pos);
  o->transform()->SetRotation(Quaternion::Euler(0, yaw, 0));
  o->AddComponent<render::MeshFilter>()->sharedMesh = std::move(mesh);
  o->AddComponent<render::MeshRenderer>()->SetSharedMaterial(std::move(mat));
}

// centre is given in screen pixels from the bottom left of a 1280 x 720 screen. Subtracting half
// the screen gives the offset from the middle: the minimap's (1160, 600) becomes (520, 240).
ui::RectTransform* Rect(ui::RectTransform* parent, Vector2 size, Vector2 centre) {
  auto o = SceneObject::Create("ui", Ref<SceneObject>(parent->gameObject()));
  ui::RectTransform* r = ui::EnsureRectTransform(o.Get());
  r->SetSizeDelta(size);
  r->SetAnchoredPosition({centre.x - 640.0f, centre.y - 360.0f});
  return r;
}

template <class G = ui::Image>
G* Graphic(ui::RectTransform* parent, Vector2 size, Vector2 centre, Color c) {
  G* g = Rect(parent, size, centre)->gameObject()->template AddComponent<G>();
  g->SetColor(c);
  return g;
}

ui::Text* Label(ui::RectTransform* parent, Vector2 size, Vector2 centre, const std::string& s, int fontSize) {
  auto* t = Graphic<ui::Text>(parent, size, centre, Color::white());
  t->fontSize = fontSize;
  t->SetText(s);
  return t;
}

ui::Canvas* MakeCanvas(int order) {
  auto o = SceneObject::Create("canvas");
  ui::EnsureRectTransform(o.Get());
  auto* c = o->AddComponent<ui::Canvas>();
  c->SetSortingOrder(order);
  return c;
}

// Everything here is built once before timing starts. The screen size has to agree with the 640
// and 360 that Rect subtracts.
void BuildMapView() {
  Application::SetScreenSize(1280, 720);
  // The shared pointer takes over ownership of the measurer that Open created.
  ui::SetDefaultTextMeasurer(std::shared_ptr<ui::ITextMeasurer>(
      ui::FreeTypeTextMeasurer::Open(ui::FreeTypeTextMeasurer::kDefaultFontPath).release()));

  auto cam = SceneObject::Create("Main Camera");
  cam->tag = "MainCamera";
  // From 14 units up and 16 back, a 42 degree downward pitch makes the centre of the view meet the
  // ground about 15.5 units ahead, close to the origin where the objects stand.
  cam->transform()->SetPosition({0, 14, -16});
  cam->transform()->SetRotation(Quaternion::Euler(42, 0, 0));
  auto* camera = cam->AddComponent<render::Camera>();
  camera->clearFlags = render::CameraClearFlags::SolidColor;
  camera->backgroundColor = Color(0.4f, 0.6f, 0.9f, 1);
  auto sun = SceneObject::Create("sun");
  sun->transform()->SetRotation(Quaternion::Euler(50, -30, 0));
  sun->AddComponent<render::Light>()->type = render::LightType::Directional;

  // The ground: 80 x 80 units, a repeating checker texture.
  auto ground = std::make_shared<render::Mesh>();
  ground->vertices = {{-40, 0, -40}, {-40, 0, 40}, {40, 0, 40}, {40, 0, -40}};
  ground->normals.assign(4, {0, 1, 0});
  // Ten repeats over 80 units make one repeat 8 units wide. With 8 squares across the 64-pixel
  // texture, each square covers one unit of ground.
  ground->uv = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  ground->subMeshes = {{0, 1, 2, 2, 3, 0}};
  Place(ground, Mat(Color::white(), Checker(64, Color(0.35f, 0.55f, 0.25f, 1), Color(0.3f, 0.5f, 0.2f, 1))), {0, 0, 0});

  // 20 characters (two stacked boxes: 24 triangles), 10 props (12 triangles).
  auto body = Box(0.4f, 0.5f, 0.3f, 2);
  auto skin = Checker(16, Color(0.8f, 0.6f, 0.5f, 1), Color(0.6f, 0.3f, 0.2f, 1));
  // Four rows of five. Character 7 is in column 2 of row 1, so it stands at x = 0, z = -1, turned
  // by 259 degrees; the changing yaw shows different faces to the camera and the light.
  for (int i = 0; i < 20; ++i)
    Place(body, Mat(Color(0.5f + 0.02f * i, 0.7f, 0.9f, 1), skin),
          {static_cast<float>(i % 5) * 3.5f - 7, 0, static_cast<float>(i / 5) * 3 - 4}, static_cast<float>(i * 37));
  auto prop = Box(1.2f, 1.5f, 1.2f);
  for (int i = 0; i < 10; ++i)
    Place(prop, Mat(Color(0.6f, 0.5f, 0.4f, 1)), {static_cast<float>(i % 5) * 8 - 16, 0, static_cast<float>(i / 5) * 14 - 2});
  // Glass effects.
  for (int i = 0; i < 3; ++i)
    Place(Box(1.5f, 1, 1.5f), Mat(Color(0.3f, 0.8f, 1, 0.4f), nullptr, 3000), {static_cast<float>(i) * 6 - 6, 0, 6});
  // Two rows of eight, at z = -4 and z = 2.
  for (int i = 0; i < 16; ++i) {
    auto p = SceneObject::Create("fx");
    p->transform()->SetPosition({static_cast<float>(i % 8) * 2.5f - 9, 1.5f, static_cast<float>(i / 8) * 6 - 4});
    p->AddComponent<render::ParticleSystem>()->Play();
  }
  for (int i = 0; i < 6; ++i) {
    auto l = SceneObject::Create("line");
    auto* lr = l->AddComponent<render::LineRenderer>();
    // Each line bends at its middle point, one unit further along z. The height of 0.1 keeps it
    // off the ground plane, where equal depths would make the two flicker through each other.
    lr->SetPositions({{-10, 0.1f, static_cast<float>(i) * 2 - 5}, {0, 0.1f, static_cast<float>(i) * 2 - 4}, {10, 0.1f, static_cast<float>(i) * 2 - 5}});
    lr->startWidth = lr->endWidth = 0.15f;
    lr->startColor = Color::yellow();
  }

  // The HUD.
  ui::Canvas* hud = MakeCanvas(10);
  ui::RectTransform* root = hud->rectTransform();
  auto icons = Checker(32, Color(0.9f, 0.8f, 0.3f, 1), Color(0.5f, 0.3f, 0.1f, 1));
  // The sprite covers the whole 32 x 32 texture and is shared by all 48 buttons.
  auto iconSprite = render::CreateSprite("icon", icons, engine::Rect(0, 0, 32, 32));
  Graphic(root, {1280, 90}, {640, 45}, Color(0, 0, 0, 0.6f));              // bottom bar
  Graphic(root, {420, 70}, {220, 680}, Color(0.1f, 0.1f, 0.2f, 0.8f));     // player frame
  Graphic(root, {300, 16}, {260, 690}, Color(0.8f, 0.1f, 0.1f, 1));        // health
  Graphic(root, {300, 12}, {260, 670}, Color(0.1f, 0.3f, 0.9f, 1));        // mana
  auto* minimap = Graphic<ui::RawImage>(root, {200, 200}, {1160, 600}, Color::white());
  minimap->SetTexture(Checker(128, Color(0.2f, 0.4f, 0.2f, 1), Color(0.5f, 0.4f, 0.3f, 1)));
  Graphic(root, {360, 180}, {200, 200}, Color(0, 0, 0, 0.45f));            // chat box
  // The first 12 buttons form a row with a 62-pixel step. The other 36 are first placed by the
  // same formula and then moved into a grid on the right.
  for (int i = 0; i < 48; ++i) {
    ui::Image* b = Graphic(root, {56, 56}, {static_cast<float>(320 + (i % 12) * 62), static_cast<float>(40 + (i / 12) * 0)},
                           Color::white());
    // Sets the position directly, so it must subtract the half screen itself as Rect does. i / 6
    // runs from 2 to 7 here: button 12 lands at (1000, 234) and button 47 at (1210, 444).
    if (i >= 12) b->rectTransform()->SetAnchoredPosition({static_cast<float>(1000 + (i % 6) * 42) - 640,
                                                          static_cast<float>(150 + (i / 6) * 42) - 360});
    // At 38 pixels with a 42-pixel step, the grid buttons keep a gap of 4.
    if (i >= 12) b->rectTransform()->SetSizeDelta({38, 38});
    b->SetSprite(iconSprite);
  }
  Label(root, {380, 30}, {230, 700}, "Lv.42 Wanderer of the North", 20);
  for (int i = 0; i < 8; ++i)
    Label(root, {340, 20}, {200, static_cast<float>(130 + i * 20)}, "[World] player" + std::to_string(i) + ": see you at the gate", 16);
  // Uses the same x formula as the first 12 buttons, so each number sits on its button.
  for (int i = 0; i < 12; ++i) Label(root, {56, 20}, {static_cast<float>(320 + i * 62), 20}, std::to_string(i + 1), 14);
  for (int i = 0; i < 6; ++i)
    Label(root, {220, 24}, {1160, static_cast<float>(470 - i * 26)}, "Quest step " + std::to_string(i) + " of the map", 18);
  // Non-ASCII UTF-8 text, so multi-byte characters go through glyph drawing as well.
  Label(root, {200, 30}, {640, 660}, "\xe6\xac\xa2\xe8\xbf\x8e\xe6\x9d\xa5\xe5\x88\xb0\xe5\x9c\xb0\xe5\x9b\xbe", 24);
  Label(root, {300, 40}, {640, 120}, "Auto-fight on", 28);

  // A dialog on a canvas above, faded by a canvas group.
  ui::Canvas* dialog = MakeCanvas(20);
  ui::Image* panel = Graphic(dialog->rectTransform(), {500, 300}, {640, 380}, Color(0.15f, 0.15f, 0.2f, 0.9f));
  // The group's alpha multiplies that of everything under the panel: the panel's own 0.9 ends up
  // as 0.72. The label and button below are made children of the panel so that they fade with it.
  panel->gameObject()->AddComponent<ui::CanvasGroup>()->SetAlpha(0.8f);
  Label(panel->rectTransform(), {460, 200}, {640, 400},
        "A traveller asks for help: bring three herbs from the eastern hills before nightfall.", 20);
  Graphic(panel->rectTransform(), {140, 40}, {640, 270}, Color(0.8f, 0.6f, 0.2f, 1));
}

void BM_FramePictureMapView(benchmark::State& state) {
  SetLogToStderr(false);
  // Clears whatever an earlier benchmark left behind, so the scene holds only what BuildMapView
  // adds.
  ResetAllState();
  BuildMapView();
  uint64_t triangles = 0;
  // No engine frame runs in this loop, only painting, so the cost of updating components is not
  // part of the time.
  for (auto _ : state) {
    const picture::Surface& s = picture::FramePicture::PaintScreen();
    benchmark::DoNotOptimize(s.colour().data());
    // Summed over all passes for the rate below, where kIsRate divides the total by the elapsed
    // time. The per-frame counters come from the last paint alone.
    triangles += picture::FramePicture::lastStats().triangles;
  }
  const auto stats = picture::FramePicture::lastStats();
  state.counters["triangles/frame"] = static_cast<double>(stats.triangles);
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
  state.counters["pixels/frame"] = static_cast<double>(stats.pixels);
  ResetAllState();
}
BENCHMARK(BM_FramePictureMapView)->Unit(benchmark::kMillisecond);

}  // namespace
