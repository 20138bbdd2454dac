// Script packages: every .lua file of a source folder goes into the package of its folder
// ("in.kpak" for the top level, "in.logic.kpak" for Logic/, "in.logic.game.kpak" for
// Logic/Game/), as the text asset file name + ".bytes", every byte XOR-ed with the key byte of
// the file name (the chunk rule the client's script loader reads).
#pragma once
#include <string>
#include <vector>

namespace kpak {

// The package file name of a script path relative to the source folder ("Logic/Game.lua").
std::string ScriptPackageName(const std::string& relativePath);

// Packs every .lua file below `dir` into script packages written to `outDir`; the names of the
// packages written go to `written`. false (with `error`) on an unreadable file or a failed write.
bool PackScripts(const std::string& dir, const std::string& outDir, std::vector<std::string>* written,
                 std::string* error);

}  // namespace kpak
