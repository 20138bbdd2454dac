// Helper, second half: interface texts, sprites and textures, and material setters.
#include <cmath>
#include <cstdlib>

#include "core/Helper.h"
#include "core/HelperDetail.h"
#include "core/LOG.h"
#include "core/MyEquipEffect.h"
#include "engine/RectTransform.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/GraphicMaterial.h"

namespace VelHelper {

using engine::render::Material;
using MaterialPtr = std::shared_ptr<Material>;

// ---- texts ----------------------------------------------------------------------------------

std::string Helper::FormatWithArgs(const std::string& text, const std::string& para) {
  FormatArgs args;
  // Arguments are separated by the full-width comma alone, so an ASCII comma can be part of one:
  // "a,b，c" gives "a,b" and "c". Empty pieces are kept, so later arguments hold their positions.
  for (std::string& piece : detail::Split(para, "\xEF\xBC\x8C")) args.emplace_back(std::move(piece));  // "，"
  return FormatList(text, args);
}

namespace {
// Without parameters the language text is returned unformatted. With them the installed formatter
// takes precedence, and FormatWithArgs stands in while its slot is empty.
std::string LanguageText(int lanID, const std::string& para) {
  if (para.empty()) return Helper::GetStringText(lanID);
  auto& f = Services().formattedString;
  return f ? f(lanID, para) : Helper::FormatWithArgs(Helper::GetStringText(lanID), para);
}
}  // namespace

// The lookup sits behind the null test, so a missing label costs no language lookup either.
void Helper::SetText(engine::ui::Text* text, int lanID, const std::string& para) {
  if (text) text->SetText(LanguageText(lanID, para));
}
void Helper::SetLbl(engine::ui::Text* text, int lanID, const std::string& para) { SetText(text, lanID, para); }

// An empty para shows strInfo exactly as given, with any placeholders still in it.
void Helper::SetTextWithString(engine::ui::Text* text, const std::string& strInfo, const std::string& para) {
  if (text) text->SetText(para.empty() ? strInfo : FormatWithArgs(strInfo, para));
}
void Helper::SetLblWithString(engine::ui::Text* text, const std::string& strInfo, const std::string& para) {
  SetTextWithString(text, strInfo, para);
}

void Helper::SetTextMeshText(engine::SceneObject* objTextMesh, const std::string& strInfo) {
  if (!objTextMesh) return;
  if (auto* t = objTextMesh->GetComponent<engine::ui::Text>()) t->SetText(strInfo);
}

void Helper::SetTextAlignment(engine::ui::Text* text, int alignment) {
  // The nine anchors, upper left 0 to lower right 8; other codes change nothing.
  if (text && alignment >= 0 && alignment <= 8) text->alignment = static_cast<engine::ui::TextAnchor>(alignment);
}
void Helper::SetLblTextAlignment(engine::ui::Text* lblText, int alignment) { SetTextAlignment(lblText, alignment); }

// ---- sprites and textures -------------------------------------------------------------------

void Helper::SetSprite(engine::ui::Image* image, int spriteID) {
  if (!image) return;
  auto& f = Services().sprite;
  // Without a sprite service the image's sprite is cleared; there is no fallback picture here,
  // unlike in SetSpriteName.
  image->SetSprite(f ? f(spriteID) : nullptr);
}

void Helper::SetSpriteName(engine::ui::Image* image, const std::string& name) {
  if (!image) return;
  auto& f = Services().spriteByName;
  auto s = f ? f(name) : nullptr;
  // An unknown name is logged and replaced by the sprite named "0". If that is missing too, or no
  // service is installed, the image is set to no sprite.
  if (!s) {
    s = f ? f("0") : nullptr;
    LOG::LogError("没有找到图片:" + name);
  }
  image->SetSprite(s);
}

void Helper::SetSpriteNameRawImage(engine::ui::RawImage* image, const std::string& name) {
  if (!image) return;
  auto& f = Services().spriteByName;
  if (!f) return;
  auto s = f(name);
  if (!s) s = f("0");
  // Same fallback to "0" as SetSpriteName, but nothing is logged, and the image keeps its present
  // texture when neither sprite is found.
  if (s) image->SetTexture(s->texture);
}

void Helper::SetTexture(engine::ui::RawImage* image, const std::string& name) {
  if (!image) return;
  auto& f = Services().texture;
  image->SetTexture(f ? f(name) : nullptr);
}

// Turns the id into a resource name and leaves the rest to SetTexture, including what happens when
// no texture service is installed.
void Helper::SetTextureID(engine::ui::RawImage* image, int id) {
  if (!image) return;
  auto& f = Services().resName;
  SetTexture(image, f ? f(id) : std::string());
}

void Helper::GetTexutreAnsyc(const std::string& name, engine::lua::LuaFunction LuaFunc) {
  auto& f = Services().textureAsync;
  // When the name is empty or no service is installed the request is dropped and LuaFunc is not
  // called, so a script must not count on an answer.
  if (!name.empty() && LuaFunc && f) f(name, std::move(LuaFunc));
}

void Helper::SetRawImageWidthHeigh(engine::ui::RawImage* raw, float width, float height) {
  if (!raw || !raw->rectTransform()) return;
  // Each axis is set as a full size under the present anchors, so stretched anchors need no
  // arithmetic by the caller.
  raw->rectTransform()->SetSizeWithCurrentAnchors(engine::ui::Axis::Horizontal, width);
  raw->rectTransform()->SetSizeWithCurrentAnchors(engine::ui::Axis::Vertical, height);
}

engine::Vector2 Helper::GetRawImageWidthHeight(engine::ui::RawImage* raw) {
  if (!raw || !raw->rectTransform()) return {};
  auto r = raw->rectTransform()->rect();
  return {r.width, r.height};
}

// ---- materials ------------------------------------------------------------------------------

bool Helper::TryGetMat(const MaterialPtr& mat, MaterialPtr& _new) {
  // The result is set in every case: a private copy with true, the given material itself with
  // false. The leading "@" marks a copy, so "Body" becomes "@Body" once and a second call does not
  // copy it again. Materials without a name are never copied.
  _new = mat;
  if (!mat || mat->name.empty() || mat->name[0] == '@') return false;
  _new = std::make_shared<Material>(*mat);
  _new->name = "@" + mat->name;
  return true;
}

// Reads "name,value,name,value". A bad value costs only its own pair: "_A,1,_B,x,_C,2" gives _A=1
// and _C=2 and logs _B.
std::vector<std::pair<std::string, float>> Helper::ParseFloatPairs(std::string_view strinfo) {
  std::vector<std::pair<std::string, float>> out;
  auto parts = detail::Split(strinfo, ",");
  // The bound i + 1 leaves out a last name that has no value, and it cannot wrap on an empty list
  // as size() - 1 would.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::string& num = parts[i + 1];
    char* end = nullptr;
    float v = std::strtof(num.c_str(), &end);
    // The whole piece must be a number, so "1.5x" fails. The empty test is needed because strtof
    // stops at the terminator of an empty text and would pass it as 0; isfinite turns away "nan",
    // "inf" and overflow.
    bool ok = !num.empty() && end && *end == '\0' && std::isfinite(v);
    if (!ok) {
      LOG::LogError("material value is not a number: " + parts[i] + "," + num);
      continue;
    }
    out.emplace_back(parts[i], v);
  }
  return out;
}

namespace {

// The renderer's first material made private: a shared material gets an "@" copy, which
// replaces the renderer's own instance (destroyed) as its material.
MaterialPtr PrivateMaterial(engine::render::Renderer& r) {
  MaterialPtr copy;
  if (Helper::TryGetMat(r.sharedMaterial(), copy)) {
    // The copy is already taken, so the renderer's own instance can go. IsInstance keeps a
    // material that is not the renderer's own from being destroyed under its other users.
    if (r.IsInstance(0) && r.sharedMaterial()) r.sharedMaterial()->Destroy();
    r.SetMaterial(copy);
  }
  return r.sharedMaterial();
}

void SetPairs(const MaterialPtr& m, const std::vector<std::pair<std::string, float>>& pairs) {
  if (!m) return;
  for (auto& [k, v] : pairs) m->SetFloat(k, v);
}

}  // namespace

void Helper::SetMatFloat(engine::SceneObject* obj, const std::string& name, const std::string& strinfo) {
  if (!obj) return;
  engine::Transform* t = obj->transform()->Find(name);
  auto* r = t ? t->gameObject()->GetComponent<engine::render::SkinnedMeshRenderer>() : nullptr;
  if (!r) return;
  // The values go to a private copy, so other renderers that share the original material keep
  // their look.
  SetPairs(PrivateMaterial(*r), ParseFloatPairs(strinfo));
}

void Helper::SetMeshRendererFloat(engine::SceneObject* obj, const std::string& name, const std::string& strinfo) {
  if (!obj) return;
  // An empty name means the object itself; SetMatFloat has no such case and looks among the
  // children.
  engine::Transform* t = name.empty() ? obj->transform() : obj->transform()->Find(name);
  auto* r = t ? t->gameObject()->GetComponent<engine::render::MeshRenderer>() : nullptr;
  if (!r) return;
  SetPairs(PrivateMaterial(*r), ParseFloatPairs(strinfo));
}

void Helper::SetAllMatFloat(engine::SceneObject* obj, const std::string& strinfo) {
  if (!obj) return;
  // The text is parsed once before the loop, so a bad value is logged once and not again for each
  // renderer.
  auto pairs = ParseFloatPairs(strinfo);
  // No private copies are made here: the values are written into the shared materials, so whatever
  // else uses those materials changes too.
  for (auto* r : obj->GetComponentsInChildren<engine::render::SkinnedMeshRenderer>(true))
    for (auto& m : r->sharedMaterials()) SetPairs(m, pairs);
}

// Copies three effects, each behind its own switch, from the record to the material. A
// switched-off effect only has its switch set to 0; its other properties keep their old values,
// which return to use if the switch is set again.
void Helper::SetEquipMat(Material* mat, const VelGame::MyEquipEffect* eei) {
  if (!mat || !eei) return;
  auto texture = [](const std::string& name) -> std::shared_ptr<engine::ui::Texture> {
    auto& f = Services().texture;
    // Without a texture service the effect is still switched on, with a null texture.
    return f ? f(name) : nullptr;
  };
  if (eei->RimLight) {
    mat->SetFloat("_RimLight", 1);
    mat->SetColor("_RimColor", eei->GetColor(eei->RimColor));
    mat->SetFloat("_RimPower", eei->RimPower);
    mat->SetFloat("_RimVal", eei->RimVal);
  } else {
    mat->SetFloat("_RimLight", 0);
  }
  if (eei->LG) {
    mat->SetFloat("_LG", 1);
    mat->SetTexture("_LiuGuang", texture(eei->LiuGuang));
    mat->SetTextureScale("_LiuGuang", engine::Vector2(eei->LiuGuang_X, eei->LiuGuang_Y));
    mat->SetColor("_LiuGuang_Color", eei->GetColor(eei->LiuGuang_Color));
    mat->SetFloat("_LiuGuang_ColorVal", eei->LiuGuang_ColorVal);
    mat->SetFloat("_LiuGuang_Speed", eei->LiuGuang_Speed);
    mat->SetFloat("_LiuGuang_Power", eei->LiuGuang_Power);
  } else {
    mat->SetFloat("_LG", 0);
  }
  if (eei->SG) {
    mat->SetFloat("_SG", 1);
    mat->SetTexture("_SaoGuang", texture(eei->SaoGuang));
    mat->SetColor("_SaoGuang_Color", eei->GetColor(eei->SaoGuang_Color));
    mat->SetFloat("_SaoGuang_ColorVal", eei->SaoGuang_ColorVal);
    mat->SetFloat("_SaoGuang_Speed", eei->SaoGuang_Speed);
    mat->SetFloat("_SaoGuang_Power", eei->SaoGuang_Power);
  } else {
    mat->SetFloat("_SG", 0);
  }
}

// The name is what FromJson builds the effect record from, not the name of a child. Only the first
// child's subtree is dressed, hence the child count test before GetChild(0).
void Helper::SetMeshRendererAllValue(engine::SceneObject* obj, const std::string& name) {
  if (!obj || obj->transform()->childCount() == 0) return;
  auto record = VelGame::MyEquipEffect::FromJson(name);
  if (!record) return;
  engine::SceneObject* first = obj->transform()->GetChild(0)->gameObject();
  // SetEquipMat only reads the record during the call, so passing the address of a local is
  // enough.
  for (auto* r : first->GetComponentsInChildren<engine::render::SkinnedMeshRenderer>(true))
    SetEquipMat(r->material().get(), &*record);
}

namespace {
// A missing service or an unknown name gives the default interface material instead of null. This
// holds for mesh renderers as well, since SetMaterialMeshRenderer takes its material from here.
MaterialPtr NamedMaterial(const std::string& mat) {
  auto& f = Services().material;
  MaterialPtr m = f ? f(mat) : nullptr;
  return m ? m : Material::DefaultUI();
}
}  // namespace

void Helper::SetMaterial(engine::ui::RawImage* img, const std::string& mat) {
  if (img) engine::render::SetGraphicMaterial(*img, NamedMaterial(mat));
}
void Helper::SetImageMaterial(engine::ui::Image* img, const std::string& mat) {
  if (img) engine::render::SetGraphicMaterial(*img, NamedMaterial(mat));
}
void Helper::SetMaterialMeshRenderer(engine::render::MeshRenderer* meshR, const std::string& mat) {
  if (meshR) meshR->SetMaterial(NamedMaterial(mat));
}

}  // namespace VelHelper
