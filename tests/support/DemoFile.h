// Reads a file of the source tree (a demo template, table or script) by its path relative to the
// tree's root, which CTest gives as CLIENT_SOURCE_DIR; empty when the file cannot be read.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

inline std::string DemoFile(const std::string& relative) {
  const char* src = std::getenv("CLIENT_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(src ? src : ".") / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
