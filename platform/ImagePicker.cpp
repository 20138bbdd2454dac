/*
 * Takes image requests from the scripts and answers through their callbacks. LuaCallImagePicker
 * packs a call and either hands it to Dispatch at once or, when webRequestDic is full, leaves it
 * in luaCallQueue for FixedUpdate; Dispatch then picks the operation from the normalized call
 * type. webRequestDic, keyed by request id, serves both for counting and for aborting. Cached
 * textures live in imagePool, with imageMD5List holding their keys in order of arrival, so the two
 * change together. InitApiUrl has to run before the forms are built, as they read the static zone
 * and server texts.
 */
#include "platform/ImagePicker.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "content/DataManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"
#include "engine/picture/FramePicture.h"
#include "engine/render/NativeGallery.h"

namespace VelHelper {

using engine::render::GalleryPermission;
using engine::render::NativeGallery;
using Code = ImagePicker::PickerStateCode;

namespace {

constexpr const char* kLoadFailed = "朋友圈: 文件加载失败, 错误信息 -> ";

// These texts are static and outlive any ImagePicker object, so a services reset has to empty them
// here; the cache and the queue are members of the object instead.
const engine::ResetHook kReset(engine::ResetLayer::Services, "platform.image_picker", [] {
  ImagePicker::apiUrl_Upload.clear();
  ImagePicker::apiUrl_Download.clear();
  ImagePicker::zoneID.clear();
  ImagePicker::serverID.clear();
});

std::string Base64(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {};
  // Four characters per started group of three bytes, plus one for the terminating zero that
  // EVP_EncodeBlock writes: 5 bytes need 9, the call returns 8 and the resize cuts the zero off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

void InFlightGuard::Release() {
  if (!request_) return;
  // table_ is a bare pointer, so it is followed only while the owner is alive. Resetting request_
  // at the end makes the destructor's later call return at once after an explicit Release.
  if (owner_.IsAlive() && table_) {
    auto it = table_->find(key_);
    if (it != table_->end() && it->second == request_) table_->erase(it);
  }
  request_->Dispose();
  request_.reset();
}

std::string ImagePickerJson::ToJson() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["msg"] = msg;
  j["filePath"] = filePath;
  // The replace handler turns invalid UTF-8 into replacement characters; the default one would
  // throw on such a message or path.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ImagePicker* ImagePicker::Instance() {
  if (ImagePicker* p = instance.Get()) return p;
  engine::SceneObject* obj = engine::SceneObject::Create("ImagePicker").Get();
  engine::DontDestroyOnLoad(obj);
  instance = obj->AddComponent<ImagePicker>();
  return instance.Get();
}

// ---- rules

std::string ImagePicker::CacheKey(const std::string& url) { return Helper::StringMD5(url); }

std::string ImagePicker::ExtensionOf(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  // The dot is searched in the file name alone, so a dotted folder does not count: "a.b/c.png"
  // gives "png", while "photo." gives an empty text, which CheckExtension answers with 7.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

int ImagePicker::CheckExtension(const std::string& path) {
  std::string ext = ExtensionOf(path);
  if (ext.empty()) {
    LOG::Log(std::string(kLoadFailed) + "未知的图片格式");
    return static_cast<int>(Code::UnknownFileExtension);
  }
  if (std::find(FILE_EXTENSION_NAMES.begin(), FILE_EXTENSION_NAMES.end(), ext) == FILE_EXTENSION_NAMES.end()) {
    LOG::Log(std::string(kLoadFailed) + "当前图片格式暂不支持, 后期可能添加 *." + ext + " 图片格式的支持");
    return static_cast<int>(Code::UnSupportFileExtension);
  }
  return 0;
}

bool ImagePicker::MagicMatches(const std::vector<uint8_t>& b, const std::string& extension) {
  if (extension == "jpg" || extension == "jpeg") return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
  if (extension == "png") {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::equal(sig, sig + 8, b.begin());
  }
  return false;
}

size_t ImagePicker::Utf16Length(const std::string& text) {
  size_t units = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = s[i];
    // The lead byte gives the sequence length, with 0 for a continuation byte or an impossible
    // lead. A four-byte character needs a surrogate pair, so "a", a two-byte letter and a
    // four-byte emoji, 7 bytes together, count 1 + 1 + 2 = 4. A three-byte sequence cut off after
    // two bytes counts 2, one for each byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = len > 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) valid = (s[i + k] & 0xC0) == 0x80;
    if (!valid) {
      ++units;  // a stray byte decodes as one replacement character
      ++i;
      continue;
    }
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

std::string ImagePicker::NormalizeCallType(const std::string& callType) {
  // Taking unsigned char keeps bytes above 0x7F from reaching isspace as negative values, which it
  // does not allow.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  size_t b = 0, e = callType.size();
  while (b < e && blank(callType[b])) ++b;
  while (e > b && blank(callType[e - 1])) --e;
  std::string out = callType.substr(b, e - b);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<engine::HttpFormSection> ImagePicker::HeadImageForm(const std::string& accId, const std::string& roleId,
                                                                const std::vector<uint8_t>& image) {
  using F = engine::HttpFormSection;
  // An itype of "0" marks the head image form and "1" the post form. img0 is sent here even when
  // the image is empty, with an empty text.
  return {F::Field("function_str", SERVER_FUNTION_TYPE_UPLOAD), F::Field("accid", accId), F::Field("roleid", roleId),
          F::Field("img0", Base64(image)),                      F::Field("itype", "0"),  F::Field("c_d_zoneid", zoneID),
          F::Field("c_zoneid", serverID)};
}

std::vector<engine::HttpFormSection> ImagePicker::PostForm(const std::string& accId, const std::string& roleId,
                                                           const std::string& message, const std::string& itemByte,
                                                           const std::vector<std::vector<uint8_t>>& images) {
  using F = engine::HttpFormSection;
  std::vector<F> form = {F::Field("function_str", SERVER_FUNTION_TYPE_UPLOAD),
                         F::Field("itype", "1"),
                         F::Field("accid", accId),
                         F::Field("roleid", roleId),
                         F::Field("message", message),
                         F::Field("c_d_zoneid", zoneID),
                         F::Field("c_zoneid", serverID)};
  if (!itemByte.empty()) {
    form.push_back(F::Field("item", itemByte));
    form.push_back(F::Field("itemsize", std::to_string(Utf16Length(itemByte))));
  }
  // Field names keep the position in the list, so an empty second image leaves img0 and img2 with
  // no img1; a fourth image is ignored.
  for (size_t i = 0; i < images.size() && i < 3; ++i)
    if (!images[i].empty()) form.push_back(F::Field("img" + std::to_string(i), Base64(images[i])));
  return form;
}

std::vector<engine::HttpFormSection> ImagePicker::DeleteForm(const std::string& url) {
  using F = engine::HttpFormSection;
  return {F::Field("function_str", SERVER_FUNCTION_TYPE_DELETE), F::Field("img_url", url),
          F::Field("c_d_zoneid", zoneID), F::Field("c_zoneid", serverID)};
}

// ---- entry, queue, answers

void ImagePicker::InitApiUrl(const std::string& upload, const std::string& download, uint32_t zone, uint32_t server,
                             int poolMax) {
  apiUrl_Upload = upload;
  apiUrl_Download = download;
  zoneID = std::to_string(zone);
  serverID = std::to_string(server);
  poolMaxCount = poolMax;
  imagePool.clear();
  imageMD5List.clear();
}

void ImagePicker::LuaCallImagePicker(const std::string& guid, const std::string& accId, const std::string& roleId,
                                     const std::string& path, int imgType, const std::string& callType,
                                     RawImage* rawImg, LuaFunction callBack, const std::string& messageDetail,
                                     const std::string& itemByte) {
  // A repeated guid replaces its running request. Doing this before the limit check frees the
  // slot: with 10 in flight, repeating one of them leaves 9, and the new call starts at once
  // instead of queuing.
  if (webRequestDic.count(guid)) AbortWebRequest(guid);
  LuaCallWrap call{guid,    path,     engine::Ref<RawImage>(rawImg), messageDetail, itemByte, std::move(callBack),
                   imgType, callType, accId,                          roleId};
  if (webRequestDic.size() >= static_cast<size_t>(MAX_WEB_REQUEST_COUT)) {
    luaCallQueue.push_back(std::move(call));
    return;
  }
  Dispatch(std::move(call));
}

void ImagePicker::FixedUpdate() {
  if (inClearState || luaCallQueue.empty()) return;
  if (webRequestDic.size() > static_cast<size_t>(MAX_WEB_REQUEST_COUT - 1)) return;
  LuaCallWrap call = std::move(luaCallQueue.front());
  luaCallQueue.pop_front();
  Dispatch(std::move(call));
}

// Routes a call by its type; a type outside these four is dropped without an answer. The local
// load takes the call by value, so the routine's own copy outlives this function.
void ImagePicker::Dispatch(LuaCallWrap call) {
  std::string type = NormalizeCallType(call.callType);
  if (type == "upload") {
    Upload(std::move(call));
  } else if (type == "download") {
    LoadImage_URL(call.rawImg.Get(), call.path, call.callBack, call.guid);
  } else if (type == "delete") {
    ImageDeleteFromServer(call.path);
  } else if (type == "localload") {
    if (call.path.empty()) {
      Answer(call.callBack, static_cast<int>(Code::UrlIsEmpty));
      return;
    }
    if (LOG::UseError()) LOG::LogError("GUID: " + call.guid + ", 请求加载图片: " + call.path + " ");
    StartRoutine(LocalLoadRoutine(std::move(call)));
  }
}

void ImagePicker::Answer(const LuaFunction& callBack, int code, const std::string& msg, const std::string& filePath) {
  if (!callBack) return;
  callBack.Call(ImagePickerJson{code, msg, filePath}.ToJson());
}

void ImagePicker::ShowTexture(const engine::Ref<RawImage>& target, std::shared_ptr<engine::Texture> texture) {
  if (RawImage* img = target.Get()) img->SetTexture(std::move(texture));
}

void ImagePicker::AbortWebRequest(const std::string& id) {
  auto it = webRequestDic.find(id);
  if (it == webRequestDic.end()) return;
  // The copied pointer keeps the request alive once its entry is gone. Erasing before Abort means
  // that code run by the abort already sees the slot as free.
  RequestPtr request = it->second;
  webRequestDic.erase(it);
  if (request) request->Abort();
}

void ImagePicker::AbortAllUrlRequest() {
  inClearState = true;
  // Swapping the table out lets the loop run over a private map, which removals from webRequestDic
  // during an abort cannot disturb. Calls still queued are dropped without an answer.
  std::map<std::string, RequestPtr> table;
  table.swap(webRequestDic);
  for (auto& [id, request] : table)
    if (request && !request->isDone()) request->Abort();
  luaCallQueue.clear();
  inClearState = false;
}

void ImagePicker::Enter(const std::string& key, const RequestPtr& request) {
  AbortWebRequest(key);
  webRequestDic[key] = request;
  request->Send();
}

// ---- cache

std::shared_ptr<engine::Texture> ImagePicker::CachedTexture(const std::string& url) const {
  auto it = imagePool.find(CacheKey(url));
  return it == imagePool.end() ? nullptr : it->second;
}

void ImagePicker::InsertCache(const std::string& url, std::shared_ptr<engine::Texture> texture) {
  if (poolMaxCount <= 0 || !texture) return;  // no capacity: nothing is cached
  std::string key = CacheKey(url);
  // Eviction follows first arrival, not last use: a known key keeps its place. With a limit of 2
  // and keys A and B, adding C makes three, so A leaves both the list and the pool. A new key is
  // last in the list and the limit is at least 1, so it is not the one dropped.
  if (std::find(imageMD5List.begin(), imageMD5List.end(), key) == imageMD5List.end()) imageMD5List.push_back(key);
  size_t max = static_cast<size_t>(poolMaxCount);
  if (imageMD5List.size() > max) {
    size_t drop = imageMD5List.size() - max;
    for (size_t i = 0; i < drop; ++i) imagePool.erase(imageMD5List[i]);
    imageMD5List.erase(imageMD5List.begin(), imageMD5List.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  // emplace leaves an already pooled texture in place when the same url is cached again.
  imagePool.emplace(key, std::move(texture));
}

void ImagePicker::OnDestroy() {
  imagePool.clear();
  imageMD5List.clear();
  capture.reset();
}

// ---- local images and the gallery

engine::Routine ImagePicker::LocalLoadRoutine(LuaCallWrap call) {
  // Permission, extension and loading are checked in that order, and the first failure gives the
  // single answer. Success is answered only after the texture has been handed to the raw image.
  GalleryPermission permission = NativeGallery::CheckPermission();
  if (permission != GalleryPermission::Granted) {
    Answer(call.callBack, static_cast<int>(Code::NoPermission), engine::render::GalleryPermissionName(permission));
    co_return;
  }
  if (int refused = CheckExtension(call.path)) {
    Answer(call.callBack, refused);
    co_return;
  }
  std::shared_ptr<engine::render::Texture2D> texture = NativeGallery::LoadImageAtPath(call.path, -1, true, true, false);
  if (!texture) {
    Answer(call.callBack, static_cast<int>(Code::FileNotFound), {}, call.path);
    co_return;
  }
  ShowTexture(call.rawImg, texture);
  Answer(call.callBack, static_cast<int>(Code::Load2Game_Local), {}, call.path);
}

void ImagePicker::PickImageFromDisk(RawImage* rawImage, engine::Vector2, LuaFunction callBack) {
  if (!rawImage) {
    LOG::Log(std::string(kLoadFailed) + "请指定对应的rawImage");
    Answer(callBack, static_cast<int>(Code::NotSetTargetRawImage));
    return;
  }
  std::string title;
  if (VelGame::DataManager* data = VelGame::Manager::DataMgr()) title = data->GetString(kGalleryTitleId);
  // The gallery may answer later, when this object or the raw image is already gone, so the
  // callback holds Refs and looks them up at that time.
  engine::Ref<ImagePicker> self(this);
  engine::Ref<RawImage> target(rawImage);
  GalleryPermission permission = NativeGallery::GetImageFromGallery(
      [self, target, callBack](const std::string& path) {
        ImagePicker* picker = self.Get();
        if (!picker || path.empty()) return;  // a cancelled pick answers nothing
        if (LOG::UseError()) LOG::LogError(path);
        if (int refused = CheckExtension(path)) {
          picker->Answer(callBack, refused);
          return;
        }
        std::shared_ptr<engine::render::Texture2D> texture = NativeGallery::LoadImageAtPath(path, -1, true, true, false);
        if (!texture) {
          picker->Answer(callBack, static_cast<int>(Code::FileNotFound), {}, path);
          return;
        }
        picker->ShowTexture(target, texture);
        picker->Answer(callBack, static_cast<int>(Code::Load2Game_Local), {}, path);
      },
      title, "image/*");
  // A refused permission is answered here, from the call's return value, not from the path
  // callback.
  if (permission != GalleryPermission::Granted)
    Answer(callBack, static_cast<int>(Code::NoPermission), engine::render::GalleryPermissionName(permission));
}

// ---- screenshots

void ImagePicker::CaptureScreen(RawImage* showImg, LuaFunction callBack) {
  engine::Ref<ImagePicker> self(this);
  engine::Ref<RawImage> target(showImg);
  engine::picture::FramePicture::CaptureScreenAtEndOfFrame(
      [self, target, callBack](std::shared_ptr<engine::render::Texture2D> texture) {
        ImagePicker* picker = self.Get();
        if (!picker) return;
        // Keeping the texture lets SaveScreenCapture write it later; a new capture replaces it.
        picker->capture = texture;
        picker->ShowTexture(target, texture);
        if (callBack) callBack.Call(0);
      });
}

// Answers with plain numbers: 1 permission not granted, 2 nothing captured, 3 the gallery reported
// an error, 4 saved.
void ImagePicker::SaveScreenCapture(LuaFunction callBack) {
  if (!capture) {
    if (callBack) callBack.Call(2);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[40];
  std::strftime(name, sizeof name, "%Y_%m_%d_%H_%M_%S", &local);
  GalleryPermission permission = NativeGallery::SaveImageToGallery(
      capture, engine::Application::productName(), std::string(name) + ".jpg", [callBack](const std::string& error) {
        if (callBack) callBack.Call(error.empty() ? 4 : 3);
      });
  if (permission != GalleryPermission::Granted && callBack) callBack.Call(1);
}

// After this, SaveScreenCapture answers 2 until the next capture.
void ImagePicker::ClearScreenCapture() { capture.reset(); }

}  // namespace VelHelper
