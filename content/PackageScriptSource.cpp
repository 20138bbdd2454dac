/*
 * Forwards text lookups to the held package; a null or unloaded one yields nothing.
 */
#include "content/PackageScriptSource.h"

namespace VelGame {

std::optional<std::vector<uint8_t>> PackageScriptSource::ReadText(std::string_view assetName) {
  if (!package_ || !package_->loaded()) return std::nullopt;
  return package_->ReadText(assetName);
}

}  // namespace VelGame
