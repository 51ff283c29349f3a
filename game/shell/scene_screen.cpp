/*
 * Runs a screen as a vector of scenes and turns pointer and key input into calls on the objects
 * inside them. A pointer event looks up the topmost object, carries on or drops a drag, and
 * settles hover against what is then under the pointer. Scenes join through Attach and leave
 * through Detach, which clears the hover, focus and drag pointers while the objects still exist.
 * Deleting one scene leaves its position empty, so the other indexes hold. In-game screens borrow
 * a shared panel at position 4, bound to the screen by Activate and released by Deactivate.
 */
#include "game/shell/scene_screen.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/runtime/log.h"
#include "core/ui/script.h"
#include "core/runtime/str_format.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/game_window.h"
#include "game/shell/media_services.h"
#include "game/shell/scene_control.h"

namespace QB50 {

namespace {
TPoint PositionOf(const TSceneObject* object) {
  return TPoint(TruncToInt(object->Position().x), TruncToInt(object->Position().y));
}

// Each class registers itself before the game starts; the registry's order is the order of these flags.
TGameScreen* NewBaseScreen() { return new TBaseScreen(); }
TGameScreen* NewSceneScreen() { return new TSceneScreen(); }
[[maybe_unused]] const bool gBaseScreenRegistered = RegisterScreenClass("TBaseScreen", &NewBaseScreen);
[[maybe_unused]] const bool gSceneScreenRegistered = RegisterScreenClass("TSceneScreen", &NewSceneScreen);
}  // namespace

void SceneDrag::Begin(TSceneObject* object) {
  if (!object) return;
  active = true;
  // This comes before dragged is overwritten, because the target must hear which object left it
  // and where that object was.
  if (target && dragged) target->DragOverEnd(PositionOf(dragged), dragged);
  dragged = object;
}

// TBaseScreen has already taken its panel out of the vector when this runs, so only scenes the
// screen owns are deleted.
TSceneScreen::~TSceneScreen() { DeleteAllScenes(); }

// Walks the stack backwards so that the scene drawn last wins. Scenes that are not kActive are
// skipped, and the pointer reaches the scenes below them.
TSceneObject* TSceneScreen::FindObjectAt(const TPoint& p) const {
  for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) {
    TScene* scene = *it;
    if (!scene || scene->GetState() != TScene::kActive) continue;
    if (TSceneObject* object = scene->HitTest(p, kHitTestOwn)) return object;
  }
  return nullptr;
}

bool TSceneScreen::OnMouseMove(const TPoint& p) {
  TSceneCallGuard guard;
  TSceneObject* object = FindObjectAt(p);
  // Taken once, before any handler runs. A drag that a handler starts or stops changes the branch
  // only on the next move.
  const bool dragging = drag_.active && drag_.dragged;
  if (object && dragging) {
    // On a change of target the old one hears the end before the new one hears the beginning.
    // Staying over the same object sends neither, only DragOver.
    if (object != drag_.target) {
      if (drag_.target) drag_.target->DragOverEnd(p, drag_.dragged);
      object->DragOverBegin(p, drag_.dragged);
    }
    // The calls above may end the drag (an object may stop it from its handler).
    if (drag_.dragged) drag_.dragged->DragOver(p, object);
    // Set after the handlers, so while they run drag_.target is still the previous object.
    drag_.target = object;
    return true;
  }
  if (object) {
    // The old object gets OnMouseOut before the new one gets OnMouseIn, and hovered_ changes only
    // after both. Moving within one object sends just OnMouseMove.
    if (object != hovered_) {
      if (hovered_) hovered_->OnMouseOut();
      object->OnMouseIn();
    }
    object->OnMouseMove(p);
    hovered_ = object;
    return true;
  }
  // Over empty ground a drag goes on without a target. hovered_ is left as it was, since hover is
  // not followed during a drag.
  if (dragging) {
    if (drag_.target) drag_.target->DragOverEnd(p, drag_.dragged);
    drag_.target = nullptr;
    return false;
  }
  if (hovered_) hovered_->OnMouseOut();
  hovered_ = nullptr;
  return false;
}

// Needs a dragged object: the callers test drag_.dragged first. The pointer is copied because
// StopDrag clears it. By the time DragOn and DragAt run the drag is over, so a handler may begin a
// new one without it being wiped here.
void TSceneScreen::DropDragged(const TPoint& p, TSceneObject* target) {
  TSceneObject* dragged = drag_.dragged;
  StopDrag(true);
  dragged->DragOn(p, target);
  if (target) target->DragAt(p, dragged);
}

bool TSceneScreen::OnMouseDown(const TPoint& p) {
  TSceneCallGuard guard;
  TSceneObject* object = FindObjectAt(p);
  // The press is used up by the drop: the object under it gets DragAt, but neither the focus nor
  // OnMouseDown.
  if (object && drag_.active && drag_.dragged) {
    // A take-and-put drag is dropped by this press.
    DropDragged(p, object);
    // With the drag over, this move goes through the hover branch and brings hovered_ up to date
    // without waiting for the pointer to move. If the drop began another drag, it finds that
    // drag's target instead.
    OnMouseMove(p);
    return true;
  }
  if (object) {
    // Pressing the object that already has the focus still sends it KillFocus and then SetFocus.
    if (focused_) focused_->KillFocus();
    focused_ = object;
    // Set by hand so that the OnMouseMove below finds this object already hovered and does not
    // send it OnMouseIn.
    hovered_ = object;
    object->SetFocus();
    object->OnMouseDown(p);
    OnMouseMove(p);
    return true;
  }
  // A press on empty ground takes the focus away, and a dragged object is put down with no target.
  if (focused_) focused_->KillFocus();
  focused_ = nullptr;
  if (drag_.active && drag_.dragged) DropDragged(p, nullptr);
  OnMouseMove(p);
  return false;
}

bool TSceneScreen::OnMouseUp(const TPoint& p) {
  TSceneCallGuard guard;
  TSceneObject* object = FindObjectAt(p);
  const bool dragging = drag_.active && drag_.dragged;
  // Only a drag of mode 2 ends on release. In other modes the object stays on the pointer, the
  // release goes to the object below as a plain OnMouseUp, and the next press drops it.
  const bool dragAndDrop = dragging && drag_.dragged->DragMode() == 2;
  if (object && dragAndDrop) {
    DropDragged(p, object);
    OnMouseMove(p);
    return true;
  }
  if (object) {
    // Hover stood still during the drag. Setting it here means that if OnMouseUp ends the drag,
    // the move below does not send this object OnMouseIn.
    if (dragging) hovered_ = object;
    object->OnMouseUp(p);
    OnMouseMove(p);
    return true;
  }
  if (dragAndDrop) DropDragged(p, nullptr);
  OnMouseMove(p);
  return false;
}

bool TSceneScreen::OnKeyDown(int key, int modifiers) {
  TSceneCallGuard guard;
  // Keys go to the focused object alone, wherever the pointer is. They count as handled even when
  // nothing has the focus.
  if (focused_) focused_->OnKeyDown(key, modifiers);
  return true;
}

bool TSceneScreen::OnKeyUp(int key) {
  TSceneCallGuard guard;
  if (focused_) focused_->OnKeyUp(key);
  return true;
}

bool TSceneScreen::OnChar(const str& character) {
  TSceneCallGuard guard;
  if (focused_) focused_->OnKeyChar(character);
  return true;
}

void TSceneScreen::Update(double ms) {
  // All scenes get the same whole number of milliseconds: 16.7 becomes 16.
  const int step = TruncToInt(ms);
  TSceneCallGuard guard;
  // Ticks may load or delete scenes of this screen; the vector is indexed afresh every time.
  for (size_t i = 0; i < scenes_.size(); ++i) {
    TScene* scene = scenes_[i];
    if (!scene) continue;
    if (scene->GetState() == TScene::kDeleted) {
      // The position is emptied before the scene is destroyed, so GetScene no longer returns it.
      // The entry itself stays, and the scenes after it keep their indexes.
      scenes_[i] = nullptr;
      DestroyScene(scene);
      // DestroyScene has already dropped the pointers into this scene. Once no scene is left, the
      // focus and hover are cleared whatever scene they belong to.
      if (std::none_of(scenes_.begin(), scenes_.end(), [](TScene* s) { return s != nullptr; })) {
        focused_ = nullptr;
        hovered_ = nullptr;
      }
      continue;
    }
    scene->Tick(step);
  }
}

void TSceneScreen::Draw() {
  for (size_t i = 0; i < scenes_.size(); ++i)
    if (TScene* scene = scenes_[i]) scene->Draw();
}

void TSceneScreen::RebuildTexts() {
  for (TScene* scene : scenes_)
    if (scene) scene->Roots().RebuildTexts();
}

// Adds the file's scenes behind those already on the screen and does not clear them first. A
// document that does not read changes nothing.
void TSceneScreen::LoadScreenFile(const str& path) {
  TiXmlDocument doc;
  if (!LoadXmlContent(doc, path, TIXML_ENCODING_UTF8)) return;
  TiXmlElement* root = doc.RootElement();
  if (!root || std::string(root->Value()) != "screen") {
    LogWrite(StrPrintf("ERROR: Screen file '%s' has no 'screen' root; it gives no scenes", path.CStr()));
  } else {
    id_ = ReadXmlString(root, "id");
    if (TiXmlElement* scenes = root->FirstChildElement("scenes")) {
      std::vector<ScreenSceneEntry> entries;
      int index = 0;
      for (TiXmlElement* e = scenes->FirstChildElement(); e; e = e->NextSiblingElement(), ++index) {
        ScreenSceneEntry entry;
        // Each child takes one position even without a usable scene, because positions have fixed
        // meanings. If the third of five entries lacks "sxm", position 2 is empty and the fifth
        // scene still lands at position 4, the panel's.
        if (TiXmlElement* sxm = e->FirstChildElement("sxm")) {
          entry.file = ReadXmlString(sxm, "file");
        } else {
          LogWrite(StrPrintf("ERROR: Screen file '%s': scene entry %d has no 'sxm'; the position stays empty",
                             path.CStr(), index));
          entry.file = str("empty");
        }
        entries.push_back(entry);
      }
      AppendScenes(entries);
    }
  }
  // Also reached when the root is not "screen", so an override of ReadConfig has to check the root
  // itself.
  ReadConfig(doc);
}

TScene* TSceneScreen::GetScene(int position) const {
  return position >= 0 && position < int(scenes_.size()) ? scenes_[size_t(position)] : nullptr;
}

namespace {
// Scene objects that start drags themselves (slider knobs) do so on the screen that shows their scene.
void BeginDragOnOwnerScreen(TScene* scene, TSceneObject* object) {
  // The cast relies on the owner being a TSceneScreen, which is what Attach stores. A scene that
  // no screen shows starts no drag.
  if (auto* screen = static_cast<TSceneScreen*>(scene->OwnerScreen())) SceneDrag::Begin(screen->Drag(), object);
}
}  // namespace

void TSceneScreen::Attach(TScene* scene) {
  // The starter is one setting for all scenes and finds the screen through the scene's owner, so
  // setting it again for each attached scene does no harm.
  TScene::SetDragStarter(&BeginDragOnOwnerScreen);
  if (scene) scene->SetOwnerScreen(this);
}

void TSceneScreen::Detach(TScene* scene) {
  if (!scene) return;
  ForgetObjectsOf(scene);
  // A shared panel may already have been attached to another screen. Its owner is cleared only if
  // it is still this one, or the other screen would lose its drags.
  if (scene->OwnerScreen() == this) scene->SetOwnerScreen(nullptr);
}

void TSceneScreen::DestroyScene(TScene* scene) {
  // Detaching comes first because ForgetObjectsOf asks each remembered object for its scene, and
  // for that the objects must still exist.
  Detach(scene);
  DeleteSceneWhenIdle(scene);
}

void TSceneScreen::SetScene(TScene* scene, int position) {
  if (position < 0 || position >= int(scenes_.size())) return;
  TScene*& slot = scenes_[size_t(position)];
  // Putting the same scene in again skips Detach, so hover, focus and a running drag in it
  // survive.
  if (slot != scene) Detach(slot);
  slot = scene;
  Attach(scene);
}

TScene* TSceneScreen::LoadScene(int position, const str& file, const std::vector<str>& resources) {
  if (position < 0 || position >= int(scenes_.size())) return nullptr;
  TScene*& slot = scenes_[size_t(position)];
  if (TScene* old = slot) {
    // The old scene is off the screen and handed over for deletion before the new file is read. If
    // that file gives no scene, the position stays empty.
    slot = nullptr;
    DestroyScene(old);
  }
  TScene* scene = resources.empty() ? LoadSceneFile(file) : LoadSceneFileWithResources(file, resources);
  // Indexed again instead of written through slot, a reference that would dangle if the vector had
  // grown during the load.
  scenes_[size_t(position)] = scene;
  Attach(scene);
  return scene;
}

str TSceneScreen::AppendScene(const ScreenSceneEntry& entry) {
  // The list has one result per entry, nulls included, so front() exists even when the file did
  // not load.
  TScene* scene = LoadSceneList({entry}).front();
  scenes_.push_back(scene);
  Attach(scene);
  return scene ? scene->Id() : str();
}

void TSceneScreen::AppendScenes(const std::vector<ScreenSceneEntry>& entries) {
  for (TScene* scene : LoadSceneList(entries)) {
    scenes_.push_back(scene);
    Attach(scene);
  }
}

void TSceneScreen::DeleteScene(TScene* scene) {
  if (!scene) return;
  auto it = std::find(scenes_.begin(), scenes_.end(), scene);
  // A scene that is not on this screen is left alone, not deleted.
  if (it == scenes_.end()) return;
  *it = nullptr;
  DestroyScene(scene);
}

void TSceneScreen::DeleteAllScenes() {
  std::vector<TScene*> scenes;
  // The vector is emptied before the first deletion, so nothing reached from there finds a scene
  // that is going away. Unlike DeleteScene, this removes the positions too.
  scenes.swap(scenes_);
  for (TScene* scene : scenes)
    if (scene) DestroyScene(scene);
}

void TSceneScreen::SetObjectsState(const str& objectId, const str& state) {
  for (TScene* scene : scenes_)
    if (scene)
      if (TSceneObject* object = scene->FindById(objectId)) object->SetObjectState(state);
}

// Ends the drag, focus and hover and tells the objects. Each pointer is cleared before its handler
// is called, so a handler that looks at the screen or cancels again does not meet the same object
// twice.
void TSceneScreen::CancelInteraction() {
  if (drag_.active && drag_.dragged) DropDragged(TPoint(0, 0), nullptr);
  if (TSceneObject* focused = focused_) {
    focused_ = nullptr;
    focused->KillFocus();
  }
  if (TSceneObject* hovered = hovered_) {
    hovered_ = nullptr;
    hovered->OnMouseOut();
  }
}

void TSceneScreen::StopDrag(bool notify) {
  drag_.active = false;
  // The target is told the dragged object's own position, as no pointer position is known here.
  // Without notify the drag ends silently.
  if (notify && drag_.target && drag_.dragged) drag_.target->DragOverEnd(PositionOf(drag_.dragged), drag_.dragged);
  drag_.dragged = nullptr;
  drag_.target = nullptr;
}

void TSceneScreen::ForgetObject(const TSceneObject* object) {
  if (!object) return;
  if (hovered_ == object) hovered_ = nullptr;
  if (focused_ == object) focused_ = nullptr;
  // Losing the target leaves the drag running over nothing, while losing the dragged object below
  // ends it.
  if (drag_.target == object) drag_.target = nullptr;
  if (drag_.dragged == object) {
    drag_.dragged = nullptr;
    drag_.active = false;
  }
}

void TSceneScreen::ForgetObjectsOf(const TScene* scene) {
  auto forget = [scene](TSceneObject*& object) {
    // Reads the object's scene, so this must run before the scene's objects are freed.
    if (object && object->Scene() == scene) object = nullptr;
  };
  forget(hovered_);
  forget(focused_);
  forget(drag_.dragged);
  forget(drag_.target);
  if (!drag_.dragged) drag_.active = false;
}

// ---- TBaseScreen

TBaseScreen::~TBaseScreen() {
  // The panel belongs to the game object. Its globals must not call a screen that is gone.
  if (scenes_.size() > size_t(kScenePosPanel))
    if (TScene* panel = scenes_[kScenePosPanel]) {
      // Only the current owner unbinds. If another screen has taken the panel over, the globals
      // are that screen's now and must stay.
      if (panel->OwnerScreen() == this) UnbindPanelScript(panel);
      // Emptied so that the base destructor, which deletes all scenes still in the vector, does
      // not delete the shared panel.
      scenes_[kScenePosPanel] = nullptr;
      Detach(panel);
    }
}

namespace {
// Has to name each global bound to the panel, the six of BindPanelScript and the three of
// Activate. One left out would go on calling the screen after it is gone.
const char* const kPanelGlobals[] = {"InventoryEvent",   "OnMenuButtonClick", "OnTutorialButtonClick",
                                     "OnNoteButtonClick", "GameEventLua",      "GameEventLuaStr",
                                     "OnMouseSceneLeft",  "OnMouseSceneEnter", "OnStartDialogSound"};
}  // namespace

void TBaseScreen::BindPanelScript(TScene* panel) {
  TScript* script = panel->Script();
  GameObject& game = GameObject::Instance();
  script->BindFunction("InventoryEvent", &LuaInventoryEvent);
  script->BindMember("OnMenuButtonClick", &game, &GameObject::OnMenuButtonClick);
  script->BindMember("OnTutorialButtonClick", &game, &GameObject::OnTutorialButtonClick);
  script->BindMember("OnNoteButtonClick", &game, &GameObject::OnNoteButtonClick);
  script->BindMember("GameEventLua", &game, &GameObject::GameEventLua);
  script->BindMember("GameEventLuaStr", &game, &GameObject::GameEventLuaStr);
}

void TBaseScreen::UnbindPanelScript(TScene* panel) {
  std::string text;
  // Builds one chunk, "InventoryEvent = nil; OnMenuButtonClick = nil; " and so on, and runs it in
  // the panel's script.
  for (const char* name : kPanelGlobals) text += std::string(name) + " = nil; ";
  panel->Script()->DoLuaString(str(text.c_str()));
}

void TBaseScreen::ForgetObjectsOf(const TScene* scene) {
  TSceneScreen::ForgetObjectsOf(scene);
  // A drag put aside by MouseSceneLeft is no longer in drag_, so the base class does not see it
  // and it is dropped here.
  if (suspendedDragged_ && suspendedDragged_->Scene() == scene) {
    suspendedDragged_ = nullptr;
    suspendedActive_ = false;
  }
}

void TBaseScreen::ForgetObject(const TSceneObject* object) {
  TSceneScreen::ForgetObject(object);
  if (object && suspendedDragged_ == object) {
    suspendedDragged_ = nullptr;
    suspendedActive_ = false;
  }
}

TScene* TBaseScreen::FindPanelScene(const str& panelId) { return GameObject::Instance().FindPanelScene(panelId); }

void TBaseScreen::ReadConfig(TiXmlDocument& document) {
  // Reset first, so a document without a "config" element leaves no panel id from an earlier read.
  panelId_ = str();
  TiXmlElement* root = document.RootElement();
  if (!root || std::string(root->Value()) != "screen") return;
  if (TiXmlElement* config = root->FirstChildElement("config")) panelId_ = ReadXmlString(config, "panel");
}

bool TBaseScreen::Activate() {
  TScene* panel = FindPanelScene(panelId_);
  // A screen with fewer than five positions has no place for the panel and does without it. A
  // panel that is replaced is only detached, not deleted.
  if (scenes_.size() > size_t(kScenePosPanel)) {
    TScene*& slot = scenes_[kScenePosPanel];
    if (slot != panel) Detach(slot);
    slot = panel;
    Attach(panel);
  }
  if (TScene* attached = GetScene(kScenePosPanel)) {
    BindPanelScript(attached);
    if (TSceneObject* portals = attached->FindById(str("Portals")))
      for (int i = 0; i < portals->Children().Count(); ++i) {
        TSceneObject* portal = portals->Children().At(i);
        // In each portal with at least two children the second one is hidden. Portals with fewer
        // are left as they are.
        if (portal->Children().Count() >= 2) portal->Children().At(1)->SetObjectState(str("invisible"));
      }
    TScript* script = attached->Script();
    // These three call this very screen, so they are bound at each activation: the shared panel
    // then talks to the screen activated last.
    script->BindMember("OnMouseSceneLeft", this, &TBaseScreen::MouseSceneLeft);
    script->BindMember("OnMouseSceneEnter", this, &TBaseScreen::MouseSceneEnter);
    script->BindMember("OnStartDialogSound", this, &TBaseScreen::PlayPanelDialogSound);
  }
  suspendedActive_ = false;
  suspendedDragged_ = nullptr;
  return true;
}

bool TBaseScreen::Deactivate() {
  // Clears the globals without asking who bound them, so it has to run before the next screen's
  // Activate binds the same panel. The panel itself stays in its position.
  if (TScene* panel = GetScene(kScenePosPanel)) UnbindPanelScript(panel);
  return true;
}

// The voice lines belong to the dialog sound manager of the media folder; a game without it shows its dialogs
// silently.
void TBaseScreen::PlayDialogLayerSound(const str& name) { MediaServices().PlayDialogLine(false, name); }
void TBaseScreen::PlayPanelDialogSound(const str& name) { MediaServices().PlayDialogLine(true, name); }

void TBaseScreen::BindDialogSoundScript() {
  // The binding lives in the script of the scene now at this position, so another dialog scene put
  // there needs it again.
  if (TScene* dialog = GetScene(kScenePosDialog))
    dialog->Script()->BindMember("OnStartDialogSound", this, &TBaseScreen::PlayDialogLayerSound);
}

void TBaseScreen::MouseSceneLeft() {
  if (TScene* panel = GetScene(kScenePosPanel))
    if (TSceneObject* layer = panel->FindById(str("hide_button_layer"))) layer->SetObjectState(str("lock"));
  if (drag_.active && drag_.dragged) {
    suspendedActive_ = drag_.active;
    suspendedDragged_ = drag_.dragged;
    // An inventory item is not dropped on the panel: it only leaves the cursor until the pointer comes back.
    if (!GameContent().CarriedItemFrame(*drag_.dragged).IsEmpty()) {
      drag_.dragged->OnDragOn(TPoint(0, 0), nullptr);
      SetGameCursor(kCursorGame, str("take_normal"));
      if (TGameCursorWindow* cursor = GetCursorWindow())
        if (TSceneObject* picture = cursor->GetCursorObject()) picture->SetObjectState(str("disappear"));
    } else {
      drag_.dragged->DragOn(TPoint(0, 0), nullptr);
    }
  }
  // The record is wiped whole, target included, so moves over the panel do not carry the object.
  // The copy above keeps what MouseSceneEnter needs.
  drag_ = SceneDrag();
}

void TBaseScreen::MouseSceneEnter() {
  if (TScene* panel = GetScene(kScenePosPanel))
    if (TSceneObject* layer = panel->FindById(str("hide_button_layer"))) layer->SetObjectState(str("unlock"));
  if (suspendedDragged_) {
    // Restored directly, with no target: the next move over an object sets one and sends it
    // DragOverBegin.
    drag_.active = suspendedActive_;
    drag_.dragged = suspendedDragged_;
    const str frame = GameContent().CarriedItemFrame(*suspendedDragged_);
    if (!frame.IsEmpty()) {
      SetGameCursor(kCursorGame, str("take"));
      if (TGameCursorWindow* cursor = GetCursorWindow())
        if (TSceneObject* picture = cursor->GetCursorObject()) {
          picture->SetObjectState(str("appear"));
          picture->SetFrameByName(frame);
        }
    } else {
      // An object that is not an inventory item was put down with DragOn when the pointer left, so
      // a press makes it take up the drag again.
      suspendedDragged_->OnMouseDown(TPoint(0, 0));
    }
  }
  // Cleared after use, so a second enter without a leave in between restores nothing.
  suspendedActive_ = false;
  suspendedDragged_ = nullptr;
}

bool TBaseScreen::OnWheelBack(const TPoint& p) { return GameContent().ScrollInventory(p, false); }

bool TBaseScreen::OnWheelForward(const TPoint& p) { return GameContent().ScrollInventory(p, true); }

// A drag that was put aside goes back to the scene before the pause, and the panel's button layer
// is unlocked as if the pointer had returned.
void TBaseScreen::OnPauseGame() { MouseSceneEnter(); }

void EnterSceneRootState(TScene* scene, const str& state) {
  if (!scene) return;
  TSceneObject* root = scene->FindById(str("SCENE_ROOT"));
  if (!root) {
    LogWrite(StrPrintf("ERROR: Scene '%s' has no SCENE_ROOT; state '%s' is not entered", scene->Id().CStr(),
                       state.CStr()));
    return;
  }
  if (root->IsKindOf(TSceneControl::StaticClassId()))
    static_cast<TSceneControl*>(root)->EnterNamedState(state);
  else
    root->SetObjectState(state);
}

}  // namespace QB50
