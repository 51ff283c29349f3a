// What the game shell calls in the game folders above it, which it cannot include: the adventure content's
// inventory and tasks, and the minigame and notebook screens (the media's are in media_services.h). Each slot
// holds a null version, which does what a game without that folder does, until the program's start-up
// installs the folder's own. (The minigame screens themselves are made by class name through the screen
// registry, which the program's start-up fills; the shell asks nothing else of them.)
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/runtime/str.h"
#include "core/ui/window.h"
#include "game/shell/menus.h"

namespace QB50 {

class TGameTask;
struct TTaskAction;
class TSaveBuffer;
class TScene;
class TSceneObject;

// Inventory and tasks. The debug window's requests (money and special-item notices, picked frames, task
// actions) are part of it. The game object keeps the task map, the noted list, the special items and the
// recipes; the content keeps the inventory and the condition index and runs the tasks.
class TGameContent : public TCheatContent {
 public:
  void MoneyNotice(int) override {}
  void SpecialItemNotice(const str&, bool) override {}
  bool IsPickedFrame(const str&) override { return false; }
  void RunTaskAction(const char*, const str&) override {}

  // The game's content state is emptied (a new game, or before a saved game is read).
  virtual void ResetState() {}
  // Reads the content's configuration ("config/inventory.xml").
  virtual void LoadConfig() {}
  // A new game's tasks: the task files are read into the game object's task map (emptied first). Without
  // the content only the tasks' ids are read.
  virtual void ReadTaskFiles();
  // The inventory's record of a saved game. Reading with apply false only walks over the record (the check
  // of a saved game before it replaces the running one).
  virtual void SaveInventory(TSaveBuffer& buffer);
  virtual void LoadInventory(TSaveBuffer& buffer, bool apply);
  // After a saved game was read: the tasks' conditions go back into the condition index.
  virtual void OnGameLoaded() {}
  // A task event (kinds: 0 token ... 5 hidden-object scene found, 6 minigame solved, 9 walk ("walk_pre:" or
  // "walk_post:" and the walk, or the id of the scene a screen shows)); true when some task waits for it.
  virtual bool FireTaskEvent(int kind, const str& text) { return (void)kind, (void)text, false; }
  // The task engine (`TGameTask::Check`, `TGameTask::RunActions`, `TTaskAction::Execute`, and the click
  // condition "taskComplete"); without the content a task is as complete as its flag and no action runs.
  virtual bool CheckTask(TGameTask& task);
  virtual void RunTaskActions(TGameTask& task) { (void)task; }
  virtual void ExecuteTaskAction(TTaskAction& action) { (void)action; }
  // Whether the player holds the item (the click condition "existInventory").
  virtual bool HasInventoryItem(const str& name) { return (void)name, false; }
  // The Lua function "InventoryEvent" (event, item, frame).
  virtual void InventoryEvent(const str& event, const str& item, const str& frame) { (void)event, (void)item, (void)frame; }
  // The panel's special-item icons, money texts and inventory box, refreshed (a location screen's
  // activation).
  virtual void UpdateSpecialIcons() {}
  // The mouse wheel over the panel (up: away from the player) and the panel's size toggle reach the box.
  virtual bool ScrollInventory(const TPoint& point, bool up) { return (void)point, (void)up, true; }
  // The box switches between "small" and "full"; onlyOpen: only a box that is open (a dialog starts).
  virtual void SelectInventorySize(bool onlyOpen) { (void)onlyOpen; }
  // The cursor picture of an ordinary inventory item carried on the cursor: its frame as carried, the pile
  // picture of as many units as are held (at most its maximum) when its resources have one. Empty for any
  // other object, and without the content.
  virtual str CarriedItemFrame(TSceneObject& object) { (void)object; return str(); }
  // The characters' random talk of the slide-talk screens: the scheme chosen at activation, one game step,
  // and the stop at deactivation.
  virtual void SelectTalkScheme(const str& name) { (void)name; }
  virtual void UpdateRandomTalk() {}
  virtual void StopRandomTalk() {}
  // A click on a location screen without the map open focused the object: a recipe of the inventory opens on
  // the panel's recipe review. Without the content nothing opens.
  virtual void OpenRecipeReview(TSceneObject& focused, TScene& panel) { (void)focused, (void)panel; }
  // The state report's members of the content ("inventory", "carried", "dialog").
  virtual void WriteReport(nlohmann::ordered_json& snapshot);
};

// Minigame and notebook screens.
class TGameScreens {
 public:
  virtual ~TGameScreens() = default;
  // The notebook window's class, registered as "TNoteScreen"; null: a game without a notebook.
  virtual TWindowClassId NotebookWindowClass() { return nullptr; }
  // The state report's members of the notebook ("notebook"); a game without a notebook writes none.
  virtual void WriteReport(nlohmann::ordered_json& snapshot) { (void)snapshot; }
};

// The installed versions (the null ones until something is installed).
TGameContent& GameContent();
TGameScreens& GameScreens();
// Installs a folder's version; null puts the null version back. The caller keeps the object alive.
void InstallGameContent(TGameContent* content);
void InstallGameScreens(TGameScreens* screens);

}  // namespace QB50
