/*
 * Plays one layer of states from a controller that is built from JSON and shared through a
 * process-wide table of built-ins. An Animator holds indices into the controller's state list:
 * current_ for the state being played and next_ for the target of a cross-fade. Play and CrossFade
 * set these, and Advance steps both and promotes next_ once the fade has run its time. Names are
 * matched by CRC-32 hash throughout, so callers can hash a name once and pass the number. State
 * changes are also appended to events_ as text.
 */
#include "engine/anim/Animator.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/Log.h"

namespace engine::anim {

namespace {

struct BuiltIns {
  std::map<std::string, std::shared_ptr<AnimatorController>> byPath;
  std::string folder;
};
BuiltIns& TheBuiltIns() {
  static BuiltIns b;
  return b;
}

// On failure `out` keeps its value, so the caller's default survives.
bool ReadNumber(const nlohmann::ordered_json& v, float* out) {
  if (!v.is_number()) return false;
  float f = v.get<float>();
  if (!std::isfinite(f)) return false;
  *out = f;
  return true;
}

std::string Num(float f) {
  std::ostringstream s;
  s << f;
  return s.str();
}

}  // namespace

int Animator::StringToHash(std::string_view name) {
  // An empty name hashes to 0, which is why IsName never accepts a hash of 0.
  uLong c = crc32(0L, Z_NULL, 0);
  c = crc32(c, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
  return static_cast<int>(static_cast<uint32_t>(c));
}

// ---- controller -----------------------------------------------------------------------------

const AnimatorState* AnimatorController::Find(int nameHash) const {
  for (auto& s : states)
    if (s.nameHash == nameHash) return &s;
  return nullptr;
}

const AnimatorState* AnimatorController::Default() const {
  return defaultState >= 0 && static_cast<size_t>(defaultState) < states.size() ? &states[static_cast<size_t>(defaultState)]
                                                                                : nullptr;
}

std::shared_ptr<AnimatorController> AnimatorController::FromJson(const std::string& name,
                                                                 const nlohmann::ordered_json& doc, std::string* error) {
  // Any problem drops the half-built controller and returns null, so callers never see a partial
  // one; `error` may be null.
  auto fail = [&](std::string why) -> std::shared_ptr<AnimatorController> {
    if (error) *error = "animator controller " + name + ": " + why;
    return nullptr;
  };
  if (!doc.is_object()) return fail("not a JSON object");
  auto c = std::make_shared<AnimatorController>();
  c->name = doc.contains("name") && doc["name"].is_string() ? doc["name"].get<std::string>() : name;
  auto st = doc.find("states");
  if (st == doc.end() || !st->is_array()) return fail("\"states\" must be a list");
  if (st->size() > kMaxStates) return fail("too many states");
  for (auto& e : *st) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) return fail("a state without a name");
    AnimatorState s;
    s.name = e["name"].get<std::string>();
    s.nameHash = Animator::StringToHash(s.name);
    // The check compares hashes, so two different names with the same hash are refused as well;
    // otherwise the second could never be found.
    if (c->Find(s.nameHash)) return fail("state " + s.name + " appears twice");
    // Without a "clip" string, the state plays the clip that shares its name.
    s.clip = e.contains("clip") && e["clip"].is_string() ? e["clip"].get<std::string>() : s.name;
    if (e.contains("length") && (!ReadNumber(e["length"], &s.length) || s.length < 0)) return fail(s.name + ": bad length");
    if (e.contains("speed") && !ReadNumber(e["speed"], &s.speed)) return fail(s.name + ": bad speed");
    if (e.contains("loop")) {
      if (!e["loop"].is_boolean()) return fail(s.name + ": bad loop flag");
      s.loop = e["loop"].get<bool>();
    }
    c->states.push_back(std::move(s));
  }
  // The first state is the default unless "default" names another one below.
  if (!c->states.empty()) c->defaultState = 0;
  if (auto d = doc.find("default"); d != doc.end()) {
    if (!d->is_string()) return fail("\"default\" must be a state name");
    int h = Animator::StringToHash(d->get<std::string>());
    const AnimatorState* s = c->Find(h);
    if (!s) return fail("default state " + d->get<std::string>() + " is not a state");
    // The pointer difference is the index. This works because the state list is complete by now
    // and Find points into it.
    c->defaultState = static_cast<int>(s - c->states.data());
  }
  if (auto ps = doc.find("parameters"); ps != doc.end()) {
    if (!ps->is_array() || ps->size() > kMaxStates) return fail("\"parameters\" must be a short list");
    for (auto& e : *ps) {
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) return fail("a parameter without a name");
      // A missing or non-string type counts as "int".
      std::string type = e.contains("type") && e["type"].is_string() ? e["type"].get<std::string>() : "int";
      if (type != "int") return fail("parameter " + e["name"].get<std::string>() + ": only int parameters are supported");
      AnimatorParameter p;
      p.name = e["name"].get<std::string>();
      p.nameHash = Animator::StringToHash(p.name);
      if (e.contains("default")) {
        const auto& v = e["default"];
        if (!v.is_number_integer() || v.get<long long>() < INT32_MIN || v.get<long long>() > INT32_MAX)
          return fail(p.name + ": bad default");
        p.defaultInt = static_cast<int>(v.get<long long>());
      }
      c->parameters.push_back(std::move(p));
    }
  }
  return c;
}

void AnimatorController::RegisterBuiltIn(const std::string& path, std::shared_ptr<AnimatorController> controller) {
  TheBuiltIns().byPath[path] = std::move(controller);
}

void AnimatorController::SetBuiltInFolder(std::string folder) { TheBuiltIns().folder = std::move(folder); }

void AnimatorController::ClearBuiltIns() {
  TheBuiltIns().byPath.clear();
  TheBuiltIns().folder.clear();
}

std::shared_ptr<AnimatorController> AnimatorController::LoadBuiltIn(const std::string& path) {
  BuiltIns& b = TheBuiltIns();
  // Looked up before the path checks, so a registered controller can use any string as its path.
  if (auto it = b.byPath.find(path); it != b.byPath.end()) return it->second;
  std::filesystem::path rel(path);
  bool safe = !path.empty() && !rel.is_absolute();
  // Only relative paths without a ".." part go on to the folder lookup.
  for (auto& part : rel) safe = safe && part != "..";
  if (!safe) {
    LogError("animator controller: refused resource path " + path);
    return nullptr;
  }
  if (b.folder.empty()) {
    LogError("animator controller not found: " + path);
    return nullptr;
  }
  // The extension is appended to the string, so a dot within the name is kept.
  std::ifstream in(std::filesystem::path(b.folder) / (path + ".json"), std::ios::binary);
  if (!in) {
    LogError("animator controller not found: " + path);
    return nullptr;
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which is tested below.
  auto doc = nlohmann::ordered_json::parse(in, nullptr, false);
  // This text stands when parsing fails; FromJson overwrites it with its own reason.
  std::string why = "animator controller " + path + ": not JSON";
  auto c = doc.is_discarded() ? nullptr : FromJson(rel.filename().string(), doc, &why);
  if (!c) {
    LogError(why);
    return nullptr;
  }
  // Only successful loads are stored, so a failed path is tried again on the next call. Later
  // callers share this same object.
  b.byPath[path] = c;
  return c;
}

bool AnimatorStateInfo::IsName(std::string_view name) const { return Animator::StringToHash(name) == nameHash && nameHash != 0; }

// ---- animator -------------------------------------------------------------------------------

void Animator::Event(std::string e) { events_.push_back(std::move(e)); }

// The bounds check that the other methods rely on: null means no state is playing in that slot,
// and IsInTransition reads it that way for next_.
const AnimatorState* Animator::StateOf(const Playing& p) const {
  if (!controller_ || p.index < 0 || static_cast<size_t>(p.index) >= controller_->states.size()) return nullptr;
  return &controller_->states[static_cast<size_t>(p.index)];
}

int Animator::IndexOf(int stateHash) const {
  if (!controller_) return -1;
  const AnimatorState* s = controller_->Find(stateHash);
  return s ? static_cast<int>(s - controller_->states.data()) : -1;
}

// Play and CrossFade take -1 as well as 0, while the state queries answer for layer 0 alone.
bool Animator::LayerOk(int layer) const { return layer == 0 || layer == -1; }

void Animator::SetController(std::shared_ptr<AnimatorController> c) {
  // The pending state's name must be read before controller_ changes, because next_ indexes the
  // old controller's states.
  if (const AnimatorState* pending = StateOf(next_)) Event("Drop " + pending->name);
  controller_ = std::move(c);
  next_ = {};
  fade_ = faded_ = 0.0f;
  current_ = {};
  // Parameter values do not carry over; they start again from the new controller's defaults.
  ints_.clear();
  if (!controller_) return;
  for (auto& p : controller_->parameters) ints_.emplace_back(p.nameHash, p.defaultInt);
  current_.index = controller_->defaultState;
  Event("Controller " + controller_->name);
}

bool Animator::HasState(int layer, int stateHash) const { return layer == 0 && IndexOf(stateHash) >= 0; }

void Animator::Play(int stateHash, int layer, float normalizedTime) {
  int index = LayerOk(layer) ? IndexOf(stateHash) : -1;
  if (index < 0) {
    LogWarning("Animator.Play: no state " + std::to_string(stateHash) + " on layer " + std::to_string(layer), Name());
    return;
  }
  bool keep = !std::isfinite(normalizedTime);
  // A non-finite time means none was given: replaying the current state then keeps its position,
  // say 0.4, while another state starts at 0. The comparison needs the old index, so it comes
  // before the assignment.
  if (!(keep && index == current_.index)) current_.normalizedTime = keep ? 0.0f : normalizedTime;
  current_.index = index;
  next_ = {};
  fade_ = faded_ = 0.0f;
  Event("Play " + StateOf(current_)->name);
}

void Animator::CrossFade(int stateHash, float fadeSeconds, int layer, float normalizedTime) {
  if (!(fadeSeconds > 0.0f) || !std::isfinite(fadeSeconds)) {
    // With no usable fade this is a plain Play, but a missing time becomes 0 here, so the current
    // state restarts instead of keeping its position.
    Play(stateHash, layer, std::isfinite(normalizedTime) ? normalizedTime : 0.0f);
    return;
  }
  int index = LayerOk(layer) ? IndexOf(stateHash) : -1;
  if (index < 0) {
    LogWarning("Animator.CrossFade: no state " + std::to_string(stateHash) + " on layer " + std::to_string(layer), Name());
    return;
  }
  // A fade already under way is replaced: its target is dropped, the fade clock restarts and
  // current_ plays on.
  next_.index = index;
  next_.normalizedTime = std::isfinite(normalizedTime) ? normalizedTime : 0.0f;
  fade_ = fadeSeconds;
  faded_ = 0.0f;
  Event("CrossFade " + StateOf(next_)->name + " " + Num(fadeSeconds));
}

AnimatorStateInfo Animator::InfoOf(const Playing& p) const {
  AnimatorStateInfo info;
  const AnimatorState* s = StateOf(p);
  if (!s) return info;
  info.nameHash = info.shortNameHash = info.fullPathHash = s->nameHash;
  info.normalizedTime = p.normalizedTime;
  info.length = s->length;
  info.loop = s->loop;
  info.speed = s->speed;
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const { return layer == 0 ? InfoOf(current_) : AnimatorStateInfo{}; }
AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const { return layer == 0 ? InfoOf(next_) : AnimatorStateInfo{}; }
bool Animator::IsInTransition(int layer) const { return layer == 0 && StateOf(next_) != nullptr; }

void Animator::SetInteger(int nameHash, int value) {
  for (auto& [h, v] : ints_)
    if (h == nameHash) {
      v = value;
      return;
    }
  // Only parameters declared by the controller can be set; reading an undeclared one quietly gives
  // 0.
  LogWarning("Animator.SetInteger: no parameter " + std::to_string(nameHash), Name());
}

int Animator::GetInteger(int nameHash) const {
  for (auto& [h, v] : ints_)
    if (h == nameHash) return v;
  return 0;
}

void Animator::Step(Playing& p, float dt) const {
  const AnimatorState* s = StateOf(p);
  if (!s) return;
  // Without a length there is nothing to divide by: a one-shot state counts as finished at once,
  // and a looping one stays put.
  if (s->length <= 0.0f) {
    p.normalizedTime = s->loop ? p.normalizedTime : 1.0f;
    return;
  }
  // Progress is in fractions of the length: dt 0.5 at speed 2 and length 4 adds 0.25. Looping
  // states are not wrapped, so 2.25 means a quarter into the third round; the others are held
  // within 0 to 1.
  p.normalizedTime += dt * s->speed / s->length;
  if (!s->loop && p.normalizedTime > 1.0f) p.normalizedTime = 1.0f;
  if (p.normalizedTime < 0.0f && !s->loop) p.normalizedTime = 0.0f;
}

void Animator::Advance(float dt) {
  if (!controller_) return;
  float d = dt * (std::isfinite(speed) ? speed : 0.0f);
  Step(current_, d);
  if (!StateOf(next_)) return;
  Step(next_, d);
  // The fade runs on the animator's speed, taken as positive so that backward play also finishes
  // it: at speed 2, a 0.5 s fade takes 0.25 s, and at speed 0 it waits.
  faded_ += std::fabs(d);
  // The small margin absorbs rounding in the summed steps, which could otherwise cost one more
  // frame.
  if (faded_ + 1e-6f >= fade_) {
    // The new state keeps the progress it made during the fade and does not restart.
    current_ = next_;
    next_ = {};
    fade_ = faded_ = 0.0f;
    Event("Enter " + StateOf(current_)->name);
  }
}

}  // namespace engine::anim
