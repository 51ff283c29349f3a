// Music and ambience on a stepped clock without a sound device: the groups of each switch, the cross-fade's
// volumes and the end of the old sounds, the order of the tracks, the interval counted in game steps, the
// sweeteners' windows and the pause.
#include "game/media/music_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/sound/sound_manager.h"
#include "tests/core/sound/ogg_maker.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

// Sets up generated sound files, a held clock and known volume levels. Sounds end and fades move
// only when a test advances gTestNow and then calls Tick, or ServiceInstances and Update, so every
// expected volume can be worked out by hand.
class MusicTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HoldClock();
    RegisterOggDecoder();
    // Every file lasts 1 s except the sting at 0.5 s. The tests' clock jumps are measured against
    // these lengths: 600 ms outlasts the sting and 1100 ms outlasts a track.
    for (const char* name : {"a", "b", "c", "sting", "loop", "old_loop", "bird", "tune"}) {
      const auto path = std::filesystem::path(folder_.Path()) / "assets" / "snd" / (std::string(name) + ".ogg");
      std::filesystem::create_directories(path.parent_path());
      SoundTest::WriteFile(path.string(), SoundTest::MakeOgg(1, 11025, std::string(name) == "sting" ? 0.5 : 1.0));
    }
    // The files must be indexed after they are written, since the schemes refer to them by asset
    // name without the extension, as in snd/a.
    IndexAssets();
    // Group 1 holds the music level and group 0 the effects level. They differ so that a volume of
    // 0.5 or 0.8 shows which of the two a manager followed.
    sound_.SetGroupVolume(1, 0.5f);
    sound_.SetGroupVolume(0, 0.8f);
  }

  float Volume(int group) { return sound_.GetGroupVolume(group); }
  // Steps of 15 ms, the ticker's.
  template <class Manager>
  void Ticks(Manager& manager, int n) {
    // The clock moves before each tick, so after n calls the manager has seen exactly n * 15 ms;
    // 20 ticks are 300 ms.
    for (int i = 0; i < n; ++i) {
      gTestNow += 15;
      manager.Tick();
    }
  }
  // Gives the name without its folder. With no slash in the name, rfind returns npos, and npos + 1
  // wraps to 0, so the whole name is kept. A null instance or one without a sound gives an empty
  // string.
  static std::string FileOf(const TSoundInstanceRef& instance) {
    if (!instance || !instance->GetOwnerSound()) return "";
    const std::string file = instance->GetOwnerSound()->GetFileName().CStr();
    return file.substr(file.rfind('/') + 1);
  }
  // The live instances of a sound file, by group.
  std::multiset<std::string> Live() {
    // A multiset keeps duplicates, so two copies of one file in the same group show up as two
    // entries. Killed instances can still be in the live list and are left out.
    std::multiset<std::string> out;
    for (const TSoundInstanceRef& instance : sound_.GetLiveInstances())
      if (!instance->IsKilled()) out.insert(FileOf(instance) + "@" + std::to_string(instance->GetGroup()));
    return out;
  }

  // As a fixture member it outlives the music managers, which are locals of the test bodies.
  TSoundManager sound_;
};

// The second scheme's element is called "whatever" on purpose: a scheme is found by its name
// attribute, whatever its tag is.
constexpr const char* kTwoSchemes = R"(<music_schemes fading_time="1000">
  <scheme name="one" tracks_interval="-1"><tracklist><t file="snd/a"/></tracklist></scheme>
  <whatever name="two"><tracklist><t file="snd/b"/></tracklist></whatever>
</music_schemes>)";

// The first switch already exchanges the groups: 201 becomes the current one and 200, with nothing
// playing in it, the previous one that fades out.
TEST_F(MusicTest, SwitchesAlternateGroupsAndCrossFadeUntilTheOldTrackDies) {
  TMusicManager music(nullptr);
  ASSERT_TRUE(music.LoadSchemes(kTwoSchemes));
  music.PlayScheme(str("one"));
  EXPECT_EQ(music.GetCurrentGroup(), 201);
  EXPECT_EQ(music.GetPreviousGroup(), 200);
  EXPECT_EQ(Live(), (std::multiset<std::string>{"a.ogg@201"}));
  EXPECT_FLOAT_EQ(Volume(201), 0.0f);
  EXPECT_FLOAT_EQ(Volume(200), 0.5f);
  // Halfway through the second's cross-fade both groups stand at half the music level.
  gTestNow += 500;
  // Both ticks see the same time, and the fade follows the clock and not the number of ticks: 500
  // of 1000 ms gives 0.5 * 0.5 = 0.25 in each group.
  music.Tick();
  music.Tick();
  EXPECT_FLOAT_EQ(Volume(201), 0.25f);
  EXPECT_FLOAT_EQ(Volume(200), 0.25f);
  gTestNow += 500;
  music.Tick();
  EXPECT_FALSE(music.IsCrossFading());
  EXPECT_FLOAT_EQ(Volume(201), 0.5f);
  EXPECT_FLOAT_EQ(Volume(200), 0.0f);

  music.PlayScheme(str("two"));
  EXPECT_EQ(music.GetCurrentGroup(), 200);
  EXPECT_EQ(music.GetPreviousGroup(), 201);
  // The old track plays on in its group until the cross-fade has silenced it.
  EXPECT_EQ(Live(), (std::multiset<std::string>{"a.ogg@201", "b.ogg@200"}));
  // The scheme already playing changes nothing, not even the cross-fade.
  gTestNow += 400;
  music.Tick();
  music.PlayScheme(str("two"));
  EXPECT_EQ(music.GetCurrentGroup(), 200);
  music.Tick();
  // 400 of 1000 ms at a music level of 0.5 gives 0.2. Had the repeated PlayScheme begun the fade
  // again, the volume would be 0 here.
  EXPECT_NEAR(Volume(200), 0.2f, 1e-6);
  gTestNow += 600;
  // 400 + 600 ms completes the fade, and this tick kills the track left in group 201.
  music.Tick();
  EXPECT_EQ(Live(), (std::multiset<std::string>{"b.ogg@200"}));
}

TEST_F(MusicTest, ASwitchDuringACrossFadeStartsItAgainWithTheGroupsExchanged) {
  TMusicManager music(nullptr);
  ASSERT_TRUE(music.LoadSchemes(kTwoSchemes));
  music.PlayScheme(str("one"));
  // 100 ticks are 1500 ms, past the 1000 ms fade, so the next switch starts from a finished one.
  // The 20 ticks after that switch are only 300 ms and leave its fade running.
  Ticks(music, 100);
  music.PlayScheme(str("two"));
  Ticks(music, 20);
  EXPECT_TRUE(music.IsCrossFading());
  music.PlayScheme(str("one"));
  EXPECT_EQ(music.GetCurrentGroup(), 201);
  EXPECT_EQ(music.GetPreviousGroup(), 200);
  // The fade starts from its ends and not from where the volumes stood: group 200 had risen only
  // to about 0.5 * 300 / 1000 = 0.15 and now jumps to the full 0.5.
  EXPECT_FLOAT_EQ(Volume(201), 0.0f);
  EXPECT_FLOAT_EQ(Volume(200), 0.5f);
  music.Tick();
  EXPECT_TRUE(music.IsCrossFading());
  // Unknown and empty names leave it all as it is.
  music.PlayScheme(str("none"));
  music.PlayScheme(str());
  EXPECT_EQ(music.GetCurrentScheme(), str("one"));
}

// Calls PlayNextTrack directly, so neither the clock nor the end of a sound plays a part in the
// order.
TEST_F(MusicTest, TracksRepeatAlternateAndNeverPlayTwiceInARow) {
  struct Case {
    const char* tracks;
    size_t distinct;
  } cases[] = {{R"(<t file="snd/a"/>)", 1},
               {R"(<t file="snd/a"/><t file="snd/b"/>)", 2},
               {R"(<t file="snd/a"/><t file="snd/b"/><t file="snd/c"/>)", 3}};
  for (const Case& c : cases) {
    TMusicManager music(nullptr);
    ASSERT_TRUE(music.LoadSchemes(
        (std::string("<music_schemes><s name=\"x\"><tracklist>") + c.tracks + "</tracklist></s></music_schemes>")
            .c_str()));
    music.PlayScheme(str("x"));
    // The list begins with the track PlayScheme started, so it holds 31 names after the loop and
    // the first change is checked as well.
    std::vector<std::string> played{FileOf(music.GetCurrentTrack())};
    for (int i = 0; i < 30; ++i) {
      music.PlayNextTrack();
      played.push_back(FileOf(music.GetCurrentTrack()));
    }
    std::set<std::string> seen(played.begin(), played.end());
    EXPECT_EQ(seen.size(), c.distinct) << c.tracks;
    for (size_t i = 1; i < played.size(); ++i) {
      // A single track can only follow itself, so the rule against repeats applies from two tracks
      // on.
      if (c.distinct == 1) break;
      EXPECT_NE(played[i], played[i - 1]) << c.tracks << " at " << i;
      // Two tracks take turns.
      if (c.distinct == 2 && i >= 2) EXPECT_EQ(played[i], played[i - 2]);
    }
  }
}

// No Tick is called here: the step from the sting to the track and from track to track comes from
// the sound manager noticing the end of an instance in ServiceInstances and Update.
TEST_F(MusicTest, BackToBackTracksFollowTheEndOfTheStingAndOfEachTrack) {
  TMusicManager music(nullptr);
  ASSERT_TRUE(music.LoadSchemes(R"(<music_schemes><s name="x" tracks_interval="0">
    <stings><s file="snd/sting"/></stings><tracklist><t file="snd/a"/></tracklist></s></music_schemes>)"));
  music.PlayScheme(str("x"));
  // An interval of 0 plays the tracks back to back.
  EXPECT_EQ(music.GetTracksInterval(), -1);
  EXPECT_TRUE(music.IsStingPlaying());
  EXPECT_EQ(FileOf(music.GetCurrentTrack()), "sting.ogg");
  const TSoundInstanceRef sting = music.GetCurrentTrack();
  // 600 ms is past the sting's 500 ms, so servicing the instances finds it ended.
  gTestNow += 600;
  sound_.ServiceInstances();
  sound_.Update();
  EXPECT_FALSE(music.IsStingPlaying());
  const TSoundInstanceRef first = music.GetCurrentTrack();
  EXPECT_EQ(FileOf(first), "a.ogg");
  gTestNow += 1100;
  sound_.ServiceInstances();
  sound_.Update();
  // The list has one track, so the file name stays the same; only comparing the instances shows
  // that a new one was started.
  EXPECT_NE(music.GetCurrentTrack(), first);
  EXPECT_EQ(FileOf(music.GetCurrentTrack()), "a.ogg");
}

// Each track's end stops it as the next one starts, so however often the scheme is left and come back to, its
// track is in the live set once.
TEST_F(MusicTest, AnEndedTrackStopsAsTheNextStartsAndOneCopyPlaysAcrossReturns) {
  TMusicManager music(nullptr);
  ASSERT_TRUE(music.LoadSchemes(kTwoSchemes));
  // Counts the copies of a file in all groups together, so a copy left behind in the group that is
  // fading out would be counted too.
  auto copies = [&](const std::string& file) {
    int n = 0;
    for (const TSoundInstanceRef& instance : sound_.GetLiveInstances())
      n += FileOf(instance) == file && !instance->IsKilled();
    return n;
  };
  music.PlayScheme(str("one"));
  for (int visit = 0; visit < 3; ++visit) {
    for (int end = 0; end < 3; ++end) {
      // The reference keeps the ended instance within reach after the manager has moved on, so
      // that its kill can be checked.
      const TSoundInstanceRef ended = music.GetCurrentTrack();
      ASSERT_TRUE(ended);
      gTestNow += 1100;
      sound_.ServiceInstances();
      sound_.Update();
      EXPECT_TRUE(ended->IsKilled()) << visit << " " << end;
      EXPECT_NE(music.GetCurrentTrack(), ended);
      EXPECT_EQ(copies("a.ogg"), 1) << visit << " " << end;
    }
    music.PlayScheme(str("two"));
    // 80 ticks are 1200 ms, longer than the 1000 ms fade, so the copy in the previous group must
    // be gone before the scheme is played again.
    Ticks(music, 80);
    EXPECT_EQ(copies("a.ogg"), 0) << visit;
    music.PlayScheme(str("one"));
    EXPECT_EQ(copies("a.ogg"), 1) << visit;
  }
}

// The end of a track stops that track alone: a main track of the same file loops on.
TEST_F(MusicTest, AnEndedTrackLeavesAMainTrackOfTheSameFilePlaying) {
  TMusicManager music(nullptr);
  ASSERT_TRUE(music.LoadSchemes(R"(<music_schemes><s name="x" main_track="snd/a" tracks_interval="-1">
    <tracklist><t file="snd/a"/></tracklist></s></music_schemes>)"));
  music.PlayScheme(str("x"));
  const TSoundInstanceRef main = music.GetMainTrack();
  const TSoundInstanceRef ended = music.GetCurrentTrack();
  ASSERT_TRUE(main);
  ASSERT_TRUE(ended);
  // Both instances belong to one sound object. This is the case that matters: stopping the ended
  // track through its sound would silence the main track too.
  ASSERT_EQ(main->GetOwnerSound(), ended->GetOwnerSound());
  gTestNow += 1100;
  sound_.ServiceInstances();
  sound_.Update();
  EXPECT_TRUE(ended->IsKilled());
  EXPECT_FALSE(main->IsKilled());
  // One entry is the looping main track, the other the new track that replaced the ended one.
  EXPECT_EQ(Live(), (std::multiset<std::string>{"a.ogg@201", "a.ogg@201"}));
  sound_.ServiceInstances();
  EXPECT_FALSE(main->IsDonePlaying());
  EXPECT_EQ(music.GetMainTrack(), main);
}

// 30 s are 30000 ms, or 2000 steps of 15 ms. After 1999 steps the first track must still be the
// current one, and the 2000th step in the game brings the next.
TEST_F(MusicTest, AnIntervalCountsGameStepsAndStandsStillOutOfTheGame) {
  TMusicManager music(nullptr);
  ASSERT_TRUE(music.LoadSchemes(R"(<music_schemes fading_time="0"><s name="x" tracks_interval="30">
    <tracklist><t file="snd/a"/><t file="snd/b"/></tracklist></s></music_schemes>)"));
  music.PlayScheme(str("x"));
  EXPECT_EQ(music.GetTracksInterval(), 30000);
  const TSoundInstanceRef first = music.GetCurrentTrack();
  ASSERT_TRUE(first);
  Ticks(music, 1999);
  EXPECT_EQ(music.GetCurrentTrack(), first);
  GameObject::Instance().inGame = false;
  // These 500 steps move the clock by 7500 ms but do not count towards the interval. If they did,
  // the track would change here, one step being all that is left.
  Ticks(music, 500);
  EXPECT_EQ(music.GetCurrentTrack(), first);
  GameObject::Instance().inGame = true;
  Ticks(music, 1);
  EXPECT_NE(music.GetCurrentTrack(), first);
  // The tracks overlap: the first one was not stopped.
  EXPECT_FALSE(first->IsKilled());
}

TEST_F(MusicTest, AMainTrackLoopsUntilTheNextSwitchAndAMissingTrackIsLogged) {
  TMusicManager music(nullptr);
  ASSERT_TRUE(music.LoadSchemes(R"(<music_schemes><s name="x" main_track="snd/tune">
    <tracklist><t file="snd/gone"/></tracklist></s><s name="y"/></music_schemes>)"));
  music.PlayScheme(str("x"));
  ASSERT_TRUE(music.GetMainTrack());
  EXPECT_TRUE(music.GetMainTrack()->IsLooping());
  EXPECT_EQ(music.GetMainTrack()->GetGroup(), 201);
  // The missing track leaves the music silent.
  EXPECT_FALSE(music.GetCurrentTrack());
  EXPECT_NE(ReadLog().find("TMusicManager::PlayScheme: no sound file snd/gone"), std::string::npos) << ReadLog();
  // The manager lets go of its main track at the switch, so the test keeps its own reference to
  // see that the instance was killed.
  const TSoundInstanceRef main = music.GetMainTrack();
  music.PlayScheme(str("y"));
  EXPECT_FALSE(music.GetMainTrack());
  // No tick has run since the switch: a main track is cut off at once, while a track from the list
  // plays on through the cross-fade.
  EXPECT_TRUE(main->IsKilled());
}

TEST_F(MusicTest, BrokenSchemeFilesLeaveTheManagerAsItWas) {
  // The three texts are XML that breaks off, a wrong root element and no text at all. The first
  // two name a scheme x, so playing x afterwards shows that nothing of a rejected text was kept.
  for (const char* text : {"<music_schemes><s name=\"x\"", "<other><s name=\"x\"/></other>", ""}) {
    TMusicManager music(nullptr);
    EXPECT_FALSE(music.LoadSchemes(text)) << text;
    music.PlayScheme(str("x"));
    EXPECT_EQ(music.GetCurrentScheme(), str()) << text;
    EXPECT_FALSE(music.IsCrossFading());
  }
  // A file that is not there: one line, no music.
  TMusicManager missing("config/none.xml");
  missing.PlayScheme(str("x"));
  EXPECT_EQ(missing.GetCurrentScheme(), str());
  EXPECT_NE(ReadLog().find("config/none.xml does not read"), std::string::npos);
}

// Numbers of the scheme files outside what they may be: one line naming the file (and the scheme), and the nearest
// value that works; text that is not a number leaves what was there.
TEST_F(MusicTest, SchemeNumbersOutOfRangeAreLoggedWithTheFileAndClamped) {
  struct Case {
    bool ambience;
    const char* fadingTime;
    const char* tracksInterval;
    // The expected cross-fade in milliseconds. For "soon" it is 2000, the value the manager had
    // before it read the file.
    float duration;
    // The expected interval in milliseconds, while the file gives seconds. 2147483 is the upper
    // limit because 2147483 * 1000 = 2147483000 still fits an int32_t, and one second more would
    // not. It is not checked for ambience.
    int32_t interval;
    const char* line;  // null: none
  } cases[] = {
      {false, "2147483647", "-1", 60000, -1,
       "config/music_schemes.xml: fading_time 2147483647 is outside 0..60000; 60000 is used"},
      {false, "-500", "-1", 0, -1, "config/music_schemes.xml: fading_time -500 is outside 0..60000; 0 is used"},
      {false, "soon", "-1", 2000, -1, "config/music_schemes.xml: fading_time \"soon\" is not a number; it is ignored"},
      {false, "100", "3000000", 100, 2147483000,
       "config/music_schemes.xml, scheme x: tracks_interval 3000000 is outside -1..2147483; 2147483 is used"},
      {false, "100", "99999999999999999999", 100, 2147483000,
       "config/music_schemes.xml, scheme x: tracks_interval 99999999999999999999 is outside -1..2147483; 2147483 is "
       "used"},
      {false, "100", "-7", 100, -1,
       "config/music_schemes.xml, scheme x: tracks_interval -7 is outside -1..2147483; -1 is used"},
      {false, "100", "2147483", 100, 2147483000, nullptr},
      {false, "0", "0", 0, -1, nullptr},
      {true, "-1", "", 0, 0, "config/ambient_schemes.xml: fading_time -1 is outside 0..60000; 0 is used"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.fadingTime) + " " + c.tracksInterval;
    const std::string root = c.ambience ? "ambient_schemes" : "music_schemes";
    // Each case overwrites the same config file, and the managers built below without arguments
    // read it, as the file names in the expected log lines show.
    WriteAsset("config/" + root + ".xml", "<" + root + " fading_time=\"" + c.fadingTime +
                                              "\"><s name=\"x\" tracks_interval=\"" + c.tracksInterval +
                                              "\"><tracklist><t file=\"snd/a\"/></tracklist></s></" + root + ">");
    IndexAssets();
    // Remembers the log's length so that only the lines of this case are searched; otherwise a
    // line from an earlier case could satisfy or spoil the check.
    const size_t logged = ReadLog().size();
    std::unique_ptr<TBasicMusicManager> manager;
    if (c.ambience) {
      auto ambience = std::make_unique<TAmbientMusicManager>();
      ambience->PlayScheme(str("x"));
      manager = std::move(ambience);
    } else {
      auto music = std::make_unique<TMusicManager>();
      music->PlayScheme(str("x"));
      // Checked before the move, because the interval is read through the music manager's own type
      // and the rest of the loop uses the base class.
      EXPECT_EQ(music->GetTracksInterval(), c.interval) << what;
      manager = std::move(music);
    }
    EXPECT_EQ(manager->GetCrossFadeDuration(), c.duration) << what;
    const std::string log = ReadLog().substr(logged);
    if (c.line)
      EXPECT_NE(log.find(c.line), std::string::npos) << what << "\n" << log;
    else
      EXPECT_EQ(log.find("TSchemeFile"), std::string::npos) << what << "\n" << log;
    // The new scheme is heard in full once its cross-fade is over.
    gTestNow += uint32_t(c.duration);
    Ticks(*manager, 1);
    EXPECT_FALSE(manager->IsCrossFading()) << what;
  }
}

TEST_F(MusicTest, AmbienceLoopsItsBaseAndBringsSweetenersInTheirWindows) {
  TAmbientMusicManager ambience(nullptr);
  ASSERT_TRUE(ambience.LoadSchemes(R"(<ambient_schemes fading_time="300">
    <s name="old"><base_loop file="snd/old_loop"/></s>
    <s name="room"><base_loop file="snd/loop"/><music_sweeteners><m file="snd/tune"/></music_sweeteners>
      <location_sweeteners><l file="snd/bird"/></location_sweeteners></s></ambient_schemes>)"));
  ambience.PlayScheme(str("old"));
  EXPECT_EQ(ambience.GetCurrentGroup(), 101);
  ambience.PlayScheme(str("room"));
  EXPECT_EQ(ambience.GetCurrentGroup(), 100);
  EXPECT_EQ(Live(), (std::multiset<std::string>{"old_loop.ogg@101", "loop.ogg@100"}));
  // The countdowns are read before the first tick, while they still hold the full waits drawn for
  // this scheme: 10 to 15 s for location sounds, 30 to 60 s for music.
  const int32_t location = ambience.GetLocationSweetenerCountdown();
  const int32_t music = ambience.GetMusicSweetenerCountdown();
  EXPECT_GE(location, 10000);
  EXPECT_LE(location, 15000);
  EXPECT_GE(music, 30000);
  EXPECT_LE(music, 60000);
  // The ambience follows the effects level.
  Ticks(ambience, 30);
  EXPECT_FLOAT_EQ(Volume(100), 0.8f);
  EXPECT_EQ(Live(), (std::multiset<std::string>{"loop.ogg@100"}));
  int birdAt = -1, tuneAt = -1;
  // Starts at 30 because that many ticks have already run; their 450 ms are too short for either
  // sweetener. The limit of 4100 steps is 61500 ms, just past the longest wait of 60000 ms.
  for (int step = 30; step < 4100 && (birdAt < 0 || tuneAt < 0); ++step) {
    Ticks(ambience, 1);
    const auto live = Live();
    // After this tick (step + 1) * 15 ms have passed since the scheme began. Only the first
    // sighting is kept.
    if (birdAt < 0 && live.count("bird.ogg@100")) birdAt = (step + 1) * 15;
    if (tuneAt < 0 && live.count("tune.ogg@100")) tuneAt = (step + 1) * 15;
  }
  EXPECT_GE(birdAt, location);
  // The sound comes on the first tick at or after its countdown, so less than one step late: a
  // wait of 10007 ms ends at 668 * 15 = 10020 ms.
  EXPECT_LT(birdAt, location + 15);
  EXPECT_GE(tuneAt, music);
  EXPECT_LT(tuneAt, music + 15);
}

TEST_F(MusicTest, AnAmbientSchemeNamingAMissingSoundIsLoggedWithItsSchemeAndFile) {
  WriteAsset("config/ambient_schemes.xml", R"(<ambient_schemes fading_time="0"><s name="room">
    <base_loop file="snd/gone"/><location_sweeteners><l file="snd/bird"/><l file="snd/nope"/></location_sweeteners>
    </s></ambient_schemes>)");
  IndexAssets();
  TAmbientMusicManager ambience("config/ambient_schemes.xml");
  ambience.PlayScheme(str("room"));
  // The scheme plays what it has.
  EXPECT_EQ(Live(), (std::multiset<std::string>{}));
  for (const char* sound : {"snd/gone", "snd/nope"})
    EXPECT_NE(ReadLog().find(std::string("no sound file ") + sound +
                             " (scheme 'room' of 'config/ambient_schemes.xml')"),
              std::string::npos)
        << ReadLog();
  // Only missing sounds are logged; the bird beside the missing one in the same list is not
  // mentioned.
  EXPECT_EQ(ReadLog().find("snd/bird"), std::string::npos);
}

TEST_F(MusicTest, APauseFadesOverTwentyTicksThenPausesBothGroups) {
  TAmbientMusicManager ambience(nullptr);
  ASSERT_TRUE(ambience.LoadSchemes(R"(<ambient_schemes fading_time="0"><s name="room"><base_loop file="snd/loop"/>
    </s></ambient_schemes>)"));
  ambience.PlayScheme(str("room"));
  Ticks(ambience, 1);
  ambience.Pause(true);
  Ticks(ambience, 19);
  EXPECT_FALSE(ambience.IsStopped());
  // The level falls by 0.05 a tick, and the volume shows the level from before that tick's step: 1
  // - 18 * 0.05 = 0.1 on the 19th tick and 0.05 on the 20th.
  EXPECT_NEAR(Volume(101), 0.8f * 0.1f, 1e-5);
  Ticks(ambience, 1);
  EXPECT_TRUE(ambience.IsStopped());
  // The group's volume does not reach 0; the silence comes from pausing the instances once the
  // fade is over.
  EXPECT_NEAR(Volume(101), 0.8f * 0.05f, 1e-5);
  for (const TSoundInstanceRef& instance : sound_.GetLiveInstances()) EXPECT_TRUE(instance->IsUserPaused());
  // Pausing again changes nothing; resuming un-pauses and fades in.
  ambience.Pause(true);
  EXPECT_TRUE(ambience.IsStopped());
  ambience.Pause(false);
  // The instances run again as soon as Pause(false) returns, before any tick, so that the fade-in
  // has something to be heard.
  for (const TSoundInstanceRef& instance : sound_.GetLiveInstances()) EXPECT_FALSE(instance->IsUserPaused());
  Ticks(ambience, 20);
  EXPECT_FALSE(ambience.IsFading());
  EXPECT_FLOAT_EQ(ambience.GetLevel(), 1.0f);
  EXPECT_FLOAT_EQ(Volume(101), 0.8f);
}

}  // namespace
}  // namespace QB50::test
