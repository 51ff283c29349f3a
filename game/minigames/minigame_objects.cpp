// The shared minigame objects.
#include "game/minigames/minigame_objects.h"

#include "game/content/hidden_objects.h"
#include "game/shell/game_window.h"

namespace QB50 {

// Draws the shared hint spotlight and supplies an interface image that shows the normal cursor
// while hovered, then registers both classes by name.
void TMinigameHintObject::Draw() { DrawSpotlight(*this); }

// Reports the click as handled whatever the base class returns.
bool TInterfaceImageWithStdCursor::OnMouseDown(const TPoint& point) {
  TInterfaceImage::OnMouseDown(point);
  return true;
}

void TInterfaceImageWithStdCursor::OnMouseIn() {
  SetGameCursor(0, str("normal"));
  TInterfaceImage::OnMouseIn();
}

void TInterfaceImageWithStdCursor::OnMouseOut() {
  // Restores the transparent cursor that the mine finder uses while searching.
  SetGameCursor(2, str("normal_transparent"));
  TInterfaceImage::OnMouseOut();
}

void InstallMinigames() {
  RegisterSceneObjectClass("TMinigameHintObject", &CreateSceneObjectOf<TMinigameHintObject>);
  RegisterSceneObjectClass("TInterfaceImageWithStdCursor", &CreateSceneObjectOf<TInterfaceImageWithStdCursor>);
}

}  // namespace QB50
