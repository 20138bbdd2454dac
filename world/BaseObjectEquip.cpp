// The equipment behaviour of BaseObject: the pieces of equipment slots 1 to 12 are loaded from
// their equipment packages and combined into the one skinned renderer of the base model (each
// piece its own sub-mesh with its own material copy "@" + model id, bones found by name in the
// model), and the equipment-effect JSON decorates those materials and the weapon attachments.
#include <exception>
#include <string>
#include <vector>

#include "content/AssetUpdateState.h"
#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/Asset.h"
#include "engine/SceneObject.h"
#include "engine/render/MeshCombine.h"
#include "engine/render/Model.h"
#include "world/BaseObject.h"
#include "world/ModelPlacement.h"

namespace VelGame {

namespace {

using engine::SceneObject;
using engine::render::Material;
using engine::render::SkinnedMeshRenderer;

// Turns the model ids recorded per slot into one skinned mesh on the base model, then decorates
// the result from effect data. Ids are only stored at first; LoadEquip resolves them to packages,
// gathers the pieces that load and hands them to OnEquipModel, which replaces mesh, materials and
// bones together. The first build also finishes model creation, while later ones go through
// UpdateEquip and need the Normal state. Material names link the two halves: the build writes them
// and UpdateEquipEffect looks effects up by them. A rebuild installs fresh material copies, so
// effects have to be applied again after it.
constexpr int kKindObject = 3;  // AssetType::Object
constexpr int kKindEquip = 10;  // AssetType::Equip

// The piece `name` of its equipment package; null (logged by the caller) when the package, its
// record, its mesh or a named material is missing or malformed.
std::shared_ptr<EquipHolder> LoadHolder(ResourceManager& res, const std::string& name) {
  try {
    std::shared_ptr<engine::DataAsset> record = res.LoadEquip(name);
    if (!record) return nullptr;
    std::shared_ptr<engine::Package> pkg = res.LoadBundle(kKindEquip, name, true)->ABundle();
    const auto& doc = record->json();
    if (!pkg || !doc.is_object()) return nullptr;
    auto holder = std::make_shared<EquipHolder>();
    // Gives an empty string both for an absent key and for a value of another type, so a malformed
    // field is treated like a missing one.
    auto text = [&doc](const char* key) -> std::string {
      auto it = doc.find(key);
      return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    holder->Name = text("Name");
    if (auto it = doc.find("bones"); it != doc.end()) {
      // A record without bones is accepted and leaves the list empty, but a list longer than
      // kMaxBones or a single entry that is not a string rejects the whole piece.
      if (!it->is_array() || it->size() > engine::render::Model::kMaxBones) return nullptr;
      for (const auto& b : *it) {
        if (!b.is_string()) return nullptr;
        holder->bones.push_back(b.get<std::string>());
      }
    }
    auto meshAsset = pkg->Load<engine::MeshAsset>(text("mesh"));
    if (!meshAsset || !meshAsset->model()) return nullptr;
    holder->mesh = meshAsset->model()->FindMesh(text("subMesh"));
    if (!holder->mesh) return nullptr;
    // The material is optional: a piece that names none is still valid, while a named one that
    // cannot be loaded rejects the piece.
    if (const std::string mat = text("mat"); !mat.empty()) {
      auto matAsset = pkg->Load<engine::MaterialAsset>(mat);
      if (!matAsset) return nullptr;
      holder->mat = Material::FromJson(mat, matAsset->json());
    }
    return holder;
  } catch (const std::exception& e) {
    // A package still waiting for its download without a substitute.
    VelHelper::LOG::LogError(e.what());
    return nullptr;
  }
}

}  // namespace

// Only records the choice; the model changes when LoadEquip next reads the map. An id of 0 empties
// the slot, because LoadEquip skips it.
void BaseObject::SetMyModelInfo(int pos, int modelID) { MyEquipModleInfo[pos] = modelID; }

void BaseObject::ChangeModelByPos(int pos, int modelID) {
  auto it = MyEquipModleInfo.find(pos);
  if (it == MyEquipModleInfo.end() || it->second != modelID) MyEquipModleInfo[pos] = modelID;
}

void BaseObject::SetEquipModelInfo(int modleID) { EquipInfo lookup(modleID); }

void BaseObject::UpdateEquip() {
  // Outside Normal the request is dropped, not queued, but the ids stay in MyEquipModleInfo for
  // the next LoadEquip.
  if (mState != ModelState::Normal) return;
  // Must be set before LoadEquip: with Equip_First still in place, OnEquipModel would complete the
  // creation again and repeat the script call.
  roleModeState = ERoleModeState::Equip_Update;
  LoadEquip();
}

void BaseObject::LoadEquip() {
  std::vector<EquipInfo> list;
  ResourceManager* res = Manager::ResMgr();
  // Without a resource manager the loop is skipped and OnEquipModel gets an empty list, so a first
  // build still reaches its completion.
  for (int slot = 1; slot <= kEquipSlots && res; ++slot) {
    auto it = MyEquipModleInfo.find(slot);
    if (it == MyEquipModleInfo.end() || it->second == 0) continue;
    EquipInfo info(it->second);
    if (info.IsEmpty()) continue;
    std::string assetName = info.modeName;
    const std::string pkgName = VelHelper::Helper::GetAssetName(VelHelper::AssetType::Equip, info.modeName);
    // Only the asset to load is swapped for the default; info keeps the requested id, so the
    // material name and its effect still match. With no default, the requested name is tried
    // anyway.
    if (!res->AssetsIsAllReady(pkgName)) {
      const std::string def = AssetUpdateState::Get().GetDefaultAssetsOrginName(pkgName);
      if (!def.empty()) assetName = def;
    }
    info.eAsset = assetName.empty() ? nullptr : LoadHolder(*res, assetName);
    if (!info.eAsset) {
      VelHelper::LOG::LogError("Load Error: " + info.modeName);
      // A piece that fails is left out and the remaining slots are still combined.
      continue;
    }
    list.push_back(std::move(info));
  }
  OnEquipModel(list);
}

void BaseObject::OnEquipModel(const std::vector<EquipInfo>& list) {
  SceneObject* model = objMainModel.Get();
  // A player with a GraphicsID above 0 keeps the renderer of that model; only the completion check
  // at the end applies to it.
  if (model && (!IsTypePlayer() || GraphicsID <= 0)) {
    SkinnedMeshRenderer* smr = model->GetComponent<SkinnedMeshRenderer>();
    if (!smr) smr = model->AddComponent<SkinnedMeshRenderer>();
    myRender1->skr = engine::Ref<SkinnedMeshRenderer>(smr);
    std::vector<engine::render::CombinePart> parts;
    std::vector<std::shared_ptr<Material>> materials;
    for (const EquipInfo& piece : list) {
      if (!piece.eAsset || !piece.eAsset->mesh) {
        VelHelper::LOG::LogError("equip is null:" + piece.modeName);
        continue;
      }
      parts.push_back({piece.eAsset->mesh, 0, piece.eAsset->bones});
      if (piece.eAsset->mat) {
        // The piece's own material stays unchanged; the copy carries the lookup name, for example
        // "@1203" for mode_id 1203, and later takes the effect values.
        auto copy = std::make_shared<Material>(*piece.eAsset->mat);
        copy->name = "@" + std::to_string(piece.mode_id);
        materials.push_back(std::move(copy));
      }
    }
    engine::render::CombinedSkin combined = engine::render::CombineSkinnedParts(parts, model->transform());
    smr->sharedMesh = combined.mesh;
    smr->SetMaterials(std::move(materials));
    smr->bones = std::move(combined.bones);
    smr->rootBone = engine::Ref<engine::Transform>(model->transform());
    smr->reflectionProbes = false;
    smr->lightProbes = false;
  }
  // Null is passed because _CreateModel has already stored the model in objMainModel. This runs
  // even without a model, so creation does not stay in Creating.
  if (roleModeState == ERoleModeState::Equip_First) OnModelCraeteEnd(nullptr);
}

void BaseObject::SetEquipEffectJson(const std::string& str) {
  std::string error;
  std::shared_ptr<TempJson> parsed = TempJson::Parse(str, &error);
  if (!parsed) {
    // The effects that were set stay in place.
    VelHelper::LOG::LogError("SetEquipEffectJson: " + error);
    return;
  }
  // Stored before it is applied: if there is no model yet, UpdateEquipEffect returns and the data
  // waits for a later call.
  effects = std::move(parsed);
  UpdateEquipEffect();
}

void BaseObject::UpdateEquipEffect() {
  SceneObject* model = objMainModel.Get();
  if (GraphicsID != 0 || !model || !effects) return;
  SkinnedMeshRenderer* smr = model->GetComponent<SkinnedMeshRenderer>();
  myRender1->skr = engine::Ref<SkinnedMeshRenderer>(smr);
  if (!smr) return;
  for (const auto& mat : smr->sharedMaterials())
    if (mat)
      if (const MyEquipEffect* e = effects->GetEffect(mat->name)) VelHelper::Helper::SetEquipMat(mat.get(), e);
  // Position 2 decorates attachments 3 and 4, position 1 attachments 1 and 2. An empty attachment
  // slot yields null, which SetObjEffect ignores.
  if (const MyEquipEffect* e = effects->GetEffectByPos(2)) {
    SetObjEffect(GetSpecialObj(3), e);
    SetObjEffect(GetSpecialObj(4), e);
  }
  if (const MyEquipEffect* e = effects->GetEffectByPos(1)) {
    SetObjEffect(GetSpecialObj(1), e);
    SetObjEffect(GetSpecialObj(2), e);
  }
}

void BaseObject::SetObjEffect(SceneObject* obj, const MyEquipEffect* eei) {
  if (!obj || !eei) return;
  if (engine::Transform* point = obj->transform()->Find("point")) {
    // The old effect goes even when the new one names none. Counting down keeps the remaining
    // indices valid if a child leaves the list at once.
    for (int i = point->childCount() - 1; i >= 0; --i)
      if (engine::Transform* c = point->GetChild(i)) engine::Destroy(c->gameObject());
    ResourceManager* res = Manager::ResMgr();
    if (!eei->Effect.empty() && res) {
      if (SceneObject* fx = res->GetPoolObjct(eei->Effect, kKindObject, true)) {
        PlaceUnder(fx, point);
        fx->SetActive(true);
      }
    }
  }
  // One renderer is decorated: a plain mesh renderer if there is one, otherwise a skinned one.
  engine::render::Renderer* r = obj->GetComponentInChildren<engine::render::MeshRenderer>(true);
  if (!r) r = obj->GetComponentInChildren<SkinnedMeshRenderer>(true);
  if (!r) return;
  if (auto mat = r->material()) VelHelper::Helper::SetEquipMat(mat.get(), eei);
}

}  // namespace VelGame
