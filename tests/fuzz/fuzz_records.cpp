// The data-record codec over the records the client reads from outside: the configuration
// files (the base configuration deciphered first, the server's configuration, info and notices
// plain) and the data tables of the content packages. Each decoded record is written back and
// read again, as the client's round trips do.
//
// Input: one byte choosing the record type, then the text.
#include "FuzzInput.h"
#include "content/ConfigRecords.h"
#include "content/DataRecord.h"
#include "content/DataTables.h"
#include "content/MyFile.h"

namespace {

template <class T>
void Decode(const std::string& text) {
  namespace rec = VelHelper::record;
  rec::DecodeError error;
  if (auto r = rec::DecodeRecord<T>(text, &error)) (void)rec::DecodeRecord<T>(rec::RecordToText(*r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte() % 13;
  const std::vector<uint8_t> bytes = in.RestVector();
  const std::string text(bytes.begin(), bytes.end());
  switch (pick) {
    case 0: Decode<VelBase::XMLBaseConfig>(VelHelper::MyFile::LoadFileString(bytes, true)); break;
    case 1: Decode<VelBase::XMLBaseConfig>(text); break;
    case 2: Decode<VelBase::XMLAppConfig>(text); break;
    case 3: Decode<VelBase::AppConfig_Info>(text); break;
    case 4: Decode<VelBase::AppConfig_Notice>(text); break;
    case 5: Decode<VelBase::BuildAssetList>(text); break;
    case 6: Decode<VelBase::SmallPackageXml>(text); break;
    case 7: Decode<VelBase::UpdateFileSet>(text); break;
    case 8: Decode<VelGame::XMLLanguage>(text); break;
    case 9: Decode<VelGame::XMLNames>(text); break;
    case 10: Decode<VelGame::XMLResID>(text); break;
    case 11: Decode<VelGame::XMLActions>(text); break;
    default: Decode<VelGame::XMLLoadings>(text); break;
  }
  return 0;
}
