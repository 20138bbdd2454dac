/*
 * Turns the content list and the record of downloaded names into JSON and back, and keeps a
 * name-to-version map beside the list. The map is built on first use, and from then on the methods
 * that change versions or entries update it together with AssetList. Parsing fills AssetList
 * before that map exists, so it needs no upkeep there.
 */
#include "content/XMLAssetList.h"

#include "core/LOG.h"

namespace VelBase {

namespace {
// The client's own settings keys. A downloaded file's name is also the key of its version
// setting, so a file may not carry one of these names.
constexpr const char* kSettingsKeys[] = {
    "KEY_DOWN-LIST", "CAN_DOWNLOAD_NO_WIFI", "AL_CURR", "K_PSO", "K_PSBGM",
    "KEY_BGM_VOLUME", "KEY_SOUND_VOLUME", "K_SQY", "KEY_bc", "KEY_Not_EnterThousand",
};
}  // namespace

bool IsPlainPackageName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.find("..") != std::string::npos) return false;
  // An allow-list by byte: separators, colons, spaces and the bytes of non-ASCII characters all
  // fail here.
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  for (const char* key : kSettingsKeys)
    if (name == key) return false;
  // A single dot passes every check above, yet it names the folder itself.
  return name != ".";
}

// Once built, the map is not rebuilt, so pushing straight into the public AssetList afterwards
// leaves it stale. If a name occurs twice, the last entry's version wins. The first lookup writes
// the cache even though the method is const.
std::map<std::string, int>& XMLAssetList::Map() const {
  if (!map_) {
    map_.emplace();
    for (const MyAsset& a : AssetList) (*map_)[a.Name] = a.Version;
  }
  return *map_;
}

int XMLAssetList::GetVersionByName(const std::string& sName) const {
  auto& m = Map();
  auto it = m.find(sName);
  return it == m.end() ? 0 : it->second;
}

// With the name held at version 3, a call with 3 or 2 returns false and a call with 4 updates it.
// An absent name is added whatever its version, even 0.
bool XMLAssetList::TryAddAsset(const std::string& strName, int version) {
  auto& m = Map();
  auto it = m.find(strName);
  if (it != m.end() && it->second >= version) return false;
  AddVersion(strName, version);
  return true;
}

void XMLAssetList::AddVersion(const std::string& name, int version) {
  auto& m = Map();
  if (m.count(name)) {
    for (MyAsset& a : AssetList) {
      if (a.Name == name) {
        a.Version = version;
        m[name] = version;
        return;
      }
    }
    // Reached when the map knows the name but the list does not; the code then goes on to append a
    // new entry, so the two agree again.
    VelHelper::LOG::LogErrorAlways("错误！！！MyAsset：" + name);
  }
  AssetList.emplace_back(version, name);
  m[name] = version;
}

void XMLAssetList::TryAdd(const MyAsset& asset) {
  auto& m = Map();
  m[asset.Name] = asset.Version;
  for (MyAsset& a : AssetList) {
    if (a.Name == asset.Name) {
      a = asset;
      return;
    }
  }
  AssetList.push_back(asset);
}

void XMLAssetList::TryAddCall(const std::string& name) {
  auto& m = Map();
  if (!m.count(name)) return;
  for (MyAsset& a : AssetList) {
    if (a.Name == name) {
      ++a.call_total_count;
      return;
    }
  }
  VelHelper::LOG::LogErrorAlways("错误！！！MyAsset：" + name);
}

std::string XMLAssetList::ToJson(int indent) const {
  nlohmann::ordered_json j;
  j["AssetList"] = nlohmann::ordered_json::array();
  for (const MyAsset& a : AssetList) {
    nlohmann::ordered_json e;
    to_json(e, a);
    j["AssetList"].push_back(std::move(e));
  }
  return j.dump(indent);
}

std::optional<XMLAssetList> XMLAssetList::FromJson(const std::string& text, bool plainNamesOnly, std::string* error) {
  try {
    auto j = nlohmann::ordered_json::parse(text);
    if (!j.is_object()) throw std::runtime_error("the content list must be an object");
    XMLAssetList list;
    auto it = j.find("AssetList");
    // A missing or null AssetList gives an empty list, not a failure.
    if (it != j.end() && !it->is_null()) {
      if (!it->is_array()) throw std::runtime_error("AssetList must be an array");
      for (const auto& e : *it) {
        MyAsset a;
        // A bad field costs only its own entry; any other standard exception reaches the outer
        // catch and rejects the whole text.
        try {
          from_json(e, a);
        } catch (const MyAssetFieldError& bad) {
          auto name = e.find("Name");
          const std::string shown = name != e.end() && name->is_string() ? name->get<std::string>() : "";
          VelHelper::LOG::LogErrorAlways("content list: skipped the entry \"" + shown + "\" (" + bad.what() + ")");
          continue;
        }
        if (plainNamesOnly && !IsPlainPackageName(a.Name)) {
          VelHelper::LOG::LogErrorAlways("content list: skipped the file name \"" + a.Name +
                                         "\" (not a plain package file name)");
          continue;
        }
        list.AssetList.push_back(std::move(a));
      }
    }
    return list;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::string LocalUpdateFileInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["fileName"] = fileName;
  return j.dump();
}

LocalUpdateFileInfo LocalUpdateFileInfo::FromJson(const std::string& text) {
  LocalUpdateFileInfo info;
  if (text.empty()) return info;
  try {
    auto j = nlohmann::ordered_json::parse(text);
    if (!j.is_object()) return info;
    auto it = j.find("fileName");
    if (it == j.end() || !it->is_array()) return info;
    for (const auto& e : *it)
      if (e.is_string()) info.fileName.push_back(e.get<std::string>());
  } catch (const std::exception&) {
    return {};
  }
  return info;
}

}  // namespace VelBase
