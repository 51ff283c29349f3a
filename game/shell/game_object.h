// The game's single state object: the screens and which one is current, the game-event machine and the
// location graph, timers, the deferred events, and the entry points of keys, pauses, menus and quitting. The
// game advances through Update in fixed 15 ms steps.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/runtime/random.h"
#include "core/runtime/str.h"
#include "game/scene/finite_machine.h"
#include "game/shell/data_storage.h"
#include "game/shell/game_events.h"
#include "game/shell/game_task.h"

struct lua_State;

namespace QB50 {

class TGameScreen;

// The Lua function "InventoryEvent"(event, item, frame): an argument that is not a string reads as empty.
int LuaInventoryEvent(lua_State* L);
struct LocationInfo;
struct SceneSlot;
class TScene;
class TSceneObject;
class TSceneScreen;

// A deferred game event: queued not runnable, made runnable by the next draw.
// One record of "config/items.xml".
struct TItemDesc {
  str frameroot;
  str group;
  str hint;
  str inv_type;
  float price = 0;
};

// A recipe the player has received, and whether it was made.
struct TGameRecipe {
  str name;
  bool done = false;
};

class TPrefsDB;
// The preferences database holding the current player's saves; null when there is none. The user profiles
// put theirs here when they open it.
TPrefsDB* SavePrefs();
void SetSavePrefs(TPrefsDB* prefs);

class GameDelayEvent {
 public:
  virtual ~GameDelayEvent() = default;
  virtual void Run();
  bool runnable = false;
};

class GameObject {
 public:
  static GameObject& Instance();

  GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  // One game step (always 15 ms).
  void Update(int ms);
  void Draw();
  void RunDelayedEvents();
  bool OnKey(int key, int modifiers);

  // Without an argument the event's argument is none (for "save": the autosave slot).
  bool SendGameEvent(const str& event);
  bool SendGameEvent(const str& event, const str& argument);
  // "start_dialog_mode" carries the scene object that started the dialog.
  bool SendGameEventWithObject(const str& event, TSceneObject* object);
  // The panel's Lua "GameEventLua" and "GameEventLuaStr": 1 when the game-event machine took the event, else 0.
  int GameEventLua(const str& event);
  int GameEventLuaStr(const str& event, const str& argument);
  // The panel's Lua "InventoryEvent": runs the inventory's actions of the event for the item, through the
  // content's inventory once it is installed.
  void InventoryEvent(const str& event, const str& item, const str& frame);
  // Without an event: to the graph's "begin" and the empty screen.
  bool ChangeLocation(const str* event);
  bool StartNewGame();
  void StartDebugGame(const str& name);

  // Configuration files (read by each new or loaded game; the game states once at start-up).
  void LoadGameStates();
  void LoadConfig();
  void LoadAutosaveConfig();
  void LoadScenesMap();
  const TItemDesc* GetItemByFrame(const str& frame) const;
  const TItemDesc* GetItemByFrameroot(const str& frameroot) const;
  const TItemDesc* GetItemByGroup(const str& group) const;
  const std::vector<TItemDesc>& Items() const { return items_; }
  // Lookups in the scene store; null when unknown.
  SceneSlot* FindSceneSlot(const str& sceneId) const;
  LocationInfo* FindLocationOfScene(const str& sceneId) const;

  // Task events, run by the content: 5 hidden-object scene found, 6 minigame solved, 9 walk; true when a
  // task waits for it.
  bool FireTaskEvent(int kind, const str& text);

  // Panel messages, the navigator and the content's operations.
  void ShowMessage(const str& text);
  void ShowAddMoneyMessage(const str& text);
  void ShowPriceMessage(const str& text, bool show);
  void ShowObjectHint(const str& text, const TVec2& position, bool show);
  void SetNavigatorTarget(const str& sceneId);
  void UpdateNavigator();
  // The state the navigator shows for the current scene and target: "up", "down", "left", "right" or "stop".
  str NavigatorDirection();
  void OnMinigameSolved(const str& name);
  void OnHiddenSceneSolved(const str& name);
  void AddPickedItem(const str& sceneId, const str& name);
  void AddBoughtItem(const str& sceneId, const str& name);
  bool CheckClickCondition(const str& condition);

  // Saves: the autosave slot and numbered slots in the current player's preferences.
  bool SaveGame(const str* name);
  bool LoadGame(const str* name);
  int FindSaveSlot(const str& name);
  int CreateSaveSlot(const str& name);
  bool DeleteSaveSlot(const str& name);
  bool RenameSaveSlot(const str& name, int n);
  std::vector<str> ListSaves();
  void WriteSave(TSaveBuffer& buffer);
  void WriteSaveLists(TSaveBuffer& buffer);
  // False, with the game as it was, when the block is not whole.
  bool ReadSave(TSaveBuffer& buffer);
  TGameScreen* FindScreen(const str& id) const;
  TScene* FindPanelScene(const str& panelId) const;

  void OnMenuButtonClick();
  void OnTutorialButtonClick();
  void OnNoteButtonClick();
  void OpenCheatMenu();
  // The end of the game: breaks off play and opens the menu.
  void OnGameFinish();
  void ReturnToGame();
  void ConfirmExitGame();
  // True when it took the request (the quit confirmation opened).
  bool OnQuitRequest();
  // The session asks the game to end (the engine's quit-request hook): the quit the player would have
  // confirmed, without asking, after the autosave that the question would have made.
  void QuitWithoutAsking();
  // False when no tutorial opened (no scene, or its script failed).
  bool OpenTutorial();
  void RegisterLuaFunctions();
  void OnWindowReady() { RegisterLuaFunctions(); }
  void RestartScene();

  // Checks the autosave after a task notice; the save itself runs after the next draw.
  void RunAutosaveTick();
  void Autosave();

  void ResetState();
  void DeleteScreens();
  void ClearGameStates();
  // Reads "config/panels.xml" and "config/screens.xml"; missing files are skipped.
  void LoadScreens();

  TGameScreen* CurrentScreen() const { return current_; }
  TGameScreen* TransitionScreen() const { return transition_; }
  void SetCurrentScreen(TGameScreen* screen) { current_ = screen; }
  void SetTransitionScreen(TGameScreen* screen) { transition_ = screen; }
  // The current screen as a scene screen, or null.
  TSceneScreen* CurrentSceneScreen() const;
  std::vector<std::unique_ptr<TGameScreen>>& CommonScreens() { return common_; }
  std::vector<std::unique_ptr<TGameScreen>>& MinigameScreens() { return minigames_; }
  std::vector<std::unique_ptr<TGameScreen>>& HiddenScreens() { return hidden_; }
  std::map<str, std::unique_ptr<TScene>>& PanelScenes() { return panels_; }
  GameEvents& Events() { return events_; }
  ScenesMap& Scenes() { return scenesMap_; }
  std::map<str, TGameTask>& Tasks() { return tasks_; }
  std::vector<TGameTask*>& ActiveTasks() { return activeTasks_; }
  TSpecialObjects& SpecialObjects() { return specialObjects_; }
  std::vector<GameDelayEvent>& DelayedEvents() { return delayed_; }
  std::vector<TGameRecipe>& Recipes() { return recipes_; }
  TGameTask*& Prescription() { return prescription_; }
  // The magic-pot objects summoned, in order (repeats allowed).
  TMagicPotObjects& MagicPotObjects() { return magicPot_; }
  TDataStorage& DataStorage() { return dataStorage_; }
  MersenneTwister& Random() { return random_; }

  bool inGame = true;
  bool debug = false;
  bool walkTest = false;
  int32_t money = 0;
  int32_t hintTime = 30;
  int32_t hintCountdown = 30;
  int32_t notebookHintTime = 30;
  int32_t hiddenHintTime = 30;
  int32_t puzzleHintTime = 30;
  int32_t minigameHintTime = 30;
  int32_t difficulty = 1;
  int32_t autosaveEnabled = 1;
  int32_t autosaveInterval = 300000;
  int32_t autosaveElapsed = 0;
  bool autosaveSwitching = true;
  str navigatorTarget;
  int32_t remarkCount = 0;
  int32_t randomTalk[4] = {-1000, 0, 1, 0};

 private:
  bool InPlay();
  void NormalCursor();
  // False when the dialog's script failed to open it (the script host logged why).
  bool OpenDialog(const char* file, const str& params = str());
  // A menu or dialog that did not open: the pause it began is undone, so the game goes on as it was.
  void UndoPause(const char* what);

  TSceneObject* PanelObject(const char* id);

  MersenneTwister random_;
  std::vector<TItemDesc> items_;
  std::map<str, size_t> itemsByFrame_, itemsByFrameroot_, itemsByGroup_;
  std::vector<TGameRecipe> recipes_;
  TMagicPotObjects magicPot_;
  TGameTask* prescription_ = nullptr;
  TDataStorage dataStorage_;
  bool autosaveConfigRead_ = false;
  TGameScreen* transition_ = nullptr;
  TGameScreen* current_ = nullptr;
  std::vector<std::unique_ptr<TGameScreen>> common_;
  std::vector<std::unique_ptr<TGameScreen>> minigames_;
  std::vector<std::unique_ptr<TGameScreen>> hidden_;
  GameEvents events_;
  std::map<str, TGameTask> tasks_;
  std::vector<TGameTask*> activeTasks_;
  std::map<str, std::unique_ptr<TScene>> panels_;
  TSpecialObjects specialObjects_;
  std::vector<GameDelayEvent> delayed_;
  ScenesMap scenesMap_;
};

}  // namespace QB50
