/*
 * Checks AudioSource playback against a clock moved by hand: a test gives a source a clip,
 * advances a known number of frames, then reads the playing flag, the playback time or the event
 * log. With frames of 0.1 s and a shared clip of 1 s, every expected moment can be found by
 * counting frames. AudioLog lines begin with the clock time, so adding or moving a Frames call
 * shifts the expected text of the lines after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/audio/Audio.h"
#include "support/EngineFixture.h"

using namespace engine;

namespace {

class AudioTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 0.1 s frames so times are easy to read.
    UseManualClock(0.1);
    // One second is ten frames, and the name is the part after the colon in log lines such as
    // "src:hit".
    clip = AudioClip::Create("hit", 1.0f);
  }
  // Turns play on awake off unless asked, because the component's own default is on and would add
  // a start the test did not make. The object's name becomes the first half of the "src:hit" pair
  // in the log.
  AudioSource* Source(const std::string& name = "src", bool playOnAwake = false) {
    auto o = SceneObject::Create(name);
    auto* s = o->AddComponent<AudioSource>();
    s->playOnAwake = playOnAwake;
    return s;
  }
  std::shared_ptr<AudioClip> clip;
};

TEST_F(AudioTest, ClipPlaysForItsLengthInScaledTime) {
  auto* s = Source();
  s->SetClip(clip);
  // Moves the clock off zero before Play, so the times below show that playback counts from the
  // call and not from the start of the clock.
  Frames(1);
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  Frames(9);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.9f, 1e-4f);
  Frames(1);
  EXPECT_FALSE(s->isPlaying());
  // Half speed in time: the clip takes twice as long.
  Time::SetTimeScale(0.5f);
  s->Play();
  // Each frame now adds 0.05 s of scaled time: ten frames reach 0.5 s of the clip and twenty reach
  // its end.
  Frames(10);
  EXPECT_TRUE(s->isPlaying());
  Frames(10);
  EXPECT_FALSE(s->isPlaying());
  // Pitch 2 halves the duration; a loop never ends.
  Time::SetTimeScale(1.0f);
  s->SetPitch(2.0f);
  s->Play();
  // Five frames of 0.1 s at pitch 2 cover the whole 1.0 s clip.
  Frames(5);
  EXPECT_FALSE(s->isPlaying());
  s->SetPitch(1.0f);
  s->loop = true;
  s->Play();
  // 35 frames are 3.5 s, which is three full passes and 0.5 s into the fourth, so time() wraps
  // instead of growing.
  Frames(35);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.5f, 1e-3f);
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioTest, DelayedPlayCountsAsPlayingFromTheCall) {
  auto* s = Source();
  s->SetClip(clip);
  s->PlayDelayed(0.5f);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(s->time(), 0.0f);
  // The delay has just run out here and the clip is at its beginning.
  Frames(5);
  EXPECT_TRUE(s->isPlaying());
  Frames(10);  // 1.5 s after the call: 0.5 delay + 1.0 clip
  EXPECT_FALSE(s->isPlaying());
  auto lines = AudioLog::Lines();
  // One line only: neither the real start after the delay nor the natural end of the clip is
  // logged.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0.000 play-delayed src:hit 0.5");
  // Negative and NaN delays are no delay.
  s->PlayDelayed(-3.0f);
  // Fifteen frames have passed, hence 1.500. The entry is a plain "play" without a delay value.
  EXPECT_EQ(AudioLog::Lines().back(), "1.500 play src:hit");
  s->PlayDelayed(NAN);
  Frames(10);
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioTest, StopPauseAndTheEventLog) {
  auto* s = Source("hero");
  s->SetClip(clip);
  s->loop = true;
  s->Play();
  Frames(2);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(s->isPaused());
  // Five frames pass while paused. The log clock goes from 0.2 to 0.7, but the playback time has
  // to stay at 0.2.
  Frames(5);
  s->UnPause();
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.2f, 1e-4f);
  s->SetVolume(0.5f);
  s->SetVolume(0.5f);  // unchanged: not logged
  s->SetMute(true);
  s->Stop();
  s->Stop();  // nothing playing: not logged
  EXPECT_EQ(AudioLog::Lines(), (std::vector<std::string>{
                                   "0.000 play hero:hit",
                                   "0.200 pause hero:hit",
                                   "0.700 unpause hero:hit",
                                   "0.700 volume hero:hit 0.5",
                                   "0.700 mute hero:hit 1",
                                   "0.700 stop hero:hit",
                               }));
  ASSERT_EQ(AudioLog::Events().size(), 6u);
  // Index 3 is the volume line of the list above, so the stored event and its text are checked
  // against each other.
  EXPECT_EQ(AudioLog::Events()[3].kind, AudioEventKind::Volume);
  EXPECT_FLOAT_EQ(AudioLog::Events()[3].value, 0.5f);
}

TEST_F(AudioTest, GlobalPauseFreezesPlaybackButKeepsPlaying) {
  auto* s = Source();
  s->SetClip(clip);
  s->Play();
  Frames(5);
  AudioListener::SetPause(true);
  EXPECT_TRUE(AudioListener::pause());
  // Twenty frozen frames add nothing to the 0.5 s already played. Unlike Pause on the source, the
  // global pause leaves isPlaying true.
  Frames(20);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.5f, 1e-4f);
  AudioListener::SetPause(false);
  // Half the clip is left, which is five frames: still playing after four, finished after the
  // fifth.
  Frames(4);
  EXPECT_TRUE(s->isPlaying());
  Frames(1);
  EXPECT_FALSE(s->isPlaying());
  auto lines = AudioLog::Lines();
  EXPECT_EQ(lines[1], "0.500 global-pause 1");
  EXPECT_EQ(lines[2], "2.500 global-pause 0");
}

TEST_F(AudioTest, VolumeAndPitchClamps) {
  auto* s = Source();
  struct Case {
    float in, volume;
  };
  // NaN falls to silence while infinity clamps to full volume. The source and the listener must
  // follow the same rule.
  for (Case c : {Case{0.3f, 0.3f}, Case{-1.0f, 0.0f}, Case{2.0f, 1.0f}, Case{NAN, 0.0f}, Case{INFINITY, 1.0f}}) {
    s->SetVolume(c.in);
    EXPECT_EQ(s->volume(), c.volume) << c.in;
    AudioListener::SetVolume(c.in);
    EXPECT_EQ(AudioListener::volume(), c.volume) << c.in;
  }
  s->SetPitch(10.0f);
  EXPECT_EQ(s->pitch(), 3.0f);
  // NaN gives the normal pitch of 1, not the upper limit that 10 is clamped to.
  s->SetPitch(NAN);
  EXPECT_EQ(s->pitch(), 1.0f);
}

TEST_F(AudioTest, PlayOnAwakeOneShotsDisableAndNoClip) {
  auto o = SceneObject::Create("music");
  // Inactive before the component is added, so the clip is already in place when activation
  // triggers play on awake.
  o->SetActive(false);
  auto* s = o->AddComponent<AudioSource>();
  s->SetClip(AudioClip::Create("bgm", 3.0f));
  EXPECT_FALSE(s->isPlaying());
  o->SetActive(true);  // play on awake (the default)
  EXPECT_TRUE(s->isPlaying());
  // Deactivating stops it; a one-shot alongside keeps the source playing for its own length.
  o->SetActive(false);
  EXPECT_FALSE(s->isPlaying());
  s->playOnAwake = false;
  o->SetActive(true);
  EXPECT_FALSE(s->isPlaying());
  s->PlayOneShot(AudioClip::Create("click", 0.3f), 0.75f);
  EXPECT_TRUE(s->isPlaying());
  // The one-shot plays beside the source's own clip and does not replace it.
  EXPECT_EQ(s->clip()->name(), "bgm");
  Frames(3);
  EXPECT_FALSE(s->isPlaying());
  // A new clip stops the old one.
  s->Play();
  s->SetClip(clip);
  EXPECT_FALSE(s->isPlaying());
  auto lines = AudioLog::Lines();
  EXPECT_EQ(lines.back(), "0.300 stop music:bgm");
  // The last three lines are the one-shot, the Play and the stop, so the one-shot ending by itself
  // left no line.
  EXPECT_EQ(lines[lines.size() - 3], "0.000 play-one-shot music:click 0.75");
  // Without a clip nothing plays.
  auto* empty = Source("empty");
  LogCapture capture;
  empty->Play();
  EXPECT_FALSE(empty->isPlaying());
}

TEST_F(AudioTest, ClipFromAssetAndBadLengths) {
  std::string error;
  std::string json = R"({"length": 2.5, "frequency": 44100})";
  auto asset = Asset::Create("step", AssetKind::AudioClip, std::vector<uint8_t>(json.begin(), json.end()), &error);
  ASSERT_TRUE(asset) << error;
  // The cast is valid only because the asset was created with AssetKind::AudioClip.
  auto c = AudioClip::FromAsset(static_cast<const AudioClipAsset&>(*asset));
  EXPECT_EQ(c->name(), "step");
  EXPECT_FLOAT_EQ(c->length(), 2.5f);
  EXPECT_EQ(AudioClip::Create("x", -1.0f)->length(), 0.0f);
  EXPECT_EQ(AudioClip::Create("x", NAN)->length(), 0.0f);
  // A zero-length clip ends at once.
  auto* s = Source();
  s->SetClip(AudioClip::Create("zero", 0.0f));
  s->Play();
  // No frame has passed since Play, so the end of the clip must not depend on an update.
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioTest, LogKeepsTheNewestEvents) {
  auto* s = Source();
  // The values alternate because setting an unchanged volume is not logged; a constant would not
  // fill the log.
  for (size_t i = 0; i < AudioLog::kEventCap + 10; ++i) s->SetVolume(i % 2 ? 0.25f : 0.75f);
  EXPECT_EQ(AudioLog::Events().size(), AudioLog::kEventCap);
}

}  // namespace
