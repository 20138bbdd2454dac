// SoundManager (manager Sound 8): background music, sounds and the footstep loop chosen by
// resource id, interface click sounds chosen by asset name, the mute switches and volumes from
// the settings store, reuse of idle sources, voice ducking and a clip cache thinned every 10 s.
// Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Manager.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/audio/Audio.h"

namespace VelGame {

class SoundManager : public Manager {
 public:
  static constexpr float CLEAR_TIME = 10.0f;
  static constexpr const char* KEY_PlaySound = "K_PSO";
  static constexpr const char* KEY_PlayBGM = "K_PSBGM";
  static constexpr const char* KEY_BGM_Vo = "KEY_BGM_VOLUME";
  static constexpr const char* KEY_Sound_Vo = "KEY_SOUND_VOLUME";
  static constexpr float kVoiceDuckVolume = 0.2f;

  // ---- Instance state.
  float clearTimeTemp = 0.0f;
  std::map<std::string, engine::Ref<engine::AudioSource>> clickSounds;
  engine::Ref<engine::AudioSource> bgmSource;
  engine::Ref<engine::AudioSource> footSource;
  engine::Ref<engine::SceneObject> tranBgRoot;
  engine::Ref<engine::SceneObject> tranNSoundRoot;
  engine::Ref<engine::SceneObject> tranFeetRoot;
  float bgmVolume = 1.0f;
  float soundVolume = 1.0f;
  // Spelling kept: the system's own name for it.
  std::map<int, bool> nowMuitInfo;

  // ---- Class-wide state.
  static inline std::vector<engine::Ref<engine::AudioSource>> curSourceList;
  static inline std::map<int, std::shared_ptr<engine::AudioClip>> audioClipDic;
  static inline std::map<int, uint64_t> audioClipDelDic;  // last use, server-clock ms

  // Reads the mute switches and the volumes (writing 80 for a missing volume).
  void MyInitialize() override;
  // New "Bgm", "Normal" and "feet" roots under the main camera (nothing without one).
  void InitRoot();

  void PlayBgm(int soundId, bool loop, float delayTime);
  void PlayFootSound(int soundId, bool loop, float delayTime);
  void PlaySound(int soundID, bool loop, bool playCheck, float delayTime);
  void PlayClickSound(const std::string& soundName) override;
  bool AudioClipIsPlaying(int soundId, bool Replay);
  void StopPlay(int soundId, bool stopAll);
  void StopBgmPlay();
  void ChangeAllSoundState(bool stopAll);
  void MuteAllSound();
  void CancelMuteAllSound();
  void MuteSound(int muitType);
  void CancelMuteSound(int MuitType);
  void ClearAllSound();
  void ClearSoundEffect();
  void SetAllSoundVolume(float volume);
  void SetAudioSourceVolume(int soundID, float volume);
  void SetAudioSourceVolume(const std::string& soundName, float volume);
  void SetVolumeByType(int mType, float soundVolume);

  // The clip-cache sweep step.
  void FixedUpdate() override;

  bool IsMuted(int type) const;
  // Drops every class-wide list and cache (tests start from a fresh runtime).
  static void ResetClassState();

 private:
  std::shared_ptr<engine::AudioClip> LookUpClip(int soundId);
  // The clip of that name in the sound package of that name; null (no log) when absent.
  static std::shared_ptr<engine::AudioClip> LoadClipFromPackage(const std::string& packageName,
                                                               const std::string& clipName, bool* packageMissing);
  void SweepClipCache();
  static void LogNotFound(int soundId);
  static std::string ResName(int id);
};

}  // namespace VelGame
