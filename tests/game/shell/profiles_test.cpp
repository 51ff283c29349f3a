// Player profiles in the preference database and their Lua functions, from an empty data folder.
#include "game/shell/profiles.h"

#include <gtest/gtest.h>

#include "core/resources/prefs_db.h"
#include "core/runtime/settings.h"
#include "core/services/game_state.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window_script.h"
#include "tests/game/shell/shell_fixture.h"

namespace QB50::test {
namespace {

// An application whose display mode switches can be refused.
class ModeApp : public ShellApp {
 public:
  // A refusal returns before the mode is touched, so IsFullscreen goes on reporting the old one.
  bool SetFullscreen(bool on) override {
    if (refuse) return false;
    full = on;
    return true;
  }
  bool IsFullscreen() const override { return full; }
  // Each call is logged as text, such as "1024x768 letterbox" for a windowed mode, and takes
  // effect even while refuse is set.
  void SetVideoMode(int w, int h, bool f, bool l, int) override {
    modes.push_back(std::to_string(w) + "x" + std::to_string(h) + (f ? " full" : "") + (l ? " letterbox" : ""));
    full = f;
  }
  bool full = false;
  bool refuse = false;
  std::vector<std::string> modes;
};

// Calls the profile functions mostly through Lua and checks what they leave in the preference
// database, the sound manager and the mode log of modeApp_.
class ProfilesTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    // The script's task goes into the fixture's application, which removes it again at the end.
    app_.wm->SetScript(new TWindowScript());
    // From here modeApp_ is the application, but it borrows the window manager of app_, so both
    // reach the same script.
    SetAppServices(&modeApp_);
    modeApp_.wm = app_.wm;
    SetSetting("encryptionkey", "pqmvwtrzKQXJ");
    // The flag is static and would otherwise carry over from an earlier test.
    UserProfiles::ProfilesChanged() = false;
  }
  void TearDown() override {
    // Profiles and game state go while modeApp_ is still the application; the borrowed window
    // manager is let go before app_ takes over again.
    UserProfiles::Destroy();
    TGameState::DestroyInstance();
    modeApp_.wm = nullptr;
    SetAppServices(&app_);
    ShellTest::TearDown();
  }
  // Takes an expression, not a statement, since it is wrapped in a return. A function that gives
  // back no value makes tostring fail after the function has run, so calls made for their effect
  // may yield "<error>" and ignore it.
  std::string Lua(const std::string& code) {
    TWindowScript* script = app_.wm->GetScript();
    if (!script->DoLuaString(str(("return tostring(" + code + ")").c_str()), -1, 1)) return "<error>";
    return script->PopString().CStr();
  }
  // Looked up on each call, because a test may destroy and recreate the profiles; an instance must
  // exist.
  TPrefsDB& Db() { return *UserProfiles::Instance()->Database(); }

  ModeApp modeApp_;
  TSoundManager sound_;
};

TEST_F(ProfilesTest, FirstUserGetsDefaultsAndBecomesCurrent) {
  UserProfiles* profiles = UserProfiles::Create();
  EXPECT_TRUE(UserProfiles::ProfilesChanged());  // "no current user" is below the count too: the menu shows it
  EXPECT_EQ(Lua("GetNumUsers()"), "0");
  EXPECT_EQ(Lua("GetCurrentUser()"), "-1");
  Lua("CreateNewUser('Ann')");
  EXPECT_EQ(Lua("GetNumUsers()"), "1");
  EXPECT_EQ(Lua("GetCurrentUser()"), "0");
  EXPECT_EQ(Lua("GetUserName(0)"), "Ann");
  EXPECT_TRUE(UserProfiles::ProfilesChanged());
  // The fallback of -5 is no real level, so reading 750 proves that a value was stored for user 0.
  EXPECT_EQ(Db().GetInt(str("soundlevel"), -5, 0), 750);
  EXPECT_EQ(Db().GetInt(str("musiclevel"), -5, 0), 750);
  EXPECT_EQ(Db().GetInt(str("soundoff"), -5, 0), 0);
  EXPECT_EQ(Db().GetInt(str("timer_on"), 0, -1), 1);  // written for "no current user": the globals
  // Stored levels count in 1/1024 of full volume, so 750 is about 0.73.
  EXPECT_FLOAT_EQ(sound_.GetGroupVolume(kSoundGroupEffects), 750.0f / 1024.0f);
  EXPECT_EQ(Lua("IsNameInUse('Ann')"), "true");
  EXPECT_EQ(Lua("IsNameInUse('ann')"), "false");
  EXPECT_EQ(profiles->GetCurrentUserName(), str("Ann"));
  // A second player copies the current player's sound settings.
  Db().SetInt(str("soundlevel"), 1000, 0, true);
  Lua("CreateNewUser('Bob')");
  // Bob gets index 1 and Ann's 1000, not the 750 a first user starts with.
  EXPECT_EQ(Db().GetInt(str("soundlevel"), -5, 1), 1000);
  EXPECT_EQ(Lua("GetCurrentUser()"), "1");
  EXPECT_FLOAT_EQ(sound_.GetGroupVolume(kSoundGroupEffects), 1000.0f / 1024.0f);
  // Out-of-range choices change nothing.
  Lua("SetCurrentUser(5)");
  EXPECT_EQ(Lua("GetCurrentUser()"), "1");
  Lua("ChangeCurrentUserName('Bobby')");
  EXPECT_EQ(Lua("GetUserName(1)"), "Bobby");
}

TEST_F(ProfilesTest, NamesFromScriptsAreStoredBounded) {
  UserProfiles::Create();
  // The two escapes are the bytes of one UTF-8 character, so the name asked for is 200000 bytes
  // long.
  Lua("CreateNewUser(('\\195\\169'):rep(100000))");
  EXPECT_EQ(Lua("#GetUserName(0)"), "128");  // 64 two-byte characters
  Lua("ChangeCurrentUserName(('n'):rep(1000))");
  // One-byte letters are cut to 64 bytes, which shows that the limit counts characters and holds
  // for renaming too.
  EXPECT_EQ(Lua("GetUserName(0)"), std::string(64, 'n'));
}

TEST_F(ProfilesTest, DeletingChoosesThePreviousOrLastUser) {
  UserProfiles::Create();
  // Each new user becomes current, so C at index 2 is current before the first delete.
  for (const char* name : {"A", "B", "C"}) Lua(std::string("CreateNewUser('") + name + "')");
  Lua("DeleteUser(0)");
  EXPECT_EQ(Lua("GetNumUsers()"), "2");
  EXPECT_EQ(Lua("GetUserName(0)"), "B");
  // The indices close up after a delete: C moves from 2 to 1 and is the current user.
  EXPECT_EQ(Lua("GetCurrentUser()"), "1");
  Lua("DeleteUser(1)");
  Lua("DeleteUser(0)");
  EXPECT_EQ(Lua("GetNumUsers()"), "0");
  EXPECT_EQ(Lua("GetCurrentUser()"), "-1");
}

TEST_F(ProfilesTest, CurrentUserAndDisplayAreRestoredAtStartUp) {
  UserProfiles::Create();
  Lua("CreateNewUser('A')");
  Db().SetInt(str("soundoff"), 1, 0, true);
  Db().SetInt(str("fullscreen"), 0, -1, true);
  UserProfiles::Destroy();
  UserProfiles::ProfilesChanged() = false;
  // Full volume is set by hand so that the 0 below can come only from the stored mute.
  sound_.SetMasterVolume(1);
  UserProfiles::Create()->ApplyVideoSettings();
  EXPECT_TRUE(UserProfiles::ProfilesChanged());
  EXPECT_EQ(UserProfiles::Instance()->GetCurrentUserName(), str("A"));
  EXPECT_EQ(sound_.GetMasterVolume(), 0.0f);
  ASSERT_EQ(modeApp_.modes.size(), 1u);
  // The text has no "full" because the stored fullscreen value is 0.
  EXPECT_EQ(modeApp_.modes[0], "1024x768 letterbox");
}

TEST_F(ProfilesTest, TogglesStoreTheModeOnlyWhenTheSwitchSucceeds) {
  UserProfiles::Create();
  Lua("CreateNewUser('A')");
  EXPECT_EQ(Lua("ToggleFullScreen()"), "true");
  EXPECT_EQ(Db().GetInt(str("fullscreen"), -5, -1), 1);
  modeApp_.refuse = true;
  EXPECT_EQ(Lua("ToggleFullScreen()"), "false");
  // The setting would read 0 here if it were written before the switch is known to have worked.
  EXPECT_EQ(Db().GetInt(str("fullscreen"), -5, -1), 1);
  // The mode changes without the profiles being told; StoreFullScreen records what the application
  // reports and asks for no switch, so refuse does not matter.
  modeApp_.full = false;
  UserProfiles::Instance()->StoreFullScreen();
  EXPECT_EQ(Db().GetInt(str("fullscreen"), -5, -1), 0);
  // Mute twice gives the first value back.
  Lua("ToggleSoundMute()");
  EXPECT_EQ(Db().GetInt(str("soundoff"), -5, 0), 1);
  EXPECT_EQ(sound_.GetMasterVolume(), 0.0f);
  Lua("ToggleSoundMute()");
  EXPECT_EQ(Db().GetInt(str("soundoff"), -5, 0), 0);
  EXPECT_EQ(sound_.GetMasterVolume(), 1.0f);
  // The bar keeps the two answers apart and shows that an index without a name gives an empty
  // string, not "nil" or an error.
  EXPECT_EQ(Lua("GetZNGameModeName(0)") + "|" + Lua("GetZNGameModeName(1)"), "wobble-town-normal-mode|");
  // Medal indices start at 0 but the names count from 1, so index 1 gives "medal2".
  EXPECT_EQ(Lua("GetZNMedalName(1)") + "|" + Lua("GetZNMedalName(2)"), "wobble-town-medal2|");
}

}  // namespace
}  // namespace QB50::test
