// The bottle roulette's objects: the chips the player takes to the cursor, the table's cells they are laid on,
// the save object with the bet and the odds, and the object in a location that refuses a player without enough
// money.
#pragma once

#include "game/content/pick_objects.h"
#include "game/scene/interface_image.h"

namespace QB50 {

class TMinigameRouleteSaveObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameRouleteSaveObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  // The bet: the stake of the chosen chip and the cell it lies on, -1 for none.
  int32_t chosenChip = -1;
  int32_t chosenCell = -1;
  bool winningSpin = false;
  // The odds in percent for the chips 1, 2 and 3, the payout, and the rich player's divisor and threshold.
  int32_t fish1 = 30;
  int32_t fish2 = 20;
  int32_t fish3 = 10;
  int32_t wincoeff = 10;
  int32_t limitcoeff = 10;
  int32_t limit = 2000;
};

// A betting chip; the stake is the digit third from the end of its id ("fishka_2_3").
class TChipImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TChipImage, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  bool DragOn(const TPoint& point, TSceneObject* target) override;

  // The stake an id names, -1 when the id is too short or the place holds no digit.
  static int32_t StakeOf(const str& id);

  str cursorFrame;
};

// A cell of the table; only its class marks it.
class TChipFieldTargetImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TChipFieldTargetImage, TInterfaceImage)
};

// A paid object's price and hints without its kind or its payment: it only refuses a player with too little.
class TMinigameRouleteBlockObject : public TPaidObject {
 public:
  VEXO_CLASS_BUILT_ON(TMinigameRouleteBlockObject, TPaidObject, TPickObject)

  bool LoadState(TSaveBuffer& buffer) override;
  bool OnMouseDown(const TPoint& point) override;
};

void RegisterRouletteObjectClasses();

}  // namespace QB50
