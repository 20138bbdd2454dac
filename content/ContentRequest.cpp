/*
 * Keeps one replaceable factory for content requests and forwards each URL to it, logging and
 * returning null while none is set.
 */
#include "content/ContentRequest.h"

#include "core/LOG.h"
#include "engine/ResetHooks.h"

namespace VelGame {

namespace {
// A function-local static is built on first use, so start-up code elsewhere may set it early.
ContentRequests::Factory& TheFactory() {
  static ContentRequests::Factory f;
  return f;
}
}  // namespace

void ContentRequests::SetFactory(Factory factory) { TheFactory() = std::move(factory); }

std::shared_ptr<IContentRequest> ContentRequests::Get(const std::string& url) {
  if (!TheFactory()) {
    VelHelper::LOG::LogError("no HTTP request factory for " + url);
    return nullptr;
  }
  return TheFactory()(url);
}

}  // namespace VelGame

namespace {
// No request factory installed.
const engine::ResetHook kResetContentRequests(engine::ResetLayer::Services, "content.requests", [] {
  VelGame::ContentRequests::SetFactory(nullptr);
});
}  // namespace
