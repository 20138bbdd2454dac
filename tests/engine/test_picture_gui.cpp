// The immediate-mode GUI's draw lists in the frame picture: positions from the top-left corner,
// packed colours, textures by id with their coordinates from the image's top row, clip
// rectangles, and lists that reach past their ends.
#include <imgui.h>

#include <functional>

#include "engine/picture/GuiDrawData.h"
#include "engine/ui/ImmediateGui.h"
#include "picture_test_util.h"

using namespace picturetest;
using picture::GuiDrawCommand;
using picture::GuiDrawData;
using picture::GuiDrawList;

namespace {

// A rectangle x0..x1, y0..y1 in GUI pixels (y down) as two triangles.
void AddRect(GuiDrawList& l, float x0, float y0, float x1, float y1, uint32_t colour, float u0 = 0, float v0 = 0,
             float u1 = 1, float v1 = 1) {
  const uint32_t b = static_cast<uint32_t>(l.vertices.size());
  l.vertices.push_back({x0, y0, u0, v0, colour});
  l.vertices.push_back({x1, y0, u1, v0, colour});
  l.vertices.push_back({x1, y1, u1, v1, colour});
  l.vertices.push_back({x0, y1, u0, v1, colour});
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) l.indices.push_back(b + i);
}

class PictureGuiTest : public PictureTest {
 protected:
  static picture::Surface Black() {
    picture::Surface s;
    s.Resize(800, 600);
    s.Fill(s.bounds(), Color::black());
    return s;
  }
};

TEST_F(PictureGuiTest, ListsPaintFromTheTopLeftWithTheirColoursAndClipRectangles) {
  picture::Surface s = Black();
  GuiDrawData data;
  GuiDrawList list;
  AddRect(list, 10, 20, 110, 70, 0xFF0000FFu);   // opaque red: x 10..110, rows 20..70 from the top
  AddRect(list, 200, 0, 300, 100, 0x8000FF00u);  // half-transparent green
  list.commands.push_back({0, 0, 800, 600, 0, 0, 6, 0});
  list.commands.push_back({0, 0, 250, 600, 0, 6, 6, 0});  // clipped at x = 250
  data.lists.push_back(list);
  picture::PaintGuiDrawData(s, data, nullptr);
  EXPECT_TRUE(Near(At(s, 10, 599 - 20), kRed));
  EXPECT_TRUE(Near(At(s, 109, 599 - 69), kRed));
  EXPECT_TRUE(Near(At(s, 9, 599 - 20), kBlack));
  EXPECT_TRUE(Near(At(s, 10, 599 - 70), kBlack));
  EXPECT_TRUE(Near(At(s, 220, 550), {0, 128, 0, 255}));
  EXPECT_TRUE(Near(At(s, 260, 550), kBlack));
}

TEST_F(PictureGuiTest, TexturesByIdWithCoordinatesFromTheImagesTop) {
  // Bottom row red, top row blue (texture rows run bottom-up).
  picture::SetGuiTexture(7, MakeTexture(1, 2, {kRed, kBlue}));
  picture::Surface s = Black();
  GuiDrawData data;
  GuiDrawList list;
  AddRect(list, 0, 0, 100, 100, 0xFFFFFFFFu);
  list.commands.push_back({0, 0, 800, 600, 7, 0, 6, 0});
  AddRect(list, 200, 0, 300, 100, 0xFFFFFFFFu);
  list.commands.push_back({0, 0, 800, 600, 99, 6, 6, 0});  // an unknown id: no texture
  data.lists.push_back(list);
  picture::PaintGuiDrawData(s, data, nullptr);
  EXPECT_TRUE(Near(At(s, 50, 599 - 5), kBlue));  // v = 0: the image's top row
  EXPECT_TRUE(Near(At(s, 50, 599 - 95), kRed));
  EXPECT_TRUE(Near(At(s, 250, 550), kWhite));
  picture::SetGuiTexture(7, nullptr);
}

TEST_F(PictureGuiTest, CommandsThatReachPastTheirListsDrawOnlyWhatIsInside) {
  picture::Surface s = Black();
  GuiDrawData data;
  GuiDrawList list;
  AddRect(list, 0, 0, 50, 50, 0xFF0000FFu);
  list.indices.push_back(1000);  // a triangle naming a vertex that does not exist
  list.indices.push_back(0);
  list.indices.push_back(1);
  list.commands.push_back({0, 0, 800, 600, 0, 0, 1000000, 0});  // far more indices than there are
  list.commands.push_back({0, 0, 800, 600, 0, 5000000, 6, 0});  // an offset past the end
  list.commands.push_back({0, 0, 800, 600, 0, 0, 6, 4000000000u});  // a vertex offset past the end
  list.commands.push_back({-1e30f, 1e30f, 1e30f, -1e30f, 0, 0, 6, 0});  // a reversed, huge clip
  data.lists.push_back(list);
  data.lists.emplace_back();  // an empty list
  picture::PaintGuiDrawData(s, data, nullptr);
  EXPECT_TRUE(Near(At(s, 25, 575), kRed));
  EXPECT_TRUE(Near(At(s, 100, 575), kBlack));
}

// A GUI client that draws what the test gives it.
class GuiProbe : public Component, public ui::IGuiClient {
 public:
  std::function<void()> draw;
  void OnEnable() override { ui::ImmediateGui::AddClient(this, this); }
  void OnDisable() override { ui::ImmediateGui::RemoveClient(this); }
  void OnGUI() override {
    if (draw) draw();
  }
};

TEST_F(PictureGuiTest, TheImmediateGuisLastFrameShowsOnTopOfTheInterface) {
  UseManualClock(1.0 / 30);
  ui::Canvas* canvas = MakeCanvas("canvas", 100);
  Graphic(RectOf(canvas), {800, 600}, {400, 300}, Color::blue());
  auto* probe = SceneObject::Create("gui")->AddComponent<GuiProbe>();
  probe->draw = [] {
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(10, 20), ImVec2(110, 70), IM_COL32(255, 0, 0, 255));
    // Text uses the font atlas: its glyphs ink some pixels white.
    ImGui::GetForegroundDrawList()->AddText(ImVec2(300, 300), IM_COL32(255, 255, 255, 255), "GUI text");
  };
  const picture::Surface& before = Paint();
  EXPECT_TRUE(Near(At(before, 50, 550), kBlue));  // no GUI frame has run yet
  Frames(1);
  const picture::Surface& s = Paint();
  EXPECT_TRUE(Near(At(s, 10, 599 - 20), kRed));
  EXPECT_TRUE(Near(At(s, 109, 599 - 69), kRed));
  EXPECT_TRUE(Near(At(s, 9, 599 - 20), kBlue));
  int white = 0;
  for (int y = 599 - 320; y <= 599 - 300; ++y)
    for (int x = 300; x < 380; ++x) white += At(s, x, y)[0] > 200 && At(s, x, y)[2] > 200 && At(s, x, y)[1] > 200;
  EXPECT_GT(white, 10);
  // The client leaves: no GUI.
  probe->gameObject()->SetActive(false);
  Frames(1);
  EXPECT_TRUE(Near(At(Paint(), 50, 550), kBlue));
}

}  // namespace
