/*
 * Keeps named images in memory and lets HTTP clients add, delete and fetch them. Start registers
 * an upload and a download handler, binds a port and runs the listen loop on its own thread, while
 * the handlers run on pool threads. Handlers and public methods meet in the image map, the request
 * log and the stall state, which mutex_ guards. Stop must wake held downloads before it joins the
 * thread.
 */
#include "tools/devserver/ImageServer.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>

#include "tools/devserver/ContentServer.h"

namespace devserver {

struct ImageServer::Impl {
  httplib::Server server;
};

namespace {

bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 4 != 0 || text.size() > (1u << 26)) return false;
  out.assign(text.size() / 4 * 3 + 1, 0);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so the '=' signs are taken off
  // afterwards: "QUI=" gives n = 3 and is cut to the 2 bytes "AB".
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t len = static_cast<size_t>(n);
  if (!text.empty() && text.back() == '=') --len;
  if (text.size() > 1 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return true;
}

std::string ImageSuffix(const std::vector<uint8_t>& b) {
  // Tells JPEG by its two leading bytes; other data, even an empty image, is named .png.
  return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8 ? ".jpg" : ".png";
}

}  // namespace

ImageServer::ImageServer() : impl_(std::make_unique<Impl>()) {}
// A std::thread destroyed while joinable ends the process, so the thread is joined first.
ImageServer::~ImageServer() { Stop(); }

std::string ImageServer::UploadUrl() const { return "http://127.0.0.1:" + std::to_string(port()) + "/upload"; }
std::string ImageServer::DownloadUrl() const { return "http://127.0.0.1:" + std::to_string(port()) + "/img/"; }

void ImageServer::SetImage(const std::string& name, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  images_[name] = std::move(bytes);
}

bool ImageServer::HasImage(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return images_.count(name) != 0;
}

std::vector<uint8_t> ImageServer::Image(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = images_.find(name);
  // An unknown name and a stored empty image both give an empty vector; HasImage tells them apart.
  return it == images_.end() ? std::vector<uint8_t>() : it->second;
}

void ImageServer::SetStallDownloads(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  stall_ = on;
  // Held downloads wait for a new generation, not for stall_ to clear, so switching off has to
  // advance it too.
  if (!on) ++stallGeneration_;
  stallCv_.notify_all();
}

void ImageServer::ReleaseStalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  // stall_ stays as it is: downloads waiting at generation 3 leave when it becomes 4, while later
  // ones record 4 and are held again.
  ++stallGeneration_;
  stallCv_.notify_all();
}

std::vector<ImageRequestRecord> ImageServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

size_t ImageServer::CountOf(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& r : log_) n += r.method == method && r.path == path;
  return n;
}

void ImageServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

bool ImageServer::Start() {
  if (thread_.joinable()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  auto& svr = impl_->server;
  // A held download occupies one of these 24 workers until it is released.
  svr.new_task_queue = [] { return new httplib::ThreadPool(24); };
  svr.set_keep_alive_max_count(1);
  svr.Post("/upload", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // The status stays 400 unless a branch below recognises the form.
    ImageRequestRecord record{"POST", req.path, {}, 400};
    const size_t kMaxField = 8u << 20;
    bool ok = req.is_multipart_form_data() &&
              reader(
                  [&](const httplib::MultipartFormData& part) {
                    record.fields.push_back({part.name, ""});
                    return true;
                  },
                  [&](const char* data, size_t n) {
                    // Returning false aborts the read, so a field over 8 MiB ends in 400, with the
                    // parts read so far still logged.
                    if (record.fields.empty() || record.fields.back().second.size() + n > kMaxField) return false;
                    record.fields.back().second.append(data, n);
                    return true;
                  });
    auto field = [&](const std::string& name) -> const std::string* {
      for (const auto& [k, v] : record.fields)
        if (k == name) return &v;
      return nullptr;
    };
    std::string answer;
    const std::string* fn = ok ? field("function_str") : nullptr;
    // Locked only once the body has been read, so a slow upload doesn't block the other requests.
    std::lock_guard<std::mutex> lock(mutex_);
    if (fn && *fn == "scimg") {
      std::string urls;
      for (const auto& [k, v] : record.fields) {
        // Takes "img" plus exactly one character: "img1" passes, "img10" and "img_url" are
        // skipped.
        if (k.rfind("img", 0) != 0 || k.size() != 4) continue;
        std::vector<uint8_t> bytes;
        // An undecodable field is left out of the answer and uses up no number; the rest are still
        // stored.
        if (!DecodeBase64(v, bytes)) continue;
        std::string name = std::to_string(nextImage_++) + ImageSuffix(bytes);
        images_[name] = std::move(bytes);
        urls += (urls.empty() ? "\"" : ",\"") + name + "\"";
      }
      answer = "{\"code\":0,\"urls\":[" + urls + "]}";
      record.status = 200;
    } else if (fn && *fn == "del_img" && field("img_url")) {
      bool erased = images_.erase(*field("img_url")) != 0;
      answer = erased ? "{\"code\":0}" : "{\"code\":1}";
      record.status = 200;
    }
    res.status = record.status;
    if (record.status == 200) res.set_content(answer, "application/json");
    // Logged before the handler returns and the response goes out, so a client holding its answer
    // finds the request recorded.
    log_.push_back(std::move(record));
  });
  svr.Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    std::unique_lock<std::mutex> lock(mutex_);
    if (stall_) {
      uint64_t gen = stallGeneration_;
      // The wait releases mutex_, so images can change meanwhile; the lookup therefore comes after
      // it.
      stallCv_.wait(lock, [&] { return stopping_ || gen != stallGeneration_; });
    }
    auto it = images_.find(name);
    int status = 404;
    if (!stopping_ && ContentServer::SafeRelative("/" + name) == name && it != images_.end()) {
      status = 200;
      res.set_content(std::string(it->second.begin(), it->second.end()), "application/octet-stream");
    }
    res.status = status;
    log_.push_back({"GET", req.path, {}, status});
  });
  int p = svr.bind_to_any_port("127.0.0.1");
  if (p <= 0) return false;
  port_.store(p);
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  // Waits up to about two seconds for the loop to run, because httplib's stop() has no effect
  // before that.
  for (int i = 0; i < 2000 && !svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void ImageServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the server stops, since the listen loop can't finish while workers are held;
    // woken downloads then answer 404.
    stopping_ = true;
    stallCv_.notify_all();
  }
  if (thread_.joinable()) {
    impl_->server.stop();
    thread_.join();
  }
}

}  // namespace devserver
