// Every class the game registers, checked against the base each is described with: its kind test answers its own
// id and every id its base answers, its class and type names are its registered name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/program/start_up.h"
#include "game/scene/object_model.h"
#include "game/scene/scene_object.h"

namespace QB50 {
namespace {

// Checks a hand-written table of classes and bases against what the registered classes answer at
// run time. The test first compares the table's names with the registry, then makes one object of
// each class and asks it about every class id handed out so far, which gives a set of ids per
// class. Each set is then compared with the set of the base named in the table: it must hold all
// of the base's ids and exactly one more, which no other class may own. The objects must all exist
// before the first id is probed, because ids are handed out only as kind tests run.
struct ClassRow {
  const char* name;
  const char* base;  // the class its kind test follows
};

// Text and its classes are scene objects but no images by kind, so TTextObject's base is TSceneObject.
const ClassRow kClasses[] = {
    // The scene framework's own.
    {"TSimpleImage", "TSceneObject"},
    {"TImageObject", "TSimpleImage"},
    {"TInvisibleImage", "TImageObject"},
    {"TInterfaceImage", "TImageObject"},
    {"TSVInterfaceImage", "TInterfaceImage"},
    {"TMouseEventsRedirector", "TInvisibleImage"},
    {"TTextObject", "TSceneObject"},
    {"TTextEditObject", "TTextObject"},
    {"TParticleObject", "TImageObject"},
    {"TListBox", "TInterfaceImage"},
    {"TListBoxImage", "TInterfaceImage"},
    {"TListBoxItem", "TInterfaceImage"},
    {"TSliderImage", "TInterfaceImage"},
    {"TSliderKnobImage", "TInterfaceImage"},
    {"TSliderScaleImage", "TImageObject"},
    // The game shell's.
    {"TCheckBoxObject", "TImageObject"},
    {"TClipMoveObject", "TImageObject"},
    {"TFullScreenCheckBoxObject", "TCheckBoxObject"},
    {"TPressInterfaceImage", "TInterfaceImage"},
    {"TSoundSettingsObject", "TImageObject"},
    // The adventure content's.
    {"CursorDragRestoreObject", "TImageObject"},
    {"TActionClickObject", "TPickObject"},
    {"TActivatorInventoryObject", "TInventoryObject"},
    {"TAllowTextEditObject", "TTextEditObject"},
    {"TAntiShitObject", "TPickObject"},
    {"TAppliableDialogLauncher", "TDialogLauncher"},
    {"TAppliableDialogLauncherFailNotify", "TAppliableDialogLauncher"},
    {"TAppliablePersonage", "TPersonage"},
    {"TAutoWalkSceneControl", "TSceneControl"},
    {"TBuyObject", "TPickObject"},
    {"TCheckTaskSceneControl", "TSceneControl"},
    {"TCloakRoom", "TImageObject"},
    {"TCommonInventoryObject", "TInventoryObject"},
    {"TConditionPortalImage", "TPortalImage"},
    {"TCursorHiddenObject", "TActionClickObject"},
    {"TDialogCloud", "TTextObject"},
    {"TDialogLauncher", "TImageObject"},
    {"TDirtyStateCheckObject", "TImageObject"},
    {"TDragMoveKnobImage", "TInterfaceImage"},
    {"THiddenHintObject", "TImageObject"},
    {"THiddenObject", "TPickObject"},
    {"THiddenPanelObject", "TPickObject"},
    {"THiddenPanelText", "TTextObject"},
    {"THiddenTextsBoxObject", "TImageObject"},
    {"THiddensBoxObject", "TImageObject"},
    {"TInScreenTextObject", "TTextObject"},
    {"TInventoryActionObject", "TActionClickObject"},
    {"TInventoryBoxObject", "TImageObject"},
    {"TInventoryButton", "TInterfaceImage"},
    {"TInventoryEventActionObject", "TImageObject"},
    {"TInventoryObject", "TSeekObject"},
    {"TInventoryPanelImage", "TMeshDistortedImage"},
    {"TItemInfoObject", "TPickObject"},
    {"TMagicPot", "TInventoryActionObject"},
    {"TMagicPotResultObject", "TPickObject"},
    {"TMagicPotStartupObject", "TPickObject"},
    {"TMagicPotStartupObjects", "TImageObject"},
    {"TMapFlagImage", "TInterfaceImage"},
    {"TMapHouseImage", "TInterfaceImage"},
    {"TMapMaskImage", "TInterfaceImage"},
    {"TMetroButtonObject", "TInterfaceImage"},
    {"TPaidObject", "TPickObject"},
    {"TPersonage", "TAppliableDialogLauncher"},
    {"TPickObject", "TImageObject"},
    {"TPickedObject", "TImageObject"},
    {"TPortalImage", "TImageObject"},
    {"TRecipeInventoryObject", "TInventoryObject"},
    {"TRecipeItem", "TListBoxItem"},
    {"TRecipeListBox", "TListBox"},
    {"TRecipeListBoxItem", "TListBoxItem"},
    {"TRecipeObject", "TListBox"},
    {"TRecipeReceiveObject", "TRecipeObject"},
    {"TRecipeReviewObject", "TRecipeObject"},
    {"TSceneControl", "TImageObject"},
    {"TSeekObject", "TPickedObject"},
    {"TSetStateCounterImageObject", "TImageObject"},
    {"TShitObject", "TPickObject"},
    {"TStateExecuteTaskActionsObject", "TImageObject"},
    {"TStateMoneyCheckObject", "TImageObject"},
    {"TStateTaskActionObject", "TTextObject"},
    {"TStateTaskCheckObject", "TImageObject"},
    {"TStateTaskConditionObject", "TImageObject"},
    {"TStoreSceneTasksObject", "TImageObject"},
    {"TSwitchableImageObject", "TImageObject"},
    {"TWalkSceneControl", "TSceneControl"},
    // The minigames'.
    {"MinigameThimbleGlass", "TImageObject"},
    {"TBallImage", "TInterfaceImage"},
    {"TChipFieldTargetImage", "TInterfaceImage"},
    {"TChipImage", "TInterfaceImage"},
    {"TColorDropObject", "TImageObject"},
    {"TColorLeverObject", "TImageObject"},
    {"TColorPickObject", "TPickedObject"},
    {"TFigureImage", "TInterfaceImage"},
    {"THookImage", "TInterfaceImage"},
    {"TInterfaceImageWithStdCursor", "TInterfaceImage"},
    {"TJoystickImage", "TInterfaceImage"},
    {"TMechanicalTargetImage", "TImageObject"},
    {"TMinigameColorKeyObject", "TImageObject"},
    {"TMinigameColorSaveObject", "TImageObject"},
    {"TMinigameConveyerItem", "TImageObject"},
    {"TMinigameConveyerKeyObject", "TImageObject"},
    {"TMinigameFootballSaveObject", "TImageObject"},
    {"TMinigameHintObject", "TImageObject"},
    {"TMinigameMelodyButtomObject", "TInterfaceImage"},
    {"TMinigameMelodyInstrument", "TInterfaceImage"},
    {"TMinigameMelodyKeyObject", "TImageObject"},
    {"TMinigameMelodySensor", "TImageObject"},
    {"TMinigameMelodyTabItem", "TImageObject"},
    {"TMinigameMineFinderCorrectObject", "TImageObject"},
    {"TMinigameMineFinderHoleImage", "TSimpleImage"},
    {"TMinigameMineFinderSaveObject", "TImageObject"},
    {"TMinigameMineFinderSensor", "TImageObject"},
    {"TMinigameRouleteBlockObject", "TPickObject"},
    {"TMinigameRouleteSaveObject", "TImageObject"},
    {"TMinigameSafeSaveObject", "TImageObject"},
    {"TMinigameSaperKeyObject", "TImageObject"},
    {"TMinigameSaperSaveObject", "TImageObject"},
    {"TMovingTargets", "TSimpleImage"},
    {"TPuzzleDropObject", "TImageObject"},
    {"TPuzzlePanelObject", "TImageObject"},
    {"TPuzzlePhotoDropObject", "TImageObject"},
    {"TPuzzlePhotoPickObject", "TPickedObject"},
    {"TPuzzlePickObject", "TPickedObject"},
    {"TSaperDropObject", "TImageObject"},
    {"TSaperPickObject", "TPickedObject"},
    {"TSaperRegulatorObject", "TImageObject"},
    {"TSaperSwitchObject", "TImageObject"},
    {"TSaperToolObject", "TPickedObject"},
    {"TShakeImage", "TImageObject"},
    {"TShotHoleImage", "TSimpleImage"},
    // The notebook's and the mesh effects'.
    {"TAlphaMeshImage", "TImageObject"},
    {"TAlphaMeshText", "TTextObject"},
    {"TMeshDistortedImage", "TImageObject"},
    {"TNoteImage", "TPseudo3DImage"},
    {"TNoteParent", "TNoteImage"},
    {"TNoteText", "TPseudo3DText"},
    {"TNotebook", "TNoteParent"},
    {"TPseudo3DImage", "TImageObject"},
    {"TPseudo3DText", "TTextObject"},
    {"TRoundSplitTextObject", "TTextObject"},
    {"TRoundTextObject", "TTextObject"},
    {"TSlopeTextObject", "TTextObject"},
    {"TSpaceMeshImageObject", "TImageObject"},
    {"TSpaceMeshTextObject", "TTextObject"},
    {"TUpdateStatesObject", "TImageObject"},
};

// The order of the steps carries the test: register, create every object, fix the upper bound of
// the ids, probe, and only then compare. A new class needs a row in the table, or the comparison
// of names fails.
TEST(ClassIdentityTest, EveryRegisteredClassFollowsItsBaseAndAnswersToItsName) {
  // As the program starts: the classes of the game layers, then those its services bring.
  RegisterGameClasses();
  // Some classes enter the registry only here, so the registry is read after this call; reading it
  // earlier would make their rows look unregistered.
  InstallGameServices();
  std::set<std::string> registered;
  for (const TSceneObjectClassEntry& entry : GetSceneObjectRegistry()) registered.insert(entry.name);
  std::set<std::string> listed;
  for (const ClassRow& row : kClasses) listed.insert(row.name);
  // Equality works both ways: a registered class without a row fails, and so does a row whose
  // class is not registered.
  EXPECT_EQ(registered, listed);
  // A set swallows duplicates, so a name listed twice would pass the comparison above; here it
  // leaves the set one smaller than the table.
  EXPECT_EQ(listed.size(), std::size(kClasses));

  // What every object answers to, among all the ids handed out so far (a kind test hands out those of its chain).
  std::map<std::string, std::set<int>> kinds;
  // Filled in table order, so objects[i] belongs to kClasses[i]. The test owns the objects and
  // deletes each once it has been probed.
  std::vector<TSceneObject*> objects;
  for (const ClassRow& row : kClasses) {
    TSceneObject* object = CreateSceneObject(row.name);
    // ASSERT rather than EXPECT, since the object is used right below; a null stops the whole
    // test.
    ASSERT_NE(object, nullptr) << row.name;
    objects.push_back(object);
    // Called for its effect, not its answer: no class answers to 0, so the test runs through the
    // whole chain up to the root and each class on the way receives its id. Without it, ids could
    // still be handed out during the probing, beyond the bound taken below.
    object->IsKindOf(0);
    EXPECT_STREQ(object->ClassName(), row.name);
    EXPECT_STREQ(object->TypeName(), row.name);
    // ClassId gives the root's id for every class, so it cannot tell classes apart; that is why
    // the rest of the test relies on IsKindOf.
    EXPECT_EQ(object->ClassId(), VexoBaseClass::StaticClassId()) << row.name;
  }
  // Taken after every chain has its ids, so it serves as the upper end of the probing.
  const int past = NextClassId();
  for (size_t i = 0; i < objects.size(); ++i) {
    // Starts at 0, although that is no class's id, so that the last check of the test can notice a
    // class that answers to it.
    for (int id = 0; id <= past; ++id)
      if (objects[i]->IsKindOf(id)) kinds[kClasses[i].name].insert(id);
    delete objects[i];
  }
  // The two roots have no rows and no objects here, so their sets are written by hand;
  // TSceneObject's holds two ids, its own and the root's. Rows that name TSceneObject as base are
  // measured against it.
  kinds["VexoBaseClass"] = {VexoBaseClass::StaticClassId()};
  kinds["TSceneObject"] = {TSceneObject::StaticClassId(), VexoBaseClass::StaticClassId()};

  // Seeded with the roots' ids, so that no class can count one of them as its own.
  std::set<int> ownIds = {VexoBaseClass::StaticClassId(), TSceneObject::StaticClassId()};
  for (const ClassRow& row : kClasses) {
    const std::string base = row.base;
    // Looked up with count because a subscript would quietly insert an empty set for an unknown
    // base. The sets of all rows are ready by now, so a row may stand before its base, as
    // TActionClickObject does before TPickObject.
    ASSERT_TRUE(kinds.count(base)) << row.name << "'s base " << base << " is neither registered nor a root";
    const std::set<int>& mine = kinds[row.name];
    const std::set<int>& theirs = kinds[base];
    // The ids this class answers beyond its base's; for a correct row that is its own id alone.
    std::vector<int> added;
    for (int id : mine)
      if (!theirs.count(id)) added.push_back(id);
    // The sizes agree only if every id of the base is also in this class's set. TImageObject over
    // TSimpleImage has 4 ids against 3, with 1 added: 4 = 3 + 1. Had its chain skipped
    // TSimpleImage, it would have 3 ids with 1 added, and 3 is not 4.
    EXPECT_EQ(mine.size(), theirs.size() + added.size()) << row.name << " misses kinds of " << base;
    // None added means the class has no id of its own; two or more mean that the table names a
    // base too far up, as TSceneObject would be for TImageObject.
    EXPECT_EQ(added.size(), 1u) << row.name << " over " << base;
    // The insert fails if an earlier row brought the same id, which catches two classes sharing
    // one even when they are not related. The guard keeps added[0] from being read when the list
    // is empty.
    if (added.size() == 1) EXPECT_TRUE(ownIds.insert(added[0]).second) << row.name << " shares its id";
    // The id 0 must stay free, as the warm-up call above counts on no class answering to it.
    EXPECT_FALSE(mine.count(0)) << row.name;
  }
}

}  // namespace
}  // namespace QB50
