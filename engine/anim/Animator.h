// The state-machine animator: a controller (states with a clip, length, loop flag and speed, a
// default state, integer parameters) played on the engine clock, one layer (layer 0).
//
// Controllers are JSON: {"name": "P_war", "default": "stand", "states": [{"name": "stand",
// "clip": "stand", "length": 1.0, "loop": true, "speed": 1.0}, ...], "parameters": [{"name":
// "state", "type": "int", "default": 0}]}. They come from animator assets of packages or from
// the application's built-in resources: "AnimatorPlayer/" + name, registered in memory or read
// from <built-in folder>/AnimatorPlayer/<name>.json.
//
// Timeline rules:
//   - Normalised time grows by frame time x animator speed x state speed / state length. On a
//     looping state it grows past 1 (1.5 is the middle of the second loop); a state that plays
//     once stops at 1.
//   - Play switches at once. CrossFade(hash, fade seconds, layer, normalizedTime) starts the
//     target beside the current state; the current state stays current (and keeps advancing)
//     until the fade has run for `fade` seconds of animator time, then the target becomes the
//     current state with the time it has reached. A new cross-fade during a fade replaces the
//     pending target. A fade of 0 or less is a Play.
//   - Assigning another controller drops a pending cross-fade and starts its default state at 0.
// Every switch is written to an event log that tests read.
#pragma once
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Animated.h"

namespace engine::anim {

struct AnimatorState {
  std::string name;
  int nameHash = 0;
  std::string clip;
  float length = 1.0f;
  bool loop = false;
  float speed = 1.0f;
};

struct AnimatorParameter {
  std::string name;
  int nameHash = 0;
  int defaultInt = 0;
};

class AnimatorController {
 public:
  static constexpr size_t kMaxStates = 1024;

  std::string name;
  std::vector<AnimatorState> states;
  int defaultState = -1;  // index into states, -1 when there are none
  std::vector<AnimatorParameter> parameters;

  const AnimatorState* Find(int nameHash) const;
  const AnimatorState* Default() const;

  // Checks every member; null (with `error`) for a malformed description.
  static std::shared_ptr<AnimatorController> FromJson(const std::string& name, const nlohmann::ordered_json& doc,
                                                      std::string* error);

  // The application's built-in controllers by resource path ("AnimatorPlayer/P_war").
  static void RegisterBuiltIn(const std::string& path, std::shared_ptr<AnimatorController> controller);
  // Folder holding built-in resource files (<folder>/<path>.json); empty: none.
  static void SetBuiltInFolder(std::string folder);
  // The registered controller of that path, else the one read from the built-in folder (kept
  // for later calls); null, with an error line, when neither exists or the file is malformed.
  // Paths with ".." or a leading '/' are refused.
  static std::shared_ptr<AnimatorController> LoadBuiltIn(const std::string& path);
  static void ClearBuiltIns();
};

struct AnimatorStateInfo {
  int nameHash = 0;       // the hash of the state's name
  int shortNameHash = 0;  // the same (one layer, no sub-machines)
  int fullPathHash = 0;   // the same
  float normalizedTime = 0.0f;
  float length = 0.0f;
  bool loop = false;
  float speed = 1.0f;
  bool IsName(std::string_view name) const;
};

class Animator : public Animated {
 public:
  static constexpr float kKeepTime = -std::numeric_limits<float>::infinity();

  // The state-name hash: the standard CRC-32 of the UTF-8 name, as a signed int.
  static int StringToHash(std::string_view name);

  float speed = 1.0f;

  const std::shared_ptr<AnimatorController>& controller() const { return controller_; }
  void SetController(std::shared_ptr<AnimatorController> c);

  bool HasState(int layer, int stateHash) const;
  // `normalizedTime` kKeepTime (or not finite): from 0 for another state, the current time for
  // the state already playing. Unknown states and layers other than 0 and -1 are logged.
  void Play(int stateHash, int layer = -1, float normalizedTime = kKeepTime);
  void Play(const std::string& stateName, int layer = -1, float normalizedTime = kKeepTime) {
    Play(StringToHash(stateName), layer, normalizedTime);
  }
  void CrossFade(int stateHash, float fadeSeconds, int layer = -1, float normalizedTime = kKeepTime);
  void CrossFade(const std::string& stateName, float fadeSeconds, int layer = -1, float normalizedTime = kKeepTime) {
    CrossFade(StringToHash(stateName), fadeSeconds, layer, normalizedTime);
  }

  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  // The pending cross-fade target (empty info when none).
  AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
  bool IsInTransition(int layer) const;

  // Integer parameters (declared by the controller; others are logged and ignored / read 0).
  void SetInteger(int nameHash, int value);
  void SetInteger(const std::string& name, int value) { SetInteger(StringToHash(name), value); }
  int GetInteger(int nameHash) const;
  int GetInteger(const std::string& name) const { return GetInteger(StringToHash(name)); }

  // "Controller <name>", "Play <state>", "CrossFade <state> <fade>", "Enter <state>" (a fade
  // ended), "Drop <state>" (a pending fade dropped by a controller swap).
  const std::vector<std::string>& events() const { return events_; }
  void ClearEvents() { events_.clear(); }

  void Advance(float dt) override;

 private:
  struct Playing {
    int index = -1;  // into the controller's states
    float normalizedTime = 0.0f;
  };
  const AnimatorState* StateOf(const Playing& p) const;
  int IndexOf(int stateHash) const;
  void Step(Playing& p, float dt) const;
  AnimatorStateInfo InfoOf(const Playing& p) const;
  bool LayerOk(int layer) const;
  void Event(std::string e);

  std::shared_ptr<AnimatorController> controller_;
  Playing current_;
  Playing next_;
  float fade_ = 0.0f;
  float faded_ = 0.0f;
  std::vector<std::pair<int, int>> ints_;  // (hash, value) of the controller's parameters
  std::vector<std::string> events_;
};

}  // namespace engine::anim
