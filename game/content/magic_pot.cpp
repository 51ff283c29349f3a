/*
 * Drives the brewing location from the choice of a recipe to the taking of the result. The shared
 * state lives in GameObject: the current prescription task and the "Prescription" special item,
 * which are set and cleared together. A click on a recipe object goes through ChooseStartupRecipe
 * to SelectPrescription; items applied to the pot bring it into "success_action", and taking the
 * result clears the prescription and uses the recipe up. The screen's UpdatePotState derives what
 * is shown from that shared state, so it has to run after both halves have changed.
 */
#include "game/content/magic_pot.h"

#include <tinyxml.h>

#include <string>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/runtime/xml_text.h"
#include "game/content/inventory.h"
#include "game/content/inventory_objects.h"
#include "game/content/task_engine.h"
#include "game/scene/object_model.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {

// Key of the special item that marks a recipe as taken up. It is one half of PrescriptionHeld; the
// other half is the current task.
const str kPrescription("Prescription");

TGameScreen* NewMagicPotScreen() { return new TMagicPotScreen(); }

// A result of zero or less counts as failure, so the && chains in the LoadState methods stop at
// the first string that cannot be read.
bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

// A null scene gives a null object, so callers can pass on a scene lookup without testing it
// first.
TSceneObject* Find(TScene* scene, const str& id) { return scene ? scene->FindById(id) : nullptr; }
TSceneObject* Find(TScene* scene, const char* id) { return Find(scene, str(id)); }

void Enter(TSceneObject* object, const char* state) {
  if (object) object->SetObjectState(str(state));
}

// The position is checked against the scene count before the scene is fetched. Position 0 holds
// the pot and the recipe choice.
TScene* CurrentScene(int position) {
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  return screen && screen->SceneCount() > position ? screen->GetScene(position) : nullptr;
}

// The recipe choice's container: while it opens or closes, the choice takes no click.
bool Moving(const TSceneObject* container) {
  return InState(container, "appear") || InState(container, "disappear");
}

// "Prescription" held counts only with a current prescription: the task actions can clear the prescription
// without taking the special item, and the pot then offers the recipe choice again.
bool PrescriptionHeld() {
  GameObject& game = GameObject::Instance();
  return game.Prescription() && game.SpecialObjects().count(kPrescription) != 0;
}

// The pot is full: the current prescription is complete.
bool PotFull() {
  // Reading p->complete is sound because PrescriptionHeld is tested first and is true only with a
  // current prescription; swapping the two operands would dereference null.
  TGameTask* p = GameObject::Instance().Prescription();
  return PrescriptionHeld() && p->complete;
}

// Works the panel by a made-up click at (0, 0), so the object's own click reaction does the
// opening or closing. A missing panel or object is skipped.
void MouseDownOnPanel(TScene* panel, const char* id) {
  if (TSceneObject* object = Find(panel, id)) object->OnMouseDown(TPoint(0, 0));
}

// Null when another kind of screen is current; the brewing rules accept that and then leave the
// display alone.
TMagicPotScreen* CurrentPotScreen() {
  return dynamic_cast<TMagicPotScreen*>(GameObject::Instance().CurrentSceneScreen());
}

// The hover hint of a recipe of the choice: the hint of the item record of its id, in the hint font.
str RecipeHint(const str& id) {
  // Without an item record the id itself serves as the text label.
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(id);
  const str text = ReplacePercents(LocalizedText((item ? item->hint : id).CStr()));
  return StrFormat(LocalizedText("object_hint_font"), text);
}

}  // namespace

// ---- the brewing rules

void SelectPrescription(TMagicPotScreen* screen, const str& name) {
  GameObject& game = GameObject::Instance();
  // Taken before anything changes, because both branches decide by the state on entry.
  const bool held = PrescriptionHeld();
  // One test covers two cases: an empty name while a recipe is held drops it, and a name while
  // none is held takes it up. An empty name with nothing held matches neither branch and changes
  // nothing.
  if (name.IsEmpty() == held) {
    SetCurrentPrescription(name);
    if (name.IsEmpty())
      RemoveSpecialItem(kPrescription);
    else
      game.SpecialObjects().Add(kPrescription);
    if (screen) screen->UpdatePotState();
  } else if (!name.IsEmpty() && held && !game.Prescription()->complete) {
    // A full pot cannot be switched to another recipe.
    CancelPrescription(screen);
    // CancelPrescription has just cleared the task and the special item, so both are set again for
    // the new recipe. The second UpdatePotState is needed because the one inside the cancel showed
    // a pot without a recipe.
    SetCurrentPrescription(name);
    game.SpecialObjects().Add(kPrescription);
    if (screen) screen->UpdatePotState();
  }
}

void CancelPrescription(TMagicPotScreen* screen) {
  GameObject& game = GameObject::Instance();
  // The loop at the end still reads p after the prescription has been cleared, so the task object
  // must outlive being the current one. A full pot is refused here, which keeps its finished brew.
  TGameTask* p = game.Prescription();
  if (!p || p->complete) return;
  SetCurrentPrescription(str());
  RemoveSpecialItem(kPrescription);
  if (screen) screen->UpdatePotState();
  // The ingredients already in the pot come back, unless the player holds another of the kind.
  for (const auto& condition : p->conditions) {
    // Only ingredients that were really applied come back; conditions of other kinds are left as
    // they are.
    if (!condition->satisfied || condition->kind != kTaskApply) continue;
    // The frameroot is cut out of the hint text by skipping its first five characters.
    const TItemDesc* item = game.GetItemByFrameroot(condition->hintText.Substr(5, -1));
    // This skip comes before the reset below, so the condition of an ingredient that is not handed
    // back stays satisfied.
    if (!item || Inventory().HasItem(item->group)) continue;
    Inventory().AddItem(item->group, item->frameroot, 1);
    condition->satisfied = false;
    p->complete = false;
  }
}

// Takes a recipe's frameroot, which is also the id Fill gives to each child. A click during the
// opening or closing of the container is dropped; without a container the recipe is selected all
// the same.
void ChooseStartupRecipe(const str& id) {
  if (TSceneObject* container = Find(CurrentScene(0), "mpso_container")) {
    if (Moving(container)) return;
    if (InState(container, "visible")) container->SetObjectState(str("disappear"));
  }
  // The id names the item's frameroot, while prescriptions go by the item's group, so the record
  // translates between them. An unknown id selects nothing.
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(id);
  if (GameObject::Instance().CurrentSceneScreen() && item) SelectPrescription(CurrentPotScreen(), item->group);
}

// ---- TMagicPotScreen

void TMagicPotScreen::ReadConfig(TiXmlDocument& document) {
  TCommonScreen::ReadConfig(document);
  TiXmlElement* root = document.RootElement();
  TiXmlElement* config = root && std::string(root->Value()) == "screen" ? root->FirstChildElement("config") : nullptr;
  // The pot and its controller are kept as ids and looked up again in scene 0 whenever
  // UpdatePotState runs, so no pointer can outlive the scene's objects.
  potController = ReadXmlString(config, "magic_pot_controller");
  potState = ReadXmlString(config, "magic_pot_state");
  pot = ReadXmlString(config, "magic_pot");
  potResult = ReadXmlString(config, "magic_pot_result");
}

bool TMagicPotScreen::Activate() {
  TCommonScreen::Activate();
  // A review left open elsewhere closes.
  MouseDownOnPanel(GetScene(kScenePosPanel), "recipe_review");
  // The choice is filled before UpdatePotState, which may open its container; the other order
  // would start the opening with the old recipes.
  UpdateWorkRecipes();
  UpdatePotState();
  return true;
}

bool TMagicPotScreen::Deactivate() {
  TCommonScreen::Deactivate();
  MouseDownOnPanel(GetScene(kScenePosPanel), "recipe_check");
  return true;
}

// Brings the controller, the pot's group, the recipe choice and the panel into line with the held
// prescription. It changes no brewing state itself, so it can be called again after each change.
void TMagicPotScreen::UpdatePotState() {
  GameObject& game = GameObject::Instance();
  TScene* scene = GetScene(0);
  TScene* panel = SceneCount() > kScenePosPanel ? GetScene(kScenePosPanel) : nullptr;
  auto* potObject = dynamic_cast<TMagicPot*>(Find(scene, pot));
  if (!PrescriptionHeld()) {
    Enter(Find(scene, potController), "kotel_idle");
    // Takes the pot out of the recipe-specific group that an earlier prescription gave it.
    if (potObject) potObject->group = str("MagicPot");
    MouseDownOnPanel(panel, "recipe_check");
    // Opened only from rest: a container already visible or in motion keeps its state and does not
    // start its animation again.
    if (TSceneObject* container = Find(scene, "mpso_container"); InState(container, "invisible"))
      container->SetObjectState(str("appear"));
    return;
  }
  // Not null here, because PrescriptionHeld was true above.
  TGameTask* p = game.Prescription();
  // A complete prescription leaves the controller's state as it is, so a refresh does not send a
  // full pot back to gathering.
  if (!p->complete) Enter(Find(scene, potController), "kotel_ingredients_gathering");
  // Only the current recipe's ingredients meet the pot's group.
  if (potObject) potObject->group = StrFormat(str("MagicPot_%s"), p->id);
  // The panel's recipe paper has one state per recipe, named by the item's group.
  if (CurrentInventoryBox())
    if (const TItemDesc* item = game.GetItemByGroup(p->id))
      if (TSceneObject* check = Find(panel, "recipe_check")) check->SetObjectState(item->group);
}

void TMagicPotScreen::UpdateWorkRecipes() {
  TScene* scene = GetScene(0);
  auto* choice = dynamic_cast<TMagicPotStartupObjects*>(Find(scene, "work_recipes"));
  TInventoryBoxObject* box = CurrentInventoryBox();
  if (!choice || !box) return;
  GameObject& game = GameObject::Instance();
  // Holds frameroots, because Fill uses the names both as frames and as child ids.
  std::vector<str> names;
  for (TInventoryObject* object : box->Collected()) {
    if (!object->IsKindOf(TRecipeInventoryObject::StaticClassId())) continue;
    const TItemDesc* item = game.GetItemByFrameroot(object->Tag());
    // Lying in the box is not enough: the inventory must also hold the item's group. The result
    // object relies on this when it calls here after using a recipe up.
    if (item && Inventory().HasItem(item->group)) names.push_back(object->Tag());
  }
  choice->Fill(names);
  TSceneObject* text = Find(scene, "mpso_txt");
  // The text appears when there is no recipe to offer. Both changes start only from a resting
  // state, so a running animation is not restarted.
  if (names.empty() && InState(text, "invisible")) text->SetObjectState(str("appear"));
  if (!names.empty() && InState(text, "visible")) text->SetObjectState(str("disappear"));
  // The scene cannot be null here, since the choice was found in it.
  scene->RebuildDrawList();
}

// ---- TMagicPotStartupObjects

void TMagicPotStartupObjects::SaveState(TSaveBuffer& buffer) const {
  // LoadState reads in this same order. The template is saved as XML text, so Fill can make
  // recipes after a load without the scene file.
  TImageObject::SaveState(buffer);
  buffer.WriteString(objectTemplate);
  buffer.WriteInt(deltaX);
  buffer.WriteInt(deltaY);
  buffer.WriteInt(count);
}

bool TMagicPotStartupObjects::LoadState(TSaveBuffer& buffer) {
  return TImageObject::LoadState(buffer) && ReadStr(buffer, objectTemplate) && buffer.ReadInt(deltaX) &&
         buffer.ReadInt(deltaY) && buffer.ReadInt(count);
}

bool TMagicPotStartupObjects::LoadXml(TiXmlElement* element, bool withChildren) {
  TImageObject::LoadXml(element, withChildren);
  // Cleared first, so loading an element without a pattern leaves no old template behind; Fill
  // then works with the children the file itself gave.
  objectTemplate = str();
  TiXmlElement* objects = element ? element->FirstChildElement("objects") : nullptr;
  if (TiXmlElement* object = objects ? objects->FirstChildElement("object") : nullptr) {
    // The file's object is the pattern of the recipes: the one made from it now goes.
    children_.DeleteAll();
    TiXmlPrinter printer;
    object->Accept(&printer);
    objectTemplate = str(printer.CStr());
  }
  const str delta = ReadXmlString(element, "delta");
  const str x = GetCommaField(delta.CStr(), 0), y = GetCommaField(delta.CStr(), 1);
  // A delta of "120,80" puts columns 120 and rows 80 apart; a field that comes back empty counts
  // as 100.
  deltaX = x.IsEmpty() ? 100 : x.ToInt();
  deltaY = y.IsEmpty() ? 100 : y.ToInt();
  const str n = ReadXmlString(element, "count");
  count = n.IsEmpty() ? 100 : n.ToInt();
  return true;
}

void TMagicPotStartupObjects::Fill(const std::vector<str>& names) {
  // With a template the children are thrown away and made anew, one per name. Without one the
  // existing children are reused.
  if (!objectTemplate.IsEmpty()) {
    children_.DeleteAll();
    // The template comes back from saved games as well as from the scene file.
    TiXmlDocument doc(StrPrintf("object template of %s", Id().CStr()).CStr());
    TiXmlElement* element = nullptr;
    if (XmlParseText(doc, objectTemplate.CStr(), size_t(objectTemplate.ByteLength()), TIXML_DEFAULT_ENCODING))
      element = doc.RootElement();
    else if (!XmlRefusedForDepth(doc))
      LogWrite(StrPrintf("TMagicPotStartupObjects: the object template of %s does not read: %s", Id().CStr(),
                         doc.ErrorDesc()));
    // Anything but an "object" root leaves type null, so the loop makes nothing. The old children
    // are gone by then and the choice ends up empty.
    const char* type = element && std::string(element->Value()) == "object" ? element->Attribute("type") : nullptr;
    for (size_t i = 0; type && i < names.size(); ++i) {
      TSceneObject* object = CreateSceneObject(type);
      // A type that cannot be created ends the loop; the layout below copes with fewer children
      // than names.
      if (!object) break;
      // Parent and scene are set before the object loads and computes its transform, which depends
      // on where it hangs.
      object->SetParent(this);
      object->SetScene(scene_);
      children_.PushBack(object);
      object->LoadXml(element, true);
      object->UpdateTransform();
    }
    if (scene_) scene_->RebuildDrawList();
  }
  // A container whose file gave it more children than there are recipes lays out only as many as there are.
  const int n = std::min(children_.Count(), int(names.size()));
  // Needed before child 0 is read for the starting position.
  if (n == 0) return;
  const TVec2 start = children_.At(0)->Position();
  TVec2 at = start;
  GameObject& game = GameObject::Instance();
  for (int i = 0; i < n; ++i) {
    TSceneObject* child = children_.At(i);
    const str& name = names[size_t(i)];
    child->SetFrameByName(name);
    // The id carries the recipe's frameroot to the child's hover hint and click.
    child->SetId(name);
    child->SetPosition(at);
    child->UpdateTransform();
    at.x += float(deltaX);
    // With count 3, deltas 100 and 80 and a start at (10, 20), children 0 to 2 stand at x 10, 110
    // and 210, and child 3 starts a new row at (10, 100). A count of zero or less gives one
    // endless row and avoids the division by zero.
    if (count > 0 && (i + 1) % count == 0) {
      at.y += float(deltaY);
      at.x = start.x;
    }
    const TItemDesc* item = game.GetItemByFrameroot(name);
    // The label is set only for a recipe that has a task and whose first child is a text.
    if (!item || !game.Tasks().count(item->group) || child->Children().Count() == 0) continue;
    TSceneObject* label = child->Children().At(0);
    if (label->IsKindOf(TTextObject::StaticClassId()))
      static_cast<TTextObject*>(label)->SetLocalizedText(StrFormat(str("recipe_listbox_%s"), item->group));
  }
}

void TMagicPotStartupObjects::OnMessage(const str& text) {
  TSceneObject* container = Find(CurrentScene(0), "mpso_container");
  // While the container moves the whole message is dropped, the cancelling included.
  if (!container || Moving(container)) return;
  if (text.IsEmpty()) {
    CancelPrescription(CurrentPotScreen());
    // CancelPrescription may already have opened the container through UpdatePotState; this covers
    // the cases where it returned early, such as a full pot.
    if (InState(container, "invisible")) container->SetObjectState(str("appear"));
  } else if (InState(container, "visible")) {
    container->SetObjectState(str("disappear"));
  }
}

// ---- TMagicPotStartupObject

void TMagicPotStartupObject::SaveState(TSaveBuffer& buffer) const {
  TPickObject::SaveState(buffer);
  buffer.WriteInt(delta);
}

bool TMagicPotStartupObject::LoadState(TSaveBuffer& buffer) {
  return TPickObject::LoadState(buffer) && buffer.ReadInt(delta);
}

bool TMagicPotStartupObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TPickObject::LoadXml(element, withChildren);
  // A single number here, unlike the pair the recipe choice reads from its attribute of the same
  // name.
  const str text = ReadXmlString(element, "delta");
  delta = text.IsEmpty() ? 100 : text.ToInt();
  return true;
}

void TMagicPotStartupObject::OnMouseIn() {
  if (PotFull()) return;
  SetCursorState("normal_pick");
  const TMat3& m = WorldTransform();
  // An object at y 300 with delta 100 shows its hint at y 200.
  GameObject::Instance().ShowObjectHint(RecipeHint(Id()), TVec2(m[2].x, m[2].y - float(delta)), true);
}

void TMagicPotStartupObject::OnMouseOut() {
  if (PotFull()) return;
  SetCursorState("pick_normal");
  const TMat3& m = WorldTransform();
  GameObject::Instance().ShowObjectHint(RecipeHint(Id()), TVec2(m[2].x, m[2].y - float(delta)), false);
}

bool TMagicPotStartupObject::OnMouseDown(const TPoint& point) {
  // The base reaction runs before the full-pot test, so a full pot blocks just the choice of a
  // recipe.
  const bool result = TPickObject::OnMouseDown(point);
  if (!PotFull()) ChooseStartupRecipe(Id());
  return result;
}

// ---- TMagicPot

void TMagicPot::EnterState(TSceneObjectState* state) {
  // "success_action" is replaced rather than passed on: the pot moves straight to one of the two
  // states below, and those reach the base because their names differ.
  if (!state || state->Name() != str("success_action")) return TInventoryActionObject::EnterState(state);
  // An ingredient went in: the drops fly, and the paper strikes the ingredient.
  if (scene_) Enter(scene_->FindById(str("anim_drop_particles")), "start");
  // The task must already be marked complete when this state is entered, or the last ingredient
  // would leave the pot "invisible" instead of "pot_full".
  SetObjectState(str(PotFull() ? "pot_full" : "invisible"));
  Enter(Find(CurrentScene(kScenePosPanel), "recipe_check"), "update_list");
}

// ---- TMagicPotResultObject

void TMagicPotResultObject::EnterState(TSceneObjectState* state) {
  if (state && state->Name() == str("reset_action")) {
    // A summoned entry is "anything:group:frameroot".
    const std::string entry = GameObject::Instance().MagicPotObjects().TakeFirst().CStr();
    // "x:tea:tea_cup" gives group "tea" and frameroot "tea_cup"; text after a third colon is
    // ignored. With fewer than two colons, or an empty part, the object keeps its former group and
    // frameroot.
    const size_t first = entry.find(':');
    const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second != std::string::npos) {
      const size_t third = entry.find(':', second + 1);
      const std::string g = entry.substr(first + 1, second - first - 1);
      const std::string f = entry.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
      if (!g.empty() && !f.empty()) {
        group = str(g.c_str());
        frameroot = str(f.c_str());
        SetFrameByName(frameroot);
        StartParticle(this);
      }
    }
  }
  // Last, so the state starts with the new frame already in place.
  TPickObject::EnterState(state);
}

bool TMagicPotResultObject::OnMouseDown(const TPoint& point) {
  // The base hands the brew to the inventory; the recipe is settled afterwards, and only for a
  // complete prescription.
  const bool result = TPickObject::OnMouseDown(point);
  GameObject& game = GameObject::Instance();
  TGameTask* p = game.Prescription();
  if (!p || !p->complete) return result;
  // Copied before the prescription is cleared, because the inventory still needs the id.
  const str recipe = p->id;
  SetCurrentPrescription(str());
  RemoveSpecialItem(kPrescription);
  // The recipe is used up.
  Inventory().AddItem(recipe, str(), -1);
  if (TMagicPotScreen* screen = CurrentPotScreen()) {
    // The used-up recipe has left the inventory by now, so the choice is refilled without it
    // before UpdatePotState opens it.
    screen->UpdateWorkRecipes();
    screen->UpdatePotState();
  }
  return result;
}

void RegisterMagicPotClasses() {
  // The names are the type strings CreateSceneObject is given, so they must match those in scene
  // files and object templates.
  RegisterSceneObjectClass("TMagicPot", &CreateSceneObjectOf<TMagicPot>);
  RegisterSceneObjectClass("TMagicPotStartupObjects", &CreateSceneObjectOf<TMagicPotStartupObjects>);
  RegisterSceneObjectClass("TMagicPotStartupObject", &CreateSceneObjectOf<TMagicPotStartupObject>);
  RegisterSceneObjectClass("TMagicPotResultObject", &CreateSceneObjectOf<TMagicPotResultObject>);
  // Guarded so that a screen class already known by this name is not registered a second time.
  if (!FindScreenClass(str("TMagicPotScreen"))) RegisterScreenClass("TMagicPotScreen", &NewMagicPotScreen);
}

}  // namespace QB50
