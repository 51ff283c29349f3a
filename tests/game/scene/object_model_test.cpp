// Class ids, kind tests, the class registry and the growable pointer list.
#include "game/scene/object_model.h"

#include <gtest/gtest.h>

#include "game/scene/animator.h"
#include "game/scene/interface_image.h"
#include "game/scene/simple_image.h"

namespace QB50 {
namespace {

TEST(ObjectModelTest, RegisteredImageIsCreatedByExactNameAndKnowsItsKinds) {
  RegisterSceneFrameworkClasses();
  TSceneObject* object = CreateSceneObject("TSimpleImage");
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->IsKindOf(TSimpleImage::StaticClassId()));
  EXPECT_TRUE(object->IsKindOf(TSceneObject::StaticClassId()));
  EXPECT_TRUE(object->IsKindOf(VexoBaseClass::StaticClassId()));
  // An id of 0 matches no kind, not even the root class.
  EXPECT_FALSE(object->IsKindOf(0));
  // ClassId gives the root class's id even for a TSimpleImage, so it can't identify the concrete
  // class. Use IsKindOf for kinds and TypeName for the exact name.
  EXPECT_EQ(object->ClassId(), VexoBaseClass::StaticClassId());
  EXPECT_STREQ(object->ClassName(), "TSimpleImage");
  EXPECT_STREQ(object->TypeName(), "TSimpleImage");
  delete object;

  // Names are matched with their letter case, and an unknown or null name gives null instead of a
  // default object.
  EXPECT_EQ(CreateSceneObject("tsimpleimage"), nullptr);
  EXPECT_EQ(CreateSceneObject(nullptr), nullptr);
  EXPECT_NE(TSimpleImage::StaticClassId(), TSceneObject::StaticClassId());
}

TEST(ObjectModelTest, TheFrameworkRegistersItsObjectAndAnimatorKinds) {
  RegisterSceneFrameworkClasses();
  // Registering a second time must do no harm, since each test here calls it for itself and they
  // may share one process.
  RegisterSceneFrameworkClasses();
  for (const char* name : {"TImageObject", "TInterfaceImage", "TSVInterfaceImage", "TInvisibleImage",
                           "TMouseEventsRedirector", "TParticleObject", "TSliderImage", "TSliderKnobImage",
                           "TSliderScaleImage", "TListBoxImage", "TListBox", "TListBoxItem"}) {
    TSceneObject* object = CreateSceneObject(name);
    ASSERT_NE(object, nullptr) << name;
    // Each name must create its own class: a name registered with the wrong creator would still
    // give an object, but its TypeName would differ.
    EXPECT_STREQ(object->TypeName(), name);
    EXPECT_TRUE(object->IsKindOf(TImageObject::StaticClassId())) << name;
    delete object;
  }
  // Text is a scene object but deliberately no image in kind tests.
  for (const char* name : {"TTextObject", "TTextEditObject"}) {
    TSceneObject* object = CreateSceneObject(name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_STREQ(object->TypeName(), name);
    EXPECT_FALSE(object->IsKindOf(TImageObject::StaticClassId())) << name;
    delete object;
  }
  const char* const kinds[] = {"TFrameAnimator", "TPositionAnimator", "TDepthPositionAnimator",
                               "TRelativePosAnimator", "TFreeFlyAnimator", "TFlyToPosAnimator",
                               "TScaleToSizeAnimator", "TBlendToAlphaAnimator", "TBlendToColorAnimator",
                               "TPlayToFrameAnimator", "TPauseAnimator", "TRotateAnimator",
                               "TFrictionRotAnimator", "TSoundVolumeAnimator", "TAlphaAnimator",
                               "TScaleAnimator", "TWRangeAnimator", "THRangeAnimator"};
  for (const char* name : kinds) {
    TAnimator* animator = TAnimFactory::Instance().Create(name);
    ASSERT_NE(animator, nullptr) << name;
    EXPECT_STREQ(animator->TypeName(), name);
    // Cloning through the base pointer must keep the concrete kind. The clone is a separate object
    // that the caller owns, so both are deleted.
    TAnimator* clone = animator->Clone();
    EXPECT_STREQ(clone->TypeName(), name);
    delete clone;
    delete animator;
  }
  // Animator names are matched with their letter case too.
  EXPECT_EQ(TAnimFactory::Instance().Create("tpauseanimator"), nullptr);
}

TEST(ObjectModelTest, FirstRegistrationWins) {
  RegisterSceneFrameworkClasses();
  // Taken after the framework's own registration, so that any growth could come only from the
  // duplicate below.
  const size_t before = GetSceneObjectRegistry().size();
  // Static, so that the lambda can set it without a capture.
  static bool otherCalled = false;
  // A duplicate name is reported as success although its creator is dropped, so the return value
  // doesn't tell whether this creator is in use. Creating the object below shows that the first
  // one still is.
  EXPECT_TRUE(RegisterSceneObjectClass("TSimpleImage", [] () -> TSceneObject* {
    otherCalled = true;
    return nullptr;
  }));
  EXPECT_EQ(GetSceneObjectRegistry().size(), before);
  TSceneObject* object = CreateSceneObject("TSimpleImage");
  EXPECT_NE(object, nullptr);
  EXPECT_FALSE(otherCalled);
  delete object;
}

// Makes Append callable from the test.
class IntList : public VexoList<int> {
 public:
  using VexoList::Append;
};

TEST(ObjectModelTest, ListGrowsByItsStepThenByHalfItsCapacityAndRemovesByPointer) {
  IntList list;
  // Sized up front because the list stores pointers to these elements; a vector that grew during
  // the loop would leave them dangling.
  std::vector<int> values(300);
  std::vector<int> capacities;
  for (int& v : values) {
    list.Append(&v);
    // Notes a capacity only when it changes, so the vector ends up holding the growth steps.
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Growth is by 32 up to 96, then by half the capacity: 96 + 48 = 144, 144 + 72 = 216, 216 + 108
  // = 324, the first that holds all 300.
  EXPECT_EQ(capacities, (std::vector<int>{32, 64, 96, 144, 216, 324}));
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list.At(i), &values[size_t(i)]);  // nothing lost on growing
  int absent = 0;
  // A pointer that isn't in the list, or null, gives null and leaves the count alone.
  EXPECT_EQ(list.Remove(&absent), nullptr);
  EXPECT_EQ(list.Remove(nullptr), nullptr);
  EXPECT_EQ(list.Count(), 300);
  // Removal hands the pointer back without deleting the element, and the later entries move down
  // one place in order: values[2] is now at 1 and values[299] at 298.
  EXPECT_EQ(list.Remove(&values[1]), &values[1]);
  EXPECT_EQ(list.Count(), 299);
  EXPECT_EQ(list.At(1), &values[2]);
  EXPECT_EQ(list.At(298), &values[299]);
}

}  // namespace
}  // namespace QB50
