// Development content HTTP server on 127.0.0.1 (ephemeral port) for the hot update.
//
// It serves a folder: GET /a/b/c answers the file root/a/b/c (files set in memory with
// SetFile win over the folder). The usual layout of a content folder is
//
//   app.json, app_info.json, app_Notice.json    application configuration, info and notices
//   cdn/<platform>/UpdateFile.kpak              the content list
//   cdn/<platform>/<version>/<file name>        content files by version
//
// and a second base URL reaches the same files through an alias (AddAlias("/cdn2/", "/cdn/")),
// so the client's URL1 and URL2 both work. A path with "..", a backslash or a NUL answers 404.
//
// Fault switches, per path (the path without the query; "*" matches every path):
//   failFirst k        the first k requests of the path answer 500
//   wrongBytes         the body has the right length but one flipped byte
//   truncateAt n       the full length is announced, n bytes are sent, then the connection closes
//   stallAfterHeaders  the headers are sent, then nothing until ReleaseStalls() or Stop()
//   stallAt n          the full length is announced, n bytes are sent, then nothing until
//                      ReleaseStalls() or Stop() (a server that stops mid-body)
//   throttleBytesPerSecond  the body is sent at about that rate (0: unlimited)
// Every request is logged (method, path, query, status) in arrival order.
//
// The public methods may be called from any thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devserver {

struct ContentFault {
  int failFirst = 0;
  bool wrongBytes = false;
  long long truncateAt = -1;
  bool stallAfterHeaders = false;
  long long stallAt = -1;
  size_t throttleBytesPerSecond = 0;
};

struct ContentRequestRecord {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the text after '?', "" when none
  int status = 0;
};

class ContentServer {
 public:
  explicit ContentServer(std::string root);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and serves on a thread; false when it cannot bind.
  bool Start();
  void Stop();
  int port() const { return port_.load(); }
  // "http://127.0.0.1:<port>/"
  std::string BaseUrl() const;

  const std::string& root() const { return root_; }
  // A file served from memory at `path` ("/cdn/android/1/a.kpak"), in place of the folder's.
  void SetFile(const std::string& path, std::vector<uint8_t> bytes);
  void SetFile(const std::string& path, const std::string& text);
  void RemoveFile(const std::string& path);
  // Requests whose path starts with `prefix` are served as if it started with `target`.
  void AddAlias(const std::string& prefix, const std::string& target);

  void SetFault(const std::string& path, ContentFault fault);
  void ClearFaults();
  // Ends every stalled response (their connections close without a body).
  void ReleaseStalls();

  std::vector<ContentRequestRecord> Requests() const;
  // Requests of a path (query ignored).
  size_t CountOf(const std::string& path) const;
  void ClearRequests();
  // Responses currently sending a body or stalled.
  int ActiveResponses() const { return active_.load(); }
  // Most responses that were sending at the same time since the last ClearRequests.
  int PeakActiveResponses() const { return peak_.load(); }

  // The folder path of a served URL path, "" when the path is unsafe.
  static std::string SafeRelative(const std::string& path);

 private:
  struct Impl;
  bool Resolve(const std::string& path, std::shared_ptr<const std::vector<uint8_t>>& out) const;

  std::string root_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<int> port_{0};
  std::atomic<int> active_{0};
  std::atomic<int> peak_{0};

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files_;
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::map<std::string, ContentFault> faults_;
  std::map<std::string, int> seen_;  // requests per path, for failFirst
  std::vector<ContentRequestRecord> log_;

  std::mutex stallMutex_;
  std::condition_variable stallCv_;
  uint64_t stallGeneration_ = 0;
  bool stopping_ = false;
};

}  // namespace devserver
