// The small HTTP request interface the content layer fetches through (application info and
// notices). The HTTP layer installs a factory; tests install a double. Main thread only.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace VelGame {

// One frame-stepped GET: poll isDone() once per frame; then error() ("" on success) and text().
class IContentRequest {
 public:
  virtual ~IContentRequest() = default;
  virtual bool isDone() const = 0;
  virtual std::string error() const = 0;
  virtual std::string text() const = 0;
  // Gives up the request (abort when still running).
  virtual void Release() {}
};

class ContentRequests {
 public:
  // Starts a GET of the URL with normal certificate validation; null when nothing can be started.
  using Factory = std::function<std::shared_ptr<IContentRequest>(const std::string& url)>;
  static void SetFactory(Factory factory);
  // Null (and an error line) while no factory is installed.
  static std::shared_ptr<IContentRequest> Get(const std::string& url);
};

}  // namespace VelGame
