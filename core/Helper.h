// Helper: static helpers shared with the scripts (namespace VelHelper): content package names,
// the name-derived bytes, the configuration-file cipher, MD5 texts, bit and number helpers,
// text checks, times and durations as display texts, compound display texts, the colour
// markup conversion of language tables, file listings and device facts.
//
// Members that take lengths, indexes or counts from the scripts check them and throw
// engine::lua::ArgError (a script error once it crosses the binding layer).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Format.h"
#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/lua/LuaState.h"

#include "engine/ui/Graphic.h"

namespace engine::ui {
class CanvasGroup;
class ContentSizeFitter;
class RectTransform;
class ScrollRect;
class Text;
}  // namespace engine::ui
namespace engine::tween {
class Tween;
}
namespace engine::render {
class Material;
class MeshRenderer;
}  // namespace engine::render
namespace VelGame {
struct MyEquipEffect;
}

namespace VelHelper {

// Content kinds and their package name prefixes. `NULL_` is the kind scripts see as "NULL".
enum class AssetType : uint8_t {
  NULL_ = 0,
  Base = 1,
  UI = 2,
  Object = 3,
  Data = 4,
  Texture = 5,
  Effect = 6,
  Scene = 7,
  Sound = 8,
  Material = 9,
  Equip = 10,
  Shader = 11,
  Lua = 12,
  Atlas = 13,
  SpritePacker = 14,
};

// Result of the internal cipher calls (the script-visible ones hand the input back on failure).
enum class CipherStatus { Ok, BadLength, BadPadding, Unavailable };

using Bytes = std::vector<uint8_t>;
using TextList = std::optional<std::vector<std::string>>;  // nullopt: null for the scripts

class Helper {
 public:
  Helper() = default;  // scripts may construct one; members are static

  static constexpr double DOUBLE_DELTA = 1e-6;
  static constexpr const char* AssetNameFormat = "{0}{1}.kpak";
  static constexpr const char* AssetNameFormatByPre = "_{0}.{1}";
  static constexpr const char* AssetNameFormatByEditor = "_{0}.{1}{2}.kpak";
  // Base URL of an HTTP service endpoint (build setting); no native code uses it.
  static const char* const ApiURL;

  // Report of the last markup conversion run (scripts read and write them).
  static inline std::string ErrorLanguageInfo;
  static inline int ErrorLanguageNum = 0;
  // Set by SetDeviceIsIponeX.
  // Spelling kept: the system's own name for it.
  static inline bool bIponeX = false;

  // ---- Where texts come from. The string table and the localisation table belong to the
  // content layer, which installs these sources at start-up. Without a source a string id reads
  // as "" and no name has a language variant.
  static void SetStringTextSource(std::function<std::string(int id)> source);
  static void SetLocalizationNameSource(std::function<std::optional<std::string>(const std::string& name)> source);
  static std::string GetStringText(int id);

  // ---- Content package names and name-derived bytes.
  static std::string AssetPreName(AssetType kind);
  static std::string AssetPreName(int kind);
  static std::string GetAssetName(AssetType kind, std::string_view assetName);
  static std::string GetAssetName(AssetType kind, std::string_view assetName, std::string_view preLan);
  static std::string GetAssetNameLua(int kind, std::string_view assetName);
  // Filler byte count at the start of a content package file: lower-cased name's length in
  // UTF-16 units + UTF-16 code of its first character + a build-time addend, kept to 8 bits.
  static uint8_t GetAssetOffsetByName(std::string_view name);
  // XOR key byte of a script chunk: the same form with a second build-time addend.
  static uint8_t GetNameKey(std::string_view fileName);

  // ---- Configuration file cipher: DES, CBC, PKCS7, key and IV from the build settings.
  static CipherStatus TryEncryptDES(const Bytes& data, Bytes& out);
  static CipherStatus TryDecryptDES(const Bytes& data, Bytes& out);
  // With an explicit 8-byte key and IV (the self-test and the tools).
  static CipherStatus DesCbc(bool encrypt, const Bytes& data, const uint8_t key[8], const uint8_t iv[8], Bytes& out);
  // Script-visible forms: any failure gives the input back unchanged.
  static Bytes EncryptDES(const Bytes& data);
  static Bytes DecryptDES(const Bytes& data);
  // Known-answer test of the DES cipher; logs an error and returns false when it is unusable.
  static bool DesSelfTest();

  // ---- MD5 texts (32 lower-case hex digits).
  static std::string StringMD5(std::string_view str);
  static std::string GetFileMD5(const std::string& fPath);  // "" when the file does not exist

  // ---- Bits and numbers.
  static constexpr uint32_t ROL(uint32_t opr, int n) {
    unsigned s = static_cast<unsigned>(n) & 31u;
    return s == 0 ? opr : (opr << s) | (opr >> (32u - s));
  }
  static constexpr uint32_t ROR(uint32_t opr, int n) {
    unsigned s = static_cast<unsigned>(n) & 31u;
    return s == 0 ? opr : (opr >> s) | (opr << (32u - s));
  }
  static uint32_t MyBitConvertToUint(const Bytes& value, int startIndex);
  // floor(d + 0.5), saturated to the int range (NaN gives 0).
  static int DoubleToInt(double d);
  static std::string IntToString(int source, int length);
  static std::string GetNumShowString(uint64_t num, uint8_t type);

  // ---- Texts.
  static std::string TrimEnd(std::string_view s);
  static std::string MyStringFormat(std::string_view str, std::string_view formatInfo, std::string_view spitStr);
  static std::string GetStringFormatLong(std::string_view strFormat, std::string_view strLong);
  // Case-insensitive search for a pattern (PCRE2 with match limits; a bad pattern is false).
  static bool RegexSuccess(std::string_view str, std::string_view reg);
  static void StringToInts(std::string_view s, std::vector<int>& lists);
  static bool CheckStrSpecial(std::string_view str);
  static bool CheckStrOnlyHaveNumAndEn(std::string_view str);
  static bool CheckStrOnlyHaveNum(std::string_view str);
  static std::string GetReplace(int len);
  static int GetStringLength(std::string_view str);
  static bool CheckStrContainColorStr(std::string_view str);
  static void LogArray(const Bytes& bytes, int len);

  // ---- Times (server-clock based; the epoch is 1970-01-01 00:00:00 with no zone).
  static DateTime GetServerUTCTime();
  static DateTime GetServerUTCTime(long long serverT);
  static uint32_t GetServerUTCTime_Sec();
  static std::string GetServerUTCTimeForLog(uint32_t serverT, std::string_view strFormat);
  static double GetUnixUTCTimeStamp(int year, int month, int day, int hour, int minute, int second);
  static bool CheckTime_SameDay(long long clientTime);
  static std::string CalculationActiveTime(std::string_view TimeFormat, int DayChange, uint32_t ServerTime);
  // Durations (seconds) as display texts from the string table.
  static std::string GetTimeShowAll(long long time);
  static std::string TimeToString(long long time);
  static std::string TimeToStringByBig(long long time);
  static std::string TimeToStringNew(long long time);
  static std::string SetLastTimeShow(long long lastTime, int flag);

  // ---- Compound display texts.
  // Spelling kept: scripts call it by this name.
  static std::string DisposRoomString(std::string_view desValue, int strid, bool bGetValue);

  // ---- Colour markup conversion: "[rrggbb]...[-]" to "<color=#rrggbb>...</color>", "[b]" to "<b>".
  // Spelling kept: scripts call it by this name.
  static std::string BrakToVesk(int id, std::string_view source);
  // Converts every (ID, Str) entry of a language table in place and logs the errors once.
  static void BrakToVesk(std::vector<std::pair<int, std::string>>& xml, std::string_view strArea);

  // ---- Files and folders.
  // Spelling kept: scripts call it by this name.
  static TextList GetDirectorys(const std::string& path);
  static TextList GetFiles(const std::string& path);
  static TextList GetSubNames(const std::string& path, int type);
  static TextList GetAllFiles(const std::string& path);
  static TextList GetAllFilesOnlyTop(const std::string& path);
  static std::string CreateDirectory(const std::string& path);
  static void BuildUILuaCode(const std::string& path, const std::string& luaName);

  // ---- Device and platform.
  static std::string DeviceID();
  static std::string GetMacStr();
  // Spelling kept: scripts call it by this name.
  static int GetTarnPlaform();
  static bool IsDevices(std::string_view device);
  static std::string GetIOSDevice();
  // Spelling kept: scripts call it by this name.
  static void SetDeviceIsIponeX();
  static bool DeviceIphoneX();
  static int CheckMachineQuality();
  static void copy_to_system(const std::string& str);
  static std::string copy_by_system();
  static std::string GetNoCacheURL(std::string_view url);

  static void ResetForTests();

  // ==== Second half: directions, ground, scene objects, interface texts and images, materials.
  // Every helper that takes an object does nothing (or gives null / zero) for a null one.

  // ---- Headings (radians in the ground plane, from +X toward +Z).
  static engine::Vector3 GetDir(float radian);
  static engine::Quaternion GetQuaternion(float radian);
  static float GetDirRotation(float radian);
  static float GetRadian(float x, float z);
  static bool EqualDouble(double value1, double value2);
  static bool GreaterThan(double value1, double value2);

  // ---- Ground and layers.
  // y + 0.12 of the ground on the layer "Walk" under (x, z) within 500 below y = 500; else 0.
  static float GetMapHeight(float x, float z);
  // Comma-separated layer names; an unknown name sets bit 31.
  static int GetLayerMask(std::string_view layers);

  // ---- Scene objects and transforms.
  static engine::Transform* MyFindChild(engine::Transform* tr, const std::string& _name);
  static std::string GetPath(engine::Transform* tran, bool withoutRoot);
  static void TrySetGameObjectBackPool(engine::SceneObject* obj);
  static void TrySetMeshShadow(engine::SceneObject* obj, bool bShow);
  static void SetTransformLocalPos(engine::SceneObject* obj, float x, float y, float z);
  static void SetTransformPos(engine::SceneObject* obj, float x, float y, float z);
  static void SetAnchoredTransformPos(engine::ui::RectTransform* obj, float x, float y, float z);
  static void SetRectTransformAnchor(engine::ui::RectTransform* obj, int type);
  static void SetLocalRotation(engine::Transform* tran, const engine::Vector3& dir);
  static void SetTransformRotate(engine::Transform* tran, float x, float y, float z);
  static void SetTransformScale(engine::Transform* tran, float x, float y, float z);
  static void SetGameObjectLayerWithChildrens(engine::SceneObject* obj, const std::string& strlayer);
  static void SetAllRenderLayer(engine::SceneObject* root, int layer);
  static engine::Transform* TryNewObj(const std::string& name, engine::Transform* tran, float x, float y, float z);
  static engine::Transform* TryBillboard(const std::string& name, engine::Transform* parent, engine::Transform* target);
  static void ReSetHUD(engine::Transform* tran, engine::Transform* target);
  template <class T>
  static T* TryGetComponent(engine::SceneObject* obj, bool* isNew = nullptr) {
    if (isNew) *isNew = false;
    if (!obj) return nullptr;
    if (T* c = obj->GetComponent<T>()) return c;
    if (isNew) *isNew = true;
    return obj->AddComponent<T>();
  }
  template <class T>
  static T* GetParentComponent(engine::Transform* tran) {
    for (engine::Transform* t = tran; t; t = t->parent())
      if (T* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
  }
  static void SetRennderFogShow(bool bShow);
  static bool RenderFogShown();
  static void EffectSystemPlayPlayImmediate(engine::SceneObject* go);

  // ---- Interface texts (arguments: the text split at full-width commas).
  static void SetText(engine::ui::Text* text, int lanID, const std::string& para);
  static void SetLbl(engine::ui::Text* text, int lanID, const std::string& para);
  static void SetTextWithString(engine::ui::Text* text, const std::string& strInfo, const std::string& para);
  static void SetLblWithString(engine::ui::Text* text, const std::string& strInfo, const std::string& para);
  static void SetTextMeshText(engine::SceneObject* objTextMesh, const std::string& strInfo);
  static void SetTextAlignment(engine::ui::Text* text, int alignment);
  static void SetLblTextAlignment(engine::ui::Text* lblText, int alignment);
  // The text formatted with the arguments of `para` split at full-width commas.
  static std::string FormatWithArgs(const std::string& text, const std::string& para);

  // ---- Sprites, textures and sizes.
  static void SetSprite(engine::ui::Image* image, int spriteID);
  static void SetSpriteName(engine::ui::Image* image, const std::string& name);
  static void SetSpriteNameRawImage(engine::ui::RawImage* image, const std::string& name);
  static void SetTexture(engine::ui::RawImage* image, const std::string& name);
  static void SetTextureID(engine::ui::RawImage* image, int id);
  // Spelling kept: scripts call it by this name.
  void GetTexutreAnsyc(const std::string& name, engine::lua::LuaFunction LuaFunc);
  static void SetRawImageWidthHeigh(engine::ui::RawImage* raw, float width, float height);
  static engine::Vector2 GetRawImageWidthHeight(engine::ui::RawImage* raw);
  // Enables the view only when its viewport is smaller than its content (widths for a
  // horizontal view, else heights for a vertical one); needs content and viewport.
  static void SetScrollCanDrag(engine::ui::ScrollRect* mScrollRect);
  // The model `modelID` from its pool shown in `rimage` by the panel manager's preview rig;
  // `modelID` 0 or no image releases the preview. `objDrag` (a DragRotate) turns the model.
  static void SetMyModelShowByID(engine::ui::RawImage* rimage, engine::Component* objDrag, int modelID, float rotateY,
                                 const engine::Vector3& vPos, float fScale);

  // ---- Text sizes: wrap at `width` when the preferred width is larger, else overflow and let
  // `csf` fit the preferred width; then `root` lays out horizontally at once.
  static void SetTextWithWidth(engine::ui::Text* text, engine::ui::ContentSizeFitter* root,
                               engine::ui::ContentSizeFitter* csf, int width, int height);
  static void SetLblTextWithWidth(engine::ui::Text* text, engine::ui::ContentSizeFitter* root,
                                  engine::ui::ContentSizeFitter* csf, int width, int height);

  // ---- Canvas coordinates: points in the rectangle of the canvas "UISystem/GUI"; (0, 0) when
  // there is no such canvas or it is a world canvas.
  static engine::Vector2 GetCenterAnchorPos(engine::ui::RectTransform* rect);
  static engine::Vector2 GetCenterSceenPos(const engine::Vector3& v);
  static engine::Vector2 GetMouseUIPos();

  // ---- Tweens and fades. A fade sets the start alpha at once and leaves its tween running.
  static void ImageDOFade(engine::ui::Image* image, float from, float endValue, float duration);
  static void SetImageFade(engine::ui::Image* image, float endValue);
  static void CanvasGroupFade(engine::ui::CanvasGroup* canvasGroup, float from, float endValue, float duration);
  static void SetCanvasGroupFade(engine::ui::CanvasGroup* canvasGroup, float endValue);
  static std::shared_ptr<engine::tween::Tween> RectDOAnchorPosX(engine::ui::RectTransform* rect, float MoveX,
                                                                float duration);
  // Through the object's tween component: every tween with the id (an empty id in StopTween:
  // the component's own tween).
  static void RestartTween(engine::SceneObject* go, const std::string& tweenID);
  static void StopTween(engine::SceneObject* go, const std::string& tweenID);
  // Each tween component of the object with that id gets the new type, duration, end vector
  // (local move and scale) and loops, and is rebuilt and played.
  static void ChangeTweenValueAndRestart(engine::SceneObject* go, const std::string& tweenID, int animationType,
                                         const engine::Vector3& endValue, float durationTime, bool isLoop,
                                         int loopType);

  // ---- Materials. A private copy is named "@" + the shared material's name.
  static bool TryGetMat(const std::shared_ptr<engine::render::Material>& mat,
                        std::shared_ptr<engine::render::Material>& _new);
  static void SetMatFloat(engine::SceneObject* obj, const std::string& name, const std::string& strinfo);
  static void SetMeshRendererFloat(engine::SceneObject* obj, const std::string& name, const std::string& strinfo);
  static void SetAllMatFloat(engine::SceneObject* obj, const std::string& strinfo);
  static void SetEquipMat(engine::render::Material* mat, const VelGame::MyEquipEffect* eei);
  static void SetMeshRendererAllValue(engine::SceneObject* obj, const std::string& name);
  static void SetMaterial(engine::ui::RawImage* img, const std::string& mat);
  static void SetImageMaterial(engine::ui::Image* img, const std::string& mat);
  static void SetMaterialMeshRenderer(engine::render::MeshRenderer* meshR, const std::string& mat);
  // (property, value) pairs of "name,number,name,number"; a pair whose number does not parse is
  // skipped with a log line, a trailing odd element is ignored.
  static std::vector<std::pair<std::string, float>> ParseFloatPairs(std::string_view strinfo);
};

// What the helpers reach in the libraries above core (content, interface, world). Each library
// installs its part when it registers its managers; an unset entry makes its helpers do nothing.
struct HelperServices {
  std::function<std::string(int id, const std::string& para)> formattedString;  // GetString(id, para)
  std::function<std::shared_ptr<engine::ui::Sprite>(int id)> sprite;
  std::function<std::shared_ptr<engine::ui::Sprite>(const std::string& name)> spriteByName;
  std::function<std::shared_ptr<engine::ui::Texture>(const std::string& name)> texture;
  std::function<void(const std::string& name, engine::lua::LuaFunction f)> textureAsync;
  std::function<std::string(int id)> resName;
  std::function<std::shared_ptr<engine::render::Material>(const std::string& name)> material;
  std::function<bool(const std::string& pool, engine::SceneObject* obj)> backPool;
  std::function<engine::SceneObject*(const std::string& name, int type, bool bDestroy)> poolObject;  // GetPoolObjct
  std::function<void(engine::SceneObject* go)> effectPlayImmediate;
  // The model preview of the interface library (its MyRender rig and the DragRotate control).
  // Without `modelPreviewShow`, SetMyModelShowByID takes no model from its pool.
  std::function<void()> modelPreviewRelease;
  std::function<void(engine::ui::RawImage* image, engine::SceneObject* model, const engine::Vector3& pos,
                     const engine::Quaternion& rot, float scale)>
      modelPreviewShow;
  std::function<void(engine::Component* objDrag, engine::Transform* model)> dragTarget;
};
HelperServices& Services();

// UTF-8 text as UTF-16 code units (invalid bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Lower-cases ASCII and the Latin-1/Greek/Cyrillic letters that change case in UTF-16.
std::string ToLowerText(std::string_view text);

}  // namespace VelHelper
