// Interface objects of menus, pages and locations: a knob dragged along a track that scrolls a target object,
// a text that never leaves the screen, a text edit that takes only the characters of the string table's set,
// and an invisible area that gives the screen its cursor back when the mouse comes over it.
#pragma once

#include "game/scene/interface_image.h"
#include "game/scene/text_object.h"

namespace QB50 {

// "x,y" of two finite numbers; false (and 0, 0) for anything else.
bool ParseNumberPair(const str& text, TVec2* out);
// A knob's scroll message "p:x,y" (more than four characters). False when the text is no such message; the
// point is 0, 0 when the rest holds no two numbers.
bool ParseKnobMessage(const str& text, TVec2* point);

class TDragMoveKnobImage : public TInterfaceImage {
 public:
  VEXO_CLASS(TDragMoveKnobImage, TInterfaceImage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void OnMessage(const str& text) override;
  bool OnMouseDown(const TPoint& point) override;
  bool DragOn(const TPoint& p, TSceneObject* other) override;
  bool DragOver(const TPoint& p, TSceneObject* other) override;

  // The knob's world position becomes p; the value follows, and the target with it.
  void Place(const TVec2& p);
  // Each component held to 0..1; the knob goes to its place on the track.
  void SetValue(const TVec2& v);
  // v held to the track: each component within 0..1, and 0 on an axis without range.
  TVec2 HeldValue(const TVec2& v) const;

  TVec2 value;
  TVec2 range;
  TVec2 origin;
  str target;
  TVec2 targetRange;
  TVec2 targetStart;
  str stateUp;
  str stateDown;
  int32_t scrollStep = 0;

 private:
  // The point held to the track.
  TVec2 Clamp(const TPoint& p) const;
  // The value moves by d (in target pixels) along the target's axis; false without a target range.
  bool Scroll(const TVec2& d);
};

// Every placement keeps the whole text box, with its padding, on the 1024 x 768 screen.
class TInScreenTextObject : public TTextObject {
 public:
  VEXO_CLASS(TInScreenTextObject, TTextObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void SetPosition(const TVec2& p) override;

  int32_t padding = 0;
};

// A text edit that takes the characters of the string table's "allow_print_chars_array" only.
class TAllowTextEditObject : public TTextEditObject {
 public:
  VEXO_CLASS(TAllowTextEditObject, TTextEditObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  bool OnKeyChar(const str& key) override;

  // Kept and written back as the file gives it; the characters taken are the string table's.
  str allowChars;
};

// Invisible: the mouse over it gives the screen back its cursor and inventory buttons.
class CursorDragRestoreObject : public TImageObject {
 public:
  VEXO_CLASS(CursorDragRestoreObject, TImageObject)
  void OnMouseMove(const TPoint& point) override;
};

void RegisterInterfaceObjectClasses();

}  // namespace QB50
