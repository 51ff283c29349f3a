// The scene objects through which the player takes and uses things in a location: objects taken with one
// click, objects carried on the cursor and objects dropped onto their place in the inventory box; the click
// objects built on them (apply events, item hints, things for sale, paid actions, paid travel); dirt and the
// place to wash. The dirty-hands rule holds for all of them: while the player holds "Excrement", an object
// with a non-zero custom tag refuses to be clicked.
#pragma once

#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"

namespace QB50 {

class TSceneScreen;

// What the inventory's drop logic asks of an object an item is applied to.
class TAppliableObject {
 public:
  virtual ~TAppliableObject() = default;
  virtual bool CanApply(const str& name) { (void)name; return true; }
  virtual void OnApplied(const str& name, int32_t count) = 0;
  virtual void OnApplyFailed(const str& name) = 0;

  // A comma-separated list of names; the first is the object's item name for task events.
  str group;
};

// Helpers shared by the content's scene objects.
bool PlayerIsDirty();
// The string-table text of a label ("#####" when missing); quiet keeps a missing label out of the log.
str LocalizedText(const char* label, bool quiet = false);
// The game cursor's state, and the picture carried under it (null without a cursor window).
void SetCursorState(const char* name);
TSceneObject* CursorObject();
// The descendant "particle" enters "start" when both exist.
void StartParticle(TSceneObject* object);
// The screen whose scene holds the object (the current one for the panel), or null.
TSceneScreen* ScreenOf(const TSceneObject* object);
// The current screen's interface panel scene, or null.
TScene* CurrentPanelScene();
// A string-table text with its "%%" escapes turned into "%".
str ReplacePercents(const str& text);
// The comma-separated pieces of a list, empty pieces dropped.
std::vector<str> SplitGroup(const str& list);

class TPickObject : public TImageObject, public TAppliableObject {
 public:
  VEXO_CLASS(TPickObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override { (void)name; }

  // The dirty-hands rule: true when the object refuses the click.
  bool Refused() { return PlayerIsDirty() && CustomTag() != 0; }

  str frameroot;
  int32_t dirty = 0;
};

class TPickedObject : public TImageObject {
 public:
  VEXO_CLASS(TPickedObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;
  bool DragOn(const TPoint& point, TSceneObject* target) override;
  bool OnDragOn(const TPoint& point, TSceneObject* other) override;

  str frameroot;
};

class TSeekObject : public TPickedObject, public TAppliableObject {
 public:
  VEXO_CLASS(TSeekObject, TPickedObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  bool DragOn(const TPoint& point, TSceneObject* target) override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override { (void)name; }
};

class TActionClickObject : public TPickObject {
 public:
  VEXO_CLASS(TActionClickObject, TPickObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;

  str cursor;
  str cursorOut{"normal"};
};

class TInventoryActionObject : public TActionClickObject {
 public:
  VEXO_CLASS(TInventoryActionObject, TActionClickObject)

  bool OnMouseDown(const TPoint& point) override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override;
};

class TItemInfoObject : public TPickObject {
 public:
  VEXO_CLASS(TItemInfoObject, TPickObject)
  bool OnMouseDown(const TPoint& point) override;
};

class TBuyObject : public TPickObject {
 public:
  VEXO_CLASS(TBuyObject, TPickObject)
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
};

class TPaidObject : public TPickObject {
 public:
  VEXO_CLASS(TPaidObject, TPickObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;

  int32_t price = 0;
  int32_t hints = 1;
};

class TMetroButtonObject : public TInterfaceImage {
 public:
  VEXO_CLASS(TMetroButtonObject, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;

  str direction;
  str frameroot;
  int32_t switchedOn = 1;
};

class TShitObject : public TPickObject {
 public:
  VEXO_CLASS(TShitObject, TPickObject)
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
};

class TAntiShitObject : public TPickObject {
 public:
  VEXO_CLASS(TAntiShitObject, TPickObject)
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseIn() override;
  void OnMouseOut() override;
  void OnApplied(const str& name, int32_t count) override;
};

// The item price of a frameroot (truncated toward zero; 0 without a record).
int32_t ItemPrice(const str& frameroot);
// Takes the price from the player's money with the purse notice; false (with the message) when too little.
bool CanPay(int32_t price);
void Pay(int32_t price);

void RegisterPickSceneClasses();

}  // namespace QB50
