// The inventory box of the interface panel and its item objects: one object per inventory entry, laid out in
// justified rows inside a clip rectangle, scrolled by whole rows, in a one-row "small" or ten-row "full" panel;
// the scroll buttons and the stretching panel background. Item objects are taken out of the box to the cursor
// and applied to other things by dropping them there.
#pragma once

#include <vector>

#include "game/content/pick_objects.h"
#include "game/mesh/mesh_image.h"
#include "game/scene/creator_by_id.h"
#include "game/scene/list_box.h"

namespace QB50 {

// Collected by the box under its entry's frame.
class TInventoryObject : public TSeekObject, public CollectedByTag<TInventoryObject> {
 public:
  VEXO_CLASS(TInventoryObject, TSeekObject)

  // States: 0 not yet shown, 1 contour, 2 arriving, 3 shown, 5 leaving (deleted at the next layout), 6 left but
  // still held (shown again at the next layout), 7 count changed while shown.
  enum : int32_t { kNotShown = 0, kContour = 1, kArriving = 2, kShown = 3, kLeaving = 5, kBack = 6, kCountChanged = 7 };

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void SetFrameByName(const str& name) override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;
  bool DragOn(const TPoint& point, TSceneObject* target) override;
  void OnApplied(const str& name, int32_t count) override;

  bool IsDirty() const;
  // Whether the object's scene holds the picture of the frame as carried (name + "_picked"); any frame
  // counts outside a scene.
  bool HasPickedFrame(const str& name) const;
  // The cursor's picture while the item is carried: the pile picture of the units held (at most the
  // maximum), lowered to one the resources have, as carried.
  str CarriedFrame() const;
  // The frame name with the suffix of the current inventory state.
  str WithSuffix(const str& name) const;

  int32_t inventoryState = 0;

 protected:
  bool TakeOut(const TPoint& point);
};

class TCommonInventoryObject : public TInventoryObject {
 public:
  VEXO_CLASS(TCommonInventoryObject, TInventoryObject)
};

class TRecipeInventoryObject : public TInventoryObject {
 public:
  VEXO_CLASS(TRecipeInventoryObject, TInventoryObject)
  bool OnMouseDown(const TPoint& point) override { (void)point; return true; }
};

class TActivatorInventoryObject : public TInventoryObject {
 public:
  VEXO_CLASS(TActivatorInventoryObject, TInventoryObject)
  bool OnMouseDown(const TPoint& point) override;
};

// The pile number of an entry (0 below 2 units, else min(count, maximum, 3)).
int32_t PileNumber(int32_t count, int32_t maximum);

// Its item objects are collected under their entries' frames, in order of creation.
class TInventoryBoxObject : public TImageObject, public CollectorByTag<TInventoryObject> {
 public:
  VEXO_CLASS(TInventoryBoxObject, TImageObject)
  ~TInventoryBoxObject() override;

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void AddToDrawList() override;

  void SyncWithInventory();
  void Layout();
  void DeleteObjects();
  void SelectSizeState();

  TVec2 inventoryPos;
  TVec2 inventoryDelta;
  int32_t inventoryRow = 1;
  TRect clipRect;
  int32_t startLine = 0;
  int32_t rowCount = 1;
  int32_t visibleRows = 1;

 private:
  void UpdateButtons(bool clearHover);
  void Forget(TInventoryObject* object);
};

class TInventoryButton : public TInterfaceImage {
 public:
  VEXO_CLASS(TInventoryButton, TInterfaceImage)
  bool OnMouseDown(const TPoint& point) override;
  bool DragOverBegin(const TPoint& p, TSceneObject* other) override;
  bool DragOverEnd(const TPoint& p, TSceneObject* other) override;
};

class TInventoryPanelImage : public TMeshDistortedImage {
 public:
  VEXO_CLASS(TInventoryPanelImage, TMeshDistortedImage)
  void EnterState(TSceneObjectState* state) override;
};

// Deletes the item objects the box let go of while their handlers ran, once none runs.
void DeleteReleasedItemObjects();
// The box of the current panel (found again), or null.
TInventoryBoxObject* CurrentInventoryBox();

void RegisterInventorySceneClasses();

}  // namespace QB50
