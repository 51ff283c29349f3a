// Fuzz target: reading a scene's saved state that holds the minigames' objects, with the checks of the
// saved-scene target.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/scene_record_check.h"
#include "game/content/content.h"
#include "game/minigames/ball_image.h"
#include "game/minigames/register_minigames.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/shell/scene_control.h"

using namespace QB50;

namespace {

void Setup() {
  static const bool done = [] {
    RegisterSceneFrameworkClasses();
    RegisterShellSceneClasses();
    InstallContent();
    RegisterMinigameClasses();
    return true;
  }();
  (void)done;
}

// The classes of the minigames, each as a fresh object saves itself; later games add theirs here.
const char* const kMinigameClasses[] = {
    "TPuzzlePickObject",        "TPuzzleDropObject", "TPuzzlePanelObject", "TPuzzlePhotoPickObject",
    "TPuzzlePhotoDropObject",   "MinigameThimbleGlass", "TMinigameColorSaveObject", "TColorPickObject",
    "TColorDropObject",         "TColorLeverObject", "TMinigameColorKeyObject", "TMinigameSafeSaveObject",
    "TMinigameMineFinderSaveObject", "TMinigameMineFinderCorrectObject", "TMinigameMineFinderHoleImage",
    "TMinigameMineFinderSensor", "TBallImage", "TShakeImage", "TMinigameFootballSaveObject",
    "TMinigameConveyerItem", "TMinigameConveyerKeyObject",
    "TSaperToolObject",         "TSaperDropObject",  "TSaperPickObject",   "TSaperSwitchObject",
    "TSaperRegulatorObject",    "TMinigameSaperKeyObject", "TMinigameSaperSaveObject", "TChipImage",
    "TChipFieldTargetImage",    "TMinigameRouleteSaveObject", "TMinigameRouleteBlockObject",
    "TMinigameMelodyTabItem",   "TMinigameMelodyInstrument", "TMinigameMelodyButtomObject", "TMinigameMelodySensor",
    "TMinigameMelodyKeyObject", "TMovingTargets", "TShotHoleImage", "TMechanicalTargetImage", "TJoystickImage",
    "THookImage",               "TFigureImage"};

// A saved scene of one object of the class, with a child so that the record continues after its fields.
std::string SceneOf(const char* type) {
  TScene scene;
  TSceneObject* object = AddRootObject(scene, type);
  object->SetId(str(type));
  if (auto* net = dynamic_cast<TShakeImage*>(object)) {
    // The net swings: its record carries the shake animator.
    auto* swing = new TShakeAnimator;
    swing->SetDelay(100);
    swing->keys = {0, 8, -8, 0};
    net->RunningAnimators().PushBack(swing);
  }
  AddChildObject(object, type);
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  return SavedBytes(buffer);
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  Setup();
  std::vector<std::string> seeds;
  for (const char* type : kMinigameClasses) {
    const std::string record = SceneOf(type);
    seeds.push_back(record);
    seeds.push_back(record.substr(0, record.size() - 3));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  CheckSceneRecord(data, size);
  return 0;
}
