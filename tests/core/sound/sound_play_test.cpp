// Sounds playing through the manager on the offline device, driven by hand: the service passes, the output,
// fades, pauses, volumes, callbacks and the instance rules, on a fake application clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/resources/asset_manager.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "core/sound/sound_spooler.h"
#include "platform/offline_audio.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/test_support.h"

namespace {

using namespace QB50;

int32_t gNow = 0;
int32_t FakeNow() { return gNow; }

// Stereo 44,100 Hz PCM of a constant value, for the length its file name's entry gives.
class ToneSource : public TSoundDataSource {
 public:
  explicit ToneSource(float seconds) : frames_(int64_t(seconds * 44100)) {}
  uint32_t Read(void* destination, uint32_t position, uint32_t count) override {
    const int64_t size = GetSize();
    if (position >= size) return 0;
    const uint32_t n = uint32_t(std::min<int64_t>(count, size - position)) & ~1u;
    for (uint32_t i = 0; i < n / 2; ++i) static_cast<int16_t*>(destination)[i] = 8000;
    return n;
  }
  int64_t GetSize() override { return frames_ * 4; }
  int32_t GetSampleRate() override { return 44100; }
  int32_t GetChannels() override { return 2; }
  float GetDuration() override { return float(frames_) / 44100; }

 private:
  int64_t frames_;
};

std::map<std::string, float> gToneLengths;

int gToneOpens = 0;

class ToneBuilder : public TSoundDataSourceBuilder {
 public:
  TSoundDataSourceRef Create(const str& name, bool) override {
    ++gToneOpens;
    std::string key = std::filesystem::path(name.CStr()).stem().string();
    auto it = gToneLengths.find(key);
    return it == gToneLengths.end() ? TSoundDataSourceRef() : std::make_shared<ToneSource>(it->second);
  }
} gToneBuilder;

struct Recorder : TSoundCallBack {
  explicit Recorder(std::vector<std::string>* log) : log(log) {}
  void OnSoundEvent(const TSoundInstanceRef&, bool atPosition) override {
    log->push_back(StrPrintf("%s at %d", atPosition ? "position" : "done", gNow).CStr());
  }
  std::vector<std::string>* log;
};

class SoundPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldTimer_ = SetAppTimerSource(&FakeNow);
    gNow = 1000;
    LogInit(folder_.Path().c_str());
    RegisterOggDecoder();
    RegisterSoundDecoder("tone", &gToneBuilder);
    manager_ = std::make_unique<TSoundManager>(Platform::OfflineSoundDeviceCreator(&device_), false);
  }
  void TearDown() override {
    manager_.reset();
    SetSetting("warnondeadsound", "0");
    LogInit(nullptr);
    SetAppTimerSource(oldTimer_);
  }
  // A tone file of that length; its name without folder and extension is the key.
  str Tone(const std::string& key, float seconds) {
    gToneLengths[key] = seconds;
    std::ofstream(folder_.Path() + "/" + key + ".tone");
    return str(("::" + folder_.Path() + "/" + key).c_str());
  }
  // ms of time: the output is pulled, then one service pass and one update run.
  std::vector<int16_t> Step(int ms = 30) {
    gNow += ms;
    std::vector<int16_t> out = device_->Render(ms * 441 / 10);
    manager_->ServiceInstances();
    manager_->Update();
    return out;
  }
  static bool Silent(const std::vector<int16_t>& pcm) {
    return std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0; });
  }
  static bool Sounding(const std::vector<int16_t>& pcm) {
    return std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; });
  }
  std::string Log() {
    std::ifstream in(GetLogPath().CStr());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TestSupport::TempFolder folder_;
  TTimerSource oldTimer_ = nullptr;
  Platform::OfflineSoundDevice* device_ = nullptr;
  std::unique_ptr<TSoundManager> manager_;
  std::vector<std::string> events_;
};

TEST_F(SoundPlayTest, AShortSoundPlaysThenEndsOnItsSilentHalfAndCallsBackAtItsLength) {
  TSoundRef sound = TSound::Get(Tone("short", 0.5f), true);
  ASSERT_TRUE(sound);
  Recorder recorder(&events_);
  TSoundInstanceRef instance = sound->CreateInstance(false, 0);
  ASSERT_TRUE(instance);
  instance->SetCallBack(&recorder);
  manager_->ServiceInstances();  // the first half is filled and the buffer starts
  int sounding = 0, silentAfter = 0;
  for (int step = 0; step < 80 && !instance->IsDonePlaying(); ++step) {
    const std::vector<int16_t> out = Step();
    if (Sounding(out)) ++sounding;
    if (sounding && Silent(out)) ++silentAfter;
  }
  // 0.5 s of tone in 30 ms steps, then the silence of the rest of the first half until the second half.
  EXPECT_NEAR(sounding, 16, 1);
  EXPECT_GT(silentAfter, 25);
  EXPECT_TRUE(instance->IsDonePlaying());
  Step();  // the next pass lets it go
  EXPECT_TRUE(manager_->GetLiveInstances().empty());
  // The end event waited for the instance's clock to reach 500 ms: the first update at or after it.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], "position at 1510");
}

TEST_F(SoundPlayTest, AShortLoopRepeatsInsideOneFillAndPlaysOn) {
  TSoundRef sound = TSound::Get(Tone("tick", 0.1f), true);
  TSoundInstanceRef instance = sound->CreateInstance(true, 0);
  manager_->ServiceInstances();
  for (int step = 0; step < 100; ++step) ASSERT_TRUE(Sounding(Step())) << step;
  EXPECT_FALSE(instance->IsDonePlaying());
}

TEST_F(SoundPlayTest, VolumesBecomeHundredthsOfADecibel) {
  const std::pair<float, int32_t> table[] = {{0.0f, -10000}, {1.0f, 0}, {0.5f, -2500}, {0.001f, -4995},
                                             {0.25f, -3750}, {-1.0f, -10000}};
  for (auto [x, mb] : table) EXPECT_EQ(SoundVolumeToDevice(x), mb) << x;
  TSoundInstanceRef instance = TSound::Get(Tone("vol", 3.0f), true)->CreateInstance(false, 0);
  manager_->SetGroupVolume(0, 0.5f);
  EXPECT_EQ(instance->GetSpooler()->GetDeviceVolume(), -2500);
  instance->SetVolumeScale(3.0f);  // held to 1
  EXPECT_EQ(instance->GetSpooler()->GetDeviceVolume(), -2500);
  instance->SetVolumeScale(-0.5f);  // held to 0
  EXPECT_EQ(instance->GetSpooler()->GetDeviceVolume(), -10000);
  manager_->SetMasterVolume(0.0f);
  EXPECT_FLOAT_EQ(manager_->GetGroupVolume(7), 0.0f);
  manager_->SetMasterVolume(0.8f);
  EXPECT_FLOAT_EQ(manager_->GetGroupVolume(7), 0.8f);  // no factor: the master volume
  EXPECT_FLOAT_EQ(manager_->GetGroupVolume(-1), 0.8f);
  EXPECT_FLOAT_EQ(manager_->GetGroupVolume(0), 0.4f);
}

TEST_F(SoundPlayTest, AKillWithAFadePlaysOnWhileTheVolumeFalls) {
  TSoundInstanceRef instance = TSound::Get(Tone("long", 5.0f), true)->CreateInstance(false, 0);
  manager_->ServiceInstances();
  Step();
  instance->Kill(0.5f);
  int32_t last = 0;
  int steps = 0;
  while (!instance->IsDonePlaying() && steps < 40) {
    Step();
    ++steps;
    const int32_t volume = instance->GetSpooler()->GetDeviceVolume();
    if (!instance->IsDonePlaying()) {
      EXPECT_LE(volume, last);
      EXPECT_TRUE(instance->GetSpooler()->IsPlaying());
    }
    last = volume;
  }
  // Stopped at the first pass after 0.5 s.
  EXPECT_EQ(steps, 17);
  EXPECT_FALSE(instance->GetSpooler()->IsPlaying());
  EXPECT_TRUE(Silent(Step()));
}

TEST_F(SoundPlayTest, APauseWithAFadeStopsAndAResumeComesBackAtFullVolume) {
  TSoundInstanceRef instance = TSound::Get(Tone("long", 5.0f), true)->CreateInstance(false, 0);
  manager_->ServiceInstances();
  Step();
  instance->SetPaused(true, 0.3f);
  for (int i = 0; i < 12; ++i) Step();
  EXPECT_FALSE(instance->GetSpooler()->IsPlaying());
  EXPECT_TRUE(Silent(Step()));
  const int32_t clock = instance->GetClock()->GetTime();
  Step();
  EXPECT_EQ(instance->GetClock()->GetTime(), clock);
  instance->SetPaused(false, 0);
  EXPECT_EQ(instance->GetSpooler()->GetDeviceVolume(), 0);
  EXPECT_TRUE(Sounding(Step()));
}

TEST_F(SoundPlayTest, AUserPauseOutlastsASystemPause) {
  TSoundInstanceRef instance = TSound::Get(Tone("long", 5.0f), true)->CreateInstance(false, 0);
  manager_->ServiceInstances();
  Step();
  instance->SetPaused(true, 0);
  const int32_t clock = instance->GetClock()->GetTime();
  manager_->PauseAll(true);
  manager_->PauseAll(true);
  manager_->PauseAll(false);
  EXPECT_TRUE(instance->IsUserPaused());
  EXPECT_FALSE(instance->IsSystemPaused());
  EXPECT_TRUE(Silent(Step()));
  EXPECT_EQ(instance->GetClock()->GetTime(), clock);
  // A sound made during a system pause is held from the start.
  manager_->PauseAll(true);
  TSoundInstanceRef held = TSound::Get(Tone("other", 5.0f), true)->CreateInstance(false, 0);
  EXPECT_TRUE(held->IsSystemPaused());
  EXPECT_TRUE(Silent(Step()));
  manager_->PauseAll(false);
  // A pause asked of a sound fading out after its kill stops it at once.
  held->Kill(0.5f);
  EXPECT_FALSE(held->IsDonePlaying());
  held->SetPaused(true, 0.5f);
  EXPECT_TRUE(held->IsDonePlaying());
}

TEST_F(SoundPlayTest, KillGroupAllAndTheDeadSoundRule) {
  SetSetting("warnondeadsound", "1");
  TSoundRef plain = TSound::Get(Tone("a", 5.0f), true);
  TSoundRef grouped = TSound::Get(Tone("b", 5.0f) + "?group=3", true);
  ASSERT_EQ(grouped->GetGroup(), 3);
  plain->CreateInstance(false, 0);
  grouped->CreateInstance(false, 0);
  manager_->ServiceInstances();
  EXPECT_EQ(manager_->GetLiveInstances().size(), 2u);
  manager_->KillGroup(-1);
  EXPECT_TRUE(manager_->GetLiveInstances().empty());
  EXPECT_TRUE(Silent(Step()));

  // Nobody holds the grouped sound any more: its instance stops at the next pass, the plain one plays on.
  plain->CreateInstance(false, 0);
  TSoundInstanceRef orphan = grouped->CreateInstance(false, 0);
  grouped.reset();
  Step();
  EXPECT_EQ(manager_->GetLiveInstances().size(), 1u);
  EXPECT_TRUE(orphan->IsKilled());
  EXPECT_NE(Log().find("]::IsDonePlaying() notices no owner - calls Kill."), std::string::npos);
}

TEST_F(SoundPlayTest, CallbacksSetAfterTheEndOrDestroyedBeforeDelivery) {
  TSoundRef sound = TSound::Get(Tone("blip", 0.2f), true);
  TSoundInstanceRef late = sound->CreateInstance(false, 0);
  TSoundInstanceRef gone = sound->CreateInstance(false, 0);
  manager_->ServiceInstances();  // both fills reach the end of the data
  auto recorder = std::make_unique<Recorder>(&events_);
  late->SetCallBack(recorder.get());
  Recorder other(&events_);
  gone->SetCallBack(&other);
  {
    Recorder doomed(&events_);
    gone->SetCallBack(&doomed);
  }
  for (int i = 0; i < 10; ++i) Step();
  // The late callbacks still come, once the clock passed 200 ms; the destroyed one never does.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0], "position at 1210");
  EXPECT_EQ(events_[1], "position at 1210");
}

TEST_F(SoundPlayTest, WithoutADeviceAnInstanceEndsAtItsLength) {
  manager_.reset();
  manager_ = std::make_unique<TSoundManager>(Platform::CreateNoSoundDevice, false);
  TSoundInstanceRef instance = TSound::Get(Tone("mute", 0.3f), true)->CreateInstance(false, 0);
  Recorder recorder(&events_);
  instance->SetCallBack(&recorder);
  int steps = 0;
  while (!instance->IsDonePlaying() && steps < 40) {
    manager_->ServiceInstances();
    manager_->Update();
    gNow += 30;
    ++steps;
  }
  EXPECT_EQ(steps, 12);  // the first pass after 300 ms
  manager_->Update();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], "position at 1330");
  // The next sound finds no device either: the log said so once, with the first.
  TSoundInstanceRef second = TSound::Get(Tone("mute again", 0.3f), true)->CreateInstance(false, 0);
  ASSERT_TRUE(second);
  std::string log = Log();
  const std::string warning = "Warning: No DirectSound handle found. No sound device on system?";
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
}

// The loader's queued load may come after an instance already opened the sound: the source stays the one the
// instance plays from.
TEST_F(SoundPlayTest, ASoundPlayedBeforeItsQueuedLoadRanKeepsItsOneSource) {
  TSoundRef sound = TSound::Get(Tone("early", 0.5f), false);
  ASSERT_TRUE(sound);
  gToneOpens = 0;
  TSoundInstanceRef instance = sound->CreateInstance(false, 0);
  ASSERT_TRUE(instance);
  const TSoundDataSourceRef source = sound->GetDataSource();
  EXPECT_TRUE(sound->Load());
  EXPECT_EQ(sound->GetDataSource(), source);
  EXPECT_EQ(gToneOpens, 1);
  EXPECT_EQ(sound->loadState.load(), TAsset::Loaded);
}

TEST_F(SoundPlayTest, NamesOptionsAndFilesThatDoNotPlay) {
  TAssetManager assets;
  const str tone = Tone("music", 1.0f);
  TSoundRef a = TSound::Get(tone + "?group=200", true);
  TSoundRef b = TSound::Get(tone + "?group=201", true);
  TSoundRef c = TSound::Get(tone + "?group=", true);
  TSoundRef d = TSound::Get(tone + "?inmemory", true);
  EXPECT_EQ(a->GetGroup(), 200);
  EXPECT_EQ(b->GetGroup(), 201);
  EXPECT_EQ(c->GetGroup(), 0);
  EXPECT_TRUE(d->IsInMemory());
  EXPECT_EQ(TSound::Get(tone + "?group=200", false), a);
  EXPECT_NE(TSound::Get(tone, true), d);

  EXPECT_FALSE(TSound::Get(str(("::" + folder_.Path() + "/nothing").c_str()), true));
  EXPECT_EQ(Log().find("No valid sound file"), std::string::npos);
  std::ofstream(folder_.Path() + "/broken.ogg") << "not a sound";
  std::ofstream(folder_.Path() + "/voice.spx") << "not a sound";
  for (const char* name : {"broken", "voice.spx"}) {
    TSoundRef bad = TSound::Get(str(("::" + folder_.Path() + "/" + name).c_str()), false);
    ASSERT_TRUE(bad) << name;
    EXPECT_FALSE(bad->CreateInstance(false, 0));
    EXPECT_EQ(bad->GetLength(), 0.0f);
    EXPECT_NE(Log().find(std::string("TSound Loader: No valid sound file found: ::") + folder_.Path() + "/" + name),
              std::string::npos);
  }
}

TEST_F(SoundPlayTest, AnOggSoundSoundsOnTheDevice) {
  // Stereo, and six channels mixed down to it (made at 22,050 Hz: libvorbisenc's set-up for six channels at
  // 44,100 Hz leaks a block, which the leak check would report).
  for (int channels : {2, 6}) {
    const std::string name = "real" + std::to_string(channels);
    SoundTest::WriteFile(folder_.Path() + "/" + name + ".ogg", SoundTest::MakeOgg(channels, channels == 2 ? 44100 : 22050, 1.0));
    TSoundInstanceRef instance =
        TSound::Get(str(("::" + folder_.Path() + "/" + name).c_str()), true)->CreateInstance(false, 0);
    ASSERT_TRUE(instance) << channels;
    manager_->ServiceInstances();
    std::vector<int16_t> out = Step(500);
    EXPECT_GT(std::count_if(out.begin(), out.end(), [](int16_t v) { return std::abs(v) > 1000; }), 1000)
        << channels;
    instance->Kill(0);
  }
}

}  // namespace
