/*
 * Forwards the calls that the shell makes on its game content to the inventory, the task engine,
 * the random talk and the panel scene. One static TContent and one static TInventory serve the
 * whole program; InstallContent registers the scene classes and then hands the content to the
 * shell. ResetState empties the inventory and the condition index, and OnGameLoaded builds that
 * index again. WriteReport turns the inventory, the item on the cursor and the running dialog into
 * JSON.
 */
#include "game/content/content.h"

#include <nlohmann/json.hpp>
#include <tinyxml.h>

#include "game/content/cloakroom.h"
#include "game/content/dialog_launcher.h"
#include "game/content/hidden_objects.h"
#include "game/content/hidden_panels.h"
#include "game/content/hidden_screen.h"
#include "game/content/inventory.h"
#include "game/content/inventory_event_object.h"
#include "game/content/interface_objects.h"
#include "game/content/inventory_objects.h"
#include "game/content/magic_pot.h"
#include "game/content/map_images.h"
#include "game/content/personage.h"
#include "game/content/pick_objects.h"
#include "game/content/portals.h"
#include "game/content/random_talk.h"
#include "game/content/recipes.h"
#include "game/content/state_objects.h"
#include "game/content/task_engine.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {
// Both objects have static storage, so the pointer given to InstallGameContent and the references
// from Inventory() and Content() stay good until the program exits.
TContent gContent;
TInventory gInventory;
}  // namespace

TInventory& Inventory() { return gInventory; }
TContent& Content() { return gContent; }

void InstallContent() {
  RegisterContentSceneClasses();
  RegisterPickSceneClasses();
  RegisterInventorySceneClasses();
  RegisterStateSceneClasses();
  RegisterPortalSceneClasses();
  RegisterDialogSceneClasses();
  RegisterPersonageSceneClasses();
  RegisterHiddenSceneClasses();
  RegisterHiddenPanelClasses();
  RegisterHiddenScreens();
  RegisterRecipeSceneClasses();
  RegisterMagicPotClasses();
  RegisterMapClasses();
  RegisterInterfaceObjectClasses();
  RegisterCloakroomClasses();
  InstallGameContent(&gContent);
}

void TContent::MoneyNotice(int kind) { gInventory.PlayPanelNotice(kind); }

void TContent::SpecialItemNotice(const str& item, bool added) {
  if (added)
    SpecialItemAdded(item);
  else
    SpecialItemRemoved(item);
}

bool TContent::IsPickedFrame(const str& frameRoot) {
  // An item whose picture has a "_picked" frame in the panel's resources can be shown in the box.
  TScene* panel = CurrentPanelScene();
  // Without a panel scene there is nothing to check against, so the answer is yes. For the frame
  // root "key" the panel is asked for "key_picked".
  return !panel || panel->FindImageResource(frameRoot + str("_picked"));
}

bool TContent::ScrollInventory(const TPoint& point, bool up) {
  return up ? gInventory.ScrollUp(point) : gInventory.ScrollDown(point);
}

// Does nothing without an inventory box. With onlyOpen set, a box with visibleRows of 1 is left
// alone and one with 2 or more selects its size state.
void TContent::SelectInventorySize(bool onlyOpen) {
  if (TInventoryBoxObject* box = CurrentInventoryBox())
    if (!onlyOpen || box->visibleRows > 1) box->SelectSizeState();
}

void TContent::RunTaskAction(const char* action, const str& text) {
  TTaskAction task;
  task.kind = TaskActionKindOf(action);
  task.item = text;
  task.Execute();
}

void TContent::ResetState() {
  DeleteReleasedItemObjects();
  gInventory.Clear();
  ConditionIndex().Clear();
}

void TContent::LoadConfig() {
  TiXmlDocument doc;
  if (!LoadXmlContent(doc, str("config/inventory.xml"), TIXML_DEFAULT_ENCODING, TContentFile::kOptional)) return;
  gInventory.LoadXml(doc.FirstChildElement("inventory"));
}

// The QB50:: prefix is needed here and in the forwarders below that share a name with their
// target: inside the class the bare name finds the member, which would then call itself without
// end.
void TContent::ReadTaskFiles() { QB50::ReadTaskFiles(); }
void TContent::SaveInventory(TSaveBuffer& buffer) { gInventory.SaveState(buffer); }
void TContent::LoadInventory(TSaveBuffer& buffer, bool apply) { gInventory.LoadState(buffer, apply); }
void TContent::OnGameLoaded() { RebuildConditionIndex(); }
bool TContent::FireTaskEvent(int kind, const str& text) { return QB50::FireTaskEvent(kind, text); }
bool TContent::CheckTask(TGameTask& task) { return QB50::CheckTask(task); }
void TContent::RunTaskActions(TGameTask& task) { QB50::RunTaskActions(task); }
void TContent::ExecuteTaskAction(TTaskAction& action) { QB50::ExecuteTaskAction(action); }
bool TContent::HasInventoryItem(const str& name) { return gInventory.HasItem(name); }

void TContent::InventoryEvent(const str& event, const str& item, const str& frame) {
  gInventory.RunEvent(event, item, frame, 1);
}

void TContent::UpdateSpecialIcons() { gInventory.UpdateSpecialIcons(); }

str TContent::CarriedItemFrame(TSceneObject& object) {
  // The class is checked first because static_cast does no check of its own; another kind of
  // object gives an empty frame.
  if (!object.IsKindOf(TCommonInventoryObject::StaticClassId())) return str();
  return static_cast<TCommonInventoryObject&>(object).CarriedFrame();
}

void TContent::WriteReport(nlohmann::ordered_json& snapshot) {
  // Made an array explicitly, so that an empty inventory is written as [] and not as null.
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& item : gInventory.Items()) {
    items.push_back({{"item", std::string(item->Tag().CStr())},
                     {"frame", std::string(item->frame.CStr())},
                     {"count", item->count}});
  }
  snapshot["inventory"] = std::move(items);
  // The item on the cursor: the frame of the carried object, empty when nothing is carried.
  std::string carried;
  // The drag must be active and hold a TPickedObject; anything else that is dragged leaves the
  // string empty.
  if (TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen())
    if (screen->Drag().active && screen->Drag().dragged && screen->Drag().dragged->IsKindOf(TPickedObject::StaticClassId()))
      carried = static_cast<TPickedObject*>(screen->Drag().dragged)->frameroot.CStr();
  snapshot["carried"] = carried;
  snapshot["dialog"] = std::string(RunningDialogLauncher().CStr());
}

void TContent::OpenRecipeReview(TSceneObject& focused, TScene& panel) {
  if (!focused.IsKindOf(TRecipeInventoryObject::StaticClassId())) return;
  TSceneObject* review = panel.FindById(str("recipe_review"));
  // A paper that is still appearing or disappearing is left alone, so a second click cannot
  // restart it halfway or hide another item.
  if (!review || InState(review, "appear") || InState(review, "disappear")) return;
  auto& recipe = static_cast<TRecipeInventoryObject&>(focused);
  // The item description's group names the state of the paper; a recipe with no description falls
  // back to its own group.
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(recipe.frameroot);
  review->SetObjectState(item ? item->group : recipe.group);
  // The item hides in the box while its paper is open; the paper shows it again when it closes.
  recipe.OnMouseOut();
  recipe.SetObjectState(str("hide"));
}

void TContent::SelectTalkScheme(const str& name) { TRandomTalkManager::Instance().SelectScheme(name); }
void TContent::UpdateRandomTalk() { TRandomTalkManager::Instance().Update(); }
void TContent::StopRandomTalk() { TRandomTalkManager::Instance().Stop(); }

}  // namespace QB50
