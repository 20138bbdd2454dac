// XMLAssetList: the content file list (JSON {"AssetList": [MyAsset...]}) with its name-to-version
// map, and LocalUpdateFileInfo: the names of the files downloaded into the download root
// (JSON {"fileName": [...]}).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content/MyAsset.h"

namespace VelBase {

class XMLAssetList {
 public:
  std::vector<MyAsset> AssetList;

  // The version of a name, 0 when absent.
  int GetVersionByName(const std::string& sName) const;
  // False when the list already holds the name at that version or higher; else AddVersion, true.
  bool TryAddAsset(const std::string& strName, int version);
  // Sets the version of the first entry of that name, or appends a new entry (version and name).
  void AddVersion(const std::string& name, int version);
  // Replaces the entry of the same name, else appends (the asset-usage recorder).
  void TryAdd(const MyAsset& asset);
  // Adds one to call_total_count of the named entry (the asset-usage recorder).
  void TryAddCall(const std::string& name);

  // JSON text of the list; `indent` < 0 gives the compact form.
  std::string ToJson(int indent = -1) const;
  // Parses the JSON text. Entries whose name is not a plain package file name are logged and
  // left out when `plainNamesOnly` is set. Nullopt (and `error`) when the text is not a list.
  static std::optional<XMLAssetList> FromJson(const std::string& text, bool plainNamesOnly, std::string* error = nullptr);

 private:
  std::map<std::string, int>& Map() const;
  mutable std::optional<std::map<std::string, int>> map_;
};

struct LocalUpdateFileInfo {
  std::vector<std::string> fileName;

  std::string ToJson() const;
  // An empty record for an empty or broken text.
  static LocalUpdateFileInfo FromJson(const std::string& text);
};

// Letters, digits, '_', '.', '-'; not empty, no "..", at most 255 characters, and not one of the
// client's own settings keys: the only names that may become a file in the download root or a
// settings key. So no separator, absolute path or drive can reach outside the root.
bool IsPlainPackageName(const std::string& name);

}  // namespace VelBase
