// The game's players: profiles in the per-user preference database, each with a name and sound settings, the
// current player and the display mode kept as global values; and the Lua functions through which the menus'
// window scripts manage them.
#pragma once

#include "core/runtime/str.h"

namespace QB50 {

class TPrefsDB;

// Sound levels are stored in units of 1/1024.
constexpr int kDefaultSoundLevel = 750;
constexpr float kSoundLevelUnit = 1024.0f;
// Volume groups of the sound manager the options drive.
constexpr int kSoundGroupEffects = 0;
constexpr int kSoundGroupMusic = 1;

class UserProfiles {
 public:
  // The one instance, made by Create (the game's start-up); null before and after.
  static UserProfiles* Instance();
  // Replaces an instance that exists, binds the Lua functions, opens the database and restores the current
  // player.
  static UserProfiles* Create();
  // Commits and closes the database.
  static void Destroy();
  // Set whenever the players or the current player change; the menu clears it when it shows them again.
  static bool& ProfilesChanged();

  UserProfiles(const UserProfiles&) = delete;
  UserProfiles& operator=(const UserProfiles&) = delete;

  TPrefsDB* Database() const { return db_; }
  int CurrentGameMode() const { return gameMode_; }

  void ApplySoundSettings();
  // The start-up display: 1024 x 768, full screen and letterbox as stored.
  void ApplyVideoSettings();
  void StoreFullScreen();
  str GetCurrentUserName();

  // The Lua functions, under the same names.
  bool ToggleFullScreen();
  bool ToggleLetterbox();
  void ToggleSoundMute();
  void SetCurrentGameMode(int mode);
  int GetNumUsers();
  void CreateNewUser(str name);
  void SetCurrentUser(int index);
  void ChangeCurrentUserName(str name);
  void DeleteUser(int index);
  bool IsNameInUse(str name);
  void QuitToMainMenu();
  str GetZNGameModeName(int index);
  str GetZNMedalName(int index);
  str GetUserName(int index);
  int GetCurrentUser();

 private:
  UserProfiles() = default;
  ~UserProfiles();
  void BindLuaFunctions();
  void Open();

  TPrefsDB* db_ = nullptr;
  int gameMode_ = 0;
};

}  // namespace QB50
