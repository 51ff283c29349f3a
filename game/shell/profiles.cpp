/*
 * Keeps the list of players and their settings in a preference database and passes the stored
 * values on to the sound manager and the display. Create puts the single instance in place, offers
 * its methods to the window script and then opens the database, so the other methods can count on
 * an open one. Nearly every method first looks up the global "curuser" index and uses it to pick
 * the player whose values it reads or writes. Changes to the list or to the current player also
 * raise the ProfilesChanged flag. The save code shares the same database through SetSavePrefs,
 * until the destructor withdraws it.
 */
#include "game/shell/profiles.h"

#include "core/render/renderer.h"
#include "core/resources/prefs_db.h"
#include "core/runtime/app_services.h"
#include "core/runtime/str_format.h"
#include "core/services/game_state.h"
#include "core/sound/sound_manager.h"
#include "core/ui/window.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/shell/game_object.h"
#include "game/shell/game_settings.h"

namespace QB50 {

namespace {
// Also the value "curuser" reads as when no player is chosen, so a lookup made with that index
// goes to the global values instead of a player's.
constexpr int kGlobal = -1;
constexpr int kCurrentProfile = -2;

UserProfiles* gProfiles = nullptr;

void SetMasterVolume(float volume) {
  if (TSoundManager* sound = TSoundManager::Instance()) sound->SetMasterVolume(volume);
}

bool GameIsMuted() {
  return TGameState::Exists() && TGameState::GetInstance()->QueryMuteGame();
}
}  // namespace

UserProfiles* UserProfiles::Instance() { return gProfiles; }

// The flag is a function static and not a member, so it can be used with no instance and keeps its
// value when Create replaces one.
bool& UserProfiles::ProfilesChanged() {
  static bool changed = false;
  return changed;
}

// The old instance goes first, so its database is committed and closed before the new one is
// opened.
UserProfiles* UserProfiles::Create() {
  Destroy();
  gProfiles = new UserProfiles();
  gProfiles->BindLuaFunctions();
  gProfiles->Open();
  return gProfiles;
}

void UserProfiles::Destroy() {
  delete gProfiles;
  gProfiles = nullptr;
}

// The save code holds a plain pointer to this database, so it is withdrawn before the delete, but
// only if it is still this one. db_ is null when Open never ran.
UserProfiles::~UserProfiles() {
  if (SavePrefs() == db_) SetSavePrefs(nullptr);
  if (db_) db_->Commit();
  delete db_;
}

// Without a window manager or a script nothing is bound, and the profiles still work for callers
// in C++.
void UserProfiles::BindLuaFunctions() {
  TWindowManager* wm = TWindowManager::Instance();
  TWindowScript* script = wm ? wm->GetScript() : nullptr;
  if (!script) return;
  script->BindMember("ToggleFullScreen", this, &UserProfiles::ToggleFullScreen);
  script->BindMember("ToggleLetterbox", this, &UserProfiles::ToggleLetterbox);
  script->BindMember("ToggleSoundMute", this, &UserProfiles::ToggleSoundMute);
  script->BindMember("SetCurrentGameMode", this, &UserProfiles::SetCurrentGameMode);
  script->BindMember("GetNumUsers", this, &UserProfiles::GetNumUsers);
  script->BindMember("CreateNewUser", this, &UserProfiles::CreateNewUser);
  script->BindMember("SetCurrentUser", this, &UserProfiles::SetCurrentUser);
  script->BindMember("ChangeCurrentUserName", this, &UserProfiles::ChangeCurrentUserName);
  script->BindMember("DeleteUser", this, &UserProfiles::DeleteUser);
  script->BindMember("IsNameInUse", this, &UserProfiles::IsNameInUse);
  script->BindMember("QuitToMainMenu", this, &UserProfiles::QuitToMainMenu);
  script->BindMember("GetZNGameModeName", this, &UserProfiles::GetZNGameModeName);
  script->BindMember("GetZNMedalName", this, &UserProfiles::GetZNMedalName);
  script->BindMember("GetUserName", this, &UserProfiles::GetUserName);
  script->BindMember("GetCurrentUser", this, &UserProfiles::GetCurrentUser);
}

void UserProfiles::Open() {
  db_ = new TPrefsDB(true);
  // The current player's saves live in the same database.
  SetSavePrefs(db_);
  gameMode_ = 0;
  // An index past the end is left as it is: with two players, a stored 2 ends here, with no sound
  // applied and no change flagged. -1 passes, is written back and leaves the sound alone.
  const int cur = db_->GetInt(str("curuser"), -1, kGlobal);
  if (cur >= db_->GetUserCount()) return;
  db_->SetInt(str("curuser"), cur, kGlobal, true);
  if (cur >= 0) ApplySoundSettings();
  ProfilesChanged() = true;
}

// Levels are fractions of 1024, so the default 750 gives a volume of about 0.73. Mute acts on the
// master volume alone, which keeps both group levels ready for when it is lifted.
void UserProfiles::ApplySoundSettings() {
  const int cur = db_->GetInt(str("curuser"), -1, kGlobal);
  TSoundManager* sound = TSoundManager::Instance();
  if (!sound) return;
  sound->SetGroupVolume(kSoundGroupEffects,
                        float(db_->GetInt(str("soundlevel"), kDefaultSoundLevel, cur)) / kSoundLevelUnit);
  sound->SetGroupVolume(kSoundGroupMusic,
                        float(db_->GetInt(str("musiclevel"), kDefaultSoundLevel, cur)) / kSoundLevelUnit);
  sound->SetMasterVolume(db_->GetInt(str("soundoff"), 0, cur) != 0 ? 0.0f : 1.0f);
}

// Both flags default to 1, so a database without them starts in full screen with letterbox. A
// stored value other than 1 counts as off.
void UserProfiles::ApplyVideoSettings() {
  const bool full = db_->GetInt(str("fullscreen"), 1, kGlobal) == 1;
  const bool letterbox = db_->GetInt(str("letterbox"), 1, kGlobal) == 1;
  if (TAppServices* app = AppServices()) app->SetVideoMode(1024, 768, full, letterbox, 0);
  if (TRenderer* renderer = TRenderer::FindInstance()) {
    renderer->SetOption(str("fps"), str("50"));
    renderer->SetOption(str("gfxnull"), str("1"));
  }
  ApplySoundSettings();
}

// Records the mode the display is in now, without switching it. With no application services it
// stores 0, windowed.
void UserProfiles::StoreFullScreen() {
  TAppServices* app = AppServices();
  db_->SetInt(str("fullscreen"), app && app->IsFullscreen() ? 1 : 0, kGlobal, true);
}

// The test for a negative index keeps the lookup away from the global values and gives an empty
// name when there is no current player.
str UserProfiles::GetCurrentUserName() {
  const int cur = db_->GetInt(str("curuser"), -1, kGlobal);
  return cur < 0 ? str() : db_->GetStr(str("name"), str(), cur);
}

bool UserProfiles::ToggleFullScreen() {
  TAppServices* app = AppServices();
  if (!app) return false;
  const bool full = !app->IsFullscreen();
  // The new mode is stored only after the switch has worked, so a refused switch leaves the
  // preference matching the screen.
  if (!app->SetFullscreen(full)) return false;
  db_->SetInt(str("fullscreen"), full ? 1 : 0, kGlobal, true);
  return true;
}

bool UserProfiles::ToggleLetterbox() {
  TAppServices* app = AppServices();
  if (!app) return false;
  const bool letterbox = !app->IsLetterbox();
  if (!app->SetLetterbox(letterbox)) return false;
  db_->SetInt(str("letterbox"), letterbox ? 1 : 0, kGlobal, true);
  return true;
}

void UserProfiles::ToggleSoundMute() {
  const int cur = db_->GetInt(str("curuser"), -1, kGlobal);
  // Flips the flag: 0 becomes (0 + 1) % 2 = 1, and 1 becomes 2 % 2 = 0.
  const int off = (db_->GetInt(str("soundoff"), 0, cur) + 1) % 2;
  db_->SetInt(str("soundoff"), off, cur, true);
  if (TGameState* state = TGameState::GetInstance()) state->SetStateInt(str("mute"), off);
  db_->SetInt(str("soundoff"), off, kCurrentProfile, true);
  // The volume follows the game state's own answer, not the flag just stored, so "mute" has to be
  // set before this.
  SetMasterVolume(GameIsMuted() ? 0.0f : 1.0f);
}

// Modes other than 0 are ignored, so gameMode_ stays 0.
void UserProfiles::SetCurrentGameMode(int mode) {
  if (mode == 0) gameMode_ = 0;
}

int UserProfiles::GetNumUsers() { return db_->GetUserCount(); }

namespace {

// Player names come from scripts; what is stored is bounded.
constexpr int kMaxUserNameLength = 64;

str BoundedUserName(const str& name) {
  return name.Length() > kMaxUserNameLength ? name.Substr(0, kMaxUserNameLength) : name;
}

}  // namespace

void UserProfiles::CreateNewUser(str name) {
  name = BoundedUserName(name);
  // Players are numbered from 0, so the count is the first free index, and storing a name there
  // adds the player.
  const int n = db_->GetUserCount();
  db_->SetStr(str("name"), name, n, true);
  const int cur = db_->GetInt(str("curuser"), -1, kGlobal);
  // A new player starts with the current player's sound settings (the defaults when there is none).
  const int sound = db_->GetInt(str("soundlevel"), kDefaultSoundLevel, cur);
  const int music = db_->GetInt(str("musiclevel"), kDefaultSoundLevel, cur);
  const int off = db_->GetInt(str("soundoff"), 0, cur);
  db_->SetInt(str("soundlevel"), sound, n, true);
  db_->SetInt(str("musiclevel"), music, n, true);
  db_->SetInt(str("soundoff"), off, n, true);
  db_->SetInt(str("timer_on"), 1, cur, true);
  // The count is read again to see whether the player was really added: with two before, n is 2
  // and the count must now be 3. Otherwise the current player stays.
  if (n < db_->GetUserCount()) {
    db_->SetInt(str("curuser"), n, kGlobal, true);
    ApplySoundSettings();
    ProfilesChanged() = true;
  }
}

// A negative index is accepted and means no current player; the sound then stays as it was. An
// index past the end changes nothing.
void UserProfiles::SetCurrentUser(int index) {
  if (index >= db_->GetUserCount()) return;
  db_->SetInt(str("curuser"), index, kGlobal, true);
  if (index >= 0) ApplySoundSettings();
  ProfilesChanged() = true;
}

void UserProfiles::ChangeCurrentUserName(str name) {
  name = BoundedUserName(name);
  const int cur = db_->GetInt(str("curuser"), -1, kGlobal);
  db_->SetStr(str("name"), name, cur, true);
}

void UserProfiles::DeleteUser(int index) {
  db_->DeleteUser(index);
  // The player before the deleted one becomes current. Deleting index 0 wraps to the last: with
  // two players left, next is 2 - 1 = 1. With none left it is 0 - 1 = -1, which stores "no current
  // player".
  int next = index - 1;
  if (next < 0) next = db_->GetUserCount() - 1;
  if (next >= db_->GetUserCount()) return;
  db_->SetInt(str("curuser"), next, kGlobal, true);
  if (next >= 0) ApplySoundSettings();
  ProfilesChanged() = true;
}

bool UserProfiles::IsNameInUse(str name) {
  const int count = db_->GetUserCount();
  for (int i = 0; i < count; ++i)
    if (db_->GetStr(str("name"), str(), i) == name) return true;
  return false;
}

void UserProfiles::QuitToMainMenu() {
  TWindowManager* wm = TWindowManager::Instance();
  if (!wm) return;
  // The bottom modal window (the one without a parent) is the main menu's and stays.
  while (TWindow* top = wm->GetTopModal()) {
    if (!top->GetParent()) break;
    // A pop that leaves the stack at the same depth ends the loop, which would otherwise ask for
    // the same top window forever.
    const size_t depth = wm->GetModalStack().size();
    wm->DoPopModal(top->GetIdString());
    if (wm->GetModalStack().size() == depth) break;
  }
}

// The script counts from 0 and GameModeName from 1 here; an index other than 0 gives an empty
// string. GetZNMedalName shifts its two indexes the same way.
str UserProfiles::GetZNGameModeName(int index) { return index == 0 ? GameModeName(1) : str(); }

str UserProfiles::GetZNMedalName(int index) { return index == 0 || index == 1 ? MedalName(index + 1) : str(); }

str UserProfiles::GetUserName(int index) { return db_->GetStr(str("name"), str(), index); }

int UserProfiles::GetCurrentUser() { return db_->GetInt(str("curuser"), -1, kGlobal); }

}  // namespace QB50
