// MyAsset: one content file of the content file list (version, flat file name, MD5 text, size,
// background flag, recorder counters). The JSON keys are the field names.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace VelBase {

struct MyAsset {
  int Version = 0;
  std::string Name;
  std::string MD5Code;
  uint32_t FileBytes = 0;
  uint8_t mustDownMe = 0;
  int PackageOrder = 0;
  uint8_t Flag = 0;  // 0: part of the start-up update; otherwise it may wait for the background
  int call_first_time = 0;
  int call_total_count = 0;
  int call_level = 0;

  MyAsset() = default;
  MyAsset(int version, std::string name) : Version(version), Name(std::move(name)) {}
  MyAsset(int version, std::string name, uint32_t size) : Version(version), Name(std::move(name)), FileBytes(size) {}

  // version + "/" + Name: the file's place under a content base URL.
  std::string Path() const { return std::to_string(Version) + "/" + Name; }
};

// A number of an entry that does not fit its field (a version or size beyond 32 bits, a byte
// flag above 255, a negative size, a fraction): the entry is not valid.
struct MyAssetFieldError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

// Reading is tolerant: a missing key keeps the default, a key of the wrong type is an error, a
// number that does not fit its field throws MyAssetFieldError.
void to_json(nlohmann::ordered_json& j, const MyAsset& a);
void from_json(const nlohmann::ordered_json& j, MyAsset& a);
void to_json(nlohmann::json& j, const MyAsset& a);
void from_json(const nlohmann::json& j, MyAsset& a);

}  // namespace VelBase
