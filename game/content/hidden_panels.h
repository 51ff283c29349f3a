// The panel of a hidden-object screen: a box of picture entries or a box of word entries, one entry per
// condition of the screen's hidden task, each showing its object as unfound, just found or found, laid out in
// rows (pictures) or a grid (words), with the panel's small and full sizes and scrolling.
#pragma once

#include "game/content/pick_objects.h"
#include "game/scene/list_box.h"
#include "game/scene/text_object.h"

namespace QB50 {

class TGameTask;

// What an entry records of the states it entered last: 0 invisible, 1 normal, 2 just found, 3 found.
enum : int32_t { kEntryInvisible = 0, kEntryNormal = 1, kEntryFinding = 2, kEntryFound = 3 };

class THiddenPanelObject : public TPickObject, public CollectedByTag<THiddenPanelObject> {
 public:
  VEXO_CLASS(THiddenPanelObject, TPickObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  int32_t hidden = kEntryInvisible;
};

class THiddenPanelText : public TTextObject, public TAppliableObject, public CollectedByTag<THiddenPanelText> {
 public:
  VEXO_CLASS(THiddenPanelText, TTextObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override { (void)name; }

  // Stretches the strike line (the first child) in x to the width of the word.
  void FitLine();

  str frameroot;
  int32_t hidden = kEntryInvisible;
};

// What both boxes share: the layout fields, their record and attributes, and the size and scroll states.
class THiddenBoxBase : public TImageObject {
 public:
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  // Entries per row as the grid and scrolling use it: at least 1.
  int32_t RowLength() const { return inventoryRow > 0 ? inventoryRow : 1; }

  TVec2 inventoryPos;
  TVec2 inventoryDelta;
  int32_t inventoryRow = 1;
  TRect clipRect{0, 0, 0, 0};
  int32_t startLine = 0;
  int32_t rows = 1;

 protected:
  // The box's entries (children of its entry class), collected again after the box was read.
  virtual void CollectEntries() = 0;
  virtual int EntryCount() const = 0;
};

class THiddensBoxObject : public THiddenBoxBase, public CollectorByTag<THiddenPanelObject> {
 public:
  VEXO_CLASS_BUILT_ON(THiddensBoxObject, THiddenBoxBase, TImageObject)

  void Fill(const TGameTask* task);
  void Layout();

 protected:
  void CollectEntries() override;
  int EntryCount() const override { return int(Collected().size()); }
};

class THiddenTextsBoxObject : public THiddenBoxBase, public CollectorByTag<THiddenPanelText> {
 public:
  VEXO_CLASS_BUILT_ON(THiddenTextsBoxObject, THiddenBoxBase, TImageObject)

  void Fill(const TGameTask* task);
  void Layout();

 protected:
  void CollectEntries() override;
  int EntryCount() const override { return int(Collected().size()); }
};

void RegisterHiddenPanelClasses();

}  // namespace QB50
