// Interface layer costs: one pointer press-and-release dispatched through 1,000 interface
// objects spread over 10 canvases (the raycast walks them all), and a full layout pass over
// 1,000 rectangles in nested layout groups.
#include <benchmark/benchmark.h>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"

namespace {

using namespace engine;
using namespace engine::ui;

void BM_PointerDispatch(benchmark::State& state) {
  SetLogToStderr(false);
  Runtime::Reset();
  Application::SetScreenSize(1334, 750);
  auto* es = SceneObject::Create("es")->AddComponent<EventSystem>();
  int clicks = 0;
  const int canvases = 10, perCanvas = 100;
  for (int c = 0; c < canvases; ++c) {
    auto co = SceneObject::Create("canvas" + std::to_string(c));
    EnsureRectTransform(co.Get());
    co->AddComponent<Canvas>()->SetSortingOrder(c);
    co->AddComponent<GraphicRaycaster>();
    for (int i = 0; i < perCanvas; ++i) {
      auto o = SceneObject::Create("item", co);
      RectTransform* r = EnsureRectTransform(o.Get());
      r->SetSizeDelta({60, 40});
      r->SetAnchoredPosition({static_cast<float>((i % 10) * 70 - 300), static_cast<float>((i / 10) * 50 - 250)});
      o->AddComponent<Image>();
      o->AddComponent<Button>()->onClick.AddListener([&clicks] { ++clicks; });
    }
  }
  // The centre of item 55 of every canvas; the topmost canvas takes it.
  Vector2 p(667 + 5 * 70 - 300, 375 + 5 * 50 - 250);
  for (auto _ : state) {
    es->PointerDown(0, p);
    es->PointerUp(0, p);
  }
  benchmark::DoNotOptimize(clicks);
  state.SetItemsProcessed(state.iterations() * canvases * perCanvas);
  Runtime::Reset();
}
BENCHMARK(BM_PointerDispatch)->Unit(benchmark::kMicrosecond);

void BM_LayoutPass(benchmark::State& state) {
  SetLogToStderr(false);
  Runtime::Reset();
  // A vertical list of 50 rows, each a horizontal group of 19 cells: 1,000 rectangles.
  auto root = SceneObject::Create("list");
  RectTransform* list = EnsureRectTransform(root.Get());
  list->SetSizeDelta({1000, 2000});
  auto* v = root->AddComponent<VerticalLayoutGroup>();
  v->childControlHeight = true;
  v->childControlWidth = true;
  v->spacing = 2;
  int rects = 1;
  for (int row = 0; row < 50; ++row) {
    auto ro = SceneObject::Create("row", root);
    EnsureRectTransform(ro.Get());
    auto* h = ro->AddComponent<HorizontalLayoutGroup>();
    h->childControlWidth = true;
    h->spacing = 1;
    ++rects;
    for (int i = 0; i < 19 && rects < 1000; ++i, ++rects) {
      auto co = SceneObject::Create("cell", ro);
      EnsureRectTransform(co.Get());
      auto* e = co->AddComponent<LayoutElement>();
      e->preferredW = 40;
      e->preferredH = 30;
      e->flexibleW = static_cast<float>(i % 3);
    }
  }
  float width = 1000;
  for (auto _ : state) {
    width = width == 1000 ? 1001 : 1000;  // a size change, so every cell really moves
    list->SetSizeDelta({width, 2000});
    LayoutRebuilder::ForceRebuildLayoutImmediate(list);
  }
  state.SetItemsProcessed(state.iterations() * rects);
  Runtime::Reset();
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMicrosecond);

}  // namespace
