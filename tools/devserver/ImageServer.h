// Development image server on 127.0.0.1 (ephemeral port) for the client's image service.
//
//   POST /upload   multipart form of text fields. "function_str" "scimg" stores every "img<N>"
//                  field (standard Base64) as an image and answers {"code":0,"urls":[...]} with
//                  the stored images' relative URLs; "del_img" removes the image "img_url" and
//                  answers {"code":0} (or {"code":1} when it was not stored). Other forms: 400.
//   GET  /img/<name>  the stored image's bytes, 404 when none.
//
// So the client's endpoints are UploadUrl() and DownloadUrl() (to which it appends a relative
// URL such as "a.png"). Every request is recorded with its form fields in arrival order. Downloads
// can be held (stallDownloads) until ReleaseStalls() or Stop(), to keep them in flight.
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
#include <utility>
#include <vector>

namespace devserver {

struct ImageRequestRecord {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> fields;  // multipart fields in order
  int status = 0;
};

class ImageServer {
 public:
  ImageServer();
  ~ImageServer();
  ImageServer(const ImageServer&) = delete;
  ImageServer& operator=(const ImageServer&) = delete;

  bool Start();
  void Stop();
  int port() const { return port_.load(); }
  std::string UploadUrl() const;    // http://127.0.0.1:<port>/upload
  std::string DownloadUrl() const;  // http://127.0.0.1:<port>/img/

  void SetImage(const std::string& name, std::vector<uint8_t> bytes);
  bool HasImage(const std::string& name) const;
  std::vector<uint8_t> Image(const std::string& name) const;

  void SetStallDownloads(bool on);
  void ReleaseStalls();

  std::vector<ImageRequestRecord> Requests() const;
  size_t CountOf(const std::string& method, const std::string& path) const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::atomic<int> port_{0};
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<uint8_t>> images_;
  std::vector<ImageRequestRecord> log_;
  int nextImage_ = 1;
  std::condition_variable stallCv_;
  bool stall_ = false;
  bool stopping_ = false;
  uint64_t stallGeneration_ = 0;
};

}  // namespace devserver
