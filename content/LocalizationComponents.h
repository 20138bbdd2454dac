// Interface components that show localised content: a label bound to a string id, an image
// showing a sprite by name, and a raw image showing a texture (or a sprite's texture) by name.
// Each applies its content when it wakes; the refresh passes re-apply it after a language switch.
#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

namespace VelGame {

class MyTranslateText : public engine::Component {
 public:
  int LocalLanguageID = 0;  // 0: inactive
  std::string FormatStr;
  bool UseFormat = false;

  void Awake() override { ResetLab(); }
  void ResetLab();
};

// Spelling kept: templates name the component by this type name.
class LocalizitionImage : public engine::Component {
 public:
  std::string imageName;
  engine::ui::Image* _image = nullptr;

  void Awake() override;
  void Refresh();
};

// Spelling kept: templates name the component by this type name.
class LocalizitionRawImage : public engine::Component {
 public:
  std::string rawImageName;
  engine::ui::RawImage* _rawImage = nullptr;

  void Awake() override;
  void Refresh();
};

// The refresh passes over an interface root: every MyTranslateText with a positive id under
// `uiRoot` (inactive ones included) and under `hudRoot`; a frame later every LocalizitionImage
// under `uiRoot`; a frame later every LocalizitionRawImage there. Null roots are skipped.
engine::Routine RefreshLocalizedTextsAsync(engine::Ref<engine::SceneObject> uiRoot, engine::Ref<engine::SceneObject> hudRoot);
// The same over the scene objects "UISystem" and "HUDInfo" (when they exist).
engine::Routine RefreshAllTextLocalAsync();
// Makes the three components and AtlasLoader available to templates under their class names.
void RegisterLocalizationComponents();
// The synchronous form of the text pass (all three kinds at once).
void RefreshLocalizedTexts(engine::SceneObject* uiRoot, engine::SceneObject* hudRoot);

}  // namespace VelGame
