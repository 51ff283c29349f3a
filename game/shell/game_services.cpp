#include "game/shell/game_services.h"

namespace QB50 {

namespace {
TGameContent gNullContent;
TGameMedia gNullMedia;
TGameScreens gNullScreens;
TGameContent* gContent = &gNullContent;
TGameMedia* gMedia = &gNullMedia;
TGameScreens* gScreens = &gNullScreens;
}  // namespace

TGameContent& GameContent() { return *gContent; }
TGameMedia& GameMedia() { return *gMedia; }
TGameScreens& GameScreens() { return *gScreens; }

void InstallGameContent(TGameContent* content) {
  gContent = content ? content : &gNullContent;
  // The debug window asks the same content.
  SetCheatContent(gContent);
}
void InstallGameMedia(TGameMedia* media) { gMedia = media ? media : &gNullMedia; }
void InstallGameScreens(TGameScreens* screens) { gScreens = screens ? screens : &gNullScreens; }

}  // namespace QB50
