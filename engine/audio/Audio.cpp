/*
 * Keeps a playback clock and works out from it, on demand, what a source is playing; no sound is
 * output and there is no per-frame update. The clock is scaled engine time less the time spent in
 * the global pause, held in one process-wide state. Sources store only readings of that clock
 * (start, pause, one-shot starts), and isPlaying and time compare them with its present value.
 * Play, stop, pause, volume and mute changes go through Record into one shared log, whose stamps
 * are engine time, not playback time.
 */
#include "engine/audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Asset.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace engine {

namespace {

struct ListenerState {
  bool paused = false;
  float volume = 1.0f;
  double pausedTotal = 0.0;  // engine seconds spent in the global pause (finished pauses)
  double pauseStart = 0.0;
  double lastSeen = 0.0;
};

// Built on first use, so it is ready even for code that runs during static initialisation.
ListenerState& State() {
  static ListenerState s;
  return s;
}

std::vector<AudioEvent>& Events() {
  static std::vector<AudioEvent> e;
  return e;
}

double EngineNow() {
  double now = Time::timeAsDouble();
  ListenerState& s = State();
  // Engine time starts over after a runtime reset: so does the playback clock.
  if (now < s.lastSeen) {
    // A pause that is still on stays on, but is counted from the new time; keeping the old totals
    // would push the playback clock below zero.
    s.pausedTotal = 0.0;
    s.pauseStart = now;
  }
  s.lastSeen = now;
  return now;
}

// Engine time is kept in whole microseconds; differences of its seconds carry rounding noise.
constexpr double kTimeSlack = 1e-7;

// NaN has to go before callers compare: it never equals itself, so SetVolume would log a change on
// each call.
float Clamp01OrZero(float v) { return std::isnan(v) ? 0.0f : math::Clamp01(v); }

const char* KindName(AudioEventKind k) {
  switch (k) {
    case AudioEventKind::Play: return "play";
    case AudioEventKind::PlayDelayed: return "play-delayed";
    case AudioEventKind::PlayOneShot: return "play-one-shot";
    case AudioEventKind::Stop: return "stop";
    case AudioEventKind::Pause: return "pause";
    case AudioEventKind::UnPause: return "unpause";
    case AudioEventKind::Volume: return "volume";
    case AudioEventKind::Mute: return "mute";
    case AudioEventKind::GlobalPause: return "global-pause";
  }
  return "?";
}

}  // namespace

// Clips -----------------------------------------------------------------------------------------

AudioClip::AudioClip(std::string name, float length)
    : name_(std::move(name)), length_(std::isfinite(length) && length > 0.0f ? length : 0.0f) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, float lengthSeconds) {
  return std::make_shared<AudioClip>(std::move(name), lengthSeconds);
}

std::shared_ptr<AudioClip> AudioClip::FromAsset(const AudioClipAsset& asset) {
  return Create(asset.name(), asset.length());
}

// Log -------------------------------------------------------------------------------------------

const std::vector<AudioEvent>& AudioLog::Events() { return engine::Events(); }
// The engine:: prefix is needed: inside a member, plain Events() finds the class's own accessor,
// which returns a const vector.
void AudioLog::Clear() { engine::Events().clear(); }

void AudioLog::Record(AudioEventKind kind, std::string source, std::string clip, float value) {
  auto& e = engine::Events();
  // Makes room before the append: at exactly kEventCap entries one is erased, so the log is back
  // at the cap afterwards.
  if (e.size() >= kEventCap) e.erase(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(e.size() - kEventCap + 1));
  e.push_back({Time::timeAsDouble(), kind, std::move(source), std::move(clip), value});
}

std::string AudioLog::Format(const AudioEvent& e) {
  char head[64];
  std::snprintf(head, sizeof head, "%.3f %s", e.time, KindName(e.kind));
  std::string out = head;
  if (e.kind != AudioEventKind::GlobalPause) out += " " + e.source + ":" + e.clip;
  // Kinds whose value means something print it, e.g. "1.500 play-delayed hero:bgm 0.25"; for the
  // others Record is passed a plain 0.
  bool withValue = e.kind == AudioEventKind::PlayDelayed || e.kind == AudioEventKind::Volume ||
                   e.kind == AudioEventKind::Mute || e.kind == AudioEventKind::GlobalPause ||
                   e.kind == AudioEventKind::PlayOneShot;
  if (withValue) {
    char v[32];
    std::snprintf(v, sizeof v, " %g", static_cast<double>(e.value));
    out += v;
  }
  return out;
}

std::vector<std::string> AudioLog::Lines() {
  std::vector<std::string> out;
  for (auto& e : engine::Events()) out.push_back(Format(e));
  return out;
}

// Listener --------------------------------------------------------------------------------------

bool AudioListener::pause() { return State().paused; }

void AudioListener::SetPause(bool paused) {
  // Read before the early return, so that a step back of engine time is noticed even when the flag
  // does not change.
  double now = EngineNow();
  ListenerState& s = State();
  if (paused == s.paused) return;
  if (paused)
    s.pauseStart = now;
  else
    s.pausedTotal += now - s.pauseStart;
  s.paused = paused;
  AudioLog::Record(AudioEventKind::GlobalPause, "", "", paused ? 1.0f : 0.0f);
}

float AudioListener::volume() { return State().volume; }
void AudioListener::SetVolume(float v) { State().volume = Clamp01OrZero(v); }

double AudioListener::PlaybackTime() {
  double now = EngineNow();
  const ListenerState& s = State();
  // The running pause is subtracted on the fly. With 2 s of finished pauses and a pause begun at
  // 10, the clock reads 10 - 2 = 8 at its start and 13 - 2 - 3 = 8 three seconds later.
  return now - s.pausedTotal - (s.paused ? now - s.pauseStart : 0.0);
}

void AudioListener::ResetState() {
  State() = ListenerState{};
  // With lastSeen left at 0, a later step back of engine time could go unnoticed until the clock
  // had been read again.
  State().lastSeen = Time::timeAsDouble();
}

// Sources ---------------------------------------------------------------------------------------

void AudioSource::Record(AudioEventKind kind, const std::string& clip, float value) const {
  AudioLog::Record(kind, gameObject() ? gameObject()->name : std::string(), clip, value);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  if (clip == clip_) return;
  // Stop comes before the assignment so that its event names the old clip. It also ends the
  // one-shots, whereas a source playing nothing but one-shots keeps them.
  if (playing_) Stop();
  clip_ = std::move(clip);
}

void AudioSource::SetVolume(float v) {
  float c = Clamp01OrZero(v);
  if (c == volume_) return;
  volume_ = c;
  Record(AudioEventKind::Volume, clip_ ? clip_->name() : "", c);
}

void AudioSource::SetMute(bool m) {
  if (m == mute_) return;
  mute_ = m;
  Record(AudioEventKind::Mute, clip_ ? clip_->name() : "", m ? 1.0f : 0.0f);
}

void AudioSource::SetPitch(float p) { pitch_ = std::isnan(p) ? 1.0f : math::Clamp(p, -3.0f, 3.0f); }

// Playback seconds the clip takes at the present pitch, whose sign is ignored: 3 s at pitch 2 or
// -2 take 1.5 s. Near zero the result is infinite, so the clip never counts as finished.
double AudioSource::ClipDuration(const AudioClip& c) const {
  float p = std::fabs(pitch_);
  if (p < 1e-6f) return INFINITY;
  return static_cast<double>(c.length()) / p;
}

double AudioSource::Elapsed() const {
  double now = AudioListener::PlaybackTime();
  // While paused the reading is frozen at pausedAt_; afterwards pauseShift_ takes the gap out.
  // Started at 10, paused at 12, resumed at 15: at 16 this gives 16 - 10 - 3 = 3 s.
  double at = paused_ ? pausedAt_ : now;
  return at - startAt_ - pauseShift_;
}

void AudioSource::Play() {
  PlayDelayed(0.0f);
}

void AudioSource::PlayDelayed(float delay) {
  if (!clip_) {
    LogWarning("AudioSource has no clip to play", gameObject() ? gameObject()->name : "");
    return;
  }
  if (!isActiveAndEnabled()) return;
  // An endless delay becomes 1e9 s, which keeps startAt_ finite and the sums in Elapsed valid.
  if (!std::isfinite(delay) || delay < 0.0f) delay = std::isinf(delay) && delay > 0 ? 1e9f : 0.0f;
  // Starting again simply overwrites the old start, without a Stop event, and leaves running
  // one-shots alone.
  playing_ = true;
  paused_ = false;
  pauseShift_ = 0.0;
  startAt_ = AudioListener::PlaybackTime() + delay;
  if (delay > 0.0f)
    Record(AudioEventKind::PlayDelayed, clip_->name(), delay);
  else
    Record(AudioEventKind::Play, clip_->name(), 0.0f);
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
  if (!clip) {
    LogWarning("PlayOneShot without a clip", gameObject() ? gameObject()->name : "");
    return;
  }
  if (!isActiveAndEnabled()) return;
  // The clip is copied, not moved, because its name is still read for the event. The volume scale
  // goes to the log alone and is not stored with the one-shot.
  oneShots_.push_back({clip, AudioListener::PlaybackTime()});
  Record(AudioEventKind::PlayOneShot, clip->name(), std::isnan(volumeScale) ? 0.0f : volumeScale);
}

void AudioSource::Stop() {
  // Taken before the state is cleared; a source with nothing to stop logs no event.
  bool any = playing_ || !oneShots_.empty();
  playing_ = false;
  paused_ = false;
  oneShots_.clear();
  if (any) Record(AudioEventKind::Stop, clip_ ? clip_->name() : "", 0.0f);
}

void AudioSource::Pause() {
  if (!playing_ || paused_ || !isPlaying()) return;
  paused_ = true;
  pausedAt_ = AudioListener::PlaybackTime();
  Record(AudioEventKind::Pause, clip_ ? clip_->name() : "", 0.0f);
}

void AudioSource::UnPause() {
  if (!playing_ || !paused_) return;
  // Added up, not assigned, since one playback may be paused several times; PlayDelayed sets the
  // sum back to 0.
  pauseShift_ += AudioListener::PlaybackTime() - pausedAt_;
  paused_ = false;
  Record(AudioEventKind::UnPause, clip_ ? clip_->name() : "", 0.0f);
}

// Finished playback is discovered here, not by a timer, which is why this const method changes
// mutable members. The end of a clip writes no event.
bool AudioSource::isPlaying() const {
  double now = AudioListener::PlaybackTime();
  // One-shots are measured on the listener's clock, so the global pause holds them but Pause on
  // this source does not.
  oneShots_.erase(std::remove_if(oneShots_.begin(), oneShots_.end(),
                                 [&](const OneShot& s) { return now - s.startAt + kTimeSlack >= ClipDuration(*s.clip); }),
                  oneShots_.end());
  bool main = false;
  if (playing_ && clip_) {
    // A looping or paused clip never runs out. The slack lets a 1 s clip count as finished when
    // rounding leaves 0.99999999 s elapsed.
    if (!loop && !paused_ && Elapsed() + kTimeSlack >= ClipDuration(*clip_))
      playing_ = false;  // the clip ran out
    else
      main = !paused_;
  }
  return main || !oneShots_.empty();
}

float AudioSource::time() const {
  if (!playing_ || !clip_) return 0.0f;
  // Playback seconds become clip seconds through the pitch: 2 s at pitch 2 are 4 s of clip, which
  // a looping 3 s clip wraps to 1. Without looping the result stops at the clip's length.
  double e = Elapsed() * std::fabs(pitch_);
  if (e <= kTimeSlack) return 0.0f;
  double len = clip_->length();
  if (loop && len > 0.0) e = std::fmod(e, len);
  return static_cast<float>(std::min(e, len));
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip_) Play();
}

void AudioSource::OnDisable() {
  if (playing_ || !oneShots_.empty()) Stop();
}

namespace {
const ResetHook kResetAudio(
    ResetLayer::Engine, "engine.audio",
    [] {
      AudioLog::Clear();
      AudioListener::ResetState();
    },
    reset_place::kParts);
}  // namespace

}  // namespace engine
