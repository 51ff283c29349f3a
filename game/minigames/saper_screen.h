// The bomb-defusing game's screen: the stages of the defusing, the explosion and the reset after it, the finale
// and the hints. Every bit of progress lives in the scene's save object, so it is saved with the scene.
#pragma once

#include "game/shell/minigame_screen.h"

namespace QB50 {

class TMinigameSaperSaveObject;
class TSaperRegulatorObject;
class TSaperSwitchObject;

class TMinigameSaperScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TMinigameSaperScreen"; }
  // Only the panel: the bomb has no settings of its own.
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void ExitMinigame() override;
  bool OnKeyDown(int key, int modifiers) override;
  bool OnMouseDown(const TPoint& p) override;
  void Update(double ms) override;
  void Hint() override;

  // Looks the game's objects up in scene 0; without all of them the screen stays inert (logged).
  void FindObjects();
  // The regulators back to their start positions, the tumblers and the save object to 0.
  void ResetGame();

  TMinigameSaperSaveObject* saveObject = nullptr;
  TSaperRegulatorObject* regulator1 = nullptr;
  TSaperRegulatorObject* regulator2 = nullptr;
  TSaperSwitchObject* tumblerObjects[5] = {};
  bool screenActive = false;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  void ForgetGame();
  // The carried tool leaves the cursor, which shows nothing again.
  void DropCarried();
  // The object of scene 0 enters the state, when both exist.
  void EnterState(const char* id, const char* state);
  void Explode() { EnterState("crash_bum", "anim_boom"); }
};

void RegisterSaperScreen();

}  // namespace QB50
