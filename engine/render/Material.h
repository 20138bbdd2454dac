// Shaders and materials as recorded state. Shaders are found by path in a registry that content
// fills; a material keeps its named float, colour, vector, matrix and texture properties, texture
// offsets and scales, keywords and render queue, and logs every set so tests can read them.
#pragma once
#include <functional>
#include <glm/mat4x4.hpp>
#include <nlohmann/json.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/Math.h"
#include "engine/render/Texture.h"

namespace engine::render {

using Matrix4x4 = glm::mat4;

class Shader {
 public:
  explicit Shader(std::string name, int renderQueue = 2000) : name_(std::move(name)), renderQueue_(renderQueue) {}
  const std::string& name() const { return name_; }
  int renderQueue() const { return renderQueue_; }

  // The registered shader of that path; null (and no log) when none is.
  static std::shared_ptr<Shader> Find(const std::string& path);
  // Registers (or returns the already registered) shader of that path.
  static std::shared_ptr<Shader> Register(const std::string& path, int renderQueue = 2000);
  static void Unregister(const std::string& path);
  // Empties the registry (tests).
  static void ClearRegistry();

 private:
  std::string name_;
  int renderQueue_;
};

enum class PropertyKind { Float, Int, Color, Vector, Matrix, Texture, TextureOffset, TextureScale };

// One recorded property set.
struct PropertySet {
  PropertyKind kind;
  std::string name;
  std::variant<float, Color, Vector4, Matrix4x4, std::shared_ptr<Texture>> value;
};

class Material {
 public:
  explicit Material(std::shared_ptr<Shader> shader, std::string name = {});
  // A copy of every property, keyword and setting of `source`; the log starts empty.
  explicit Material(const Material& source);
  Material& operator=(const Material&) = delete;

  std::string name;

  const std::shared_ptr<Shader>& shader() const { return shader_; }
  void SetShader(std::shared_ptr<Shader> s) { shader_ = std::move(s); }

  // -1 means: the shader's queue.
  int renderQueue() const;
  void SetRenderQueue(int q) { renderQueue_ = q; }

  void SetFloat(const std::string& prop, float v);
  void SetInt(const std::string& prop, int v);
  void SetColor(const std::string& prop, const Color& c);
  void SetVector(const std::string& prop, const Vector4& v);
  void SetMatrix(const std::string& prop, const Matrix4x4& m);
  void SetTexture(const std::string& prop, std::shared_ptr<Texture> t);
  void SetTextureOffset(const std::string& prop, const Vector2& v);
  void SetTextureScale(const std::string& prop, const Vector2& v);

  // Unset properties read as 0, black, zero, identity, null, offset zero and scale one.
  float GetFloat(const std::string& prop) const;
  int GetInt(const std::string& prop) const { return static_cast<int>(GetFloat(prop)); }
  Color GetColor(const std::string& prop) const;
  Vector4 GetVector(const std::string& prop) const;
  Matrix4x4 GetMatrix(const std::string& prop) const;
  std::shared_ptr<Texture> GetTexture(const std::string& prop) const;
  Vector2 GetTextureOffset(const std::string& prop) const;
  Vector2 GetTextureScale(const std::string& prop) const;
  // Whether any value was set under that name.
  bool HasProperty(const std::string& prop) const;

  // "_Color" and "_MainTex" shorthands.
  Color color() const { return GetColor("_Color"); }
  void SetMainColor(const Color& c) { SetColor("_Color", c); }
  std::shared_ptr<Texture> mainTexture() const { return GetTexture("_MainTex"); }
  void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture("_MainTex", std::move(t)); }
  Vector2 mainTextureOffset() const { return GetTextureOffset("_MainTex"); }
  void SetMainTextureOffset(const Vector2& v) { SetTextureOffset("_MainTex", v); }
  Vector2 mainTextureScale() const { return GetTextureScale("_MainTex"); }
  void SetMainTextureScale(const Vector2& v) { SetTextureScale("_MainTex", v); }

  void EnableKeyword(const std::string& k);
  void DisableKeyword(const std::string& k);
  bool IsKeywordEnabled(const std::string& k) const { return keywords_.count(k) != 0; }
  std::vector<std::string> shaderKeywords() const { return {keywords_.begin(), keywords_.end()}; }

  // Every set since construction (or the last ClearLog), in order.
  const std::vector<PropertySet>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // How many sets the log holds for that property name (all kinds).
  int SetCount(const std::string& prop) const;

  // Marks the material destroyed (a renderer drops its own copy this way); the object stays valid
  // for holders, which can test it.
  void Destroy() { destroyed_ = true; }
  bool destroyed() const { return destroyed_; }

  // A material from its asset JSON: {"shader": path, "renderQueue": n, "properties": {name: number
  // or [r, g, b(, a)]}, "textures": {name: texture name}, "keywords": [names]}. The shader is
  // looked up by path (an unknown one leaves it null, logged); textures through `textures` (an
  // unknown name leaves the slot empty). Malformed members are skipped with a warning. The log
  // starts empty.
  using TextureLookup = std::function<std::shared_ptr<Texture>(const std::string& name)>;
  static std::shared_ptr<Material> FromJson(const std::string& name, const nlohmann::ordered_json& doc,
                                            const TextureLookup& textures = {});

  // The material interface graphics use when they name none.
  static std::shared_ptr<Material> DefaultUI();

 private:
  std::shared_ptr<Shader> shader_;
  int renderQueue_ = -1;
  std::map<std::string, float> floats_;
  std::map<std::string, Color> colors_;
  std::map<std::string, Vector4> vectors_;
  std::map<std::string, Matrix4x4> matrices_;
  std::map<std::string, std::shared_ptr<Texture>> textures_;
  std::map<std::string, Vector2> offsets_;
  std::map<std::string, Vector2> scales_;
  std::set<std::string> keywords_;
  std::vector<PropertySet> log_;
  bool destroyed_ = false;
};

}  // namespace engine::render
