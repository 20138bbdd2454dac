// The content file lists and the manifest as the hot update reads them: the installed and
// downloaded lists are deciphered first, the pending-download record is plain JSON, the manifest
// is the JSON asset of the manifest package.
//
// Input: one byte choosing the reader, then the file.
#include "FuzzInput.h"
#include "content/MyFile.h"
#include "content/XMLAssetList.h"
#include "engine/Asset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte() % 4;
  const std::vector<uint8_t> bytes = in.RestVector();
  switch (pick) {
    case 0:
    case 1: {
      // Enciphered (0) as downloaded and installed, or plain text (1).
      std::string error;
      auto list = VelBase::XMLAssetList::FromJson(VelHelper::MyFile::LoadFileString(bytes, pick == 0), true, &error);
      if (list) {
        (void)list->ToJson();
        for (const auto& a : list->AssetList) (void)list->GetVersionByName(a.Name);
      }
      break;
    }
    case 2: (void)VelBase::LocalUpdateFileInfo::FromJson(std::string(bytes.begin(), bytes.end())); break;
    default: {
      std::string error;
      auto asset = engine::Asset::Create("android", engine::AssetKind::Manifest, bytes, &error);
      if (auto manifest = std::dynamic_pointer_cast<engine::ManifestAsset>(asset))
        for (const auto& p : manifest->GetAllPackages()) (void)manifest->GetAllDependencies(p);
      break;
    }
  }
  return 0;
}
