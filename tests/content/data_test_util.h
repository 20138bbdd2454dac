// Shared set-up of the configuration, data-table and localisation tests: a fresh process state
// (EngineTest), a registered data manager and an in-memory data source.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/AppLocalization.h"
#include "content/BaseData.h"
#include "content/ContentRequest.h"
#include "content/DataManager.h"
#include "content/DataSource.h"
#include "content/MyColor.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "support/EngineFixture.h"

namespace data_test {

using VelGame::DataManager;
using VelGame::MemoryDataSource;
using VelGame::XMLIntString;
using VelGame::XMLLanguage;

// Written with the program's own record writer, so the test text follows the field layout of
// XMLLanguage.
inline std::string LangJson(const std::vector<XMLIntString>& rows) {
  XMLLanguage l;
  l.list = rows;
  return VelHelper::record::RecordToText(l);
}

inline std::string NamesJson(const std::vector<std::string>& names) {
  VelGame::XMLNames n;
  // Only the name differs between entries; the other two members stay 0 and empty.
  for (const auto& s : names) n.list.push_back({0, s, ""});
  return VelHelper::record::RecordToText(n);
}

class DataFixture : public test_support::EngineTest {
 protected:
  // The base class comes first because it provides the fresh state. The source is set before the
  // manager is added, so the manager can find it from the start. Log capture begins last, which
  // leaves set-up messages out of it.
  void SetUp() override {
    EngineTest::SetUp();
    src = std::make_shared<MemoryDataSource>();
    VelGame::DataSources::Set(src);
    dm = AppFacade::Instance()->AddManager<DataManager>(VelGame::Manager::Name::Data);
    logs = std::make_unique<engine::LogCapture>();
  }
  void TearDown() override {
    // Ends the capture while the engine state is still up.
    logs.reset();
    EngineTest::TearDown();
  }

  // Shared with DataSources, so a test can fill it after SetUp.
  std::shared_ptr<MemoryDataSource> src;
  // Obtained from the facade and not deleted here.
  DataManager* dm = nullptr;
  std::unique_ptr<engine::LogCapture> logs;
};

}  // namespace data_test
