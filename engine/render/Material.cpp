/*
 * Keeps shaders in a process-wide table by path and holds material state as maps of named values.
 * Each property setter writes the current value to the map of its kind and appends an entry to the
 * log, so getters read the maps while the log keeps the history. Materials share ownership of
 * their shader, so emptying the table does not invalidate them. Loading from JSON goes through the
 * same setters and then clears the log, and it needs the shader to be registered beforehand.
 * Nothing here takes a lock, so callers must not change the table or a material from several
 * threads at once.
 */
#include "engine/render/Material.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/ResetHooks.h"

namespace engine::render {

namespace {
// A function-local static is built on first use, so static objects in other files can register
// shaders before main without depending on initialisation order.
std::unordered_map<std::string, std::shared_ptr<Shader>>& Registry() {
  static std::unordered_map<std::string, std::shared_ptr<Shader>> r;
  return r;
}
}  // namespace

std::shared_ptr<Shader> Shader::Find(const std::string& path) {
  auto it = Registry().find(path);
  return it == Registry().end() ? nullptr : it->second;
}

std::shared_ptr<Shader> Shader::Register(const std::string& path, int renderQueue) {
  auto& r = Registry();
  auto it = r.find(path);
  // For a path already registered the renderQueue argument is ignored: registering at 2000 and
  // again at 3000 returns the first shader, still at 2000.
  if (it != r.end()) return it->second;
  auto s = std::make_shared<Shader>(path, renderQueue);
  r.emplace(path, s);
  return s;
}

void Shader::Unregister(const std::string& path) { Registry().erase(path); }
void Shader::ClearRegistry() { Registry().clear(); }

// ---------------------------------------------------------------------------------------------

Material::Material(std::shared_ptr<Shader> shader, std::string n) : name(std::move(n)), shader_(std::move(shader)) {}

// Written out by hand to leave log_ empty and destroyed_ false, so a copy of a destroyed material
// starts live. A new property field must be added here too, or copies will lose it. Shader and
// textures are shared, not duplicated.
Material::Material(const Material& o)
    : name(o.name),
      shader_(o.shader_),
      renderQueue_(o.renderQueue_),
      floats_(o.floats_),
      colors_(o.colors_),
      vectors_(o.vectors_),
      matrices_(o.matrices_),
      textures_(o.textures_),
      offsets_(o.offsets_),
      scales_(o.scales_),
      keywords_(o.keywords_) {}

int Material::renderQueue() const {
  // Any value from 0 up overrides the shader. The fallback of 2000 without a shader equals the
  // default queue of Shader.
  if (renderQueue_ >= 0) return renderQueue_;
  return shader_ ? shader_->renderQueue() : 2000;
}

void Material::SetFloat(const std::string& p, float v) {
  floats_[p] = v;
  log_.push_back({PropertyKind::Float, p, v});
}
void Material::SetInt(const std::string& p, int v) {
  // Integers share the float map, so GetFloat and GetInt see the same value and a later SetFloat
  // replaces it. Beyond 16777216 not every integer survives: 16777217 reads back as 16777216.
  floats_[p] = static_cast<float>(v);
  log_.push_back({PropertyKind::Int, p, static_cast<float>(v)});
}
void Material::SetColor(const std::string& p, const Color& c) {
  colors_[p] = c;
  log_.push_back({PropertyKind::Color, p, c});
}
void Material::SetVector(const std::string& p, const Vector4& v) {
  vectors_[p] = v;
  log_.push_back({PropertyKind::Vector, p, v});
}
void Material::SetMatrix(const std::string& p, const Matrix4x4& m) {
  matrices_[p] = m;
  log_.push_back({PropertyKind::Matrix, p, m});
}
void Material::SetTexture(const std::string& p, std::shared_ptr<Texture> t) {
  textures_[p] = t;
  // The map takes a copy of the pointer first, so the move is left for last. The log entry keeps
  // the texture alive until ClearLog, even after the slot is replaced.
  log_.push_back({PropertyKind::Texture, p, std::move(t)});
}
void Material::SetTextureOffset(const std::string& p, const Vector2& v) {
  offsets_[p] = v;
  // Offsets and scales are widened to Vector4 because the log's variant has no Vector2; the last
  // two components are 0.
  log_.push_back({PropertyKind::TextureOffset, p, Vector4(v.x, v.y, 0, 0)});
}
void Material::SetTextureScale(const std::string& p, const Vector2& v) {
  scales_[p] = v;
  log_.push_back({PropertyKind::TextureScale, p, Vector4(v.x, v.y, 0, 0)});
}

float Material::GetFloat(const std::string& p) const {
  auto it = floats_.find(p);
  return it == floats_.end() ? 0.0f : it->second;
}
Color Material::GetColor(const std::string& p) const {
  auto it = colors_.find(p);
  if (it != colors_.end()) return it->second;
  // A colour read back from a vector set (shaders see both the same way).
  auto v = vectors_.find(p);
  return v == vectors_.end() ? Color(0, 0, 0, 0) : Color(v->second.x, v->second.y, v->second.z, v->second.w);
}
Vector4 Material::GetVector(const std::string& p) const {
  auto it = vectors_.find(p);
  if (it != vectors_.end()) return it->second;
  // Mirrors GetColor: a value of the requested kind wins, and the other map is consulted only when
  // there is none.
  auto c = colors_.find(p);
  return c == colors_.end() ? Vector4() : c->second.ToVector4();
}
Matrix4x4 Material::GetMatrix(const std::string& p) const {
  auto it = matrices_.find(p);
  return it == matrices_.end() ? Matrix4x4(1.0f) : it->second;
}
std::shared_ptr<Texture> Material::GetTexture(const std::string& p) const {
  auto it = textures_.find(p);
  return it == textures_.end() ? nullptr : it->second;
}
Vector2 Material::GetTextureOffset(const std::string& p) const {
  auto it = offsets_.find(p);
  return it == offsets_.end() ? Vector2() : it->second;
}
Vector2 Material::GetTextureScale(const std::string& p) const {
  auto it = scales_.find(p);
  return it == scales_.end() ? Vector2(1, 1) : it->second;
}
bool Material::HasProperty(const std::string& p) const {
  return floats_.count(p) || colors_.count(p) || vectors_.count(p) || matrices_.count(p) || textures_.count(p) ||
         offsets_.count(p) || scales_.count(p);
}

void Material::EnableKeyword(const std::string& k) { keywords_.insert(k); }
void Material::DisableKeyword(const std::string& k) { keywords_.erase(k); }

int Material::SetCount(const std::string& p) const {
  int n = 0;
  for (auto& e : log_)
    if (e.name == p) ++n;
  return n;
}

std::shared_ptr<Material> Material::FromJson(const std::string& name, const nlohmann::ordered_json& doc,
                                            const TextureLookup& textures) {
  std::shared_ptr<Shader> shader;
  if (doc.is_object()) {
    if (auto it = doc.find("shader"); it != doc.end() && it->is_string()) {
      shader = Shader::Find(it->get<std::string>());
      if (!shader) LogWarning("material: shader not found: " + it->get<std::string>(), name);
    }
  }
  // The material is made even when the document is unusable or the shader unknown, so callers
  // always get a non-null result.
  auto m = std::make_shared<Material>(shader, name);
  if (!doc.is_object()) {
    LogWarning("material: not a JSON object", name);
    return m;
  }
  auto finite = [](const nlohmann::ordered_json& v) {
    return v.is_number() && std::isfinite(v.get<double>());
  };
  if (auto it = doc.find("renderQueue"); it != doc.end()) {
    // The range is tested on the long long before narrowing to int, so a huge number is rejected
    // rather than wrapped.
    if (it->is_number_integer() && it->get<long long>() >= 0 && it->get<long long>() <= 100000)
      m->SetRenderQueue(static_cast<int>(it->get<long long>()));
    else
      LogWarning("material: bad renderQueue", name);
  }
  if (auto it = doc.find("properties"); it != doc.end() && it->is_object()) {
    for (auto& [key, v] : it->items()) {
      if (finite(v)) {
        m->SetFloat(key, v.get<float>());
      } else if (v.is_array() && (v.size() == 3 || v.size() == 4) &&
                 std::all_of(v.begin(), v.end(), finite)) {
        // Three numbers get alpha 1: [1, 0.5, 0] becomes (1, 0.5, 0, 1). Arrays are stored as
        // colours, and GetVector still finds them through its fallback.
        m->SetColor(key, Color(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
                               v.size() == 4 ? v[3].get<float>() : 1.0f));
      } else {
        LogWarning("material: bad value for property " + key, name);
      }
    }
  }
  if (auto it = doc.find("textures"); it != doc.end() && it->is_object()) {
    for (auto& [key, v] : it->items()) {
      if (!v.is_string()) {
        LogWarning("material: bad texture name for " + key, name);
        continue;
      }
      // The lookup defaults to an empty std::function, and calling that would throw, hence the
      // test. A null result is not stored, so HasProperty stays false for the slot.
      auto tex = textures ? textures(v.get<std::string>()) : nullptr;
      if (tex) m->SetTexture(key, tex);
    }
  }
  if (auto it = doc.find("keywords"); it != doc.end() && it->is_array()) {
    for (auto& k : *it)
      if (k.is_string()) m->EnableKeyword(k.get<std::string>());
  }
  // Drops the entries made by the setters above, so SetCount counts only changes made after
  // loading.
  m->ClearLog();
  return m;
}

std::shared_ptr<Material> Material::DefaultUI() {
  // One instance is shared by all callers, so a property set on it shows up for each of them. Its
  // shader is built directly and not registered, so Shader::Find does not return it on this
  // account and ClearRegistry does not touch it.
  static std::shared_ptr<Material> m = std::make_shared<Material>(std::make_shared<Shader>("UI/Default", 3000), "Default UI Material");
  return m;
}

namespace {
const ResetHook kResetShaders(ResetLayer::Engine, "engine.render.shaders", [] { Shader::ClearRegistry(); },
                              reset_place::kParts + 4);
}  // namespace

}  // namespace engine::render
