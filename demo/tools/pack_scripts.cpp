// pack_scripts SRC OUTDIR: writes the script packages of the demo's script folder (build step).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kpak/ScriptPack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_scripts SRC OUTDIR\n");
    return 2;
  }
  std::vector<std::string> written;
  std::string error;
  if (!kpak::PackScripts(argv[1], argv[2], &written, &error)) {
    std::fprintf(stderr, "pack_scripts: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& n : written) std::printf("script package %s\n", n.c_str());
  return 0;
}
