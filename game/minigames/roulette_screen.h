// The bottle roulette's screen: the player stakes a chip on a cell of the table and the bottle is spun. Whether
// the spin wins is drawn when the chip is laid, and the spin is then made to stop where the draw says.
#pragma once

#include <vector>

#include "game/shell/minigame_screen.h"

namespace QB50 {

class TMinigameRouleteSaveObject;
class TTextObject;

// The spin's first key turns the bottle by (key / kSpinPerTurn) whole turns in all.
constexpr double kSpinPerTurn = -0.0378125;

class TMinigameRouleteScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TMinigameRouleteScreen"; }
  void ReadConfig(TiXmlDocument& document) override { (void)document; }
  bool Activate() override;
  bool Deactivate() override;
  void OnPauseGame() override;
  // The scenes only: the roulette has no hint countdown (its Hint does nothing).
  void Update(double ms) override;
  bool OnKeyDown(int key, int modifiers) override;
  void MouseSceneLeft() override;
  void MouseSceneEnter() override;

  // Looks the game's objects up and voids a spin that was left turning.
  void Init();
  // Chips the player cannot afford are covered by their blocks.
  void UpdateChips();
  void ChooseChip(int stake);
  void ChooseRateCell(int cell);
  // Draws whether the next spin wins, by the chosen chip's odds and the player's wealth.
  void DecideSpin();
  void BottleMouseUp();
  void SpinBottle();
  void OnEndRotateBottle();
  void MouseIn();

  TMinigameRouleteSaveObject* saveObject = nullptr;
  int32_t mouseSceneState = 1;
  int32_t targetAngle = 0;
  TScene* gameScene = nullptr;
  TSceneObject* bottle = nullptr;
  TSceneObject* bottleShadow = nullptr;
  TTextObject* moneyText = nullptr;
  TTextObject* moneyText2 = nullptr;
  std::vector<TSceneObject*> maskCells;
  std::vector<TSceneObject*> rateChips;
  std::vector<TSceneObject*> chips;
  std::vector<TSceneObject*> chipBlocks;
  std::vector<TSceneObject*> hitCells;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;

 private:
  void ForgetGame();
  void ShowMoney();
  // The chosen stake when it names one of the chips, else -1.
  int32_t ChosenStake() const;
  // A carried chip is put down on nothing and the cursor is empty.
  void DropCarried();
  void ForgetChip();

  // The carried chip put aside while the pointer is off the table.
  SceneDrag rememberedDrag_;
  TSceneObject* rememberedChip_ = nullptr;
};

void RegisterRouletteScreen();

}  // namespace QB50
