// ImagePicker: the scripts' image service. Gallery picks, local and server images shown in raw
// images (server downloads through a texture cache), uploads and deletes on the image server,
// and screenshots saved to the gallery. Most requests come through LuaCallImagePicker; at most
// MAX_WEB_REQUEST_COUT server requests (downloads and upload posts) are in flight, the rest wait
// in a queue served one per physics step. Each request answers through its script function with
// the JSON text of an ImagePickerJson (successful uploads: the server's answer text; screenshot
// operations: a plain int). Main thread only; transfers are routines of this component.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/http/HttpRequest.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"

namespace VelHelper {

// One answer of the image service.
struct ImagePickerJson {
  int code = 0;
  std::string msg;
  std::string filePath;
  std::string ToJson() const;
};

class ImagePicker;

// Removes a request from the in-flight table when it ends, only while the entry still holds this
// very request (a newer request under the same key stays), and releases it. A scope guard, so it
// also runs when an answer's script function raises or the routine is stopped.
class InFlightGuard {
 public:
  InFlightGuard(engine::Ref<ImagePicker> owner, std::map<std::string, std::shared_ptr<engine::HttpRequest>>* table,
                std::string key, std::shared_ptr<engine::HttpRequest> request)
      : owner_(owner), table_(table), key_(std::move(key)), request_(std::move(request)) {}
  ~InFlightGuard() { Release(); }
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  void Release();

 private:
  engine::Ref<ImagePicker> owner_;
  std::map<std::string, std::shared_ptr<engine::HttpRequest>>* table_;
  std::string key_;
  std::shared_ptr<engine::HttpRequest> request_;
};


class ImagePicker : public engine::Component {
 public:
  enum class PickerStateCode : int {
    Send2Server_Success = 0,
    NeedAccID = 1,
    NeedRoleId = 2,
    NeedOneImg2Upload = 3,
    NotBase64 = 4,
    CannotGenerateImg = 5,
    NotSetTargetRawImage = 6,
    UnknownFileExtension = 7,
    UnSupportFileExtension = 8,
    UrlIsEmpty = 9,
    DownloadFailed = 10,
    FileTooLarge = 11,
    NoPermission = 12,
    Load2Game_Local = 13,
    Load2Game_Server = 14,
    FilePathIsEmpty = 15,
    FileNotFound = 16,
  };
  using RawImage = engine::ui::RawImage;
  using LuaFunction = engine::lua::LuaFunction;

  // One queued request, the ten arguments of LuaCallImagePicker.
  struct LuaCallWrap {
    std::string guid;
    std::string path;
    engine::Ref<RawImage> rawImg;
    std::string messageDetial;
    std::string itemByte;
    LuaFunction callBack;
    int imgType = 0;
    std::string callType;
    std::string accId;
    std::string roleId;
  };

  static constexpr const char* SERVER_FUNTION_TYPE_UPLOAD = "scimg";
  static constexpr const char* SERVER_FUNCTION_TYPE_DELETE = "del_img";
  static constexpr int SIZE_LIMIT = 1048576;
  static constexpr int MAX_WEB_REQUEST_COUT = 10;
  static constexpr int kGalleryTitleId = 545389;
  static inline const std::vector<std::string> FILE_EXTENSION_NAMES = {"jpg", "jpeg", "png"};

  // The service, created on the kept scene object "ImagePicker" on first use.
  static ImagePicker* Instance();

  engine::Vector2 IMAGE_DEFAULT_SIZE{512.0f, 512.0f};

  static inline std::string apiUrl_Upload;
  static inline std::string apiUrl_Download;
  static inline std::string zoneID;
  static inline std::string serverID;

  void InitApiUrl(const std::string& upload, const std::string& download, uint32_t zone, uint32_t server,
                  int poolMaxCount);
  void LuaCallImagePicker(const std::string& guid, const std::string& accId, const std::string& roleId,
                          const std::string& path, int imgType, const std::string& callType, RawImage* rawImg,
                          LuaFunction callBack, const std::string& messageDetail, const std::string& itemByte);
  void PickImageFromDisk(RawImage* rawImage, engine::Vector2 ResolutionLimit, LuaFunction callBack);
  void LoadImage_URL(RawImage* rawImg, const std::string& url, LuaFunction callBack, const std::string& id);
  void ImageDeleteFromServer(const std::string& url);
  void AbortWebRequest(const std::string& id);
  void AbortAllUrlRequest();
  void CaptureScreen(RawImage* showImg, LuaFunction callBack);
  void SaveScreenCapture(LuaFunction callBack);
  void ClearScreenCapture();

  // ---- state tests read
  size_t InFlightCount() const { return webRequestDic.size(); }
  size_t QueuedCount() const { return luaCallQueue.size(); }
  std::shared_ptr<engine::Texture> CachedTexture(const std::string& url) const;
  const std::vector<std::string>& CacheKeys() const { return imageMD5List; }
  int PoolMaxCount() const { return poolMaxCount; }
  const std::shared_ptr<engine::render::Texture2D>& Capture() const { return capture; }

  // ---- rules, shared with the tests
  // MD5 of the URL's bytes as 32 lower-case hex digits.
  static std::string CacheKey(const std::string& url);
  // The text after the last dot of the file name (the whole name when it has none).
  static std::string ExtensionOf(const std::string& path);
  // The extension check of a file name: 0 when "jpg", "jpeg" or "png", else 7 (no extension)
  // or 8 (another one). Logs the refusal.
  static int CheckExtension(const std::string& path);
  // Whether the bytes begin as a file of that extension does (JPEG FF D8 FF, PNG's signature).
  static bool MagicMatches(const std::vector<uint8_t>& bytes, const std::string& extension);
  // Length of a UTF-8 text in UTF-16 code units (an invalid byte counts as one unit).
  static size_t Utf16Length(const std::string& text);
  // callType with surrounding blanks removed, in lower case.
  static std::string NormalizeCallType(const std::string& callType);
  static std::vector<engine::HttpFormSection> HeadImageForm(const std::string& accId, const std::string& roleId,
                                                            const std::vector<uint8_t>& image);
  static std::vector<engine::HttpFormSection> PostForm(const std::string& accId, const std::string& roleId,
                                                       const std::string& message, const std::string& itemByte,
                                                       const std::vector<std::vector<uint8_t>>& images);
  static std::vector<engine::HttpFormSection> DeleteForm(const std::string& url);

  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  using RequestPtr = std::shared_ptr<engine::HttpRequest>;

  void Dispatch(LuaCallWrap call);
  void Answer(const LuaFunction& callBack, int code, const std::string& msg = {}, const std::string& filePath = {});
  void ShowTexture(const engine::Ref<RawImage>& target, std::shared_ptr<engine::Texture> texture);
  // Aborts what is in flight under the key, then enters the request there and sends it.
  void Enter(const std::string& key, const RequestPtr& request);
  void Upload(LuaCallWrap call);
  // Reads and checks one image file for upload; answers and returns false on a refusal. An
  // empty file passes only when `emptyIsSkipped` (a post leaves out images without bytes).
  bool ReadUploadFile(const std::string& path, const LuaFunction& callBack, std::vector<uint8_t>& bytes,
                      bool emptyIsSkipped);
  void InsertCache(const std::string& url, std::shared_ptr<engine::Texture> texture);

  engine::Routine LocalLoadRoutine(LuaCallWrap call);
  engine::Routine DownloadRoutine(engine::Ref<RawImage> rawImg, std::string url, LuaFunction callBack, std::string id,
                                  RequestPtr request);
  engine::Routine UploadRoutine(std::string guid, LuaFunction callBack, RequestPtr request);
  engine::Routine DeleteRoutine(RequestPtr request);

  std::map<std::string, RequestPtr> webRequestDic;
  std::deque<LuaCallWrap> luaCallQueue;
  bool inClearState = false;
  std::map<std::string, std::shared_ptr<engine::Texture>> imagePool;
  std::vector<std::string> imageMD5List;
  int poolMaxCount = 0;
  std::shared_ptr<engine::render::Texture2D> capture;

  static inline engine::Ref<ImagePicker> instance;
};

}  // namespace VelHelper
