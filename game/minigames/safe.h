// The safe game: the scene's own objects open the safe; each hint of the screen reveals the next digit of the
// code. The digits already shown are scene state, so the hints go on where they stopped.
#pragma once

#include "game/scene/image_object.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

class TMinigameSafeSaveObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameSafeSaveObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;

  int32_t revealedDigits = 0;
};

class TMinigameSafeScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TMinigameSafeScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void ExitMinigame() override;
  void Update(double ms) override;
  void Hint() override;

  // Counts the digits shown from 1 on, up to the first one missing or hidden.
  void CountRevealed();
  TSceneObject* ActionObject() const;
  TMinigameSafeSaveObject* SaveObject() const;

  str hintPrefix;
  str textPrefix;
};

void RegisterSafeClasses();

}  // namespace QB50
