// Fuzz target: reading a scene's saved state. A record that reads must write back to bytes that read again to
// the same record; one that does not must leave the scene as it was.
#include <tinyxml.h>

#include <cstdlib>
#include <string>

#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scene_record_check.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/interface_image.h"
#include "game/scene/simple_image.h"
#include "game/content/cloakroom.h"
#include "game/content/content.h"
#include "game/content/interface_objects.h"
#include "game/content/magic_pot.h"
#include "game/content/recipes.h"
#include "game/mesh/mesh_image.h"
#include "game/mesh/pseudo3d.h"
#include "game/mesh/update_states.h"
#include "game/minigames/minigame_objects.h"
#include "game/mesh/rotate_animators.h"
#include "game/notebook/notebook.h"
#include "game/shell/scene_control.h"

using namespace QB50;

namespace {

// A resource file in memory, so that records naming it get frames and their ranges are worked out.
const char kResources[] =
    "<resources><textures><texture id=\"t\" file=\"fuzz_missing.png\"/></textures><images>"
    "<image id=\"f\" x=\"2\" y=\"3\" w=\"40\" h=\"20\" px=\"5\" py=\"6\" texture=\"t\"/>"
    "<image id=\"g\" w=\"1e30\" h=\"-1e30\"/></images></resources>";

void Setup() {
  static const bool done = [] {
    RegisterSceneFrameworkClasses();
    RegisterShellSceneClasses();
    RegisterMeshSceneClasses();
    InstallContent();
    InstallMinigames();
    RegisterNotebookSceneClasses();
    RegisterMemoryFile(str("fuzz_res.xml"), kResources, sizeof kResources - 1);
    return true;
  }();
  (void)done;
}

// An interface image with states, sets, animators of several kinds and an action, as a scene file gives it.
const char kInterfaceImage[] =
    "<object id=\"i\" st=\"a\" drag=\"dnd\" custom_tag=\"5\"><states>"
    "<st id=\"a\" a=\"0.5\" p=\"1,2\" tint=\"1,0,0,1\" snd_n=\"s\" fc=\"1,1,1,1\" tal=\"cc\" sc=\"TPauseAnimator\""
    " sn=\"b\"><animators><animator type=\"TPauseAnimator\" delay=\"30\"/>"
    "<animator type=\"TFrameAnimator\" delay=\"10\" key=\"0,1,5\"/>"
    "<animator type=\"TRelativePosAnimator\" delay=\"10\" key=\"0,0,3,4\"/>"
    "<animator type=\"TBlendToColorAnimator\" delay=\"10\" tint=\"0,0,0,0\"/></animators>"
    "<sets><set object=\"a\" target=\"0\" rp=\"1\" p=\"1,1\"/></sets></st>"
    "<st id=\"b\"><animators><animator type=\"TFrictionRotAnimator\" delay=\"40\" key=\"0.5\"/>"
    "<animator type=\"TSoundVolumeAnimator\" delay=\"40\" key=\"0,1\"/></animators></st></states>"
    "<on_mouse_down><sets><set st=\"b\"/></sets></on_mouse_down></object>";

// A scene of two images with frames of the memory resource file, the second with a child, and an interface
// image with states, saved.
std::string SampleRecord() {
  Setup();
  TScene scene;
  auto* a = new TSimpleImage;
  a->SetId(str("a"));
  a->SetScene(&scene);
  a->SetImageResource(VexoImageResourceRef::Acquire(str("fuzz_res.xml")));
  a->SetFrameIndex(0);
  a->SetWidthRange(TVec2(0.25f, 0.75f));
  scene.Roots().PushBack(a);
  auto* b = new TSimpleImage;
  b->SetId(str("b"));
  b->SetScene(&scene);
  b->SetPosition(TVec2(3, 4));
  b->SetHitTestMode(2);
  scene.Roots().PushBack(b);
  auto* child = new TSimpleImage;
  child->SetParent(b);
  child->SetScene(&scene);
  child->SetImageResource(VexoImageResourceRef::Acquire(str("fuzz_res.xml")));
  child->SetFrameIndex(1);
  b->Children().PushBack(child);
  auto* interface = new TInterfaceImage;
  interface->SetScene(&scene);
  scene.Roots().PushBack(interface);
  TiXmlDocument doc;
  doc.Parse(kInterfaceImage);
  interface->LoadXml(doc.RootElement(), true);
  interface->Tick(15, false);
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  return SavedBytes(buffer);
}

// The classes of the mesh folder (with a linked pseudo-3D pair, a listing state-update object, a bent sheet and a
// round text with their grids), the notebook's (with a leaf running both rotation animators), the shell's
// scene controls and the content's objects (taking and using, gates, portals, dialogs and characters), each as a
// fresh object would save itself.
const char* const kGameClasses[] = {
    "TMeshDistortedImage", "TAlphaMeshImage",    "TAlphaMeshText",         "TCheckTaskSceneControl",
    "TWalkSceneControl",   "TAutoWalkSceneControl", "TPickObject",         "TPickedObject",
    "TSeekObject",         "TActionClickObject", "TInventoryActionObject", "TItemInfoObject",
    "TBuyObject",          "TPaidObject",        "TMetroButtonObject",     "TShitObject",
    "TAntiShitObject",     "TInventoryObject",   "TCommonInventoryObject", "TRecipeInventoryObject",
    "TActivatorInventoryObject", "TInventoryBoxObject", "TInventoryButton", "TInventoryPanelImage",
    "TPseudo3DImage",      "TPseudo3DText",      "TSlopeTextObject",       "TUpdateStatesObject",
    "TStateTaskCheckObject", "TStateMoneyCheckObject", "TDirtyStateCheckObject", "TSwitchableImageObject",
    "TSetStateCounterImageObject", "TStateExecuteTaskActionsObject", "TStateTaskActionObject",
    "TStateTaskConditionObject", "TStoreSceneTasksObject", "TPortalImage", "TConditionPortalImage",
    "TDialogLauncher", "TAppliableDialogLauncher", "TAppliableDialogLauncherFailNotify", "TPersonage",
    "TAppliablePersonage", "TDialogCloud",
    "THiddenObject",       "TCursorHiddenObject", "THiddenHintObject",     "THiddensBoxObject",
    "THiddenTextsBoxObject", "THiddenPanelObject", "THiddenPanelText",     "TMinigameHintObject",
    "TInterfaceImageWithStdCursor", "TRecipeObject", "TRecipeReviewObject", "TRecipeReceiveObject",
    "TRecipeListBox",      "TRecipeItem",        "TRecipeListBoxItem",     "TMagicPot",
    "TMagicPotStartupObjects", "TMagicPotStartupObject", "TMagicPotResultObject", "TMapHouseImage",
    "TMapMaskImage",       "TMapFlagImage",      "TDragMoveKnobImage",     "TInScreenTextObject",
    "TAllowTextEditObject", "CursorDragRestoreObject", "TCloakRoom",
    "TSpaceMeshImageObject", "TSpaceMeshTextObject", "TRoundTextObject",
    "TRoundSplitTextObject", "TNoteImage",        "TNoteText",              "TNoteParent",
    "TNotebook"};

std::string GameClassesRecord() {
  Setup();
  TScene scene;
  for (const char* name : kGameClasses) AddRootObject(scene, name);
  // A turned pseudo-3D page with a linked pseudo-3D text below it, and a state-update object with a list.
  auto* page = static_cast<TPseudo3DImage*>(CreateSceneObject("TPseudo3DImage"));
  page->SetScene(&scene);
  page->SetImageResource(VexoImageResourceRef::Acquire(str("fuzz_res.xml")));
  page->SetFrameIndex(0);
  page->SetXzRotation(TVec2(0.8f, 0.6f));
  scene.Roots().PushBack(page);
  AddChildObject(page, "TPseudo3DText");
  page->LinkDescendants();
  // A bent sheet with a grid of 3 x 2 cells and a round text with a strip of 5 segments, as their files make them.
  const char* const kGridded[] = {"<object type=\"TSpaceMeshImageObject\" mh=\"3\" mv=\"2\" x_rotate=\"0.5\"/>",
                                  "<object type=\"TRoundTextObject\" mh=\"5\" flip=\"1\" txt=\"ab\"/>"};
  for (const char* xml : kGridded) {
    TiXmlDocument doc;
    doc.Parse(xml);
    TSceneObject* object = CreateSceneObject(doc.RootElement()->Attribute("type"));
    object->SetScene(&scene);
    object->LoadXml(doc.RootElement(), true);
    scene.Roots().PushBack(object);
  }
  // A leaf turning through its page animator with a face below it, and a sheet bending through its own.
  auto* leaf = static_cast<TNoteParent*>(AddRootObject(scene, "TNoteParent"));
  AddChildObject(leaf, "TNoteImage");
  const char* const kTurns[][2] = {{"TRotateXZAnimator", "0,3.1415927"}, {"TRotateSpaceMeshAnimator", "0,1,2"}};
  for (const auto& turn : kTurns) {
    TiXmlDocument doc;
    doc.Parse((std::string("<animator delay=\"30\" hor=\"0\" key=\"") + turn[1] + "\"/>").c_str());
    TAnimator* animator = TAnimFactory::Instance().Create(turn[0]);
    if (!animator) abort();
    animator->LoadXml(doc.RootElement());
    animator->Start(leaf);
    animator->Tick(15);
    leaf->RunningAnimators().PushBack(animator);
  }
  auto* update = static_cast<TUpdateStatesObject*>(CreateSceneObject("TUpdateStatesObject"));
  update->SetScene(&scene);
  update->AddName(str("a"));
  update->AddName(str("TPseudo3DImage"));
  scene.Roots().PushBack(update);
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  return SavedBytes(buffer);
}

// The hidden-object panels with their entries as children (a word entry with its strike line), so that the
// entries' records are read inside their boxes'.
std::string HiddenPanelRecord() {
  Setup();
  TScene scene;
  const char* const kBoxes[][3] = {{"THiddensBoxObject", "THiddenPanelObject", "TSimpleImage"},
                                   {"THiddenTextsBoxObject", "THiddenPanelText", "TImageObject"}};
  for (const auto& names : kBoxes) AddChildObject(AddChildObject(AddRootObject(scene, names[0]), names[1]), names[2]);
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  return SavedBytes(buffer);
}

// A shown recipe paper with its lines, a recipe choice with its object template, a knob with a target and a
// cloakroom with codes and dials, as they save themselves in play.
std::string RecipeRecord() {
  Setup();
  TScene scene;
  auto add = [&](const char* type) { return AddRootObject(scene, type); };
  auto* paper = static_cast<TRecipeReviewObject*>(add("TRecipeReviewObject"));
  paper->recipeName = str("brew_potion");
  paper->mode = TRecipeObject::kShown;
  paper->hasMarks = false;
  for (int i = 0; i < 2; ++i) AddChildObject(paper, "TRecipeItem");
  auto* choice = static_cast<TMagicPotStartupObjects*>(add("TMagicPotStartupObjects"));
  choice->objectTemplate = str("<object type=\"TMagicPotStartupObject\" delta=\"40\"/>");
  choice->count = 3;
  add("TImageObject")->SetId(str("scrolled"));
  auto* knob = static_cast<TDragMoveKnobImage*>(add("TDragMoveKnobImage"));
  knob->range = TVec2(0, 200);
  knob->targetRange = TVec2(0, 400);
  knob->target = str("scrolled");
  knob->SetValue(TVec2(0, 0.5f));
  auto* room = static_cast<TCloakRoom*>(add("TCloakRoom"));
  room->codes = {{3, str("4000")}, {5, str("1234")}};
  room->dials = {{3, str("0100")}};
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  return SavedBytes(buffer);
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string recipes = RecipeRecord();
  const std::string panels = HiddenPanelRecord();
  const std::string classes = GameClassesRecord();
  const std::string good = SampleRecord();
  std::string unknown = good;
  unknown.replace(unknown.find("TSimpleImage"), 12, "TSimpleImagX");
  std::string deep;
  // "" scene, no resources, then one child per level, each with a count of 1 child: deeper than allowed.
  FuzzPutU32(deep, 0);
  FuzzPutU32(deep, 0);
  for (int i = 0; i < 100; ++i) {
    FuzzPutU32(deep, 1);
    FuzzPutU32(deep, 12);
    deep += "TSimpleImage";
    FuzzPutU32(deep, 0);
    deep += std::string(4 * 3 + 4 + 4 * 12, '\0');
    deep += '\1';
    FuzzPutU32(deep, 0);
    FuzzPutU32(deep, 0xFFFFFFFFu);
  }
  std::string hugeCount = good;
  hugeCount[4] = '\xFF';
  return {good, good.substr(0, good.size() / 2), unknown, deep, hugeCount, std::string("\x05\0\0\0ab", 6), "",
          classes, classes.substr(0, classes.size() - 5), panels, panels.substr(0, panels.size() - 3), recipes,
          recipes.substr(0, recipes.size() - 6)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  CheckSceneRecord(data, size);
  return 0;
}
