// The crane game's joystick, hook, figures and screen.
#include "game/minigames/crane.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/content/pick_objects.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {

// Turns the drag of an on-screen stick into hook movement and checks where the carried figure is
// dropped. The stick's drag handlers only store a direction; each Update passes it to the hook and
// then pulls the carried figure along. TakeItem and DropItem are called from the scene's Lua
// through globals that SetUp binds and Deactivate clears. nextNumber holds the step of the fixed
// order that is due, and advances only on a correct drop. Positions are compared on screen, since
// stick, hook and figures may have different parents. The object pointers are borrowed from the
// scene, and Forget drops them together.
void DoNothing() {}

}  // namespace

TVec2 ScreenPosition(const TSceneObject& object) {
  const TMat3& m = object.WorldTransform();
  return TVec2(m[2].x, m[2].y);
}

void MoveToScreen(TSceneObject& object, const TVec2& p) {
  const TVec2 at = ScreenPosition(object);
  // Shifts the local position by the distance missing on screen: local (10, 20) shown at (110, 70)
  // and wanted at (120, 70) becomes (20, 20). This is exact as long as the parents add no scale or
  // rotation.
  object.SetPosition(TVec2(object.Position().x + (p.x - at.x), object.Position().y + (p.y - at.y)));
}

// ---- TJoystickImage

bool TJoystickImage::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  // Taken after the base class has loaded the position, since Steer and DragOn measure from and
  // return to this point.
  restPos = ScreenPosition(*this);
  return true;
}

bool TJoystickImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TInterfaceImage::LoadXml(element, withChildren);
  restPos = ScreenPosition(*this);
  return result;
}

bool TJoystickImage::OnMouseDown(const TPoint& point) {
  grabbed = true;
  SetGameCursor(2, str("take"));
  // From here the screen's drag handling is given this object; the steering itself happens in
  // DragOver and DragOn.
  if (TSceneScreen* screen = ScreenOf(this)) screen->Drag().Begin(this);
  TInterfaceImage::OnMouseDown(point);
  return true;
}

void TJoystickImage::OnMouseIn() {
  // While the stick is grabbed, hovering must not replace the "take" cursor set on the press.
  if (!grabbed) SetGameCursor(2, str("normal_pick"));
}

void TJoystickImage::OnMouseOut() {
  if (!grabbed) SetGameCursor(2, str("pick_normal"));
}

void TJoystickImage::Steer(const TPoint& point) {
  const int rx = TruncToInt(restPos.x), ry = TruncToInt(restPos.y);
  // Computed in 64 bits, so that a far-off point cannot overflow the difference.
  const int64_t dx = int64_t(point.x) - rx, dy = int64_t(point.y) - ry;
  TVec2 at = restPos;
  // A dead zone of 10 units on both axes: an offset of (10, -10) stops the hook and puts the stick
  // back at rest, while (11, 0) already steers right.
  if (std::llabs(dx) <= 10 && std::llabs(dy) <= 10) {
    direction = kNone;
  } else if (std::llabs(dx) < std::llabs(dy)) {
    // The longer axis wins, and y grows downwards. From rest (100, 100), a mouse at (130, 80)
    // gives 30 against -20, so the direction is right and the stick stands at (125, 100). Equal
    // distances go to the horizontal branch.
    direction = dy < 0 ? kUp : kDown;
    at = TVec2(restPos.x, restPos.y + (dy < 0 ? -25.0f : 25.0f));
  } else {
    direction = dx < 0 ? kLeft : kRight;
    at = TVec2(restPos.x + (dx < 0 ? -25.0f : 25.0f), restPos.y);
  }
  MoveToScreen(*this, at);
}

bool TJoystickImage::DragOver(const TPoint& p, TSceneObject* other) {
  grabbed = false;
  Steer(p);
  return TInterfaceImage::DragOver(p, other);
}

bool TJoystickImage::DragOn(const TPoint& p, TSceneObject* other) {
  SetGameCursor(2, str("take_normal"));
  MoveToScreen(*this, restPos);
  // Without this the hook would keep moving after the release, since Update reads the last stored
  // direction.
  direction = kNone;
  return TInterfaceImage::DragOn(p, other);
}

// ---- THookImage

void THookImage::Move(int32_t direction) {
  TVec2 p = ScreenPosition(*this);
  switch (direction) {
    case TJoystickImage::kUp:
      // The limit is tested before the step, so a hook at the limit stays, and one between whole
      // units may pass it by less than one. The speed is one unit per call, independent of frame
      // time.
      if (p.y > float(top)) p.y -= 1;
      break;
    case TJoystickImage::kDown:
      if (p.y < float(bottom)) p.y += 1;
      break;
    case TJoystickImage::kLeft:
      if (p.x > float(left)) p.x -= 1;
      break;
    case TJoystickImage::kRight:
      if (p.x < float(right)) p.x += 1;
      break;
    default:
      return;
  }
  MoveToScreen(*this, p);
}

// ---- TFigureImage

void TFigureImage::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteFloat(endPos.x);
  buffer.WriteFloat(endPos.y);
  // The count goes before the numbers because LoadState needs it to know how many to read; both
  // must keep the same order of fields.
  buffer.WriteInt(int32_t(numbers.size()));
  for (int32_t n : numbers) buffer.WriteInt(n);
}

bool TFigureImage::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  TVec2 end;
  int32_t count = 0;
  // A number takes 4 bytes, so a count larger than the rest of the buffer can hold is refused
  // before memory is reserved: 12 bytes left allow at most 3.
  bool ok = buffer.ReadFloat(end.x) && buffer.ReadFloat(end.y) && buffer.ReadInt(count) && count >= 0 &&
            count <= buffer.Remaining() / 4;
  // Read into temporaries, so a damaged record leaves endPos and numbers as they were.
  std::vector<int32_t> read(ok ? size_t(count) : 0);
  for (int32_t& n : read) ok = ok && buffer.ReadInt(n);
  if (!ok) return RecordDamaged(*this);
  endPos = end;
  numbers.swap(read);
  return true;
}

void TFigureImage::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  element->SetAttribute("end_pos", FormatXmlPair(endPos.x, endPos.y).CStr());
  std::string list;
  // Writes a comma before each number but the first, giving "3,5", the form LoadXml splits.
  for (int32_t n : numbers) list += (list.empty() ? "" : ",") + std::to_string(n);
  element->SetAttribute("number_packing", list.c_str());
}

bool TFigureImage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TInterfaceImage::LoadXml(element, withChildren);
  endPos = ReadXmlPoint(element, "end_pos", endPos);
  const char* packing = element->Attribute("number_packing");
  // A missing attribute keeps the present numbers; one that is there replaces them, even with an
  // empty list.
  if (packing) {
    numbers.clear();
    std::string rest = packing;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string field = rest.substr(0, comma);
      // An empty field ends the list, so "1,,2" yields just 1.
      if (field.empty()) break;
      numbers.push_back(ReadInt32Saturated(field));
      if (comma == std::string::npos) break;
      rest.erase(0, comma + 1);
    }
  }
  return result;
}

// A figure may carry several numbers and so fit more than one step of the order.
bool TFigureImage::HasNumber(int32_t n) const { return std::find(numbers.begin(), numbers.end(), n) != numbers.end(); }

TRect TFigureImage::EndRect() const {
  const TRect own = GetScreenRect();
  // endPos is the centre of the rectangle. A 100 by 60 figure with its end at (300, 200) gets 240
  // to 360 across and 160 to 240 down. The sums are made in 64 bits and clamped, as an extreme
  // endPos would overflow an int.
  const int64_t halfW = (int64_t(own.right) - own.left) / 2, halfH = (int64_t(own.bottom) - own.top) / 2;
  const int64_t x = TruncToInt(endPos.x), y = TruncToInt(endPos.y);
  auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return TRect(clamp(x - halfW - 10), clamp(y - halfH - 10), clamp(x + halfW + 10), clamp(y + halfH + 10));
}

// ---- TMinigameCraneScreen

void TMinigameCraneScreen::ReadConfig(TiXmlDocument& document) {
  // This screen reads none of the base's settings: it has no panel of its own.
  (void)document;
}

bool TMinigameCraneScreen::Activate() {
  TMinigameScreen::Activate();
  // The result is not used: the screen opens even without a playable scene, and the null pointers
  // then keep the game's methods idle.
  SetUp();
  return true;
}

bool TMinigameCraneScreen::Deactivate() {
  // Must come before Forget, which clears scene. TakeItem and DropItem are bound to this screen,
  // so the scene's scripts must not keep them once it is inactive.
  if (scene)
    scene->Script()->DoLuaString(str("OnMenuButtonClick = nil; OnCloseMGCraneButtonClick = nil; TakeItem = nil; "
                                     "DropItem = nil; OnHintButtonClick = nil"));
  const bool result = TMinigameScreen::Deactivate();
  Forget();
  return result;
}

void TMinigameCraneScreen::Forget() {
  // With scene null, Update returns before it touches the hook or joystick. nextNumber is left
  // alone, as SetUp works it out again.
  scene = nullptr;
  joystick = nullptr;
  hintButton = nullptr;
  hook = nullptr;
  carried = nullptr;
  figures.clear();
  masks.clear();
}

void TMinigameCraneScreen::ForgetObjectsOf(const TScene* leaving) {
  TMinigameScreen::ForgetObjectsOf(leaving);
  if (leaving && leaving == scene) Forget();
}

bool TMinigameCraneScreen::HintDisabled() const {
  // Hints are off when the settings forbid them or while the countdown from an earlier hint is
  // still running.
  return !HintsAllowed() || GameObject::Instance().hintCountdown > 0;
}

bool TMinigameCraneScreen::SetUp() {
  Forget();
  TScene* current = GetScene(0);
  if (!current) return false;
  TSceneObject* stick = current->FindById(str("joystic"));
  TSceneObject* hookObject = current->FindById(str("hook"));
  joystick = stick && stick->IsKindOf(TJoystickImage::StaticClassId()) ? dynamic_cast<TJoystickImage*>(stick) : nullptr;
  hook = hookObject && hookObject->IsKindOf(THookImage::StaticClassId()) ? dynamic_cast<THookImage*>(hookObject)
                                                                         : nullptr;
  if (!joystick || !hook) {
    LogWrite(StrPrintf("ERROR: Crane game '%s' has no '%s' in its scene; it does not play", GetId().CStr(),
                       joystick ? "hook" : "joystic"));
    Forget();
    return false;
  }
  // Set only once both joystick and hook are found, so a non-null scene lets Update use them
  // unchecked.
  scene = current;
  // Forget has dropped the carried figure, so the flag must be cleared too, or TakeItem would
  // refuse all figures.
  hook->carrying = false;
  GameObject& game = GameObject::Instance();
  TScript* script = scene->Script();
  script->BindMember("OnMenuButtonClick", &game, &GameObject::OnMenuButtonClick);
  script->BindFunction("OnCloseMGCraneButtonClick", &DoNothing);
  script->BindMember("TakeItem", this, &TMinigameCraneScreen::TakeItem);
  script->BindMember("DropItem", this, &TMinigameCraneScreen::DropItem);
  // Bound through the base type, to match the member pointer; Hint is virtual, so the call still
  // ends in this class's version.
  TMinigameScreen* self = this;
  script->BindMember("OnHintButtonClick", self, &TMinigameScreen::Hint);
  // The count of placements is not saved: the figures already in place give it back.
  int32_t placed = 0;
  // Blocks are numbered from 1, and the first gap ends the search: without block_3, block_4 is not
  // found either.
  for (int i = 1;; ++i) {
    TSceneObject* object = scene->FindById(StrPrintf("block_%d", i));
    if (!object || !object->IsKindOf(TFigureImage::StaticClassId())) break;
    auto* figure = dynamic_cast<TFigureImage*>(object);
    figures.push_back(figure);
    // Pushed even when null, so that masks[i] always belongs to figures[i].
    masks.push_back(figure->Children().FindById(str("1_mask")));
    if (InState(figure, "on_place")) ++placed;
  }
  // The order counts from 0, so with three figures in place the number due next is 3.
  nextNumber = placed;
  hintButton = scene->FindById(str("hint_btn"));
  if (hintButton) hintButton->SetObjectState(str(HintDisabled() ? "disabled" : "normal"));
  return true;
}

void TMinigameCraneScreen::Update(double ms) {
  TMinigameScreen::Update(ms);
  if (!scene) return;
  if (hintButton) hintButton->SetObjectState(str(HintDisabled() ? "disabled" : "normal"));
  hook->Move(joystick->direction);
  // Done after the hook has moved, so the figure does not trail it by a frame.
  if (carried) MoveToScreen(*carried, ScreenPosition(*hook));
}

void TMinigameCraneScreen::TakeItem() {
  if (!hook || hook->carrying) return;
  const TVec2 at = ScreenPosition(*hook);
  const TPoint point(TruncToInt(at.x), TruncToInt(at.y));
  for (size_t i = 0; i < masks.size(); ++i) {
    TFigureImage* figure = figures[i];
    // The mask alone decides whether the hook touches a figure, so one without a mask cannot be
    // taken.
    if (!masks[i] || !masks[i]->HitTest(point, kHitTestOwn)) continue;
    // The search goes on past placed figures, so a loose one overlapping them can still be picked
    // up. Among several, the lowest block number wins.
    if (InState(figure, "on_place") || InState(figure, "on_hook")) continue;
    MoveToScreen(*figure, at);
    figure->SetObjectState(str("on_hook"));
    carried = figure;
    hook->carrying = true;
    return;
  }
}

void TMinigameCraneScreen::DropItem() {
  if (!carried) return;
  const TRect own = carried->GetScreenRect();
  const TRect end = carried->EndRect();
  // The whole figure must lie inside the widened rectangle, which allows it to be up to about 10
  // units off on each axis.
  const bool inside = own.left >= end.left && own.right <= end.right && own.top >= end.top && own.bottom <= end.bottom;
  // Right place and right turn are both needed. A figure that fails either stays where it was
  // dropped, returns to "normal" and can be taken again.
  if (carried->HasNumber(nextNumber) && inside) {
    ++nextNumber;
    carried->SetObjectState(str("on_place"));
  } else {
    carried->SetObjectState(str("normal"));
  }
  // The flag and the pointer change together; with the flag left set, the hook could not take
  // another figure.
  if (hook) hook->carrying = false;
  carried = nullptr;
}

void TMinigameCraneScreen::Hint() {
  if (!hintButton) return;
  if (HintDisabled()) {
    hintButton->SetObjectState(str("disabled"));
    return;
  }
  if (nextNumber < int32_t(figures.size())) {
    ShowHint();
    GameObject& game = GameObject::Instance();
    // Added in 64 bits and capped, so a large hintTime cannot overflow. The positive countdown
    // keeps HintDisabled true until it has run down.
    game.hintCountdown = int32_t(std::min<int64_t>(int64_t(game.hintCountdown) + game.hintTime, INT32_MAX));
    hintButton->SetObjectState(str("disabled"));
  } else {
    hintButton->SetObjectState(str("normal"));
  }
}

void TMinigameCraneScreen::ShowHint() {
  if (nextNumber < 0 || nextNumber >= int32_t(figures.size())) return;
  // Marks the first unplaced figure that carries the number due and stops there, so figures
  // sharing a number do not light up together.
  for (TFigureImage* figure : figures)
    if (figure->HasNumber(nextNumber) && !InState(figure, "on_place")) {
      figure->SetObjectState(str("hint"));
      return;
    }
}

namespace {
TGameScreen* NewCraneScreen() { return new TMinigameCraneScreen(); }
}  // namespace

void RegisterCraneClasses() {
  RegisterSceneObjectClass("TJoystickImage", &CreateSceneObjectOf<TJoystickImage>);
  RegisterSceneObjectClass("THookImage", &CreateSceneObjectOf<THookImage>);
  RegisterSceneObjectClass("TFigureImage", &CreateSceneObjectOf<TFigureImage>);
  // The object classes are registered on each call, the screen class only if it is not known yet.
  if (!FindScreenClass(str("TMinigameCraneScreen"))) RegisterScreenClass("TMinigameCraneScreen", &NewCraneScreen);
}

}  // namespace QB50
