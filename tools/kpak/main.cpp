// kpak: the content packer (see `kpak --help`).
#include <iostream>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "tools/kpak/Packer.h"

int main(int argc, char** argv) {
  engine::SetLogToStderr(false);  // failures are reported by the command itself
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int rc = kpak::RunCommandLine(args, out, err, [](const std::string& line) { std::cerr << line << std::flush; });
  std::cout << out;
  std::cerr << err;
  return rc;
}
