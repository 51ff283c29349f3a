// The bomb-defusing game's objects: the tools carried to places on the bomb, the places, the clickable bomb
// parts, the tumblers, the regulators, the key object that reports the explosion and the finale, and the save
// object that holds the progress. The objects keep their own rules; the order of the stages is the screen's.
#pragma once

#include <map>

#include "game/content/pick_objects.h"

namespace QB50 {

class TMinigameSaperSaveObject;

// Stages of the defusing (the save object's `stage`).
enum : int32_t {
  kSaperSetRegulators = 0,
  kSaperTurnSwitch = 1,
  kSaperCutWire = 2,
  kSaperWireCut = 3,
  kSaperFinale = 4,
  kSaperExploded = 5,
  kSaperResetting = 6,
};

// Whether the comma-separated list holds the name as one of its pieces (case-sensitive, untrimmed).
bool GroupListHas(const str& list, const str& name);

// The progress of the bomb game while it is the current screen; null anywhere else, where the objects keep to
// their plain behaviour.
TMinigameSaperSaveObject* CurrentSaperGame();

class TMinigameSaperSaveObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameSaperSaveObject, TImageObject)
  TMinigameSaperSaveObject() { Reset(); }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;

  // Back to the start: the stage and the flags at 0, the two bolts and five tumblers at 0 (other entries stay).
  void Reset();
  // The map's value for the id, 0 when it has none.
  static int32_t ValueOf(const std::map<str, int32_t>& map, const char* id);

  int32_t stage = kSaperSetRegulators;
  int32_t panelOpen = 0;
  int32_t exitPending = 0;
  std::map<str, int32_t> bolts;
  std::map<str, int32_t> tumblers;
};

// What the tools and the bomb parts share: the seek object's group list, XML and record (the group from the
// item record of the frame or the "group" attribute, saved after the carried object's record), without its
// kind: the inventory does not treat them as things to seek.
class TSaperCarriedObject : public TSeekObject {
 public:
  bool LoadState(TSaveBuffer& buffer) override;
  // Both send the object back to its place.
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override;
};

// A tool (the screwdriver, the wire cutters) taken to the cursor and delivered to a place on the bomb.
class TSaperToolObject : public TSaperCarriedObject {
 public:
  VEXO_CLASS_BUILT_ON(TSaperToolObject, TSaperCarriedObject, TPickedObject)

  bool OnMouseDown(const TPoint& point) override;
  // True when the tool has left the hand (sent back or used up); false while it stays there.
  bool DragOn(const TPoint& point, TSceneObject* target) override;

 private:
  // The tool goes back to its place and the hand is empty again.
  void PutBack(const TPoint& point, TSceneObject* target);
};

// A clickable part of the bomb (the yellow button, the right panel).
class TSaperPickObject : public TSaperCarriedObject {
 public:
  VEXO_CLASS_BUILT_ON(TSaperPickObject, TSaperCarriedObject, TPickedObject)

  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  bool DragOn(const TPoint& point, TSceneObject* target) override;
};

// A place on the bomb that receives tools; its group list says what it is.
class TSaperDropObject : public TImageObject, public TAppliableObject {
 public:
  VEXO_CLASS(TSaperDropObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override { (void)point; return false; }
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override { (void)name; }
};

// What the tumblers and regulators share: a group list and the prefix of their frame names, from the item
// record of the current frame or the attributes; saved as frameroot then group after the image record.
class TSaperPartObject : public TImageObject, public TAppliableObject {
 public:
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  str frameroot;
};

// A two-position tumbler ("tumbler_1" ... "tumbler_5").
class TSaperSwitchObject : public TSaperPartObject {
 public:
  VEXO_CLASS_BUILT_ON(TSaperSwitchObject, TSaperPartObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  void OnApplied(const str& name, int32_t count) override { (void)name, (void)count; }
  void OnApplyFailed(const str& name) override { (void)name; }

  // Flips the tumbler, only inside the bomb game; the save object follows.
  void Toggle();

  int32_t value = 0;
};

// A regulator with twelve positions ("regul_1", "regul_2"); its frame follows the position.
class TSaperRegulatorObject : public TSaperPartObject {
 public:
  VEXO_CLASS_BUILT_ON(TSaperRegulatorObject, TSaperPartObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override;

  // The position and its frame (frameroot followed by the number); a position without a frame shows none.
  void SetValue(int32_t v);
  // One position on, 11 back to 0.
  void Advance();

  int32_t value = 0;
  int32_t initialValue = 0;
};

// Reports the end of the explosion ("key_state_1") and of the finale ("key_state_exit").
class TMinigameSaperKeyObject : public TImageObject {
 public:
  VEXO_CLASS(TMinigameSaperKeyObject, TImageObject)

  void EnterState(TSceneObjectState* state) override;
};

void RegisterSaperObjectClasses();

}  // namespace QB50
