/*
 * Holds each renderer's materials beside a list of flags that tell which slots are its own. The
 * two lists must keep the same length, so every setter changes both together. Reading through
 * material() or materials() swaps a shared slot for a copy and sets its flag, so later reads
 * return that same copy. The line renderer's part keeps point counts and indices within bounds.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/Log.h"

namespace engine::render {

std::shared_ptr<Material> Renderer::sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }

void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
  if (materials_.empty()) {
    materials_.push_back(std::move(m));
    owned_.push_back(false);
  } else {
    materials_[0] = std::move(m);
    owned_[0] = false;
  }
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> ms) {
  materials_ = std::move(ms);
  owned_.assign(materials_.size(), false);
}

std::shared_ptr<Material> Renderer::material() {
  if (materials_.empty() || !materials_[0]) return nullptr;
  if (!owned_[0]) {
    // The copy takes the slot itself, so sharedMaterial() returns it from now on too. "Wood"
    // becomes "Wood (Instance)" once; a second call finds the flag set and makes nothing.
    auto copy = std::make_shared<Material>(*materials_[0]);
    copy->name = materials_[0]->name + " (Instance)";
    materials_[0] = std::move(copy);
    owned_[0] = true;
    ++instancesMade_;
  }
  return materials_[0];
}

void Renderer::SetMaterial(std::shared_ptr<Material> m) {
  SetSharedMaterial(std::move(m));
  // Slot 0 exists even if the list was empty, because SetSharedMaterial adds it. A null material
  // is not counted as own.
  owned_[0] = materials_[0] != nullptr;
}

std::vector<std::shared_ptr<Material>> Renderer::materials() {
  for (size_t i = 0; i < materials_.size(); ++i) {
    if (!materials_[i] || owned_[i]) continue;
    auto copy = std::make_shared<Material>(*materials_[i]);
    copy->name = materials_[i]->name + " (Instance)";
    materials_[i] = std::move(copy);
    owned_[i] = true;
    ++instancesMade_;
  }
  return materials_;
}

void Renderer::SetMaterials(std::vector<std::shared_ptr<Material>> ms) {
  materials_ = std::move(ms);
  // Marks every slot as own, so materials() hands these back without copying them.
  owned_.assign(materials_.size(), true);
}

void LineRenderer::SetPositionCount(int n) {
  // Counts come from scripts and content: keep them to a sane size.
  constexpr int kMaxPoints = 65536;
  // Points below the new count keep their values: growing from 2 to 5 adds three at the end.
  positions_.resize(static_cast<size_t>(std::clamp(n, 0, kMaxPoints)));
}

void LineRenderer::SetPosition(int index, const Vector3& p) {
  if (index < 0 || index >= positionCount()) {
    LogError("line renderer: position index " + std::to_string(index) + " out of range", Name());
    return;
  }
  positions_[index] = p;
}

Vector3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount()) return Vector3();
  return positions_[index];
}

}  // namespace engine::render
