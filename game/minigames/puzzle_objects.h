// The pieces of the puzzle games: pieces the player drags onto the target of their group, the scrolling panel
// that lays the pieces out in a grid, and the photo puzzle's pieces and targets, which lie in the scene itself.
#pragma once

#include "game/content/pick_objects.h"

namespace QB50 {

class TPuzzleDropObject;
class TPuzzlePhotoDropObject;

// Where a piece stands: hidden, shown, solved or applied.
enum PuzzlePieceState : int32_t { kPieceHidden = 0, kPieceShown = 1, kPieceSolved = 2, kPieceApplied = 3 };

class TPuzzlePickObject : public TPickedObject, public TAppliableObject {
 public:
  VEXO_CLASS(TPuzzlePickObject, TPickedObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  bool OnMouseDown(const TPoint& point) override;
  bool DragOn(const TPoint& point, TSceneObject* target) override;
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override;

  int32_t pieceState = kPieceHidden;

 protected:
  // Whether a drop on the target puts the piece in its place.
  virtual bool Fits(TSceneObject* target) const;
  // The frame the piece shows while it is offered or solved.
  virtual void ShowPanelFrames();
};

// The piece of the photo puzzle: shows its frameroot's own frame and fits photo targets only; its placement is
// reported before it shows as solved. It is built on the panel's piece but is not one by kind: it lies in the
// scene, and the pieces panel gathers only its own pieces.
class TPuzzlePhotoPickObject : public TPuzzlePickObject {
 public:
  VEXO_CLASS_BUILT_ON(TPuzzlePhotoPickObject, TPuzzlePickObject, TPickedObject)

  void EnterState(TSceneObjectState* state) override;
  void OnApplied(const str& name, int32_t count) override;

 protected:
  bool Fits(TSceneObject* target) const override;
  void ShowPanelFrames() override;
};

// What the two kinds of target share: the group of pieces they take, saved after the image record.
class TPuzzleTargetObject : public TImageObject, public TAppliableObject {
 public:
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool OnMouseDown(const TPoint& point) override { (void)point; return false; }
  void OnApplied(const str& name, int32_t count) override;
  void OnApplyFailed(const str& name) override { (void)name; }
};

// A plain target takes the pieces of its frame's name; hovering it changes nothing.
class TPuzzleDropObject : public TPuzzleTargetObject {
 public:
  VEXO_CLASS_BUILT_ON(TPuzzleDropObject, TPuzzleTargetObject, TImageObject)

  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void OnMouseIn() override {}
  void OnMouseOut() override {}
};

// A photo target names its group in the scene file.
class TPuzzlePhotoDropObject : public TPuzzleTargetObject {
 public:
  VEXO_CLASS_BUILT_ON(TPuzzlePhotoDropObject, TPuzzleTargetObject, TImageObject)

  bool LoadXml(TiXmlElement* element, bool withChildren) override;
};

// The strip of pieces: its direct children that are pieces, laid out in rows and scrolled a row at a time.
class TPuzzlePanelObject : public TImageObject {
 public:
  VEXO_CLASS(TPuzzlePanelObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  // Lays the shown, solved and applied pieces out in the grid, the last child in the first cell.
  void Arrange();
  // The frameroot of the last child that is a shown piece; empty when none is.
  str FindHintPiece() const;
  // The direct children that are pieces, in child order.
  std::vector<TPuzzlePickObject*> Pieces() const;

  TVec2 inventoryPos;
  TVec2 inventoryDelta;
  int32_t inventoryRow = 1;
  // The descendants clip to this very field, so changing it moves their clipping at once.
  TRect clipRect;
  int32_t shift = 0;
  int32_t visibleRows = 1;

 private:
  // The number of cells in a row (a row of 0 or fewer cells counts as one).
  int32_t Row() const { return inventoryRow > 0 ? inventoryRow : 1; }
  // The pieces that take a cell.
  std::vector<TPuzzlePickObject*> LaidOut() const;
  void ScrollTo(int32_t row);
  void ShareClip();
};

void RegisterPuzzleObjectClasses();

}  // namespace QB50
