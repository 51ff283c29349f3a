// The objects of a hidden-object picture: the objects the player looks for (a click reports the find to the
// quest), the one that keeps an action-click object's cursor, and the spotlight that darkens the screen around
// the object a hint points at.
#pragma once

#include "game/content/pick_objects.h"

namespace QB50 {

class THiddenObject : public TPickObject {
 public:
  VEXO_CLASS(THiddenObject, TPickObject)

  bool OnMouseDown(const TPoint& point) override;
  // No hover feedback: the player must not be told where the objects are.
  void OnMouseOut() override {}
  void OnMouseIn() override {}
};

class TCursorHiddenObject : public TActionClickObject {
 public:
  VEXO_CLASS(TCursorHiddenObject, TActionClickObject)

  bool OnMouseDown(const TPoint& point) override;
};

class THiddenHintObject : public TImageObject {
 public:
  VEXO_CLASS(THiddenHintObject, TImageObject)

  void Draw() override;
};

// Runs what a click on a hidden object reports: "hidden_found" for the first name of the group, then the
// "ho_found" task event for the frameroot, which marks the hidden-object screens for a refresh.
void ReportHiddenFound(const TPickObject& object);

// The spotlight: the object's frame (when it has one) writes the lit opening into the depth buffer, then the
// whole 1024 x 768 screen is covered with the object's tint and alpha wherever the opening is not.
void DrawSpotlight(TSceneObject& object);
// The same layers for a frame texture drawn with a sprite's draw settings (none: no opening), in a 2D block.
void DrawSpotlightLayers(const TTexturePtr& frame, const TDrawSpec& spec, const TColor& tint, float alpha);

void RegisterHiddenSceneClasses();

}  // namespace QB50
