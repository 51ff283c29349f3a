// The notebook's scene objects: the pseudo-3D faces and texts of its pages, the invisible leaves that carry two
// faces each, and the book itself, which lays every leaf out from the game's active tasks, shown hints and
// received recipes each time its scene is read: contents pages first, then one spread per task.
#pragma once

#include <map>
#include <set>

#include "game/mesh/pseudo3d.h"

namespace QB50 {

class TGameTask;
class TNoteParent;
class TUpdateStatesObject;

// A page face: draws only while it faces the viewer (its own xz turn plus its leaf's within a quarter turn).
class TNoteImage : public TPseudo3DImage {
 public:
  VEXO_CLASS(TNoteImage, TPseudo3DImage)

  // Draws unless the face looks away, and only as far as the faces of other leaves drawn after it leave it to be
  // seen: not at all under them, clipped to the one run of its columns they leave.
  void Draw() override;
  // Whether the face, drawn now, sets every pixel of its quad (returned) to opaque pixels of its own whatever lay
  // there: visible and facing the viewer, unclipped, an axis-aligned rectangle in the plain blend at full alpha, its
  // picture's texels all opaque.
  bool CoversOpaque(TQuadVertices* quad);

  static TSceneObject* Create() { return new TNoteImage; }
};

// A text on a face, shown under the same test as the face.
class TNoteText : public TPseudo3DText {
 public:
  VEXO_CLASS(TNoteText, TPseudo3DText)

  // Drawn under the same tests as a face.
  void Draw() override;

  static TSceneObject* Create() { return new TNoteText; }
};

// A leaf: an invisible carrier of its two faces. It takes a press on the page (so nothing below reacts) and
// does nothing with it.
class TNoteParent : public TNoteImage {
 public:
  VEXO_CLASS(TNoteParent, TNoteImage)

  ~TNoteParent() override;
  void Draw() override {}
  bool OnMouseDown(const TPoint&) override { return true; }
  void OnMouseOut() override {}
  void OnMouseIn() override {}

  static TSceneObject* Create() { return new TNoteParent; }
};

class TNotebook : public TNoteParent {
 public:
  VEXO_CLASS(TNotebook, TNoteParent)

  static constexpr float kDefaultLinesPerPage = 15;
  static constexpr float kDefaultLineStep = 34;
  static constexpr float kDefaultBlockTime = 450;

  // Reads the element and builds the book from the game's active tasks.
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  // The id of the task the book opens at, or empty (no task, or every task complete).
  static str ChooseOpenTask();

  // Lines per page as the layout uses them: truncated, and at least 1.
  int LinesPerPage() const;
  float LineStep() const { return lineStep_; }
  float BlockTime() const { return blockTime_; }

  static TSceneObject* Create() { return new TNotebook; }

 private:
  struct Build;
  TNoteParent* NewLeaf(int number);
  void FillContentsPage(Build& build, TNoteParent* leaf, int page, bool back, float depth);
  void FillTaskRightPage(Build& build, TNoteImage* face, int task, float depth);
  void FillTaskLeftPage(Build& build, TNoteImage* face, int task, int pageNumber, float depth);

  float linesPerPage_ = 0;
  float lineStep_ = 0;
  float blockTime_ = 0;
};

// The number of contents pages for n tasks at perPage lines a page: ceil(n / perPage) made even (0 for none).
int NotebookContentsPages(int tasks, int perPage);

// Texts on a face, made from a template of the face's scene: the front one faces the viewer with the face
// (depth as given), the back one is turned a half turn (depth 1 - depth). Null when the template is missing,
// logged once per name in each build of the book.
TNoteText* AddFrontNoteText(TNoteImage* face, const str& templateName, float depth, TScene* scene,
                            const std::map<str, str>* params = nullptr);
TNoteText* AddBackNoteText(TNoteImage* face, const str& templateName, float depth, TScene* scene,
                           const std::map<str, str>* params = nullptr);

// The join format of a task's shown hint lines: the recipe form when the recipe named like the task was
// received, the "_2" form for lists of more than four hints.
str NotebookHintJoinFormat(const TGameTask& task);

// The leaf whose back face carries the left page of the open task; null when none. Cleared when that leaf is
// deleted.
extern TNoteParent* NotebookCurrentLeaf;
// The task id of the left page on view when the notebook was last closed.
str& NotebookLastPage();

// An object's xz (cosine, sine) pair turned further by the ancestor its rotation is linked to; its own pair
// without a link, (1, 0) for an object that is not pseudo-3D.
TVec2 EffectiveXzRotation(TSceneObject* object);

// Registers the four classes (and the class the page-turn animator turns).
void RegisterNotebookSceneClasses();

}  // namespace QB50
