/*
 * Shows recipes on papers and in a list, and keeps their check marks and strike lines in step with
 * the tasks of the same names. Papers are driven by object states: a state named after a task
 * closes the paper that shows it or opens the paper with it, and both clicks and list choices take
 * that path. List items are made by their kind's factory, receive templates and a tag in SetTag,
 * and are brought up to date by Refresh. Closing a shown receiving paper marks its recipe done,
 * fires the task event and updates the recipe list.
 */
#include "game/content/recipes.h"

#include <tinyxml.h>

#include <memory>

#include "core/render/text_graphic.h"
#include "core/runtime/str_format.h"
#include "game/content/inventory.h"
#include "game/content/inventory_objects.h"
#include "game/content/task_engine.h"
#include "game/content/pick_objects.h"
#include "game/scene/object_model.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/template_store.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {

// A result of zero or less counts as a failed read and ends the && chains of the LoadState
// methods.
bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

bool Is(const TSceneObject* object, const char* a, const char* b) { return InState(object, a) || InState(object, b); }

// Enters the state unless the object is in it or in the state it leads to.
void Lead(TSceneObject* object, const char* state, const char* next) {
  if (object && !Is(object, state, next)) object->SetObjectState(str(state));
}

// Only the upper bound is checked, so index must not be negative. An item read from a record may
// have fewer parts than the factories make, hence the null.
TSceneObject* ChildAt(TSceneObject* object, int index) {
  return index < object->Children().Count() ? object->Children().At(index) : nullptr;
}

TTextObject* TextChild(TSceneObject* object) {
  TSceneObject* child = ChildAt(object, 0);
  return child && child->IsKindOf(TTextObject::StaticClassId()) ? static_cast<TTextObject*>(child) : nullptr;
}

// The object reads a scene template, enters "on_load_from_template" and takes the id.
void FromTemplate(TSceneObject* object, const char* name, const str& id) {
  // The template is read without children, so the parts an item already has are not taken from it.
  // The id is set last, so that nothing read from the template or done by the state replaces it.
  // Without a template the state and the id are still set.
  if (!object) return;
  if (std::shared_ptr<TiXmlElement> element = TTemplateStore::Instantiate(nullptr, TTemplateStore::Instance(), str(name)))
    object->LoadXml(element.get(), false);
  object->SetObjectState(str("on_load_from_template"));
  object->SetId(id);
}

// The lines of the text, laid out first when it has none yet (at least one).
int TextLines(TTextObject* text) {
  if (text->LineCount() == 0) text->BuildTextGraphic();
  return text->LineCount();
}

TSceneObject* FindInScene(const TSceneObject* object, const str& id) {
  return object->Scene() ? object->Scene()->FindById(id) : nullptr;
}

// The object of the current screen's location scene with that id, or null.
TSceneObject* LocationObject(const char* id) {
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  TScene* scene = screen ? screen->GetScene(0) : nullptr;
  return scene ? scene->FindById(str(id)) : nullptr;
}

// The list's item at index, shown anew.
void RefreshItem(TListBox& list, int index) {
  if (TSceneObject* child = ChildAt(&list, index); child && child->IsKindOf(TListBoxItem::StaticClassId()))
    static_cast<TListBoxItem*>(child)->Refresh(&list, index);
}

// Deletes the items of a list before it makes new ones.
void EmptyList(TListBox& list) {
  list.Clear();
  list.Children().DeleteAll();
}

TGameTask* FindTask(const str& id) {
  auto& tasks = GameObject::Instance().Tasks();
  const auto found = tasks.find(id);
  // An empty id never names a task, so a paper without a recipe has no task either. The pointer
  // leads into the game's own task map, not to a copy.
  return id.IsEmpty() || found == tasks.end() ? nullptr : &found->second;
}

// The list items' kinds make them with their parts.
void AddPart(TSceneObject* item, TSceneObject* part, const char* id) {
  part->SetId(str(id));
  part->SetParent(item);
  item->Children().PushBack(part);
}

// The order of the parts is fixed: SetTag and Refresh fetch them by index, text at 0 and strike at
// 1.
TListBoxItem* NewRecipeItem() {
  auto* item = new TRecipeItem;
  AddPart(item, new TTextObject, "text");
  AddPart(item, new TImageObject, "strike");
  return item;
}

// As above, the parts are fetched by index: text 0, check 1, strike 2, strike2 3. A new part
// belongs at the end, or the indices in SetTag and Refresh must move with it.
TListBoxItem* NewRecipeListBoxItem() {
  auto* item = new TRecipeListBoxItem;
  AddPart(item, new TTextObject, "text");
  for (const char* id : {"check", "strike", "strike2"}) AddPart(item, new TImageObject, id);
  return item;
}

}  // namespace

// The pointer leads into the game's recipe vector, so it must not be kept while recipes are added
// or removed.
TGameRecipe* FindReceivedRecipe(const str& name) {
  for (TGameRecipe& recipe : GameObject::Instance().Recipes())
    if (recipe.name == name) return &recipe;
  return nullptr;
}

void MarkReceivedRecipeDone(const str& name) {
  TGameRecipe* recipe = FindReceivedRecipe(name);
  if (!recipe) return;
  // The flag is set before the event fires, so whatever the event sets off already finds the
  // recipe done.
  recipe->done = true;
  FireTaskEvent(kTaskReceivePrescription, name);
}

// ---- TRecipeObject

TGameTask* TRecipeObject::RecipeTask() const { return FindTask(recipeName); }

void TRecipeObject::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteString(recipeName);
  buffer.WriteInt(mode);
  buffer.WriteBool(hasMarks);
  TListBox::SaveState(buffer);
}

bool TRecipeObject::LoadState(TSaveBuffer& buffer) {
  // The fields are read in the order SaveState wrote them. The first failed read stops the chain,
  // and fields read before it keep their new values.
  return ReadStr(buffer, recipeName) && buffer.ReadInt(mode) && buffer.ReadBool(hasMarks) && TListBox::LoadState(buffer);
}

bool TRecipeObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TListBox::LoadXml(element, withChildren);
  // Only a non-empty attribute overrides the marks; without one the present value stays, which is
  // true for a new paper.
  if (!ReadXmlString(element, "has_marks").IsEmpty()) hasMarks = ReadXmlInt(element, "has_marks", 1) != 0;
  return true;
}

void TRecipeObject::SaveXml(TiXmlElement* element) const { TListBox::SaveXml(element); }

bool TRecipeObject::OnMouseDown(const TPoint& point) {
  if (PlayerIsDirty()) return true;
  // Entering the state named after the paper's own recipe is what closes it, through
  // EnterPaperState. For a dirty player the click is used up and the paper stays as it is.
  SetObjectState(recipeName);
  return TInterfaceImage::OnMouseDown(point);
}

void TRecipeObject::UpdateList(bool rebuild) {
  // A hidden or closing paper is not filled. The "appear" branches therefore set mode to kOpening
  // before they call this; in the other order a paper would open with its old lines.
  if (mode != kShown && mode != kOpening) return;
  TGameTask* task = RecipeTask();
  if (!task) return;
  if (rebuild) {
    EmptyList(*this);
    // Items are added in the order of the conditions, so item i stands for condition i.
    // TRecipeItem::Refresh relies on that when it picks the condition by index.
    for (const auto& condition : task->conditions) AddItem(CreateItem(), condition->hintText);
  } else {
    for (size_t i = 0; i < task->conditions.size(); ++i) RefreshItem(*this, int(i));
  }
  LayoutItems();
}

bool TRecipeObject::EnterPaperState(TSceneObjectState* state) {
  const str& name = state->Name();
  if (name == str("visible")) {
    mode = kShown;
    TListBox::EnterState(state);
  } else if (name == str("invisible")) {
    mode = kHidden;
    TListBox::EnterState(state);
    // A recipe name still set here means that another recipe was asked for while the paper was
    // open or closing, so the paper opens again with it.
    if (!recipeName.IsEmpty()) SetObjectState(str("appear"));
  } else if (FindTask(name)) {
    // The recipe's own state closes the paper and forgets it; another recipe's state takes its place.
    const str closed = recipeName;
    // The old mode is kept because "disappear" changes it to kClosing. A paper showing A that gets
    // state A closes and ends with an empty name. If it gets state B, it closes, takes B as its
    // name and opens again once it enters "invisible". A hidden paper that gets B opens at once.
    // The name changes only after "disappear", whose handlers look up the item of the recipe being
    // closed.
    const int32_t was = mode;
    if (was == kShown || was == kOpening) SetObjectState(str("disappear"));
    recipeName = recipeName == name ? str() : name;
    if (was == kShown || was == kOpening) ClosedByRecipeState(closed);
    if (was == kHidden) SetObjectState(str("appear"));
  } else {
    return false;
  }
  return true;
}

str TRecipeObject::ShowRecipeFrame() {
  if (const TItemDesc* item = GameObject::Instance().GetItemByGroup(recipeName)) {
    SetFrameByName(item->frameroot);
    return item->frameroot;
  }
  // Without an item record a frame that is already set is kept; the recipe's name is only the
  // fallback.
  if (!CurrentFrame()) SetFrameByName(recipeName);
  return str();
}

// ---- TRecipeReviewObject

bool TRecipeReviewObject::OnMouseDown(const TPoint& point) {
  SetObjectState(recipeName);
  return TInterfaceImage::OnMouseDown(point);
}

void TRecipeReviewObject::EnterState(TSceneObjectState* state) {
  if (!state) return TListBox::EnterState(state);
  GameObject& game = GameObject::Instance();
  const str name = state->Name();
  if (name == str("appear")) {
    // The mode and the list come before the base class enters the state, so the paper starts to
    // appear with its lines in place.
    mode = kOpening;
    UpdateList(true);
    TListBox::EnterState(state);
    // The pot's recipe choice closes while a recipe is open at it.
    if (const TItemDesc* item = game.GetItemByGroup(recipeName)) {
      SetFrameByName(item->frameroot);
      // The recipe choice gets the frameroot when the paper opens; the "close" branch sends it an
      // empty string.
      if (TSceneObject* choice = LocationObject("work_recipes")) choice->OnMessage(item->frameroot);
    } else if (!CurrentFrame()) {
      SetFrameByName(recipeName);
    }
  } else if (name == str("disappear")) {
    mode = kClosing;
    TListBox::EnterState(state);
    // The recipe's item hid in the box while its paper was open.
    const TItemDesc* item = game.GetItemByGroup(recipeName);
    if (TInventoryBoxObject* box = CurrentInventoryBox(); box && item)
      if (TInventoryObject* object = box->Find(item->frameroot); object && Is(object, "hidden", "hide"))
        object->SetObjectState(str("show"));
  } else if (name == str("close")) {
    // A prescription that is already complete refuses to close. Otherwise the paper goes through
    // "close_yes" and then the state of its own recipe, the same path a click takes.
    if (game.Prescription() && game.Prescription()->complete) {
      SetObjectState(str("close_no"));
    } else {
      SetObjectState(str("close_yes"));
      SetObjectState(recipeName);
      if (TSceneObject* choice = LocationObject("work_recipes")) choice->OnMessage(str());
    }
  } else if (!EnterPaperState(state)) {
    TListBox::EnterState(state);
  }
}

// ---- TRecipeReceiveObject

void TRecipeReceiveObject::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteString(recipeList);
  TRecipeObject::SaveState(buffer);
}

bool TRecipeReceiveObject::LoadState(TSaveBuffer& buffer) {
  return ReadStr(buffer, recipeList) && TRecipeObject::LoadState(buffer);
}

void TRecipeReceiveObject::SaveXml(TiXmlElement* element) const { TRecipeObject::SaveXml(element); }

bool TRecipeReceiveObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TRecipeObject::LoadXml(element, withChildren);
  recipeList = ReadXmlString(element, "recipe_list");
  return true;
}

void TRecipeReceiveObject::EnterState(TSceneObjectState* state) {
  if (!state) return TListBox::EnterState(state);
  const str name = state->Name();
  if (name == str("appear")) {
    mode = kOpening;
    UpdateList(true);
    TListBox::EnterState(state);
    ShowRecipeFrame();
  } else if (name == str("disappear")) {
    mode = kClosing;
    TListBox::EnterState(state);
    // The paper flies into the inventory as the recipe's item.
    str item = recipeName, frame = recipeName;
    if (const TItemDesc* record = GameObject::Instance().GetItemByGroup(recipeName)) {
      item = record->group;
      frame = record->frameroot;
    } else if (const VexoImage* current = CurrentFrame()) {
      frame = current->id;
    }
    Inventory().RunEvent(str("drop_on_inventory"), item, frame, 1);
  } else if (!EnterPaperState(state)) {
    TListBox::EnterState(state);
  }
}

void TRecipeReceiveObject::ClosedByRecipeState(const str& closed) {
  // The recipe that was shown comes in as closed, because recipeName already holds the next one or
  // nothing. It is marked done before the list updates, as the entry's Refresh reads that flag.
  MarkReceivedRecipeDone(closed);
  if (TSceneObject* list = FindInScene(this, recipeList)) list->SetObjectState(str("update_list"));
}

// ---- TRecipeListBox

void TRecipeListBox::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteString(recipePaper);
  TListBox::SaveState(buffer);
}

bool TRecipeListBox::LoadState(TSaveBuffer& buffer) {
  return ReadStr(buffer, recipePaper) && TListBox::LoadState(buffer);
}

void TRecipeListBox::SaveXml(TiXmlElement* element) const { TListBox::SaveXml(element); }

bool TRecipeListBox::LoadXml(TiXmlElement* element, bool withChildren) {
  TListBox::LoadXml(element, withChildren);
  recipePaper = ReadXmlString(element, "recipe_paper");
  return true;
}

void TRecipeListBox::EnterState(TSceneObjectState* state) {
  if (state && state->Name() == str("appear")) {
    // An empty list does not show at all.
    if (Collected().empty()) return;
    // The title is tied to the list by its id alone: a list "recipes" looks for
    // "recipes_title_text".
    if (TSceneObject* title = FindInScene(this, Id() + str("_title_text"))) title->SetObjectState(str("appear"));
  }
  TListBox::EnterState(state);
}

void TRecipeListBox::OnItemChosen(int index) {
  if (index < 0 || index >= int(Collected().size())) return;
  TListBoxItem* item = Collected()[size_t(index)];
  // The tag is the recipe's name, so choosing the entry of the recipe already shown closes the
  // paper, and another entry switches it.
  if (TSceneObject* paper = FindInScene(this, recipePaper)) paper->SetObjectState(item->Tag());
  item->Refresh(this, index);
}

void TRecipeListBox::UpdateList(bool rebuild) {
  const std::vector<TGameRecipe>& recipes = GameObject::Instance().Recipes();
  if (rebuild) {
    EmptyList(*this);
    // Names are copied first: making an item may not change the list, but the list is the game's.
    std::vector<str> names;
    for (const TGameRecipe& recipe : recipes) names.push_back(recipe.name);
    for (const str& name : names) AddItem(CreateItem(), name);
  } else {
    // Refreshing makes no items: a recipe received since the last rebuild has no entry yet and is
    // skipped, so a new recipe needs a rebuild.
    for (size_t i = 0; i < recipes.size(); ++i) RefreshItem(*this, int(i));
  }
  LayoutItems();
}

// ---- TRecipeItem

void TRecipeItem::SetTag(CollectorByTag<TListBoxItem>* collector, const str& tag, int index) {
  TListBoxItem::SetTag(collector, tag, index);
  FromTemplate(ChildAt(this, 0), "recipe_item_text_template", str("text"));
  FromTemplate(ChildAt(this, 1), "recipe_item_strike_template", str("strike"));
  FromTemplate(this, "recipe_item_template", tag);
  // Refresh comes after the templates, so that the text and the strike state it sets are not
  // overwritten by them.
  Refresh(Owner(), index);
}

void TRecipeItem::Refresh(TListBox* list, int index) {
  if (TTextObject* text = TextChild(this)) {
    const str label = LocalizedText(Tag().CStr());
    // The lines count from 1: index 0 is shown as number 1.
    text->SetLocalizedText(StrFormat(LocalizedText("recipe_item_font"), index + 1, label));
  }
  TSceneObject* strike = ChildAt(this, 1);
  if (!strike) return;
  auto* paper = list && list->IsKindOf(TRecipeObject::StaticClassId()) ? static_cast<TRecipeObject*>(list) : nullptr;
  TGameTask* task = paper ? paper->RecipeTask() : nullptr;
  // In a list that is not a recipe paper, or without a matching condition, the strike line is left
  // as it is.
  if (!task || index < 0 || index >= int(task->conditions.size())) return;
  const bool allowed = parent_ && parent_->IsKindOf(TRecipeObject::StaticClassId())
                           ? static_cast<TRecipeObject*>(parent_)->hasMarks
                           : true;
  // With the marks off, the strike line is led to "invisible" even when the ingredient is in the
  // pot.
  if (task->conditions[size_t(index)]->satisfied && allowed)
    Lead(strike, "appear", "visible");
  else
    Lead(strike, "disappear", "invisible");
}

// ---- TRecipeListBoxItem

void TRecipeListBoxItem::SetTag(CollectorByTag<TListBoxItem>* collector, const str& tag, int index) {
  TListBoxItem::SetTag(collector, tag, index);
  FromTemplate(ChildAt(this, 0), "recipe_list_item_text_template", str("text"));
  FromTemplate(ChildAt(this, 1), "recipe_list_item_checkmark_template", str("check"));
  FromTemplate(ChildAt(this, 2), "recipe_list_item_strike_template", str("strike"));
  TSceneObject* second = ChildAt(this, 3);
  FromTemplate(second, "recipe_list_item_strike_template", str("strike2"));
  // The second strike line lies one line below the first.
  if (second && parent_ && parent_->IsKindOf(TRecipeListBox::StaticClassId())) {
    second->SetPosition(static_cast<TRecipeListBox*>(parent_)->DeltaPos());
    second->UpdateTransform();
  }
  FromTemplate(this, "recipe_list_item_template", tag);
  // Refresh gives the text its content, so it must run before the lines are counted.
  Refresh(Owner(), index);
  TTextObject* text = TextChild(this);
  if (!text) return;
  const int lines = TextLines(text);
  // A text of one line hides the second strike line, whatever state Refresh gave it. With two
  // lines the text enters "set_lines_frame_2", and the item then takes over the frame index the
  // text has; read earlier, that index would be the old one.
  if (lines < 2) {
    if (second) second->SetObjectState(str("invisible"));
  } else {
    text->SetObjectState(StrPrintf("set_lines_frame_%d", lines));
    SetFrameIndex(text->FrameIndex());
  }
}

void TRecipeListBoxItem::Refresh(TListBox* list, int index) {
  (void)list, (void)index;
  GameObject& game = GameObject::Instance();
  TTextObject* text = TextChild(this);
  if (text) text->SetLocalizedText(StrFormat(str("recipe_listbox_%s"), Tag()));
  const TGameRecipe* recipe = FindReceivedRecipe(Tag());
  // For a name that was not received the text is set, but marks and hit testing stay unchanged.
  if (!recipe) return;
  TGameTask* task = FindTask(Tag());
  if (TSceneObject* check = ChildAt(this, 1); check && task) {
    // The check shows that everything the recipe still needs is at hand.
    bool missing = false;
    if (!task->complete)
      for (const auto& condition : task->conditions) {
        // Only "apply" conditions still open count; an ingredient already used need not be in the
        // inventory any more. For a complete task the loop is skipped and the check is shown.
        if (condition->kind != kTaskApply || condition->satisfied) continue;
        // The first five characters, "item_", are cut off: "item_honey" gives the frameroot
        // "honey". An ingredient without an item record counts as missing.
        const TItemDesc* item = game.GetItemByFrameroot(condition->hintText.Substr(5, -1));
        if (!item || !Inventory().HasItem(item->group)) missing = true;
      }
    if (missing)
      Lead(check, "disappear", "invisible");
    else
      Lead(check, "appear", "visible");
  }
  TSceneObject* strike = ChildAt(this, 2);
  TSceneObject* second = ChildAt(this, 3);
  if (strike && task) {
    // The state test keeps a line that is already drawn from being stretched and started again at
    // each refresh.
    if (task->complete && !Is(strike, "appear", "visible")) {
      // The strike line is stretched to the text's width.
      float factor = 1.0f;
      if (text) {
        const float textWidth = float(text->TextBounds().right - text->TextBounds().left);
        const TRect rect = strike->GetScreenRect();
        const float strikeWidth = float(rect.right - rect.left);
        if (textWidth >= 1 && strikeWidth >= 1) factor = strike->Scale().x * textWidth / strikeWidth;
      }
      strike->SetScale(TVec2(factor, 1.0f));
      strike->SetObjectState(str("appear"));
      if (second) {
        second->SetScale(TVec2(factor, 1.0f));
        second->SetObjectState(str("appear"));
      }
    } else if (!task->complete && !Is(strike, "disappear", "invisible")) {
      strike->SetObjectState(str("disappear"));
      if (second) second->SetObjectState(str("disappear"));
    }
  }
  // A recipe marked done no longer takes clicks in the list.
  SetHitTestMode(recipe->done ? kHitTestNone : kHitTestRect);
}

int TRecipeListBoxItem::LineCount() const {
  // The const_cast is needed because counting may lay out the text first. The result is at least
  // 1, also without a text or a received recipe, so an entry takes up a line in any case.
  auto* self = const_cast<TRecipeListBoxItem*>(this);
  TTextObject* text = TextChild(self);
  if (!text || !FindReceivedRecipe(Tag())) return 1;
  const int lines = TextLines(text);
  return lines < 1 ? 1 : lines;
}

bool TRecipeListBoxItem::OnMouseDown(const TPoint& point) {
  if (PlayerIsDirty()) return true;
  TInterfaceImage::OnMouseDown(point);
  // The click goes through the owning list, so that the list and not the entry decides which paper
  // opens.
  if (TListBox* owner = Owner()) owner->ChooseItem(this);
  return true;
}

void RegisterRecipeSceneClasses() {
  RegisterSceneObjectClass("TRecipeObject", &CreateSceneObjectOf<TRecipeObject>);
  RegisterSceneObjectClass("TRecipeReviewObject", &CreateSceneObjectOf<TRecipeReviewObject>);
  RegisterSceneObjectClass("TRecipeReceiveObject", &CreateSceneObjectOf<TRecipeReceiveObject>);
  RegisterSceneObjectClass("TRecipeListBox", &CreateSceneObjectOf<TRecipeListBox>);
  RegisterSceneObjectClass("TRecipeItem", &CreateSceneObjectOf<TRecipeItem>);
  RegisterSceneObjectClass("TRecipeListBoxItem", &CreateSceneObjectOf<TRecipeListBoxItem>);
  // Items of these kinds come from the factories above, which add the parts. The test for a
  // negative id registers each kind once, however often this function runs.
  CreatorById<TListBoxItem>& kinds = CreatorById<TListBoxItem>::Instance();
  // The ids go into no record here, but registering again must not hand out new ones.
  if (kinds.IdByTag(str("recipe_item")) < 0)
    CreateMethod<TRecipeItem>::id = kinds.Register(str("recipe_item"), &NewRecipeItem);
  if (kinds.IdByTag(str("recipe_list_item")) < 0)
    CreateMethod<TRecipeListBoxItem>::id =
        kinds.Register(str("recipe_list_item"), &NewRecipeListBoxItem);
}

}  // namespace QB50
