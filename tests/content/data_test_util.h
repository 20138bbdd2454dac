// Shared set-up of the configuration, data-table and localisation tests: a fresh runtime, a
// registered data manager and an in-memory data source.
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

namespace data_test {

using VelGame::DataManager;
using VelGame::MemoryDataSource;
using VelGame::XMLIntString;
using VelGame::XMLLanguage;

inline std::string LangJson(const std::vector<XMLIntString>& rows) {
  XMLLanguage l;
  l.list = rows;
  return VelHelper::record::RecordToText(l);
}

inline std::string NamesJson(const std::vector<std::string>& names) {
  VelGame::XMLNames n;
  for (const auto& s : names) n.list.push_back({0, s, ""});
  return VelHelper::record::RecordToText(n);
}

inline void ResetWorld() {
  engine::Runtime::Reset();
  engine::Application::ResetForTests();
  AppFacade::ResetForTests();
  VelGame::ManagerFactories::Clear();
  VelGame::Manager::ResetAccessorCaches();
  VelHelper::Helper::ResetForTests();
  VelBase::BaseData::ResetForTests();
  VelGame::AppLocalization::ResetForTests();
  DataManager::ResetHooksForTests();
  DataManager::kpakCount = 0;
  VelHelper::MyColor::MyColors.clear();
  VelGame::DataSources::Set(nullptr);
  VelGame::ContentRequests::SetFactory(nullptr);
  VelHelper::LOG::SetUseLog(true);
  VelHelper::LOG::SetUseError(true);
}

class DataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    ResetWorld();
    src = std::make_shared<MemoryDataSource>();
    VelGame::DataSources::Set(src);
    dm = AppFacade::Instance()->AddManager<DataManager>(VelGame::Manager::Name::Data);
    logs = std::make_unique<engine::LogCapture>();
  }
  void TearDown() override {
    logs.reset();
    ResetWorld();
  }

  std::shared_ptr<MemoryDataSource> src;
  DataManager* dm = nullptr;
  std::unique_ptr<engine::LogCapture> logs;
};

}  // namespace data_test
