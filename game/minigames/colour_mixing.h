// The colour-mixing game: paint bottles poured into a glass mix colours, a lever empties the glass, a key is
// turned. Violet in the start glass and the turned key are the game's two goals. The game's state is kept by a
// save object in its scene, so it survives leaving the game and saved games.
#pragma once

#include <map>

#include "game/content/pick_objects.h"
#include "game/shell/minigame_screen.h"

namespace QB50 {

// Colour ids: 0 the empty glass, 1..5 the clean colours, 6..15 the mixes; 13 is violet.
enum : int32_t { kColourEmpty = 0, kColourViolet = 13 };

// The mix of the colour in the glass with the colour poured; 0 unless both are clean colours.
int32_t ColourMix(int32_t inGlass, int32_t poured);

class TMinigameColorSaveObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameColorSaveObject, TImageObject)
  TMinigameColorSaveObject();

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;

  // The state-name suffix of a colour; empty for the empty glass or an unknown id.
  str ColourName(int32_t colour) const;
  // The glass receives the colour: the old content's leaving state ("de_...") and the new one's ("ac_...") are
  // set where they apply. Gives the new colour.
  int32_t Pour(int32_t colour, str& leave, str& enter);

  int32_t glassColour = kColourEmpty;
  bool violetMade = false;
  bool keyTurned = false;
  bool leverBusy = false;
  bool mixPending = false;
  std::map<int32_t, str> colourNames;
};

// A paint bottle.
class TColorPickObject : public TPickedObject, public TAppliableObject {
 public:
  VEXO_CLASS(TColorPickObject, TPickedObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  bool DragOn(const TPoint& point, TSceneObject* target) override;
  bool OnDragOn(const TPoint& point, TSceneObject* other) override;
  void OnApplied(const str& name, int32_t count) override { (void)name, (void)count; }
  void OnApplyFailed(const str& name) override;

  int32_t mixColour = 0;
};

// What the glass and the lever share: a comma-separated group list saved after the image record.
class TColorGroupObject : public TImageObject, public TAppliableObject {
 public:
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool InGroup(const str& name) const;
};

// The glass.
class TColorDropObject : public TColorGroupObject {
 public:
  VEXO_CLASS_BUILT_ON(TColorDropObject, TColorGroupObject, TImageObject)

  bool OnMouseDown(const TPoint& point) override { (void)point; return false; }
  void EnterState(TSceneObjectState* state) override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override { (void)name; }
};

// The lever that empties the glass.
class TColorLeverObject : public TColorGroupObject {
 public:
  VEXO_CLASS_BUILT_ON(TColorLeverObject, TColorGroupObject, TImageObject)

  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  void EnterState(TSceneObjectState* state) override;
  void OnApplied(const str& name, int32_t count) override { (void)name, (void)count; }
  void OnApplyFailed(const str& name) override { (void)name; }
};

class TMinigameColorKeyObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameColorKeyObject, TImageObject)

  void EnterState(TSceneObjectState* state) override;
};

class TMinigameColorScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TMinigameColorScreen"; }
  bool Activate() override;
  bool Deactivate() override;
  void ExitMinigame() override;
  void Update(double ms) override;
  void Hint() override;

  // The save object of the game's scene, or null.
  TMinigameColorSaveObject* SaveObject() const;

  bool active = false;
};

// The save object of the colour game when it is the current screen, else null: the game's objects act only
// there.
TMinigameColorSaveObject* CurrentColourGame();

void RegisterColourMixingClasses();

}  // namespace QB50
