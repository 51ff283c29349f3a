#include "game/content/interface_objects.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/render/text_graphic.h"
#include "core/runtime/app_services.h"
#include "core/runtime/input_event.h"
#include "game/content/pick_objects.h"
#include "game/scene/object_model.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

// One finite number filling the whole text but for blanks around it.
bool ParseNumber(const std::string& text, float* out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 1e30) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = float(v);
  return true;
}

TVec2 WorldPosition(const TSceneObject* object) {
  const TMat3& m = object->WorldTransform();
  return TVec2(m[2].x, m[2].y);
}

void WritePair(TSaveBuffer& buffer, const TVec2& v) {
  buffer.WriteFloat(v.x);
  buffer.WriteFloat(v.y);
}

// A pair read from a record; values that are no finite numbers read as 0.
bool ReadPair(TSaveBuffer& buffer, TVec2& v) {
  if (!buffer.ReadFloat(v.x) || !buffer.ReadFloat(v.y)) return false;
  if (!std::isfinite(v.x)) v.x = 0;
  if (!std::isfinite(v.y)) v.y = 0;
  return true;
}

float Clamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }

// Moves the object so that its world position becomes p (a top-level object takes p as its position);
// false, with nothing moved, for a point out of range.
bool MoveWorldTo(TSceneObject* object, const TVec2& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  if (!object->Parent()) {
    object->SetPosition(p);
    return true;
  }
  const TVec2 world = WorldPosition(object);
  const TVec2 to(object->Position().x + p.x - world.x, object->Position().y + p.y - world.y);
  if (!std::isfinite(to.x) || !std::isfinite(to.y)) return false;
  object->SetPosition(to);
  return true;
}

}  // namespace

bool ParseNumberPair(const str& text, TVec2* out) {
  *out = TVec2();
  const std::string s = text.CStr();
  const size_t comma = s.find(',');
  if (comma == std::string::npos) return false;
  TVec2 v;
  if (!ParseNumber(s.substr(0, comma), &v.x) || !ParseNumber(s.substr(comma + 1), &v.y)) return false;
  *out = v;
  return true;
}

bool ParseKnobMessage(const str& text, TVec2* point) {
  *point = TVec2();
  if (text.Length() <= 4 || std::string(text.CStr()).compare(0, 2, "p:") != 0) return false;
  ParseNumberPair(text.Substr(2, -1), point);
  return true;
}

// ---- TDragMoveKnobImage

void TDragMoveKnobImage::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  WritePair(buffer, value);
  WritePair(buffer, range);
  WritePair(buffer, origin);
  buffer.WriteString(target);
  WritePair(buffer, targetRange);
  WritePair(buffer, targetStart);
  buffer.WriteString(stateUp);
  buffer.WriteString(stateDown);
  buffer.WriteInt(scrollStep);
}

bool TDragMoveKnobImage::LoadState(TSaveBuffer& buffer) {
  const bool ok = TInterfaceImage::LoadState(buffer) && ReadPair(buffer, value) && ReadPair(buffer, range) &&
                  ReadPair(buffer, origin) && ReadStr(buffer, target) && ReadPair(buffer, targetRange) &&
                  ReadPair(buffer, targetStart) && ReadStr(buffer, stateUp) && ReadStr(buffer, stateDown) &&
                  buffer.ReadInt(scrollStep);
  // The value is held to its track, but nothing is moved: the record holds the knob's place and its target's.
  // Placing them here would go by ancestors whose own records are not read yet (a parent knob moves after its
  // children) and by the objects of the scene being replaced, so a record read and written again would not
  // come back the same.
  if (ok) value = HeldValue(value);
  return ok;
}

bool TDragMoveKnobImage::LoadXml(TiXmlElement* element, bool withChildren) {
  TInterfaceImage::LoadXml(element, withChildren);
  ParseNumberPair(ReadXmlString(element, "range"), &range);
  target = ReadXmlString(element, "target");
  ParseNumberPair(ReadXmlString(element, "target_range"), &targetRange);
  ParseNumberPair(ReadXmlString(element, "target_start"), &targetStart);
  stateUp = ReadXmlString(element, "state_up");
  stateDown = ReadXmlString(element, "state_down");
  scrollStep = ReadXmlInt(element, "scroll_step", 0);
  UpdateTransform();
  origin = WorldPosition(this);
  SetValue(value);
  return true;
}

void TDragMoveKnobImage::Place(const TVec2& p) {
  if (!MoveWorldTo(this, p)) return;
  const TVec2 now = WorldPosition(this);
  value.x = range.x > 0 ? (now.x - origin.x) / range.x : 0;
  value.y = range.y > 0 ? (now.y - origin.y) / range.y : 0;
  TSceneObject* moved = scene_ && !target.IsEmpty() ? scene_->FindById(target) : nullptr;
  if (moved) MoveWorldTo(moved, TVec2(targetStart.x + value.x * targetRange.x, targetStart.y + value.y * targetRange.y));
}

TVec2 TDragMoveKnobImage::HeldValue(const TVec2& v) const {
  return TVec2(range.x > 0 ? Clamp01(v.x) : 0, range.y > 0 ? Clamp01(v.y) : 0);
}

void TDragMoveKnobImage::SetValue(const TVec2& v) {
  const TVec2 held(Clamp01(v.x), Clamp01(v.y));
  Place(TVec2(origin.x + range.x * held.x, origin.y + range.y * held.y));
  // The value is the one asked for, not the one read back from the place, so that a saved knob reads back the
  // same.
  value = HeldValue(held);
}

TVec2 TDragMoveKnobImage::Clamp(const TPoint& p) const {
  auto clamp = [](float v, float lo, float span) { return v <= lo ? lo : std::min(v, lo + span); };
  return TVec2(clamp(float(p.x), origin.x, range.x), clamp(float(p.y), origin.y, range.y));
}

bool TDragMoveKnobImage::Scroll(const TVec2& d) {
  if (targetRange.x != 0)
    value.x += d.x / targetRange.x;
  else if (targetRange.y != 0)
    value.y += d.y / targetRange.y;
  else
    return false;
  SetValue(value);
  return true;
}

void TDragMoveKnobImage::EnterState(TSceneObjectState* state) {
  if (state && !state->Name().IsEmpty()) {
    const float step = float(scrollStep);
    if (state->Name() == stateUp)
      Scroll(TVec2(step, step));
    else if (state->Name() == stateDown)
      Scroll(TVec2(-step, -step));
  }
  TInterfaceImage::EnterState(state);
}

void TDragMoveKnobImage::OnMessage(const str& text) {
  TVec2 point;
  if (!ParseKnobMessage(text, &point)) return;
  TSceneObject* moved = scene_ && !target.IsEmpty() ? scene_->FindById(target) : nullptr;
  // Scrolls until the target's own position reaches the point on the knob's axis.
  if (moved) Scroll(TVec2(point.x - moved->Position().x, point.y - moved->Position().y));
}

bool TDragMoveKnobImage::OnMouseDown(const TPoint& point) {
  TInterfaceImage::OnMouseDown(point);
  if (scene_) scene_->BeginDrag(this);
  return true;
}

bool TDragMoveKnobImage::DragOver(const TPoint& p, TSceneObject* other) {
  Place(Clamp(p));
  if (!OnDragOver(p, other) && other) other->OnDragOver(p, this);
  return false;
}

bool TDragMoveKnobImage::DragOn(const TPoint& p, TSceneObject* other) {
  Place(Clamp(p));
  if (!OnDragOn(p, other) && other) other->OnDragOn(p, this);
  return false;
}

// ---- TInScreenTextObject

void TInScreenTextObject::SaveState(TSaveBuffer& buffer) const {
  TTextObject::SaveState(buffer);
  buffer.WriteInt(padding);
}

bool TInScreenTextObject::LoadState(TSaveBuffer& buffer) {
  return TTextObject::LoadState(buffer) && buffer.ReadInt(padding);
}

bool TInScreenTextObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextObject::LoadXml(element, withChildren);
  padding = ReadXmlInt(element, "padding", 0);
  return true;
}

void TInScreenTextObject::SetPosition(const TVec2& p) {
  BuildTextGraphic();
  const int hw = (textBounds_.right - textBounds_.left) / 2;
  const int hh = (textBounds_.bottom - textBounds_.top) / 2;
  // The upper bound is applied last: a text larger than the screen keeps to the upper limit.
  float x = p.x, y = p.y;
  y = std::max(y, float(padding + hh));
  y = std::min(y, float(kScreenHeight - hh - padding));
  x = std::max(x, float(padding + hw));
  x = std::min(x, float(kScreenWidth - hw - padding));
  TTextObject::SetPosition(TVec2(x, y));
}

// ---- TAllowTextEditObject

void TAllowTextEditObject::SaveState(TSaveBuffer& buffer) const {
  TTextEditObject::SaveState(buffer);
  buffer.WriteString(allowChars);
}

bool TAllowTextEditObject::LoadState(TSaveBuffer& buffer) {
  return TTextEditObject::LoadState(buffer) && ReadStr(buffer, allowChars);
}

void TAllowTextEditObject::SaveXml(TiXmlElement* element) const {
  TTextEditObject::SaveXml(element);
  element->SetAttribute("allow_chars", allowChars.CStr());
}

bool TAllowTextEditObject::LoadXml(TiXmlElement* element, bool withChildren) {
  TTextEditObject::LoadXml(element, withChildren);
  allowChars = ReadXmlString(element, "allow_chars");
  return true;
}

bool TAllowTextEditObject::OnKeyChar(const str& key) {
  if (!IsFocused()) return true;
  SetObjectState(str("OnChar"));
  // A set missing from the string table allows nothing (its "#####" is no set of characters).
  str allowed = LocalizedText("allow_print_chars_array", true);
  if (allowed == str("#####")) allowed = str();
  auto isAllowed = [&](unsigned c) { return c != 0 && allowed.FindChar(c) >= 0; };
  // The paste key arrives as its one signed byte, which is no character of its own.
  int code = 0;
  if (key.HasText()) code = int(int8_t(key.CStr()[0])) == kKeyPaste ? kKeyPaste : int(key.CharAt(0));
  str edited = EditedText();
  if (code == kKeyBackspace) {
    if (edited.Length() > 0) SetEditedText(edited.Substr(0, edited.Length() - 1));
  } else if (code == kKeyEscape) {
    CancelEdit();
  } else if (code == kKeyEnter) {
    AcceptEdit();
    SetObjectState(str("Enter"));
  } else if (code == kKeyPaste) {
    TAppServices* services = AppServices();
    const str clip = services ? services->GetClipboardText() : str();
    if (clip.HasText()) {
      str kept;
      for (int i = 0; i < clip.Length(); ++i)
        if (isAllowed(clip.CharAt(i))) kept += clip.CharAt(i);
      // The filtered paste replaces the whole text, however long: the edit's length limits typing only.
      // Characters are taken whole, so a multi-byte character is kept or dropped as one.
      SetEditedText(kept);
    }
  } else if (code > 0 && edited.Length() < EditLength() && isAllowed(unsigned(code))) {
    SetEditedText(edited + key.Substr(0, 1));
  }
  // What the player typed is shown as typed, never looked up as a label.
  SetText(EditedText());
  return true;
}

// ---- CursorDragRestoreObject

void CursorDragRestoreObject::OnMouseMove(const TPoint& point) {
  (void)point;
  if (auto* screen = dynamic_cast<TBaseScreen*>(GameObject::Instance().CurrentScreen())) screen->MouseSceneEnter();
}

void RegisterInterfaceObjectClasses() {
  RegisterSceneObjectClass("TDragMoveKnobImage", &CreateSceneObjectOf<TDragMoveKnobImage>);
  RegisterSceneObjectClass("TInScreenTextObject", &CreateSceneObjectOf<TInScreenTextObject>);
  RegisterSceneObjectClass("TAllowTextEditObject", &CreateSceneObjectOf<TAllowTextEditObject>);
  RegisterSceneObjectClass("CursorDragRestoreObject", &CreateSceneObjectOf<CursorDragRestoreObject>);
}

}  // namespace QB50
