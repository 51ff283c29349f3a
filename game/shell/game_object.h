// The game's single state object: the screens and which one is current, the game-event machine and the
// location graph, timers, the deferred events, and the entry points of keys, pauses, menus and quitting. The
// game advances through Update in fixed 15 ms steps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/runtime/random.h"
#include "core/runtime/str.h"
#include "game/scene/finite_machine.h"

namespace QB50 {

class TGameScreen;
class TScene;
class TSceneObject;
class TSceneScreen;

// The game's states ("app_run", "playing", ...) and the argument of the event being sent.
class GameEvents : public FiniteMachine<str, str> {
 public:
  bool IsIn(const char* state) const { return HasCurrentState() && CurrentStateName() == str(state); }
  str argument;
};

// The location graph; its current state is the current scene id.
class ScenesMap : public FiniteMachine<str, str> {};

// A quest task as far as the step needs it: its hint timer counts down.
struct TGameTask {
  str id;
  int32_t hintTimer = 0;
};

// A deferred game event: queued not runnable, made runnable by the next draw.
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

  bool SendGameEvent(const str& event, const str& argument = str());
  // Without an event: to the graph's "begin" and the empty screen.
  bool ChangeLocation(const str* event);
  bool StartNewGame();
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
  void OpenTutorial();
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
  std::set<str>& SpecialObjects() { return specialObjects_; }
  std::vector<GameDelayEvent>& DelayedEvents() { return delayed_; }
  MersenneTwister& Random() { return random_; }

  bool inGame = true;
  bool debug = false;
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
  void OpenDialog(const char* file, const str& params = str());

  MersenneTwister random_;
  TGameScreen* transition_ = nullptr;
  TGameScreen* current_ = nullptr;
  std::vector<std::unique_ptr<TGameScreen>> common_;
  std::vector<std::unique_ptr<TGameScreen>> minigames_;
  std::vector<std::unique_ptr<TGameScreen>> hidden_;
  GameEvents events_;
  std::map<str, TGameTask> tasks_;
  std::vector<TGameTask*> activeTasks_;
  std::map<str, std::unique_ptr<TScene>> panels_;
  std::set<str> specialObjects_;
  std::vector<GameDelayEvent> delayed_;
  ScenesMap scenesMap_;
};

}  // namespace QB50
