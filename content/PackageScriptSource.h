// Serves the text assets of a content package to the script file loader: the adapter that
// registers a loaded script package ("in.*.kpak") with engine::lua::FileLoader.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/Package.h"
#include "engine/lua/FileLoader.h"

namespace VelGame {

class PackageScriptSource : public engine::lua::ScriptPackage {
 public:
  explicit PackageScriptSource(std::shared_ptr<engine::Package> package) : package_(std::move(package)) {}

  // The bytes of the text asset of that name; nothing when the package lacks it, is unloaded
  // or the entry is broken (logged by the package). No asset instance is kept.
  std::optional<std::vector<uint8_t>> ReadText(std::string_view assetName) override;

  const std::shared_ptr<engine::Package>& package() const { return package_; }

 private:
  std::shared_ptr<engine::Package> package_;
};

}  // namespace VelGame
