// Templates and scenes as JSON object trees: a template text, or a scene document whose
// "roots" are trees, parsed, then instantiated into the engine with the engine's component
// types registered (fields read through the field tables), then destroyed.
//
// Input: one byte (even: template, odd: scene), then the JSON text.
#include <nlohmann/json.hpp>

#include "FuzzInput.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/anim/AnimComponents.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/TweenComponents.h"
#include "engine/ui/UiComponents.h"

namespace {

void Build(const engine::Template& t) {
  const engine::Ref<engine::SceneObject> root = t.Instantiate();
  engine::DestroyImmediate(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  static const bool registered = [] {
    engine::Runtime::Reset();
    engine::render::RegisterRenderComponents();
    engine::ui::RegisterUiComponents();
    engine::tween::RegisterTweenComponents();
    engine::anim::RegisterAnimComponents();
    return true;
  }();
  (void)registered;
  fuzz::Input in(data, size);
  const bool scene = in.Byte() & 1;
  const std::string text = in.RestString();
  std::string error;
  if (!scene) {
    if (auto t = engine::Template::Parse(text, "fuzz", &error)) Build(*t);
    return 0;
  }
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("roots") || !doc["roots"].is_array()) return 0;
  for (const auto& root : doc["roots"])
    if (auto t = engine::Template::FromJson(root, "fuzz", &error)) Build(*t);
  return 0;
}
