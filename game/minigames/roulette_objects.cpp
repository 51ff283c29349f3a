// The bottle roulette's chips, cells, save object and block object.
#include "game/minigames/roulette_objects.h"

#include <tinyxml.h>

#include "core/runtime/str_format.h"
#include "game/minigames/minigame_support.h"
#include "game/minigames/roulette_screen.h"
#include "game/scene/action.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

// ---- TMinigameRouleteSaveObject

void TMinigameRouleteSaveObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  // The record is nine integers in this order, with winningSpin as 1 or 0. LoadState picks them up
  // by position, so a field added or moved here must be changed there in the same way.
  for (int32_t v : {chosenChip, chosenCell, int32_t(winningSpin ? 1 : 0), fish1, fish2, fish3, wincoeff, limitcoeff,
                    limit})
    buffer.WriteInt(v);
}

bool TMinigameRouleteSaveObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // All nine values are read into a local array first, so a record that breaks off halfway leaves
  // the bet and the odds as they were.
  int32_t v[9] = {};
  for (int32_t& field : v)
    if (!buffer.ReadInt(field)) return RecordDamaged(*this);
  chosenChip = v[0];
  chosenCell = v[1];
  winningSpin = v[2] != 0;
  fish1 = v[3];
  fish2 = v[4];
  fish3 = v[5];
  wincoeff = v[6];
  limitcoeff = v[7];
  limit = v[8];
  return true;
}

bool TMinigameRouleteSaveObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  // Each field's present value is the fallback, so a missing attribute keeps it: without "fish1" a
  // new object stays at 30. The bet itself is not read from XML.
  for (auto [name, field] : {std::pair{"fish1", &fish1}, std::pair{"fish2", &fish2}, std::pair{"fish3", &fish3},
                             std::pair{"wincoeff", &wincoeff}, std::pair{"limitcoeff", &limitcoeff},
                             std::pair{"limit", &limit}})
    *field = ReadXmlInt(element, name, *field);
  return result;
}

// ---- TChipImage

int32_t TChipImage::StakeOf(const str& id) {
  const std::string text = id.CStr();
  // The length check keeps the unsigned index below from wrapping round. For "fishka_2_3", ten
  // characters long, the index is 7 and the stake 2.
  if (text.size() < 3) return -1;
  const char digit = text[text.size() - 3];
  return digit >= '0' && digit <= '9' ? digit - '0' : -1;
}

void TChipImage::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteString(cursorFrame);
}

bool TChipImage::LoadState(TSaveBuffer& buffer) {
  return TInterfaceImage::LoadState(buffer) && ReadRecordString(buffer, cursorFrame, *this);
}

void TChipImage::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  element->SetAttribute("cursor_frame", cursorFrame.CStr());
}

bool TChipImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TInterfaceImage::LoadXml(element, withChildren);
  cursorFrame = ReadXmlString(element, "cursor_frame");
  // A chip without its own cursor picture is carried with the frame it shows, which is why the
  // base class has to load first.
  if (cursorFrame.IsEmpty()) cursorFrame = CurrentFrameName(*this);
  return result;
}

bool TChipImage::OnMouseDown(const TPoint& point) {
  (void)point;
  // The hover cursor is ended before the drag starts; the "take" cursor set further down would
  // otherwise be replaced by "pick_normal".
  OnMouseOut();
  if (VexoAction* action = Action(kMouseDown)) VexoAction::Run(this, action);
  if (TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen()) screen->Drag().Begin(this);
  SetGameCursor(kCursorMinigame, str("take"));
  if (TSceneObject* cursor = CursorObject()) {
    cursor->SetObjectState(str("appear"));
    cursor->SetFrameByName(cursorFrame);
  }
  return true;
}

void TChipImage::OnMouseIn() { SetGameCursor(kCursorMinigame, str("normal_pick")); }

void TChipImage::OnMouseOut() { SetGameCursor(kCursorMinigame, str("pick_normal")); }

bool TChipImage::DragOn(const TPoint& point, TSceneObject* target) {
  // The hand is emptied before the target is looked at, so this also works for a null target,
  // which the screen passes when it puts a carried chip down.
  SetGameCursor(kCursorMinigame, str("take_normal"));
  if (TSceneObject* cursor = CursorObject()) cursor->SetObjectState(str("disappear"));
  if (target) target->OnMouseIn();
  if (target && GameObject::Instance().CurrentScreen()) {
    // A drop on a cell activates that cell, and a drop on another object cancels the chosen chip.
    // A null target does neither, so chosenChip survives when the pointer leaves the table and
    // MouseSceneEnter can still compare it.
    if (target->IsKindOf(TChipFieldTargetImage::StaticClassId())) {
      target->SetObjectState(str("activate"));
    } else if (auto* roulette = dynamic_cast<TMinigameRouleteScreen*>(GameObject::Instance().CurrentScreen())) {
      if (roulette->saveObject) roulette->saveObject->chosenChip = -1;
    }
  }
  // The chip's own handler goes first, and the target's is asked when that one declines.
  if (!OnDragOn(point, target) && target) target->OnDragOn(point, this);
  return false;
}

// ---- TMinigameRouleteBlockObject

bool TMinigameRouleteBlockObject::LoadState(TSaveBuffer& buffer) {
  return TPaidObject::LoadState(buffer) || RecordDamaged(*this);
}

bool TMinigameRouleteBlockObject::OnMouseDown(const TPoint& point) {
  (void)point;
  if (PlayerIsDirty()) return true;
  // A price of 0 or less refuses nobody. With a price of 50, a player with 49 gets the message and
  // one with 50 passes; no money is taken here.
  if (price > 0 && GameObject::Instance().money < price) {
    TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
    ShowNoMoneyMessage(screen ? screen->GetScene(0) : nullptr);
    return true;
  }
  OnMouseOut();
  return true;
}

void RegisterRouletteObjectClasses() {
  RegisterSceneObjectClass("TChipImage", &CreateSceneObjectOf<TChipImage>);
  RegisterSceneObjectClass("TChipFieldTargetImage", &CreateSceneObjectOf<TChipFieldTargetImage>);
  RegisterSceneObjectClass("TMinigameRouleteSaveObject", &CreateSceneObjectOf<TMinigameRouleteSaveObject>);
  RegisterSceneObjectClass("TMinigameRouleteBlockObject", &CreateSceneObjectOf<TMinigameRouleteBlockObject>);
}

}  // namespace QB50
