#include "content/LocalizationComponents.h"

#include <cstdint>

#include "content/AtlasLoader.h"
#include "content/DataManager.h"
#include "content/DataSource.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/ComponentFactory.h"
#include "engine/SceneObject.h"

namespace VelGame {

using VelHelper::LOG;

namespace {

std::string LookUp(const MyTranslateText& t) {
  DataManager* dm = Manager::DataMgr();
  if (DataManager::showIdsSource && DataManager::showIdsSource()) return std::to_string(t.LocalLanguageID);
  if (!dm) return {};
  if (!t.UseFormat || t.FormatStr.empty()) return dm->GetString(t.LocalLanguageID);
  return dm->GetString(t.LocalLanguageID, t.FormatStr);
}

void ResetTexts(engine::SceneObject* root) {
  if (!root) return;
  for (MyTranslateText* t : root->GetComponentsInChildren<MyTranslateText>(true))
    if (t->LocalLanguageID > 0) t->ResetLab();
}

}  // namespace

void MyTranslateText::ResetLab() {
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
  if (!uiRoot) return;
  for (auto* i : uiRoot->GetComponentsInChildren<LocalizitionImage>(true)) i->Refresh();
  for (auto* r : uiRoot->GetComponentsInChildren<LocalizitionRawImage>(true)) r->Refresh();
}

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
  co_await RefreshLocalizedTextsAsync(ui, hud);
}

}  // namespace VelGame

// ---- Template registration ------------------------------------------------------------------


namespace VelGame {

namespace {

bool SetInt(const nlohmann::json& v, int& out) {
  if (!v.is_number_integer()) return false;
  long long n = v.get<long long>();
  if (n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<int>(n);
  return true;
}
bool SetText(const nlohmann::json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}
bool SetBool(const nlohmann::json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
  else if (v.is_number_integer()) out = v.get<long long>() != 0;
  else return false;
  return true;
}

}  // namespace

void RegisterLocalizationComponents() {
  using engine::ComponentFactory;
  ComponentFactory::Register<MyTranslateText>(
      "MyTranslateText",
      [](engine::Component& c, std::string_view f, const nlohmann::json& v, const engine::TemplateRefs&) {
        auto& t = static_cast<MyTranslateText&>(c);
        if (f == "LocalLanguageID") return SetInt(v, t.LocalLanguageID);
        if (f == "FormatStr") return SetText(v, t.FormatStr);
        if (f == "UseFormat") return SetBool(v, t.UseFormat);
        return false;
      },
      [](const engine::Component& from, engine::Component& to, const engine::CloneRefs&) {
        auto& a = static_cast<const MyTranslateText&>(from);
        auto& b = static_cast<MyTranslateText&>(to);
        b.LocalLanguageID = a.LocalLanguageID;
        b.FormatStr = a.FormatStr;
        b.UseFormat = a.UseFormat;
      });
  ComponentFactory::Register<LocalizitionImage>(
      "LocalizitionImage",
      [](engine::Component& c, std::string_view f, const nlohmann::json& v, const engine::TemplateRefs&) {
        return f == "imageName" && SetText(v, static_cast<LocalizitionImage&>(c).imageName);
      },
      [](const engine::Component& from, engine::Component& to, const engine::CloneRefs&) {
        static_cast<LocalizitionImage&>(to).imageName = static_cast<const LocalizitionImage&>(from).imageName;
      });
  ComponentFactory::Register<LocalizitionRawImage>(
      "LocalizitionRawImage",
      [](engine::Component& c, std::string_view f, const nlohmann::json& v, const engine::TemplateRefs&) {
        return f == "rawImageName" && SetText(v, static_cast<LocalizitionRawImage&>(c).rawImageName);
      },
      [](const engine::Component& from, engine::Component& to, const engine::CloneRefs&) {
        static_cast<LocalizitionRawImage&>(to).rawImageName = static_cast<const LocalizitionRawImage&>(from).rawImageName;
      });
  ComponentFactory::Register<VelBase::AtlasLoader>("AtlasLoader");
}

}  // namespace VelGame
