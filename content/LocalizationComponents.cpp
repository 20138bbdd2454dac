/*
 * Puts localised text, sprites and textures on interface components, looking them up through the
 * data manager and, for raw images, first through the installed data source. Each component
 * applies its content in Awake, and the refresh passes walk the object trees to apply it again.
 * Images cache their graphic in Awake, so a refresh that reaches one which has not woken does
 * nothing.
 */
#include "content/LocalizationComponents.h"

#include "content/AtlasLoader.h"
#include "content/DataManager.h"
#include "content/DataSource.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/SceneObject.h"

namespace VelGame {

using VelHelper::LOG;

namespace {

// The id display comes before the manager check, so it works without a data manager: id 12 then
// shows as "12". Otherwise a missing manager gives an empty text.
std::string LookUp(const MyTranslateText& t) {
  DataManager* dm = Manager::DataMgr();
  if (DataManager::showIdsSource && DataManager::showIdsSource()) return std::to_string(t.LocalLanguageID);
  if (!dm) return {};
  // The format argument is used only when UseFormat is set and FormatStr is not empty.
  if (!t.UseFormat || t.FormatStr.empty()) return dm->GetString(t.LocalLanguageID);
  return dm->GetString(t.LocalLanguageID, t.FormatStr);
}

// Refreshes positive ids only. ResetLab itself stops just at 0, so a label with a negative id is
// looked up on waking but left alone here.
void ResetTexts(engine::SceneObject* root) {
  if (!root) return;
  for (MyTranslateText* t : root->GetComponentsInChildren<MyTranslateText>(true))
    if (t->LocalLanguageID > 0) t->ResetLab();
}

}  // namespace

void MyTranslateText::ResetLab() {
  // Id 0 leaves the label with the text it already has.
  if (LocalLanguageID == 0) return;
  if (auto* label = GetComponent<engine::ui::Text>()) label->SetText(LookUp(*this));
}

void LocalizitionImage::Awake() {
  _image = GetComponent<engine::ui::Image>();
  Refresh();
}

void LocalizitionImage::Refresh() {
  if (!_image || imageName.empty()) return;
  DataManager* dm = Manager::DataMgr();
  std::shared_ptr<engine::ui::Sprite> sprite = dm ? dm->GetSpriteByName(imageName) : nullptr;
  // A sprite that is not found is set as null too, so the picture shown before does not linger;
  // the error is logged afterwards.
  _image->SetSprite(sprite);
  if (!sprite) LOG::LogError("没有找到图片:" + imageName);
}

void LocalizitionRawImage::Awake() {
  _rawImage = GetComponent<engine::ui::RawImage>();
  Refresh();
}

void LocalizitionRawImage::Refresh() {
  if (!_rawImage || rawImageName.empty()) return;
  if (IDataSource* src = DataSources::Get()) {
    // The image name serves twice: turned into a package file name to find the package, and
    // unchanged as the key inside it. Without a source or a texture, the sprite lookup below takes
    // over.
    auto tex = src->GetTexture(VelHelper::Helper::GetAssetName(VelHelper::AssetType::Texture, rawImageName), rawImageName);
    if (tex) {
      _rawImage->SetTexture(tex);
      return;
    }
  }
  DataManager* dm = Manager::DataMgr();
  if (auto sprite = dm ? dm->GetSpriteByName(rawImageName) : nullptr; sprite && sprite->texture)
    _rawImage->SetTexture(sprite->texture);
  LOG::LogError("没有找到Texture资源:" + rawImageName);
}

void RefreshLocalizedTexts(engine::SceneObject* uiRoot, engine::SceneObject* hudRoot) {
  ResetTexts(uiRoot);
  ResetTexts(hudRoot);
  // Both text passes have run by now, so a missing interface root still lets the HUD texts
  // refresh. Images are refreshed under the interface root only.
  if (!uiRoot) return;
  for (auto* i : uiRoot->GetComponentsInChildren<LocalizitionImage>(true)) i->Refresh();
  for (auto* r : uiRoot->GetComponentsInChildren<LocalizitionRawImage>(true)) r->Refresh();
}

// Spreads the work over three frames. The roots are held as Ref and tested again after each wait,
// since an object may be gone by the next frame.
engine::Routine RefreshLocalizedTextsAsync(engine::Ref<engine::SceneObject> uiRoot, engine::Ref<engine::SceneObject> hudRoot) {
  ResetTexts(uiRoot.Get());
  ResetTexts(hudRoot.Get());
  co_await engine::WaitFrame();
  if (uiRoot)
    for (auto* i : uiRoot->GetComponentsInChildren<LocalizitionImage>(true)) i->Refresh();
  co_await engine::WaitFrame();
  if (uiRoot)
    for (auto* r : uiRoot->GetComponentsInChildren<LocalizitionRawImage>(true)) r->Refresh();
}

engine::Routine RefreshAllTextLocalAsync() {
  engine::Ref<engine::SceneObject> ui(engine::SceneObject::Find("UISystem"));
  engine::Ref<engine::SceneObject> hud(engine::SceneObject::Find("HUDInfo"));
  // Waiting here makes this routine finish only when all the passes have.
  co_await RefreshLocalizedTextsAsync(ui, hud);
}

}  // namespace VelGame

// ---- Template registration ------------------------------------------------------------------


namespace VelGame {

// Only the authored fields are registered; _image and _rawImage are left out because Awake finds
// them on the component's own object.
void RegisterLocalizationComponents() {
  engine::Fields<MyTranslateText>()
      .Plain("LocalLanguageID", &MyTranslateText::LocalLanguageID)
      .Plain("FormatStr", &MyTranslateText::FormatStr)
      .Plain("UseFormat", &MyTranslateText::UseFormat)
      .Register("MyTranslateText");
  engine::Fields<LocalizitionImage>().Plain("imageName", &LocalizitionImage::imageName).Register("LocalizitionImage");
  engine::Fields<LocalizitionRawImage>()
      .Plain("rawImageName", &LocalizitionRawImage::rawImageName)
      .Register("LocalizitionRawImage");
  engine::ComponentFactory::Register<VelBase::AtlasLoader>("AtlasLoader");
}

}  // namespace VelGame
