// The title screen: a plain scene screen that takes nothing from its screen file's configuration.
#pragma once

#include "game/shell/scene_screen.h"

namespace QB50 {

class TTitleScreen : public TSceneScreen {
 public:
  const char* GetClassName() const override { return "TTitleScreen"; }
  void ReadConfig(TiXmlDocument& document) override { (void)document; }
};

// Registers the title, video and slide-talk screens by class name (once; the start-up calls it).
void RegisterScreenKinds();

}  // namespace QB50
