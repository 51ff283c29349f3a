// The base of the minigame, puzzle and hidden-object screens: a location screen with the panel's exit and hint
// buttons.
#pragma once

#include "game/shell/scene_screen.h"

namespace QB50 {

class TMinigameScreen : public TBaseScreen {
 public:
  ~TMinigameScreen() override;

  const char* GetClassName() const override { return "TMinigameScreen"; }
  void ResumeSounds() override;
  void PauseSounds() override;
  bool Activate() override;
  bool Deactivate() override;

  // Walks "exit_minigame" when the location graph and the game-state machine can take it.
  virtual void ExitMinigame();
  // Each minigame gives its own hint.
  virtual void Hint() {}
};

}  // namespace QB50
