// The magic pot: the location where the player chooses one of the recipes held in the inventory as the current
// prescription, applies its ingredients to the pot and takes the brewed result. Choosing another recipe, or
// reopening the recipe choice before the pot is full, gives back the ingredients already put in.
#pragma once

#include "game/content/pick_objects.h"
#include "game/shell/location_screen.h"

namespace QB50 {

class TMagicPotScreen : public TCommonScreen {
 public:
  // The plain scene-screen press: the pot's own panel opens no recipe review.
  bool OnMouseDown(const TPoint& p) override { return TSceneScreen::OnMouseDown(p); }
  bool Activate() override;
  bool Deactivate() override;
  void ReadConfig(TiXmlDocument& document) override;

  // The pot, the controller and the recipe choice show the current prescription.
  void UpdatePotState();
  // The recipe choice is filled again with the recipes held.
  void UpdateWorkRecipes();

  str potController;
  str potState;
  str pot;
  str potResult;
};

// The recipe choice: one object per recipe held, made from the object template of its scene file.
class TMagicPotStartupObjects : public TImageObject {
 public:
  VEXO_CLASS(TMagicPotStartupObjects, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  // The recipe paper and the choice: the empty text opens the choice, any other text closes it.
  void OnMessage(const str& text) override;

  // One child per name, each showing the frame of its name and laid out in rows of `count`.
  void Fill(const std::vector<str>& names);

  str objectTemplate;
  int32_t deltaX = 100;
  int32_t deltaY = 100;
  int32_t count = 100;
};

// A recipe of the choice: a click makes it the current prescription.
class TMagicPotStartupObject : public TPickObject {
 public:
  VEXO_CLASS(TMagicPotStartupObject, TPickObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;

  // Height of the hint above the object.
  int32_t delta = 100;
};

// The pot: applied items reach the recipe task through the pot's group.
class TMagicPot : public TInventoryActionObject {
 public:
  VEXO_CLASS(TMagicPot, TInventoryActionObject)

  void EnterState(TSceneObjectState* state) override;
};

// The brewed result: it takes the summoned group and frameroot, and taking it uses the recipe up.
class TMagicPotResultObject : public TPickObject {
 public:
  VEXO_CLASS(TMagicPotResultObject, TPickObject)

  void EnterState(TSceneObjectState* state) override;
  bool OnMouseDown(const TPoint& point) override;
};

// The brewing rules. The screen may be null (then nothing is shown again).
void SelectPrescription(TMagicPotScreen* screen, const str& name);
void CancelPrescription(TMagicPotScreen* screen);
void ChooseStartupRecipe(const str& id);

void RegisterMagicPotClasses();

}  // namespace QB50
