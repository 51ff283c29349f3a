#include "game/shell/game_settings.h"

#include "core/resources/file.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"
#include "core/runtime/system_helpers.h"
#include "core/services/game_state.h"

namespace QB50 {

namespace {
// The preference database and the cheat codes are enciphered with it: changing it loses every player's
// profiles and saves.
constexpr const char* kEncryptionKey = "pqmvwtrzKQXJ";
constexpr int kPublisherBytes = 128;
}  // namespace

namespace {
// The publisher "publisher.txt" of the asset tree names: false when there is no such file or it names no folder.
bool ReadPublisherFile(str& name) {
  TFileHandle* file = FileOpen(str("::") + GetAssetFolder() + str("/publisher.txt"), 0);
  if (!file) return false;
  char text[kPublisherBytes + 1] = {};
  const int read = FileRead(file, text, kPublisherBytes);
  FileClose(file);
  if (read < 1 || read > kPublisherBytes) return false;
  text[read] = 0;
  name = FolderNameOr(text, "");
  return name.HasText();
}
}  // namespace

str ReadPublisherName() {
  str name;
  return ReadPublisherFile(name) ? name : str(kDefaultPublisher);
}

str GameModeName(int index) { return index == 1 ? str(kGameHandle) + str("-normal-mode") : str(); }

str MedalName(int index) {
  return index == 1 || index == 2 ? StrPrintf("%s-medal%d", kGameHandle, index) : str();
}

void DeclareSessionMetrics() {
  TGameState* state = TGameState::GetInstance();
  if (!state) return;
  state->SetStateInt(str("SessionTime"), 1);
  state->SetState(str("begin-session"), str("SessionData"));
  state->SetState(str("add-value"), GetSetting("version", str()));
  state->SetState(str("add-timer"), str("SessionTime"));
  state->SetState(str("add-state"), str("LastGameHiScore"));
  state->SetState(str("add-state"), str("HighestSwarmLevel"));
  state->SetState(str("end-session"), str("SessionData"));
  for (int minutes : {15, 30, 45, 59}) {
    const str progress = StrPrintf("Progress-%d", minutes);
    state->SetState(StrPrintf("begin-elapsed(%d)", minutes), progress);
    state->SetState(str("add-state"), str("PlayedSimpleGame"));
    state->SetState(StrPrintf("end-elapsed(%d)", minutes), progress);
  }
}

}  // namespace QB50

void GameSettings() {
  using namespace QB50;
  SetSetting("gamename", kGameName);
  SetSetting("publisher", ReadPublisherName());
  SetSetting("verbosedebug", "1");
  SetSetting("encryptionkey", kEncryptionKey);
  SetSetting("zngamehandle", kGameHandle);
  SetSetting(StrPrintf("%s%d", "zngamemodename", 1), GameModeName(1));
  for (int medal = 1; medal <= 2; ++medal) SetSetting(StrPrintf("%s%d", "zngamemedalname", medal), MedalName(medal));
}

void GameSettingsForAssetTree(bool ownTree) {
  using namespace QB50;
  // What the tree's settings file says, before the game's settings replace it.
  const str fileGame = FolderNameOr(GetSetting("gamename", "").CStr(), "");
  const str filePublisher = FolderNameOr(GetSetting("publisher", "").CStr(), "");
  GameSettings();
  SetOwnInstanceName(str());
  if (ownTree) return;
  str publisher;
  if (!ReadPublisherFile(publisher)) publisher = filePublisher.HasText() ? filePublisher : str(kDefaultPublisher);
  const str game = fileGame.HasText() ? fileGame : str(kGameName);
  SetSetting("gamename", game);
  SetSetting("publisher", publisher);
  // Another game keeps its players and saves apart and runs beside this one; a tree that leaves the names to the
  // game is played as the game itself, in its folder and as its one copy.
  if (game != str(kGameName) || publisher != str(kDefaultPublisher)) SetOwnInstanceName(publisher + str("_") + game);
}
