// What the game shell calls in the game folders above it, which it cannot include: the adventure content's
// inventory and tasks, the media's music and scene sounds, and the minigame and notebook screens. Each slot
// holds a null version, which does what a game without that folder does, until the program's start-up
// installs the folder's own. (The minigame screens themselves are made by class name through the screen
// registry, which the program's start-up fills; the shell asks nothing else of them.)
#pragma once

#include "core/runtime/str.h"
#include "core/ui/window.h"
#include "game/shell/menus.h"

namespace QB50 {

// Inventory and tasks. The debug window's requests (money and special-item notices, picked frames, task
// actions) are part of it.
class TGameContent : public TCheatContent {
 public:
  void MoneyNotice(int) override {}
  void SpecialItemNotice(const str&, bool) override {}
  bool IsPickedFrame(const str&) override { return false; }
  void RunTaskAction(const char*, const str&) override {}
  // A task event: 5 hidden-object scene found, 6 minigame solved, 9 walk ("walk_pre:" or "walk_post:" and the
  // walk, or the id of the scene a screen shows).
  virtual void FireTaskEvent(int kind, const str& text) { (void)kind, (void)text; }
  // Whether the player holds the item (the click condition "existInventory").
  virtual bool HasInventoryItem(const str& name) { return (void)name, false; }
};

// Music and scene sounds.
class TGameMedia {
 public:
  virtual ~TGameMedia() = default;
  // The ambient and music schemes of a location ("silent" where it has none).
  virtual void PlaySchemes(const str& ambient, const str& music) { (void)ambient, (void)music; }
  // The scene sounds (group 110) fade out and pause, or resume and fade in.
  virtual void PauseSceneSounds(bool pause) { (void)pause; }
  // A location screen's scene change: "From" as it goes, "To" as the next one comes.
  virtual void ApplySceneSoundTransition(const str& rule) { (void)rule; }
};

// Minigame and notebook screens.
class TGameScreens {
 public:
  virtual ~TGameScreens() = default;
  // The notebook window's class, registered as "TNoteScreen"; null: a game without a notebook.
  virtual TWindowClassId NotebookWindowClass() { return nullptr; }
};

// The installed versions (the null ones until something is installed).
TGameContent& GameContent();
TGameMedia& GameMedia();
TGameScreens& GameScreens();
// Installs a folder's version; null puts the null version back. The caller keeps the object alive.
void InstallGameContent(TGameContent* content);
void InstallGameMedia(TGameMedia* media);
void InstallGameScreens(TGameScreens* screens);

}  // namespace QB50
