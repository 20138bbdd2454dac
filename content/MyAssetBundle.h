// MyAssetBundle: one loaded content package held by the resource manager, with its use counter.
#pragma once
#include <memory>

#include "engine/Package.h"

class MyAssetBundle {
 public:
  // A bundle over the engine package (null when the engine could not load the file); count 0.
  explicit MyAssetBundle(std::shared_ptr<engine::Package> bundle) : bundle_(std::move(bundle)) {}

  // Every read counts one use and returns the handle (null when absent or unloaded).
  std::shared_ptr<engine::Package> ABundle() {
    ++ReferencedCount;
    return bundle_;
  }
  // The handle without counting a use (the resource manager's own reads).
  const std::shared_ptr<engine::Package>& Peek() const { return bundle_; }
  bool HasBundle() const { return bundle_ != nullptr; }

  // Counts one use down; at zero, or when forced, the engine package is unloaded (assets
  // already taken from it stay usable) and the handle cleared. Without a handle only counts.
  void Unload(bool forceUnload);

  int ReferencedCount = 0;

 private:
  std::shared_ptr<engine::Package> bundle_;
};
