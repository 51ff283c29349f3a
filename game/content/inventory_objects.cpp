// The inventory box, its item objects, the scroll buttons and the panel background.
#include "game/content/inventory_objects.h"

#include <tinyxml.h>

#include <algorithm>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/inventory.h"
#include "game/content/personage.h"
#include "game/content/task_engine.h"
#include "game/scene/object_state.h"
#include "game/scene/particles.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {

// Both rectangles are 645 wide and end at 753, so the panel grows upward only, from 65 to 715
// high. As Layout breaks rows by width alone, switching between them needs no new layout.
const TRect kSmallClip(185, 688, 830, 753);
const TRect kFullClip(185, 38, 830, 753);

// Item objects being worked on (their own handlers on the stack): objects the box lets go of meanwhile are
// kept aside and deleted once no such call is running, so no handler returns into a deleted object.
int gItemCalls = 0;
std::vector<TSceneObject*> gReleased;

// Counts running handlers, which may nest; a copy would count down twice, so copying is deleted.
// The destructor deletes no objects itself, because the outermost handler is still on the stack
// then: waiting objects go at the next DeleteReleased.
struct ItemCall {
  ItemCall() { ++gItemCalls; }
  ~ItemCall() { --gItemCalls; }
  ItemCall(const ItemCall&) = delete;
  ItemCall& operator=(const ItemCall&) = delete;
};

// The list is swapped out first, so a destructor that comes back here or releases more objects
// does not disturb the loop.
void DeleteReleased() {
  if (gItemCalls > 0) return;
  std::vector<TSceneObject*> released;
  released.swap(gReleased);
  for (TSceneObject* object : released) delete object;
}

// The object and its descendants leave the scene's lists.
void ForgetTree(TSceneObject* object) {
  if (object->Scene()) object->Scene()->ForgetObject(object);
  for (int i = 0; i < object->Children().Count(); ++i) ForgetTree(object->Children().At(i));
}

// Takes over the object. The caller must have removed it from the box's collection and children
// before, because with no handler running it is deleted before this returns.
void Release(TSceneObject* object) {
  ForgetTree(object);
  gReleased.push_back(object);
  DeleteReleased();
}

// "apple" with 3 gives "apple_3"; with 0 it stays "apple".
str PileFrame(const str& frameroot, int32_t n) { return n > 0 ? StrFormat(str("%s_%d"), frameroot, n) : frameroot; }

bool Has(const TSceneObject* object, const str& frame) {
  // A frame is there when a resource of the object's scene holds it (any frame outside a scene).
  return object->HasFrame(frame);
}

}  // namespace

// For example, 7 units with a maximum of 10 give 3, and 5 units with a maximum of 2 give 2.
int32_t PileNumber(int32_t count, int32_t maximum) {
  if (count < 2) return 0;
  return std::min({count, maximum, int32_t(3)});
}

TInventoryBoxObject* CurrentInventoryBox() {
  Inventory().RefreshPanel();
  return dynamic_cast<TInventoryBoxObject*>(Inventory().Box());
}

// ---- TInventoryObject

void TInventoryObject::SaveState(TSaveBuffer& buffer) const {
  TSeekObject::SaveState(buffer);
  buffer.WriteInt(inventoryState);
}

bool TInventoryObject::LoadState(TSaveBuffer& buffer) {
  return TSeekObject::LoadState(buffer) && buffer.ReadInt(inventoryState);
}

void TInventoryObject::SaveXml(TiXmlElement* element) const {
  TSeekObject::SaveXml(element);
  element->SetAttribute("inventory", inventoryState);
}

bool TInventoryObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TSeekObject::LoadXml(element, withChildren);
  inventoryState = ReadXmlInt(element, "inventory", 0);
  return result;
}

bool TInventoryObject::HasPickedFrame(const str& name) const { return Has(this, name + str("_picked")); }

// Goes by the ending of frameroot alone; the length test keeps a name shorter than the suffix from
// underflowing the start position.
bool TInventoryObject::IsDirty() const {
  const std::string s = frameroot.CStr();
  return s.size() >= 6 && s.compare(s.size() - 6, 6, "_dirty") == 0;
}

// A shown "apple_2" becomes "apple_2_picked", and in the contour state "apple_2_counture". The
// remaining states use the plain name. The suffix is part of the resource name that gets looked
// up, so its spelling must match the resources.
str TInventoryObject::WithSuffix(const str& name) const {
  if (inventoryState == kContour) return name + str("_counture");
  if (inventoryState == kArriving || inventoryState == kShown) return name + str("_picked");
  return name;
}

// Callers pass the name without a suffix, since it is added here from inventoryState; that field
// must therefore be set first. When the scene lacks the picture, the former frame stays.
void TInventoryObject::SetFrameByName(const str& name) {
  const str frame = WithSuffix(name);
  if (scene_ && scene_->FindImageResource(frame)) TSeekObject::SetFrameByName(frame);
}

void TInventoryObject::EnterState(TSceneObjectState* state) {
  // RefreshBox below can make the layout release this very object; the guard keeps it alive until
  // the handler has returned.
  ItemCall call;
  TSeekObject::EnterState(state);
  if (!state) return;
  const str name = state->Name();
  if (name == str("appear_picked")) {
    const TInventory::InventoryItem* entry = Inventory().Find(group);
    int32_t n = entry ? PileNumber(entry->count, entry->maximum) : 0;
    // Only at frame index 0 is the number lowered to a pile picture that exists: 3 with just "_2"
    // available becomes 2, and with none it ends at 0, the plain frame. At another index a missing
    // picture leaves the current frame as it is.
    if (FrameIndex() == 0)
      while (n > 0 && !Has(this, WithSuffix(PileFrame(frameroot, n)))) --n;
    SetFrameByName(PileFrame(frameroot, n));
    StartParticle(this);
  } else if (name == str("appear_contour") || name == str("invisible")) {
    SetFrameByName(frameroot);
  } else if (name == str("disappeared")) {
    const TInventory::InventoryItem* entry = Inventory().Find(group);
    // Decides what the next Layout does with the object: with units left in the entry it is shown
    // again, otherwise it is removed and released.
    inventoryState = entry && entry->count > 0 ? kBack : kLeaving;
    Inventory().RefreshBox();
    // The layout let go of this object when it was leaving: it is not touched again.
    TInventoryBoxObject* box = dynamic_cast<TInventoryBoxObject*>(Inventory().Box());
    const auto& items = box ? box->Collected() : std::vector<TInventoryObject*>();
    if (std::find(items.begin(), items.end(), this) != items.end() && inventoryState == kShown)
      SetObjectState(str("appear_picked"));
  } else if (name == str("visible_picked")) {
    // Opens the item to the mouse: OnMouseIn, OnMouseOut and TakeOut do nothing with it in another
    // inventory state.
    inventoryState = kShown;
    Inventory().RefreshBox();
    Inventory().RunEvent(str("appear_in_inventory"), group, frameroot, 1);
  } else if (name == str("visible_picked_add")) {
    inventoryState = kShown;
    StartParticle(this);
  } else if (name == str("disappear")) {
    if (GameObject::Instance().Scenes().CurrentStateName() == str("mer")) StartParticle(this);
  }
}

void TInventoryObject::OnMouseIn() {
  if (inventoryState != kShown) return;
  SetCursorState("normal_pick");
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(frameroot);
  str text = LocalizedText((item ? item->hint : frameroot).CStr());
  std::string s = text.CStr();
  // Turns each doubled percent sign into one, so "50%%" reads "50%". The search resumes behind the
  // sign that was kept, so "%%%%" becomes "%%". The text is then passed as an argument and not as
  // the format, where a single sign would matter.
  for (size_t at = s.find("%%"); at != std::string::npos; at = s.find("%%", at + 1)) s.erase(at, 1);
  const TMat3& m = WorldTransform();
  GameObject::Instance().ShowObjectHint(StrFormat(LocalizedText("object_hint_font"), str(s.c_str())),
                                        TVec2(m[2].x, m[2].y - 35), true);
}

void TInventoryObject::OnMouseOut() {
  if (inventoryState != kShown) return;
  SetCursorState("pick_normal");
  const TMat3& m = WorldTransform();
  GameObject::Instance().ShowObjectHint(str(), TVec2(m[2].x, m[2].y - 35), false);
}

bool TInventoryObject::OnMouseDown(const TPoint& point) { return TakeOut(point); }

// The common way out of the box, apart from OnMouseDown so that the activator item can do its own
// work first. It returns true even when a dirty hero is refused or the item is not shown.
bool TInventoryObject::TakeOut(const TPoint& point) {
  ItemCall call;
  if ((PlayerIsDirty() && CustomTag() != 0) || inventoryState != kShown) return true;
  Inventory().RunEvent(str("get_from_inventory"), group, frameroot, 1);
  if (!PlayerIsDirty() && IsDirty()) GameObject::Instance().SpecialObjects().Add(str("Excrement"));
  TSeekObject::OnMouseDown(point);
  // Set after the base handler, so the pile picture is the last one given to the cursor.
  if (TSceneObject* cursor = CursorObject()) cursor->SetFrameByName(CarriedFrame());
  return true;
}

str TInventoryObject::CarriedFrame() const {
  const TInventory::InventoryItem* entry = Inventory().Find(group);
  // Unlike PileNumber this has no limit of 3: with 5 units, a maximum of 5 and only a "_2_picked"
  // picture, the search goes 5, 4, 3, 2 and yields "apple_2_picked". If it reaches 0, the plain
  // picked name is used without a check.
  int32_t n = entry && entry->count >= 2 ? std::min(entry->count, entry->maximum) : 0;
  if (n >= 2)
    while (n > 0 && !HasPickedFrame(PileFrame(frameroot, n))) --n;
  return PileFrame(frameroot, n) + str("_picked");
}

void TInventoryObject::OnApplied(const str& name, int32_t count) {
  TSeekObject::OnApplied(name, count);
  Inventory().RunEvent(str("apply"), group, frameroot, count);
}

// First finds the side that can receive the item from the target's class, then tries each part of
// the item's group against each part of the target's group. The first pair that both sides accept
// and that is a known task event ends the drop with true. Otherwise both sides hear of the
// failures and the base class handles the drop.
bool TInventoryObject::DragOn(const TPoint& point, TSceneObject* target) {
  ItemCall call;
  TAppliableObject* applied = nullptr;
  TAppliableDialogLauncher* launcher = nullptr;
  bool anti = false, sound = false;
  int32_t appliedCount = 1;
  // Item objects are TSeekObjects too, so one item can be dropped on another inside the box.
  if (target && target->IsKindOf(TSeekObject::StaticClassId())) {
    applied = static_cast<TSeekObject*>(target);
  } else if (target && target->IsKindOf(TAppliableDialogLauncher::StaticClassId())) {
    // A character listens only to a clean hero; another launcher takes a clean item from anyone.
    const bool isCharacter = target->IsKindOf(TPersonage::StaticClassId());
    if (!PlayerIsDirty() || (!isCharacter && CustomTag() == 0)) {
      launcher = static_cast<TAppliableDialogLauncher*>(target);
      applied = launcher;
      sound = launcher->CustomTag2() != 0;
      const TInventory::InventoryItem* entry = Inventory().Find(group);
      // A launcher receives the whole pile; the other targets leave the count at 1.
      appliedCount = entry ? entry->count : 1;
    }
  } else if (target && target->IsKindOf(TDialogLauncher::StaticClassId())) {
    // Nothing can be applied to a plain launcher.
    if (!PlayerIsDirty() && static_cast<TDialogLauncher*>(target)->CustomTag2() != 0)
      SetObjectState(str("fail_action_snd"));
  } else if (target && target->IsKindOf(TInventoryActionObject::StaticClassId())) {
    applied = static_cast<TInventoryActionObject*>(target);
    sound = static_cast<TInventoryActionObject*>(target)->CustomTag2() != 0;
  } else if (target && target->IsKindOf(TAntiShitObject::StaticClassId())) {
    applied = static_cast<TAntiShitObject*>(target);
    anti = true;
  }
  if (applied) {
    const std::vector<str> dragged = SplitGroup(group);
    const std::vector<str> targets = SplitGroup(applied->group);
    for (const str& t : targets) {
      for (const str& d : dragged) {
        // Both sides must agree, and a TAntiShitObject in addition takes only a dirty item.
        const bool accepted = applied->CanApply(d) && CanApply(t) && (!anti || IsDirty());
        if (accepted) {
          // The dragged part comes first, as in "bread+dog". An accepted pair whose event is
          // unknown counts as failed, except on a TAntiShitObject.
          const bool known = FireTaskEvent(kTaskApply, StrFormat(str("%s+%s"), d, t));
          if (known || anti) {
            // The count is stored before OnApplied is called, so the launcher already has it
            // there.
            if (launcher && appliedCount >= 1) launcher->count = appliedCount;
            // A TAntiShitObject is told the frame root, which carries the "_dirty" ending, where
            // other targets get the matching group part.
            applied->OnApplied(anti ? frameroot : d, 1);
            OnApplied(t, appliedCount);
            if (sound)
              if (TScene* panel = CurrentPanelScene())
                if (TSceneObject* box = panel->FindById(str("InventorySoundBox"))) box->SetObjectState(str("Remove"));
            SetCursorState("take_normal");
            if (TSceneObject* cursor = CursorObject()) cursor->SetObjectState(str("disappear"));
            if (TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen()) screen->StopDrag(true);
            Inventory().UpdateSpecialIcons();
            return true;
          }
        }
        // Reported for each failed pair, then once more with an empty name after each target part:
        // two dragged parts against two target parts give each side four reports and two empty
        // ones.
        applied->OnApplyFailed(d);
        OnApplyFailed(t);
      }
      OnApplyFailed(str());
      applied->OnApplyFailed(str());
    }
    if (sound) SetObjectState(str("fail_action_snd"));
  }
  const bool result = TSeekObject::DragOn(point, target);
  // After the base class has handled a drop on a scroll button, the item is pressed again at the
  // same point, which leads back to TakeOut unless its class overrides OnMouseDown. This comes
  // last because it changes the drag once more.
  if (target && target->IsKindOf(TInventoryButton::StaticClassId())) OnMouseDown(point);
  return result;
}

bool TActivatorInventoryObject::OnMouseDown(const TPoint& point) {
  ItemCall call;
  const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(frameroot);
  // The description's group names the object to look for in the location; an item without a
  // description uses its own group.
  const str key = item ? item->group : group;
  auto* screen = dynamic_cast<TCommonScreen*>(GameObject::Instance().CurrentSceneScreen());
  TScene* location = screen ? screen->GetScene(0) : nullptr;
  TSceneObject* object = location ? location->FindById(key) : nullptr;
  if (object && object->IsKindOf(TPickObject::StaticClassId())) {
    object->SetObjectState(str("activate"));
    Inventory().UpdateSpecialIcons();
    // With this group the click ends after the activation and the item stays in the box; otherwise
    // the item is activated and also taken out.
    if (static_cast<TPickObject*>(object)->group == str("lock_panel_item")) return true;
  }
  return TakeOut(point);
}

// ---- TInventoryBoxObject

TInventoryBoxObject::~TInventoryBoxObject() {
  // Objects let go of while a handler ran go with the box; one whose handler still runs outlives it detached.
  if (gItemCalls == 0) {
    DeleteReleased();
    return;
  }
  // The waiting list is shared by all boxes, so only this box's own objects are detached. Without
  // that their parent pointer would lead to the destroyed box until they are deleted.
  for (TSceneObject* object : gReleased)
    if (object->Parent() == this) {
      object->SetParent(nullptr);
      object->SetScene(nullptr);
    }
}

void DeleteReleasedItemObjects() { DeleteReleased(); }

void TInventoryBoxObject::SaveState(TSaveBuffer& buffer) const {
  // The number of rows and of visible rows is not stored: Layout counts the former again, and
  // entering "small" or "full" sets the latter. The order of the fields must match LoadState.
  TImageObject::SaveState(buffer);
  buffer.WriteInt(inventoryRow);
  buffer.WriteInt(startLine);
  buffer.WriteFloat(inventoryDelta.x);
  buffer.WriteFloat(inventoryDelta.y);
  buffer.WriteFloat(inventoryPos.x);
  buffer.WriteFloat(inventoryPos.y);
  buffer.WriteInt(clipRect.left);
  buffer.WriteInt(clipRect.top);
  buffer.WriteInt(clipRect.right);
  buffer.WriteInt(clipRect.bottom);
}

bool TInventoryBoxObject::LoadState(TSaveBuffer& buffer) {
  SetClipRect(&clipRect);
  // The chain stops at the first failed read, and the fields after it keep their former values.
  return TImageObject::LoadState(buffer) && buffer.ReadInt(inventoryRow) && buffer.ReadInt(startLine) &&
         buffer.ReadFloat(inventoryDelta.x) && buffer.ReadFloat(inventoryDelta.y) && buffer.ReadFloat(inventoryPos.x) &&
         buffer.ReadFloat(inventoryPos.y) && buffer.ReadInt(clipRect.left) && buffer.ReadInt(clipRect.top) &&
         buffer.ReadInt(clipRect.right) && buffer.ReadInt(clipRect.bottom);
}

void TInventoryBoxObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("inventory_row", inventoryRow);
  element->SetAttribute("inventory_pos", FormatXmlPair(inventoryPos.x, inventoryPos.y).CStr());
  element->SetAttribute("inventory_delta", FormatXmlPair(inventoryDelta.x, inventoryDelta.y).CStr());
}

bool TInventoryBoxObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  inventoryPos = ReadXmlPoint(element, "inventory_pos", TVec2());
  inventoryDelta = ReadXmlPoint(element, "inventory_delta", TVec2());
  inventoryRow = ReadXmlInt(element, "inventory_row", 1);
  // Holds until the box enters "small" or "full", which puts one of the two fixed rectangles in
  // its place.
  clipRect = ReadXmlIntRect(element, "clip_rect", TRect(0, 0, 0, 0));
  startLine = ReadXmlInt(element, "startline", 0);
  SetClipRect(&clipRect);
  children_.SetClipRect(&clipRect);
  return result;
}

void TInventoryBoxObject::AddToDrawList() {
  if (!visible_ || !scene_) return;
  scene_->DrawList().Insert(this);
  // Goes by the collection and not by the children, so an item taken out of the collection is no
  // longer added here.
  for (TInventoryObject* item : Collected()) item->AddToDrawList();
}

// Brings the item objects in line with the inventory: missing ones are created, changed ones
// updated, and those without an entry sent to "disappear". These last are not deleted here; once
// they reach "disappeared", a later Layout removes them.
void TInventoryBoxObject::SyncWithInventory() {
  for (const auto& entry : Inventory().Items()) {
    TInventoryObject* object = Find(entry->frame);
    if (!object) {
      const TItemDesc* item = GameObject::Instance().GetItemByFrameroot(entry->frame);
      const str kind = item ? item->inv_type : str("common");
      auto& kinds = CreatorById<TInventoryObject>::Instance();
      int id = kinds.IdByTag(kind);
      // An unknown kind must not lose the item, so it falls back to "common", which has to be
      // registered.
      if (id < 0) {
        LogWrite(StrPrintf("ERROR: Item '%s' has the unknown inventory kind '%s'; it is shown as a common item",
                           entry->frame.CStr(), kind.CStr()));
        id = kinds.IdByTag(str("common"));
      }
      object = kinds.Create(id);
      if (!object) continue;
      object->SetParent(this);
      // The scene has to be set before the first state is entered, since SetFrameByName ignores
      // calls without one.
      object->SetScene(scene_);
      object->AdoptStates(TSceneObjectStates::FindShared(str("inventory_object_states")));
      object->SetObjectState(str("init_state"));
      object->SetDepth(300);
      auto* particle = new TParticleObject;
      particle->SetId(str("particle"));
      particle->SetParent(object);
      particle->SetScene(scene_);
      particle->Setup(str("Dust"), 20);
      particle->AdoptStates(TSceneObjectStates::FindShared(str("inventory_particle_states")));
      particle->SetObjectState(str("normal"));
      particle->SetDepth(350);
      object->Children().PushBack(particle);
      children_.PushBack(object);
      // Filed under the entry's frame, which is what Find looks for at the next call and what the
      // check for entries that are gone compares.
      Add(entry->frame, object);
      object->SetClipRect(&clipRect);
      object->Children().SetClipRect(&clipRect);
      object->UpdateTransform();
    }
    // Entering this state sets kShown again, so a changed count shows particles without replaying
    // the arrival.
    if (object->inventoryState == TInventoryObject::kCountChanged) object->SetObjectState(str("visible_picked_add"));
    // Covers new objects as well as leaving ones whose item has come back; moving those to
    // kArriving keeps Layout from deleting them. Group, frame root and inventory state are set
    // before "appear_picked" because its handler reads all three.
    if (object->inventoryState != TInventoryObject::kArriving && object->inventoryState != TInventoryObject::kShown) {
      object->group = entry->Tag();
      object->frameroot = entry->frame;
      object->inventoryState = TInventoryObject::kArriving;
      object->SetObjectState(str("appear_picked"));
    }
    // An existing label stays when the pile shrinks to one unit and merely gets an empty text; a
    // new label is made only from two units on.
    const str countText = entry->count < 2 ? str() : StrFormat(LocalizedText("inventory_amount_font"), entry->count);
    TSceneObject* label = object->Children().FindById(str("count"));
    if (auto* text = dynamic_cast<TTextObject*>(label)) {
      text->SetLocalizedText(countText);
    } else if (!label && entry->count > 1) {
      auto* made = new TTextObject;
      made->SetId(str("count"));
      made->SetParent(object);
      made->SetScene(scene_);
      made->AdoptStates(TSceneObjectStates::FindShared(str("inventory_counter_states")));
      made->SetObjectState(str("visible"));
      made->SetLocalizedText(countText);
      made->SetClipRect(&clipRect);
      made->SetDepth(400);
      object->Children().PushBack(made);
      made->UpdateTransform();
    }
    // The suffix is added by SetFrameByName. If the scene lacks this pile picture, the one on
    // display stays.
    object->SetFrameByName(entry->count > 1 ? PileFrame(object->frameroot, PileNumber(entry->count, entry->maximum))
                                            : object->frameroot);
  }
  // A copy is walked, since a state change can lead back to Layout, which removes objects from the
  // collection.
  const std::vector<TInventoryObject*> items = Collected();
  for (TInventoryObject* object : items) {
    bool held = false;
    for (const auto& entry : Inventory().Items()) held = held || entry->frame == object->Tag();
    if (!held) object->SetObjectState(str("disappear"));
  }
  // Entering "small" scrolls back to the first row and shows one row. It comes before Layout,
  // which uses startLine for the position and visibleRows for the buttons.
  SetObjectState(str("small"));
  Layout();
  if (scene_) scene_->RebuildDrawList();
}

void TInventoryBoxObject::Forget(TInventoryObject* object) {
  // The current screen and the screen of the box may differ, and either may be null; if they are
  // the same, it is simply asked twice.
  for (TSceneScreen* screen : {GameObject::Instance().CurrentSceneScreen(), ScreenOf(this)})
    if (screen) screen->ForgetObject(object);
}

void TInventoryBoxObject::Layout() {
  DeleteReleased();
  // Works on a copy because Remove changes the collection inside the loop.
  for (TInventoryObject* object : std::vector<TInventoryObject*>(Collected())) {
    if (object->inventoryState == TInventoryObject::kLeaving) {
      // Release may delete the object at once, so it comes last, after the screens, the collection
      // and the children have let go and the tag has been read.
      Forget(object);
      Remove(object->Tag());
      children_.Remove(object);
      Release(object);
    } else if (object->inventoryState == TInventoryObject::kBack) {
      Forget(object);
      object->inventoryState = TInventoryObject::kShown;
    }
  }
  // Right limit for an item with its margins, measured from the same origin as the running x.
  const float L = float(clipRect.right - clipRect.left) + inventoryPos.x;
  const float dx = inventoryDelta.x;
  std::vector<int> gaps;
  {
    float x = inventoryPos.x;
    int n = 0;
    // First pass: finds the row breaks and the extra gap that justifies each full row, newest item
    // first. With a width of 645, inventoryPos.x 0, dx 5 and items 100 wide, each item takes 110,
    // so five fit and the sixth breaks the row at x 550. The gap is (645 - 550) / 4 = 23, and the
    // row ends at 642.
    for (auto it = Collected().rbegin(); it != Collected().rend(); ++it) {
      const TRect r = (*it)->GetScreenRect();
      const int w = r.right - r.left;
      if (L < 2 * dx + float(w) + x) {
        // A row with a single item gets 0, which also avoids a division by zero. The last row is
        // never pushed, so it stays unjustified.
        gaps.push_back(n > 1 ? (clipRect.right + TruncToInt(inventoryPos.x) - clipRect.left - TruncToInt(x)) / (n - 1) : 0);
        x = inventoryPos.x + dx + float(w / 2);
        n = 0;
      } else {
        x = x + float(w / 2) + dx;
      }
      n = n + 1;
      // The two halves add up to the full width even when it is odd: 101 is split into 50 and 51.
      x = x + float((w + 1) / 2) + dx;
    }
  }
  rowCount = 1;
  TVec2 p = inventoryPos;
  // Second pass: places the items by their centres. The fitting test and the steps must stay the
  // same as in the first pass, or the row numbers would no longer match the gaps.
  for (auto it = Collected().rbegin(); it != Collected().rend(); ++it) {
    const TRect r = (*it)->GetScreenRect();
    const int w = r.right - r.left;
    if (L < 2 * dx + float(w) + p.x) {
      ++rowCount;
      p.x = inventoryPos.x + dx + float(w / 2);
      p.y = p.y + inventoryDelta.y;
    } else {
      p.x = p.x + float(w / 2) + dx;
    }
    (*it)->SetPosition(p);
    const size_t row = size_t(rowCount - 1);
    p.x = p.x + float((w + 1) / 2) + dx + float(row < gaps.size() ? gaps[row] : 0);
  }
  if (startLine >= rowCount) startLine = rowCount - 1;
  SetPosition(TVec2(0, -float(startLine) * inventoryDelta.y));
  UpdateButtons(false);
}

void TInventoryBoxObject::UpdateButtons(bool clearHover) {
  if (!scene_) return;
  TSceneScreen* screen = clearHover ? ScreenOf(this) : nullptr;
  const std::pair<const char*, bool> buttons[] = {{"button_inventory_up", startLine > 0},
                                                  {"button_inventory_down", startLine + visibleRows < rowCount}};
  for (const auto& [id, enabled] : buttons) {
    TSceneObject* button = scene_->FindById(str(id));
    if (!button) continue;
    // Moves the pointer far outside first, so that a hover ends before the button gets its new
    // state and not after it.
    if (screen) screen->OnMouseMove(TPoint(-1000, -1000));
    button->SetObjectState(str(enabled ? "normal" : "disabled"));
  }
}

void TInventoryBoxObject::DeleteObjects() {
  const std::vector<TInventoryObject*> items = Collected();
  // The collection is emptied before the first object is released, so nothing can find a deleted
  // item through it; the copy above keeps the pointers for the loop.
  Clear();
  for (TInventoryObject* object : items) {
    Forget(object);
    children_.Remove(object);
    Release(object);
  }
  if (TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen()) screen->ForgetHoverAndFocus();
  if (scene_) scene_->RebuildDrawList();
}

// Toggles by the number of visible rows and not by the state name, which may be "open_snd" or
// "close_snd" after a switch.
void TInventoryBoxObject::SelectSizeState() { SetObjectState(str(visibleRows > 1 ? "small" : "full")); }

void TInventoryBoxObject::EnterState(TSceneObjectState* state) {
  // Read before the state changes visibleRows, so the end of the method can tell an opening or
  // closing from a mere scroll.
  const bool wasOpen = visibleRows > 1;
  TImageObject::EnterState(state);
  if (!state) return;
  const str name = state->Name();
  if (name == str("small") || name == str("full")) {
    const bool full = name == str("full");
    startLine = 0;
    SetPosition(TVec2(0, 0));
    visibleRows = full ? 10 : 1;
    clipRect = full ? kFullClip : kSmallClip;
  } else if (name == str("shift_down")) {
    // Stops as soon as the last row is in view, so no empty rows are scrolled in.
    if (startLine + visibleRows < rowCount) {
      ++startLine;
      SetPosition(TVec2(0, -float(startLine) * inventoryDelta.y));
    }
  } else if (name == str("shift_up")) {
    if (startLine > 0) {
      --startLine;
      SetPosition(TVec2(0, -float(startLine) * inventoryDelta.y));
    }
  }
  UpdateButtons(true);
  // The sound states come back through this method, but leave visibleRows alone, so both tests
  // fail there and the nesting ends after one step. Going from 1 row to 10 enters "open_snd" once.
  if (wasOpen && visibleRows <= 1) SetObjectState(str("close_snd"));
  if (!wasOpen && visibleRows >= 2) SetObjectState(str("open_snd"));
}

// ---- TInventoryButton

bool TInventoryButton::OnMouseDown(const TPoint& point) {
  // A button with a nonzero tag does not react to a dirty hero, and the click is reported as not
  // handled.
  if (PlayerIsDirty() && CustomTag() != 0) return false;
  TInterfaceImage::OnMouseDown(point);
  return true;
}

bool TInventoryButton::DragOverBegin(const TPoint& p, TSceneObject* other) {
  TInterfaceImage::DragOverBegin(p, other);
  // An item dragged over the button makes it react as to the plain pointer; DragOverEnd undoes
  // this with OnMouseOut.
  OnMouseIn();
  return false;
}

bool TInventoryButton::DragOverEnd(const TPoint& p, TSceneObject* other) {
  TInterfaceImage::DragOverEnd(p, other);
  OnMouseOut();
  return false;
}

// ---- TInventoryPanelImage

void TInventoryPanelImage::EnterState(TSceneObjectState* state) {
  TMeshDistortedImage::EnterState(state);
  // The third row weight is written below, so a mesh with fewer rows is left alone. States other
  // than "small" and "full" keep the last weight.
  if (!state || RowWeights().size() < 3) return;
  if (state->Name() == str("small")) RowWeights()[2] = 1.0f;
  if (state->Name() == str("full")) RowWeights()[2] = 25.962f;
}

void RegisterInventorySceneClasses() {
  // These tags are matched with an item's inv_type in SyncWithInventory, so they must be
  // registered before the first sync; the class names further down serve the scene object
  // registry.
  auto& kinds = CreatorById<TInventoryObject>::Instance();
  kinds.Register(str("inventory"), &Creature<TInventoryObject, TInventoryObject>::Create);
  kinds.Register(str("common"), &Creature<TCommonInventoryObject, TInventoryObject>::Create);
  kinds.Register(str("recipe"), &Creature<TRecipeInventoryObject, TInventoryObject>::Create);
  kinds.Register(str("activator"), &Creature<TActivatorInventoryObject, TInventoryObject>::Create);
  RegisterSceneObjectClass("TInventoryObject", &CreateSceneObjectOf<TInventoryObject>);
  RegisterSceneObjectClass("TCommonInventoryObject", &CreateSceneObjectOf<TCommonInventoryObject>);
  RegisterSceneObjectClass("TRecipeInventoryObject", &CreateSceneObjectOf<TRecipeInventoryObject>);
  RegisterSceneObjectClass("TActivatorInventoryObject", &CreateSceneObjectOf<TActivatorInventoryObject>);
  RegisterSceneObjectClass("TInventoryBoxObject", &CreateSceneObjectOf<TInventoryBoxObject>);
  RegisterSceneObjectClass("TInventoryButton", &CreateSceneObjectOf<TInventoryButton>);
  RegisterSceneObjectClass("TInventoryPanelImage", &CreateSceneObjectOf<TInventoryPanelImage>);
}

}  // namespace QB50
