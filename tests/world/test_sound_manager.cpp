// The sound manager: settings at first start, music, sounds with reuse and ducking, footsteps,
// click sounds, mutes, volumes, the clip-cache sweep and missing content.
#include "world_test_util.h"

#include <unistd.h>

#include <filesystem>

#include "content/AppLocalization.h"
#include "content/AssetUpdateState.h"
#include "content/ResourceManager.h"
#include "content/resource_fixtures.h"
#include "core/Platform.h"
#include "engine/Time.h"

namespace {

using engine::AudioSource;
using VelGame::SoundManager;

// Gives the sound manager real clip packages, a camera to hang its roots on and a clock that
// follows engine time. Tests call the manager and then look at its sources, its clip tables and
// the stored settings. Stepping the engine is what lets clips end and cached clips age.
class SoundTest : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    content.SetUp("sound_test");
    streaming = content.streaming;
    res = AppFacade::Instance()->AddManager<VelGame::ResourceManager>(VelGame::Manager::Name::Resource);
    // Ties the clock to engine time, so that RunSeconds also moves time for the clip cache. Adding
    // 0.5 before the cast rounds to the nearest millisecond: 1999.9999 becomes 2000 and not 1999.
    VelGame::Global::SetMonotonicClockForTests(
        [] { return static_cast<uint64_t>(engine::Time::timeAsDouble() * 1000.0 + 0.5); });

    // "NPC_bye" is in mixed case on purpose, for the lower-case package name and for the voice
    // check.
    const std::pair<int, const char*> clips[] = {{1, "bgm_town"}, {2, "bgm_field"}, {10, "hit"},
                                                 {11, "npc_hello"}, {12, "NPC_bye"}, {13, "step"}};
    for (const auto& [id, name] : clips) {
      data->resIdDic[id] = name;
      AddClip(name, 2.0f);
    }
    // This id has a name but no package, so it fails one step later than an id that is not in the
    // table.
    data->resIdDic[99] = "nopackage";
    AddClip("click_ok", 0.1f);
    // The camera has to exist before InitRoot, because the sound roots live and die with it.
    camera = MakeMainCamera();
    sound->MyInitialize();
    sound->InitRoot();
  }
  void TearDown() override {
    WorldTest::TearDown();
    content.TearDown();
  }
  // Only the file name is put in lower case. "NPC_bye" goes into so.npc_bye.kpak, while the entry
  // inside keeps its spelling.
  void AddClip(const std::string& name, float length) {
    resfix::WritePackage(streaming, "so." + VelHelper::ToLowerText(name) + ".kpak",
                         {{name, "audio", nlohmann::json({{"length", length}}).dump()}});
  }
  // A destroyed source stays in the result as a null pointer, so positions match the manager's
  // list and callers have to expect null.
  static std::vector<AudioSource*> Sources() {
    std::vector<AudioSource*> out;
    for (auto& r : SoundManager::curSourceList) out.push_back(r.Get());
    return out;
  }
  // Gives the first source that is playing the clip, or null. The name must match in case too.
  static AudioSource* PlayingNamed(const std::string& clip) {
    for (AudioSource* s : Sources())
      if (s && s->isPlaying() && s->clip() && s->clip()->name() == clip) return s;
    return nullptr;
  }

  world_test::ContentFolders content;
  std::string streaming;
  VelGame::ResourceManager* res = nullptr;
  engine::SceneObject* camera = nullptr;
};

// The settings hold whole percentages and the manager holds fractions, so 80 is read as 0.8. In
// IsMuted and the mute calls, type 1 is music and type 2 is sounds.
TEST_F(SoundTest, FirstStartWritesEightyAndReadsTheSwitches) {
  EXPECT_EQ(VelBase::LocalSetting::GetInt("KEY_BGM_VOLUME"), 80);
  EXPECT_EQ(VelBase::LocalSetting::GetInt("KEY_SOUND_VOLUME"), 80);
  EXPECT_FLOAT_EQ(sound->bgmVolume, 0.8f);
  EXPECT_FLOAT_EQ(sound->soundVolume, 0.8f);
  EXPECT_FALSE(sound->IsMuted(1));
  EXPECT_FALSE(sound->IsMuted(2));

  struct Case {
    const char* pso;
    const char* psbgm;
    bool soundsMuted;
    bool musicMuted;
  };
  // Only "0" mutes. Any other text, such as "off", leaves the sound on.
  const Case cases[] = {{"0", "1", true, false}, {"1", "0", false, true}, {"", "", false, false}, {"off", "0", false, true}};
  for (const Case& c : cases) {
    VelBase::LocalSetting::SetString("K_PSO", c.pso);
    VelBase::LocalSetting::SetString("K_PSBGM", c.psbgm);
    VelBase::LocalSetting::SetInt("KEY_SOUND_VOLUME", 35);
    // A second initialisation reads the stored values again and keeps them: 35 becomes 0.35 and is
    // not reset to 80.
    sound->MyInitialize();
    EXPECT_EQ(sound->IsMuted(2), c.soundsMuted) << c.pso;
    EXPECT_EQ(sound->IsMuted(1), c.musicMuted) << c.psbgm;
    EXPECT_FLOAT_EQ(sound->soundVolume, 0.35f);
  }
}

// The manager remembers the last music id, and a request for the same id does nothing, even after
// a stop. A new id changes the clip on the same source.
TEST_F(SoundTest, MusicIsNotRestartedForTheSameClip) {
  sound->PlayBgm(1, true, 0);
  AudioSource* bgm = sound->bgmSource.Get();
  ASSERT_NE(bgm, nullptr);
  EXPECT_TRUE(bgm->isPlaying());
  EXPECT_FLOAT_EQ(bgm->volume(), 0.8f);
  EXPECT_EQ(bgm->gameObject()->name, "Bgm");
  // Clearing the log here means that any event seen below comes from the repeated request.
  engine::AudioLog::Clear();
  sound->PlayBgm(1, true, 0);
  EXPECT_TRUE(engine::AudioLog::Events().empty());
  sound->StopBgmPlay();
  sound->PlayBgm(1, true, 0);
  EXPECT_FALSE(bgm->isPlaying());  // stopped music stays stopped for the same id
  sound->PlayBgm(2, false, 1.5f);
  EXPECT_EQ(bgm->clip()->name(), "bgm_field");
  EXPECT_TRUE(bgm->isPlaying());  // a delayed play counts as playing from the call
  EXPECT_FALSE(bgm->loop);
  EXPECT_EQ(sound->bgmSource.Get(), bgm);
}

// Id 0 means no sound and is passed over in silence. An id without a name (77) and one without a
// package (99) end in the same message, and neither leaves a source behind.
TEST_F(SoundTest, UnknownIdsAndMissingPackagesAreLogged) {
  engine::LogCapture log;
  sound->PlayBgm(0, true, 0);
  sound->PlaySound(0, false, false, 0);
  EXPECT_FALSE(log.Contains("sound id not found"));
  sound->PlayBgm(77, true, 0);
  sound->PlaySound(99, false, false, 0);
  EXPECT_TRUE(log.Contains("sound id not found: 77", engine::LogLevel::Error));
  EXPECT_TRUE(log.Contains("sound id not found: 99", engine::LogLevel::Error));
  EXPECT_TRUE(Sources().empty());
  // A package that still waits for its download counts as missing.
  auto state = std::make_shared<resfix::FakeUpdateState>();
  // The package of "hit" is on disk, so only its waiting state can make this request fail.
  state->waiting["so.hit.kpak"] = "";
  VelGame::AssetUpdateState::Install(state);
  sound->PlaySound(10, false, false, 0);
  EXPECT_TRUE(log.Contains("sound id not found: 10", engine::LogLevel::Error));
  // With error output switched off, the same unknown id leaves no message.
  VelHelper::LOG::SetUseError(false);
  log.Clear();
  sound->PlaySound(77, false, false, 0);
  EXPECT_FALSE(log.Contains("sound id not found"));
}

TEST_F(SoundTest, PlayCheckAndSourceReuse) {
  // The third argument asks for a check: with true, a clip that is already playing is not started
  // again. With false a second copy starts, and it needs a source of its own.
  sound->PlaySound(10, false, true, 0);
  sound->PlaySound(10, false, true, 0);
  EXPECT_EQ(Sources().size(), 1u);
  sound->PlaySound(10, false, false, 0);
  EXPECT_EQ(Sources().size(), 2u);
  EXPECT_TRUE(sound->AudioClipIsPlaying(10, false));
  // The clips last 2 seconds, so after 2.5 both sources are idle but still in the list.
  engine::Runtime::Instance().RunSeconds(2.5);  // both copies have ended
  EXPECT_FALSE(sound->AudioClipIsPlaying(10, false));
  sound->PlaySound(11, true, false, 0);
  sound->PlaySound(10, false, false, 0.5f);
  EXPECT_EQ(Sources().size(), 2u);  // idle sources were reused
  // Idle sources are taken from the front of the list, so the first request after the pause lands
  // at index 0.
  EXPECT_EQ(Sources()[0]->clip()->name(), "npc_hello");
  EXPECT_TRUE(Sources()[0]->loop);
  EXPECT_FALSE(Sources()[0]->playOnAwake);
  EXPECT_EQ(Sources()[0]->gameObject()->name, "Normal");
  sound->StopPlay(11, false);
  EXPECT_FALSE(Sources()[0]->isPlaying());
}

// A new voice line lowers the voice already running from 0.8 to 0.2 and plays at full volume
// itself. Both spellings of "npc" count as voices, while "hit" keeps its volume. All three loop,
// so they are still playing when looked up.
TEST_F(SoundTest, VoiceLinesDuckOtherVoicesOnly) {
  sound->PlaySound(11, true, false, 0);  // npc_hello
  sound->PlaySound(10, true, false, 0);  // hit
  sound->PlaySound(12, true, false, 0);  // NPC_bye
  EXPECT_FLOAT_EQ(PlayingNamed("npc_hello")->volume(), 0.2f);
  EXPECT_FLOAT_EQ(PlayingNamed("hit")->volume(), 0.8f);
  EXPECT_FLOAT_EQ(PlayingNamed("NPC_bye")->volume(), 0.8f);
}

// Clip 10 is asked for at 0, 5, 10, 15 and 20 seconds and never rests longer than 5. Clip 11 is
// used only at 0, so it passes the limit and must leave both tables.
TEST_F(SoundTest, ClipCacheSweepDropsClipsUnusedForTenSeconds) {
  sound->PlaySound(10, false, false, 0);
  sound->PlaySound(11, false, false, 0);
  ASSERT_EQ(SoundManager::audioClipDic.size(), 2u);
  for (int i = 0; i < 4; ++i) {
    engine::Runtime::Instance().RunSeconds(5.0);
    sound->PlaySound(10, false, false, 0);  // used every 5 s
  }
  EXPECT_EQ(SoundManager::audioClipDic.count(10), 1u);
  EXPECT_EQ(SoundManager::audioClipDic.count(11), 0u);
  EXPECT_EQ(SoundManager::audioClipDelDic.count(11), 0u);
  // The next request loads it again.
  sound->PlaySound(11, false, false, 0);
  EXPECT_EQ(SoundManager::audioClipDic.count(11), 1u);
}

TEST_F(SoundTest, MuteByTypeAndClickSounds) {
  sound->PlayBgm(1, true, 0);
  sound->PlaySound(10, true, false, 0);
  sound->PlayFootSound(13, false, 0);
  AudioSource* foot = sound->footSource.Get();
  ASSERT_NE(foot, nullptr);
  EXPECT_TRUE(foot->loop);
  EXPECT_EQ(foot->gameObject()->name, "feet");

  // This clip lasts 0.1 seconds and has ended after the half second run below. If it plays after
  // the mute, it was started anew.
  sound->PlayClickSound("click_ok");
  ASSERT_EQ(sound->clickSounds.count("click_ok"), 1u);
  AudioSource* click = sound->clickSounds["click_ok"].Get();
  EXPECT_TRUE(click->isPlaying());
  engine::Runtime::Instance().RunSeconds(0.5);

  // Type 2 reaches footsteps as well as normal sounds, and leaves the music running.
  sound->MuteSound(2);
  EXPECT_TRUE(Sources()[0]->mute());
  EXPECT_TRUE(foot->mute());
  EXPECT_FALSE(sound->bgmSource->mute());
  EXPECT_TRUE(sound->bgmSource->isPlaying());
  sound->PlayClickSound("click_ok");
  // A click asked for while sounds are muted is not started at all, rather than started silently.
  EXPECT_FALSE(click->isPlaying());
  sound->CancelMuteSound(2);
  EXPECT_FALSE(foot->mute());
  sound->MuteSound(1);
  EXPECT_TRUE(sound->bgmSource->mute());
  sound->MuteSound(5);  // only stored
  EXPECT_TRUE(sound->IsMuted(5));

  engine::LogCapture log;
  sound->PlayClickSound("click_missing");
  EXPECT_TRUE(log.Contains("not found this click sound by name click_missing", engine::LogLevel::Error));
}

// The click table still has its entry after the source has died with the camera. The manager must
// notice that and build a new source under the current root, instead of using the dead one.
TEST_F(SoundTest, ClickSoundsAreRebuiltWhenTheirRootIsGone) {
  sound->PlayClickSound("click_ok");
  engine::DestroyImmediate(camera);  // the scene's camera goes, and the roots with it
  MakeMainCamera();
  // Without this call there would be no root under the new camera to hold the source.
  sound->InitRoot();
  sound->PlayClickSound("click_ok");
  AudioSource* click = sound->clickSounds["click_ok"].Get();
  ASSERT_NE(click, nullptr);
  EXPECT_TRUE(click->isPlaying());
  EXPECT_EQ(click->gameObject(), sound->tranNSoundRoot.Get());
}

// Destroying the camera kills the sources but not their list entries, hence one entry that reads
// as null. The first check logs it and drops it, so the second finds an empty list and the message
// appears once.
TEST_F(SoundTest, DeadSourcesAreReportedOnceAndDropped) {
  sound->PlaySound(10, true, false, 0);
  engine::DestroyImmediate(camera);
  EXPECT_EQ(Sources().size(), 1u);
  EXPECT_EQ(Sources()[0], nullptr);
  engine::LogCapture log;
  EXPECT_FALSE(sound->AudioClipIsPlaying(10, false));
  EXPECT_FALSE(sound->AudioClipIsPlaying(10, false));
  EXPECT_EQ(log.Count("Sound Souce Have NULL!!!"), 1u);
  EXPECT_TRUE(Sources().empty());
  // Without a "Normal" root nothing plays.
  sound->PlaySound(10, true, false, 0);
  EXPECT_TRUE(Sources().empty());
}

// SetAllSoundVolume touches only playing sources and leaves the stored volume alone.
// SetVolumeByType stores the new value and also reaches idle sources.
TEST_F(SoundTest, VolumeSettersClampOrNotAsTheyShould) {
  sound->PlaySound(10, true, false, 0);
  sound->PlaySound(11, false, false, 0);
  sound->PlayFootSound(13, true, 0);
  sound->StopPlay(11, true);
  sound->SetAllSoundVolume(1.5f);
  EXPECT_FLOAT_EQ(Sources()[0]->volume(), 1.0f);
  EXPECT_FLOAT_EQ(Sources()[1]->volume(), 0.8f);  // not playing: unchanged
  EXPECT_FLOAT_EQ(sound->soundVolume, 0.8f);

  sound->SetAudioSourceVolume(10, -3.0f);
  // Negative input ends at 0, just as 1.5 ended at 1 above.
  EXPECT_FLOAT_EQ(Sources()[0]->volume(), 0.0f);
  // The lookup by clip name finds the footstep source too, which is not in the normal list.
  sound->SetAudioSourceVolume("step", 0.3f);
  EXPECT_FLOAT_EQ(sound->footSource->volume(), 0.3f);

  sound->SetVolumeByType(2, 1.5f);
  EXPECT_FLOAT_EQ(sound->soundVolume, 1.5f);  // stored as given
  EXPECT_FLOAT_EQ(Sources()[1]->volume(), 1.0f);  // the source itself holds at most 1
  sound->SetVolumeByType(1, 0.25f);
  EXPECT_FLOAT_EQ(sound->bgmVolume, 0.25f);
  EXPECT_EQ(VelBase::LocalSetting::GetInt("KEY_SOUND_VOLUME"), 80);  // the settings are the scripts'
}

TEST_F(SoundTest, ClearingAndTheGlobalPause) {
  sound->PlaySound(10, true, false, 0);
  sound->PlaySound(11, true, false, 0);
  // Leaves one source playing and one stopped, so that the clearing below meets both kinds.
  sound->StopPlay(11, false);
  sound->PlayClickSound("click_ok");
  sound->ClearSoundEffect();
  EXPECT_EQ(Sources().size(), 0u);  // both hold a clip
  sound->PlaySound(10, true, false, 0);
  // Goes further than ClearSoundEffect: the cached clips and the click sounds go as well.
  sound->ClearAllSound();
  EXPECT_TRUE(Sources().empty());
  EXPECT_TRUE(SoundManager::audioClipDic.empty());
  EXPECT_TRUE(sound->clickSounds.empty());

  // The global mute works through the listener's pause, not through the mute flags of single
  // sources.
  sound->MuteAllSound();
  EXPECT_TRUE(engine::AudioListener::pause());
  sound->CancelMuteAllSound();
  EXPECT_FALSE(engine::AudioListener::pause());
  // True means silence here, the same state that MuteAllSound sets.
  sound->ChangeAllSoundState(true);
  EXPECT_TRUE(engine::AudioListener::pause());
}

}  // namespace
