// The image service's exchanges with the image server: uploads of a head image or of a
// friend-circle post (multipart forms of text fields), deletes, and downloads of server images
// through the texture cache. Requests go through the engine's HTTP layer, so its certificate
// checks, time-outs and low-speed limit apply.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/LOG.h"
#include "platform/ImagePicker.h"

namespace VelHelper {

using Code = ImagePicker::PickerStateCode;

namespace {

// Shared start of the upload failure logs; the reason or the path is appended straight after the
// arrow.
constexpr const char* kUploadFailed = "朋友圈: 图片上传失败, 错误信息 -> ";

// Cuts at every bar and keeps empty pieces: "a||b" gives "a", "" and "b", and "a|" gives "a" and
// "". An empty piece is not a file, so a stray bar among the first four paths makes Upload answer
// FileNotFound.
std::vector<std::string> SplitPaths(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t bar = path.find('|', start);
    // The second argument of substr is a length, hence bar - start; npos takes the rest of the
    // text.
    parts.push_back(path.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

// The error_code overload turns a failed lookup into false instead of an exception. Directories
// also give false.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// On false the script has already been answered, so the caller must return without answering
// again. On true, bytes has been replaced by the file's content, which may be empty when
// emptyIsSkipped is set.
bool ImagePicker::ReadUploadFile(const std::string& path, const LuaFunction& callBack, std::vector<uint8_t>& bytes,
                                 bool emptyIsSkipped) {
  if (!IsFile(path)) {
    LOG::Log(std::string(kUploadFailed) + "找不到对应的图片, filePath: " + path);
    Answer(callBack, static_cast<int>(Code::FileNotFound), {}, path);
    return false;
  }
  // Only image files go to the server: a known extension, at most SIZE_LIMIT bytes, and bytes
  // that begin as that kind of file does.
  if (int refused = CheckExtension(path)) {
    // CheckExtension's non-zero result is itself the status code, so it is passed on unchanged.
    Answer(callBack, refused);
    return false;
  }
  std::error_code ec;
  // Measured before reading, so that an oversized file is not loaded into memory. A size that
  // cannot be determined is answered as too large as well.
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > static_cast<uintmax_t>(SIZE_LIMIT)) {
    LOG::Log(std::string(kUploadFailed) + "文件过大");
    Answer(callBack, static_cast<int>(Code::FileTooLarge));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators take raw bytes; formatted extraction would skip whitespace bytes and
  // damage the image.
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes.size() > static_cast<size_t>(SIZE_LIMIT)) {  // grew since it was measured
    LOG::Log(std::string(kUploadFailed) + "文件过大");
    Answer(callBack, static_cast<int>(Code::FileTooLarge));
    return false;
  }
  // A zero-byte file has no leading bytes to compare, so a post accepts it here, ahead of the
  // signature test. A head image passes false for emptyIsSkipped and goes on to that test.
  if (bytes.empty() && emptyIsSkipped) return true;
  if (!MagicMatches(bytes, ExtensionOf(path))) {
    LOG::Log(std::string(kUploadFailed) + "not an image file: " + path);
    Answer(callBack, static_cast<int>(Code::UnSupportFileExtension));
    return false;
  }
  return true;
}

// The checks run in a fixed order and the first failure decides the code the script sees. All
// files are read and checked before a request is built, so a refused picture means nothing is
// sent.
void ImagePicker::Upload(LuaCallWrap call) {
  // Only a head image needs a path; a post may consist of text alone.
  if (call.path.empty() && call.imgType == 0) return Answer(call.callBack, static_cast<int>(Code::FilePathIsEmpty));
  if (call.accId.empty()) return Answer(call.callBack, static_cast<int>(Code::NeedAccID));
  if (call.roleId.empty()) return Answer(call.callBack, static_cast<int>(Code::NeedRoleId));
  if (apiUrl_Upload.empty()) return Answer(call.callBack, static_cast<int>(Code::UrlIsEmpty));
  std::vector<engine::HttpFormSection> form;
  if (call.imgType == 0) {
    std::vector<uint8_t> image;
    if (!ReadUploadFile(call.path, call.callBack, image, false)) return;
    form = HeadImageForm(call.accId, call.roleId, image);
  } else if (call.imgType == 1) {
    std::vector<std::vector<uint8_t>> images;
    // SplitPaths would turn an empty path into one empty piece, which ReadUploadFile refuses.
    // Skipping it leaves images empty, and the post goes out without pictures.
    if (!call.path.empty()) {
      std::vector<std::string> parts = SplitPaths(call.path);
      // With "a|b|c|d|e", a, b and c are read, d only has to exist, and e is never reached.
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i >= 3) {
          // Only a fourth path is looked at, and only for its existence: the loop ends there.
          if (!IsFile(parts[i])) {
            LOG::Log(std::string(kUploadFailed) + "找不到对应的图片, filePath: " + parts[i]);
            return Answer(call.callBack, static_cast<int>(Code::FileNotFound), {}, parts[i]);
          }
          break;
        }
        std::vector<uint8_t> bytes;
        if (!ReadUploadFile(parts[i], call.callBack, bytes, true)) return;
        images.push_back(std::move(bytes));
      }
    }
    form = PostForm(call.accId, call.roleId, call.messageDetial, call.itemByte, images);
  } else {
    return;  // not an upload kind the server knows: no answer
  }
  RequestPtr request = engine::HttpRequest::PostForm(apiUrl_Upload, std::move(form));
  // Enter comes before StartRoutine, so the request is entered under its guid before the routine
  // runs, whose guard is built on the same guid and request.
  Enter(call.guid, request);
  StartRoutine(UploadRoutine(call.guid, call.callBack, request));
}

// Parameters are taken by value because the coroutine outlives the call that started it;
// references to Upload's locals would dangle after the wait. The server's text goes to the script
// unparsed, while a transfer error is only logged.
engine::Routine ImagePicker::UploadRoutine(std::string guid, LuaFunction callBack, RequestPtr request) {
  InFlightGuard guard(engine::Ref<ImagePicker>(this), &webRequestDic, guid, request);
  co_await engine::WaitAsync(request);
  // Error and text are copied out before Release, so nothing below it touches the request.
  std::string error = request->error();
  std::string answer = request->text();
  guard.Release();
  if (!error.empty()) {
    LOG::Log(std::string(kUploadFailed) + error);
    co_return;
  }
  if (callBack) callBack.Call(answer);
}

// Deletes go to the same address as uploads, and the form's fields tell the server which is meant.
// The request is not passed to Enter, so it is sent here directly, and the script gets no answer.
void ImagePicker::ImageDeleteFromServer(const std::string& url) {
  if (url.empty() || apiUrl_Upload.empty()) return;
  RequestPtr request = engine::HttpRequest::PostForm(apiUrl_Upload, DeleteForm(url));
  request->Send();
  StartRoutine(DeleteRoutine(request));
}

engine::Routine ImagePicker::DeleteRoutine(RequestPtr request) {
  co_await engine::WaitAsync(request);
  request->Dispose();  // the outcome is not looked at
}

// A refusal or a cached picture is answered inside this call, a download only later, so scripts
// must cope with the callback running before LoadImage_URL returns. The cache key is url alone,
// without the download base.
void ImagePicker::LoadImage_URL(RawImage* rawImg, const std::string& url, LuaFunction callBack, const std::string& id) {
  if (apiUrl_Download.empty()) return Answer(callBack, static_cast<int>(Code::UrlIsEmpty));
  if (url.empty()) {
    LOG::Log("朋友圈: 文件加载失败, 错误信息 -> url不能为空");
    return Answer(callBack, static_cast<int>(Code::UrlIsEmpty));
  }
  // Wrapped so that the routine carries a Ref across the wait instead of a bare pointer.
  engine::Ref<RawImage> target(rawImg);
  if (std::shared_ptr<engine::Texture> cached = CachedTexture(url)) {
    ShowTexture(target, cached);  // shared, not copied
    return Answer(callBack, static_cast<int>(Code::Load2Game_Server));
  }
  // The two parts are joined as they are, with no slash inserted: "img/" and "a.png" give
  // "img/a.png".
  RequestPtr request = engine::HttpRequest::Get(apiUrl_Download + url);
  Enter(id, request);
  StartRoutine(DownloadRoutine(target, url, std::move(callBack), id, request));
}

// Transfer and decoding failures both end up in error, so they share one log line and one
// DownloadFailed answer.
engine::Routine ImagePicker::DownloadRoutine(engine::Ref<RawImage> rawImg, std::string url, LuaFunction callBack,
                                             std::string id, RequestPtr request) {
  InFlightGuard guard(engine::Ref<ImagePicker>(this), &webRequestDic, id, request);
  co_await engine::WaitAsync(request);
  std::string error = request->error();
  std::shared_ptr<engine::render::Texture2D> texture;
  if (error.empty()) {
    texture = std::make_shared<engine::render::Texture2D>();
    texture->name = url;
    if (!texture->LoadImage(request->data())) {
      error = "the answer is not an image";
      texture.reset();
    }
  }
  // Must stay below the decoding, which still reads the request's data.
  guard.Release();
  if (!error.empty()) {
    LOG::Log("朋友圈: 图片下载失败, 错误信息 -> " + error);
    Answer(callBack, static_cast<int>(Code::DownloadFailed));
    co_return;
  }
  // The script is answered last, after the picture has been shown and handed to the cache.
  ShowTexture(rawImg, texture);
  InsertCache(url, texture);
  Answer(callBack, static_cast<int>(Code::Load2Game_Server));
}

}  // namespace VelHelper
