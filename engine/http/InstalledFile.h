// Blocking read of a file that ships inside the application's installed folder, by URL.
//
// Accepts "file://" URLs and plain paths. Only files under the installed data folder
// (Application::dataPath) or the installed content folder (Application::streamingAssetsPath)
// are read: a path that leaves them (through "..", or a link) reads as missing, so outside
// text naming a file cannot reach anything else on the device.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// The file's bytes, or nothing when it is missing, unreadable or outside the installed folders.
std::optional<std::vector<uint8_t>> ReadInstalledFile(const std::string& urlOrPath);

// The local path a "file://" URL or a plain path names ("" for other schemes).
std::string InstalledFilePath(const std::string& urlOrPath);

}  // namespace engine
