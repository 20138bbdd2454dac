// Audio as recorded state on the engine clock: nothing is heard, but sources know what they
// play, for how long, and every request is written to an event log tests can read.
//
// Playback time runs with scaled engine time (Time::timeAsDouble) and stands still while the
// global pause (AudioListener::SetPause) is on or the source itself is paused. A non-looping
// clip plays for length / |pitch| seconds (pitch 0 never advances); a looping one until Stop.
// PlayDelayed(d) counts as playing from the call, the clip itself starting d seconds later.
// PlayOneShot plays a clip alongside without changing `clip`; the source is playing while any
// of its one-shots is. Disabling a source (or deactivating its object) stops it; enabling one
// with playOnAwake and a clip plays it.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {

class AudioClipAsset;

class AudioClip {
 public:
  // Negative or non-finite lengths read as 0.
  static std::shared_ptr<AudioClip> Create(std::string name, float lengthSeconds);
  // From a package's audio metadata ("length" in seconds).
  static std::shared_ptr<AudioClip> FromAsset(const AudioClipAsset& asset);

  const std::string& name() const { return name_; }
  float length() const { return length_; }

  AudioClip(std::string name, float length);

 private:
  std::string name_;
  float length_;
};

enum class AudioEventKind { Play, PlayDelayed, PlayOneShot, Stop, Pause, UnPause, Volume, Mute, GlobalPause };

struct AudioEvent {
  double time = 0.0;  // scaled engine time of the request
  AudioEventKind kind = AudioEventKind::Play;
  std::string source;  // object name ("" for the global pause)
  std::string clip;    // clip name ("" when none)
  float value = 0.0f;  // delay, volume, volume scale, mute or pause flag (1/0)
};

// The event log: the newest kEventCap events, oldest first.
class AudioLog {
 public:
  static constexpr size_t kEventCap = 10000;
  static const std::vector<AudioEvent>& Events();
  static void Clear();
  // "1.500 play hero:bgm", "2.000 volume hero:bgm 0.5", "3.000 global-pause 1".
  static std::string Format(const AudioEvent& e);
  static std::vector<std::string> Lines();
  static void Record(AudioEventKind kind, std::string source, std::string clip, float value);
};

// The listener: the global pause and master volume. A component, so content can carry it; the
// static state does not need one.
class AudioListener : public Component {
 public:
  static bool pause();
  static void SetPause(bool paused);
  static float volume();
  static void SetVolume(float v);  // clamped to 0..1; NaN reads as 0
  // Playback clock: scaled engine time minus the time spent in the global pause.
  static double PlaybackTime();
  // Clears the pause, the volume and the playback clock (the log stays; see AudioLog::Clear).
  static void ResetState();
};

class AudioSource : public Component {
 public:
  bool loop = false;
  bool playOnAwake = true;

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // A new clip stops what the source plays.
  void SetClip(std::shared_ptr<AudioClip> clip);
  float volume() const { return volume_; }
  void SetVolume(float v);  // clamped to 0..1; NaN reads as 0; a change is logged
  bool mute() const { return mute_; }
  void SetMute(bool m);
  float pitch() const { return pitch_; }
  void SetPitch(float p);  // clamped to -3..3; NaN reads as 1

  // Nothing happens without a clip (a warning is logged) or on an inactive source.
  void Play();
  void PlayDelayed(float delaySeconds);  // negative or NaN delays read as 0
  void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);
  void Stop();
  void Pause();
  void UnPause();
  bool isPlaying() const;
  bool isPaused() const { return playing_ && paused_; }
  // Seconds into the clip (0 before a delayed start; wraps when looping).
  float time() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  // Playback seconds since the clip started (negative while a delay runs).
  double Elapsed() const;
  double ClipDuration(const AudioClip& c) const;
  void Record(AudioEventKind kind, const std::string& clip, float value) const;

  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1.0f;
  bool mute_ = false;
  float pitch_ = 1.0f;
  mutable bool playing_ = false;
  bool paused_ = false;
  double startAt_ = 0.0;    // playback clock when the clip starts
  double pausedAt_ = 0.0;   // playback clock when paused
  double pauseShift_ = 0.0;  // playback seconds spent paused since the start
  struct OneShot {
    std::shared_ptr<AudioClip> clip;
    double startAt;
  };
  mutable std::vector<OneShot> oneShots_;
};

}  // namespace engine
