// Recipes: the received-recipe list of the game object, the recipe papers that show one recipe's ingredients
// (struck when put into the pot), the paper of a newly received recipe that flies into the inventory, and the
// list of received recipes. A recipe is a task: its id is the recipe's name, its "apply" conditions the
// ingredients, each condition's hint text "item_" + the ingredient's frameroot.
#pragma once

#include "game/scene/list_box.h"

namespace QB50 {

struct TGameRecipe;
class TGameTask;

// The first received recipe of that name, or null.
TGameRecipe* FindReceivedRecipe(const str& name);
// The recipe of that name is done and the task event "receive_prescription" is fired; nothing when there is none.
void MarkReceivedRecipeDone(const str& name);

// A paper that shows one recipe: its list items are the recipe task's conditions.
class TRecipeObject : public TListBox {
 public:
  VEXO_CLASS(TRecipeObject, TListBox)
  // The paper's modes, after the state it entered last.
  enum : int32_t { kHidden = 0, kShown = 1, kOpening = 2, kClosing = 3 };

  // The paper's own fields come before the list box's record, so that the list rebuilt at its end already
  // knows the recipe.
  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  // The list box's attributes only: has_marks is not written back.
  void SaveXml(TiXmlElement* element) const override;
  bool OnMouseDown(const TPoint& point) override;
  void UpdateList(bool rebuild) override;

  // The task of the recipe, or null.
  TGameTask* RecipeTask() const;

  bool hasMarks = true;
  int32_t mode = kHidden;
  str recipeName;

 protected:
  // The states both papers share: "visible", "invisible" and a state named after a task, which closes the
  // paper or opens it with that recipe. False for any other state.
  bool EnterPaperState(TSceneObjectState* state);
  // A shown paper closed for a task's state; closed is the recipe it showed.
  virtual void ClosedByRecipeState(const str& closed) { (void)closed; }
  // The frame of the recipe's item record, else (without a current frame) the frame named like the recipe.
  // Returns the record's frameroot, empty without a record.
  str ShowRecipeFrame();
};

// The paper through which the player reviews a recipe of the inventory (and opens it at the pot).
class TRecipeReviewObject : public TRecipeObject {
 public:
  VEXO_CLASS(TRecipeReviewObject, TRecipeObject)

  void EnterState(TSceneObjectState* state) override;
  bool OnMouseDown(const TPoint& point) override;
};

// The paper of a newly received recipe: a click sends it into the inventory and marks the recipe done.
class TRecipeReceiveObject : public TRecipeObject {
 public:
  VEXO_CLASS(TRecipeReceiveObject, TRecipeObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  str recipeList;

 protected:
  // The paper flew into the inventory: its recipe is done and the list shows it.
  void ClosedByRecipeState(const str& closed) override;
};

// The list of received recipes; a chosen entry opens its recipe on the paper named by recipe_paper.
class TRecipeListBox : public TListBox {
 public:
  VEXO_CLASS(TRecipeListBox, TListBox)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  // The list box's attributes only: recipe_paper is not written back.
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void OnItemChosen(int index) override;
  void UpdateList(bool rebuild) override;

  str recipePaper;
};

// An ingredient line of a recipe paper: its tag is the ingredient's label key. Its kind "recipe_item" makes it
// with its text ("text") and strike line ("strike"); read from a record it has the children of the record.
class TRecipeItem : public TListBoxItem {
 public:
  VEXO_CLASS(TRecipeItem, TListBoxItem)

  void SetTag(CollectorByTag<TListBoxItem>* collector, const str& tag, int index) override;
  void Refresh(TListBox* list, int index) override;
};

// An entry of the recipe list: its tag is the recipe's name. Its kind "recipe_list_item" makes it with its text
// ("text"), check mark ("check") and the strike lines of its two text lines ("strike", "strike2").
class TRecipeListBoxItem : public TListBoxItem {
 public:
  VEXO_CLASS(TRecipeListBoxItem, TListBoxItem)

  bool OnMouseDown(const TPoint& point) override;
  int LineCount() const override;
  void SetTag(CollectorByTag<TListBoxItem>* collector, const str& tag, int index) override;
  void Refresh(TListBox* list, int index) override;
};

void RegisterRecipeSceneClasses();

}  // namespace QB50
