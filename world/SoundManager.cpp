/*
 * Plays music, footsteps, pooled effects and click sounds through audio sources placed on child
 * objects of the main camera. A numeric request goes from id to resource name to clip, taken from
 * a cache or loaded from a package, and then to a source that receives the current mute flag and
 * volume. MyInitialize reads those settings, and InitRoot must have found a camera before new
 * sources can be created. Sources can vanish with their scene, so references are checked before
 * use. FixedUpdate periodically drops clips that have not been requested for a while.
 */
#include "world/SoundManager.h"

#include <algorithm>
#include <cctype>

#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/Global.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "engine/Asset.h"
#include "engine/ResetHooks.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/render/Camera.h"

namespace VelGame {

namespace {

using engine::AudioSource;
using engine::Ref;

// Keys of nowMuitInfo, also accepted by MuteSound, CancelMuteSound and SetVolumeByType. The second
// kind covers footsteps as well as effects.
constexpr int kMuteMusic = 1;
constexpr int kMuteSounds = 2;

// Ignores case, so "NPC_01" and "npcHello" match while "np" is too short. The casts matter because
// tolower is undefined for negative char values.
bool StartsWithNpc(const std::string& s) {
  if (s.size() < 3) return false;
  return std::tolower(static_cast<unsigned char>(s[0])) == 'n' && std::tolower(static_cast<unsigned char>(s[1])) == 'p' &&
         std::tolower(static_cast<unsigned char>(s[2])) == 'c';
}

bool HoldsClip(const AudioSource* s) { return s && s->clip() != nullptr; }

// Callers pass a resource name, so this relies on a clip carrying the same name as its resource.
bool ClipNamed(const AudioSource* s, const std::string& name) { return HoldsClip(s) && s->clip()->name() == name; }

float Clamp01(float v) {
  if (!(v >= 0.0f)) return 0.0f;  // NaN too
  return v > 1.0f ? 1.0f : v;
}

engine::SceneObject* NewRoot(const char* name, engine::Transform* parent) {
  Ref<engine::SceneObject> o = engine::SceneObject::Create(name);
  o->transform()->SetParent(parent, false);
  o->transform()->SetLocalPosition(engine::Vector3(0, 0, 0));
  return o.Get();
}

}  // namespace

// An empty result stands for an unknown sound; LookUpClip, AudioClipIsPlaying and StopPlay give up
// on it.
std::string SoundManager::ResName(int id) {
  DataManager* data = Manager::DataMgr();
  return data ? data->GetResName(id) : std::string();
}

void SoundManager::LogNotFound(int soundId) {
  if (VelHelper::LOG::UseError()) VelHelper::LOG::LogErrorBare("sound id not found: " + std::to_string(soundId));
}

bool SoundManager::IsMuted(int type) const {
  // Uses find so that a kind never set counts as audible and the lookup adds no entry.
  auto it = nowMuitInfo.find(type);
  return it != nowMuitInfo.end() && it->second;
}

void SoundManager::MyInitialize() {
  using VelBase::LocalSetting;
  // Only the stored text "0" mutes; other values leave the kind audible.
  nowMuitInfo[kMuteSounds] = LocalSetting::GetString(KEY_PlaySound) == "0";
  nowMuitInfo[kMuteMusic] = LocalSetting::GetString(KEY_PlayBGM) == "0";
  // -1 marks a volume that was never stored, which becomes 80 and is read back below as 0.8. A
  // stored 0 is kept, so a player's silence is not overwritten.
  if (LocalSetting::GetInt(KEY_BGM_Vo, -1) == -1) LocalSetting::SetInt(KEY_BGM_Vo, 80);
  if (LocalSetting::GetInt(KEY_Sound_Vo, -1) == -1) LocalSetting::SetInt(KEY_Sound_Vo, 80);
  bgmVolume = static_cast<float>(LocalSetting::GetInt(KEY_BGM_Vo)) / 100.0f;
  soundVolume = static_cast<float>(LocalSetting::GetInt(KEY_Sound_Vo)) / 100.0f;
}

void SoundManager::InitRoot() {
  // Without a camera the root references stay as they were, and a play call that needs a new
  // source on a missing root returns without sound.
  engine::render::Camera* cam = engine::render::Camera::main();
  if (!cam) {
    VelHelper::LOG::LogWarning("SoundManager.InitRoot: no main camera, the audio roots are not built");
    return;
  }
  engine::Transform* parent = cam->transform();
  tranBgRoot = NewRoot("Bgm", parent);
  tranNSoundRoot = NewRoot("Normal", parent);
  tranFeetRoot = NewRoot("feet", parent);
}

std::shared_ptr<engine::AudioClip> SoundManager::LoadClipFromPackage(const std::string& packageName,
                                                                    const std::string& clipName,
                                                                    bool* packageMissing) {
  // Starts as true so that each early return reports a missing package. A null clip with the flag
  // cleared means the package loaded but yielded no clip of that name.
  if (packageMissing) *packageMissing = true;
  ResourceManager* res = Manager::ResMgr();
  if (!res) return nullptr;
  ResourceManager::BundlePtr bundle;
  try {
    bundle = res->LoadBundle(static_cast<int>(VelHelper::AssetType::Sound), packageName, false);
  } catch (const ResourceLoadError& e) {
    // A package still waiting for its download counts as a missing one.
    VelHelper::LOG::LogWarning(std::string("sound package not ready: ") + e.what());
    return nullptr;
  }
  std::shared_ptr<engine::Package> pkg = bundle ? bundle->ABundle() : nullptr;
  if (!pkg || !pkg->loaded()) return nullptr;
  if (packageMissing) *packageMissing = false;
  auto asset = pkg->Load<engine::AudioClipAsset>(clipName);
  if (!asset) return nullptr;
  return engine::AudioClip::FromAsset(*asset);
}

// Clips and their last request times live in two maps under the same id. A hit renews the time,
// which keeps clips in use away from SweepClipCache. Failures are not stored, so the next request
// tries to load again.
std::shared_ptr<engine::AudioClip> SoundManager::LookUpClip(int soundId) {
  auto it = audioClipDic.find(soundId);
  if (it != audioClipDic.end()) {
    auto use = audioClipDelDic.find(soundId);
    if (use != audioClipDelDic.end()) use->second = Global::ServerTime();
    return it->second;
  }
  std::string name = ResName(soundId);
  if (name.empty()) return nullptr;
  std::shared_ptr<engine::AudioClip> clip = LoadClipFromPackage(name, name, nullptr);
  if (!clip) return nullptr;
  audioClipDic[soundId] = clip;
  audioClipDelDic.emplace(soundId, Global::ServerTime());
  return clip;
}

void SoundManager::PlayBgm(int soundId, bool loop, float delayTime) {
  if (soundId == 0) return;
  std::string name = ResName(soundId);
  if (!name.empty() && ClipNamed(bgmSource.Get(), name)) return;  // never restart the same music
  std::shared_ptr<engine::AudioClip> clip = LookUpClip(soundId);
  if (!clip) {
    LogNotFound(soundId);
    return;
  }
  if (!bgmSource) {
    if (!tranBgRoot) return;  // no audio roots yet (no scene with a camera)
    bgmSource = tranBgRoot->AddComponent<AudioSource>();
  }
  AudioSource* s = bgmSource.Get();
  s->SetClip(clip);
  s->loop = loop;
  // Mute and volume are applied on each start because MuteSound skips sources without a clip, and
  // a new source has not seen earlier changes.
  s->SetMute(IsMuted(kMuteMusic));
  s->SetVolume(bgmVolume);
  // A zero or negative delay starts the music at once.
  if (delayTime > 0.0f) s->PlayDelayed(delayTime);
  else s->Play();
}

// The loop argument is ignored: footsteps repeat on one shared source, and a different id replaces
// its clip. Asking for the clip it already holds changes nothing, so repeated calls do not restart
// the step sound.
void SoundManager::PlayFootSound(int soundId, bool /*loop*/, float delayTime) {
  if (soundId == 0) return;
  std::string name = ResName(soundId);
  if (!name.empty() && ClipNamed(footSource.Get(), name)) return;
  std::shared_ptr<engine::AudioClip> clip = LookUpClip(soundId);
  if (!clip) {
    LogNotFound(soundId);
    return;
  }
  if (!footSource) {
    if (!tranFeetRoot) return;
    AudioSource* created = tranFeetRoot->AddComponent<AudioSource>();
    created->playOnAwake = false;
    footSource = created;
  }
  AudioSource* s = footSource.Get();
  s->SetClip(clip);
  s->loop = true;
  s->SetMute(IsMuted(kMuteSounds));
  s->SetVolume(soundVolume);
  s->playOnAwake = false;
  if (delayTime != 0.0f) s->PlayDelayed(delayTime);
  else s->Play();
}

void SoundManager::PlaySound(int soundID, bool loop, bool playCheck, float delayTime) {
  if (soundID == 0) return;
  // This check also removes references to destroyed sources from the pool.
  if (playCheck && AudioClipIsPlaying(soundID, false)) return;
  std::shared_ptr<engine::AudioClip> clip = LookUpClip(soundID);
  if (!clip) {
    LogNotFound(soundID);
    return;
  }
  // A new NPC voice lowers the ones still playing. This happens before a source is chosen, so the
  // new voice itself gets the full soundVolume below.
  if (StartsWithNpc(clip->name())) {
    for (auto& r : curSourceList) {
      AudioSource* s = r.Get();
      if (s && s->isPlaying() && HoldsClip(s) && StartsWithNpc(s->clip()->name())) s->SetVolume(kVoiceDuckVolume);
    }
  }
  AudioSource* chosen = nullptr;
  // Takes the first living source that is idle or has no clip. The pool grows only when none is
  // free: with three sources all playing, a fourth sound adds a fourth source.
  for (auto& r : curSourceList) {
    AudioSource* s = r.Get();
    if (s && (!HoldsClip(s) || !s->isPlaying())) {
      chosen = s;
      break;
    }
  }
  if (!chosen) {
    if (!tranNSoundRoot) return;
    chosen = tranNSoundRoot->AddComponent<AudioSource>();
    curSourceList.emplace_back(chosen);
  }
  chosen->Stop();
  chosen->SetClip(clip);
  chosen->loop = loop;
  chosen->SetMute(IsMuted(kMuteSounds));
  chosen->SetVolume(soundVolume);
  chosen->playOnAwake = false;
  if (delayTime != 0.0f) chosen->PlayDelayed(delayTime);
  else chosen->Play();
}

// Each click sound keeps its own source, found by name and outside curSourceList. MuteSound does
// not reach these sources, so the mute flag is tested here before anything plays.
void SoundManager::PlayClickSound(const std::string& soundName) {
  if (IsMuted(kMuteSounds) || !tranNSoundRoot) return;
  auto it = clickSounds.find(soundName);
  if (it != clickSounds.end() && !it->second) {
    // Its root went with a scene: build it again on the current root.
    clickSounds.erase(it);
    it = clickSounds.end();
  }
  if (it == clickSounds.end()) {
    bool packageMissing = true;
    std::shared_ptr<engine::AudioClip> clip = LoadClipFromPackage(soundName, soundName, &packageMissing);
    if (packageMissing) {
      if (VelHelper::LOG::UseError()) VelHelper::LOG::LogErrorBare("not found this click sound by name " + soundName);
      return;
    }
    // Nothing is stored on failure, so the next click tries the load again.
    if (!clip) return;
    AudioSource* s = tranNSoundRoot->AddComponent<AudioSource>();
    s->playOnAwake = false;
    s->SetClip(clip);
    it = clickSounds.emplace(soundName, Ref<AudioSource>(s)).first;
  }
  if (AudioSource* s = it->second.Get()) {
    // The volume is refreshed on each click because SetVolumeByType does not visit click sources.
    s->SetVolume(soundVolume);
    s->Stop();
    s->Play();
  }
}

// Looks only at pooled effects and stops at the first playing match, which is restarted when
// Replay is set. Music, footsteps and clicks do not count.
bool SoundManager::AudioClipIsPlaying(int soundId, bool Replay) {
  std::string name = ResName(soundId);
  if (name.empty()) return false;
  bool found = false;
  for (auto it = curSourceList.begin(); it != curSourceList.end();) {
    AudioSource* s = it->Get();
    if (!s) {
      // Reported once, then dropped: the list does not grow with sources of past scenes.
      VelHelper::LOG::LogError("Sound Souce Have NULL!!!");
      it = curSourceList.erase(it);
      continue;
    }
    if (s->isPlaying() && ClipNamed(s, name)) {
      if (Replay) {
        s->Stop();
        s->Play();
      }
      found = true;
      break;
    }
    ++it;
  }
  return found;
}

// Stops every pooled source holding this sound, not just the first. The sources stay in the list,
// where PlaySound can reuse them.
void SoundManager::StopPlay(int soundId, bool /*stopAll*/) {
  std::string name = ResName(soundId);
  if (name.empty()) return;
  for (auto& r : curSourceList)
    if (AudioSource* s = r.Get(); ClipNamed(s, name)) s->Stop();
}

void SoundManager::StopBgmPlay() {
  if (AudioSource* s = bgmSource.Get(); HoldsClip(s)) s->Stop();
}

// These three methods pause or resume the listener and leave nowMuitInfo alone, so mutes set per
// kind outlast a pause.
void SoundManager::ChangeAllSoundState(bool stopAll) { engine::AudioListener::SetPause(stopAll); }
void SoundManager::MuteAllSound() { engine::AudioListener::SetPause(true); }
void SoundManager::CancelMuteAllSound() { engine::AudioListener::SetPause(false); }

void SoundManager::MuteSound(int muitType) {
  // Recorded before any source is touched, so sounds started later are muted too. A kind other
  // than 1 or 2 changes only this map.
  nowMuitInfo[muitType] = true;
  if (muitType == kMuteMusic) {
    if (AudioSource* s = bgmSource.Get(); HoldsClip(s)) s->SetMute(true);
  } else if (muitType == kMuteSounds) {
    for (auto& r : curSourceList)
      if (AudioSource* s = r.Get(); HoldsClip(s)) s->SetMute(true);
    if (AudioSource* s = footSource.Get(); HoldsClip(s)) s->SetMute(true);
  }
}

void SoundManager::CancelMuteSound(int MuitType) {
  nowMuitInfo[MuitType] = false;
  if (MuitType == kMuteMusic) {
    if (AudioSource* s = bgmSource.Get(); HoldsClip(s)) s->SetMute(false);
  } else if (MuitType == kMuteSounds) {
    for (auto& r : curSourceList)
      if (AudioSource* s = r.Get(); HoldsClip(s)) s->SetMute(false);
    if (AudioSource* s = footSource.Get(); HoldsClip(s)) s->SetMute(false);
  }
}

// Pooled sources are destroyed before the list is cleared, since the list holds the references
// needed to reach them. The music and footstep sources are left as they are.
void SoundManager::ClearAllSound() {
  for (auto& r : curSourceList) {
    if (AudioSource* s = r.Get()) {
      s->Stop();
      engine::Destroy(s);
    }
  }
  clickSounds.clear();
  audioClipDic.clear();
  audioClipDelDic.clear();
  curSourceList.clear();
}

// Removes only pooled sources that hold a clip, playing or not. The clip cache is kept, so the
// same effects can start again without a package load.
void SoundManager::ClearSoundEffect() {
  for (auto it = curSourceList.begin(); it != curSourceList.end();) {
    AudioSource* s = it->Get();
    if (HoldsClip(s)) {
      s->Stop();
      engine::Destroy(s);
      it = curSourceList.erase(it);
    } else {
      ++it;
    }
  }
}

// Affects only effects playing right now. soundVolume is not changed, so the next PlaySound starts
// at the old level.
void SoundManager::SetAllSoundVolume(float volume) {
  volume = Clamp01(volume);
  for (auto& r : curSourceList)
    if (AudioSource* s = r.Get(); s && s->isPlaying()) s->SetVolume(volume);
}

void SoundManager::SetAudioSourceVolume(int soundID, float volume) { SetAudioSourceVolume(ResName(soundID), volume); }

void SoundManager::SetAudioSourceVolume(const std::string& soundName, float volume) {
  volume = Clamp01(volume);
  auto click = clickSounds.find(soundName);
  // A name known as a click sound ends the search here, even when that click is not playing.
  if (click != clickSounds.end()) {
    if (AudioSource* s = click->second.Get(); s && s->isPlaying()) s->SetVolume(volume);
    return;
  }
  for (auto& r : curSourceList) {
    AudioSource* s = r.Get();
    if (s && s->isPlaying() && ClipNamed(s, soundName)) {
      s->SetVolume(volume);
      break;
    }
  }
  // Unlike the pooled effects, the footstep source is adjusted even while stopped.
  if (AudioSource* f = footSource.Get(); ClipNamed(f, soundName)) f->SetVolume(volume);
}

// Stores the level for later sounds and applies it to existing sources, including stopped ones
// that hold a clip.
void SoundManager::SetVolumeByType(int mType, float volume) {
  if (mType == kMuteSounds) {
    soundVolume = volume;
    for (auto& r : curSourceList)
      if (AudioSource* s = r.Get(); HoldsClip(s)) s->SetVolume(volume);
    if (AudioSource* f = footSource.Get(); HoldsClip(f)) f->SetVolume(volume);
  } else if (mType == kMuteMusic) {
    bgmVolume = volume;
    if (AudioSource* s = bgmSource.Get()) s->SetVolume(volume);
  }
}

void SoundManager::FixedUpdate() {
  // Adds up fixed steps so the cache is swept once per CLEAR_TIME instead of on each step.
  clearTimeTemp += engine::Time::fixedDeltaTime();
  if (clearTimeTemp >= CLEAR_TIME) {
    SweepClipCache();
    clearTimeTemp = 0.0f;
  }
}

void SoundManager::SweepClipCache() {
  const uint64_t now = Global::ServerTime();
  // CLEAR_TIME counts seconds and is scaled by 1000 to compare with server times; a value of 60
  // would give 60000. As the same span separates the sweeps, a clip that is just too young at one
  // sweep stays until the next.
  const uint64_t age = static_cast<uint64_t>(CLEAR_TIME * 1000.0f);
  for (auto it = audioClipDelDic.begin(); it != audioClipDelDic.end();) {
    // The first test guards the unsigned subtraction. With now at 1000 and a last use at 1500, the
    // difference would wrap to a huge age and evict a fresh clip; instead the entry is kept.
    if (now >= it->second && now - it->second >= age) {
      // The clip goes first because its key is read through the iterator that the next line
      // invalidates.
      audioClipDic.erase(it->first);
      it = audioClipDelDic.erase(it);
    } else {
      ++it;
    }
  }
}

// Callable without an instance, since these containers belong to the class. It only forgets the
// references; unlike ClearAllSound, it neither stops nor destroys a source.
void SoundManager::ResetClassState() {
  curSourceList.clear();
  audioClipDic.clear();
  audioClipDelDic.clear();
}

}  // namespace VelGame

namespace {
// The sound manager's clip caches and source list.
const engine::ResetHook kResetWorldSound(engine::ResetLayer::Game, "world.sound", [] {
  VelGame::SoundManager::ResetClassState();
});
}  // namespace
