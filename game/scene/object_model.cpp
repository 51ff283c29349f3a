// Class ids and the scene-object class registry.
#include "game/scene/object_model.h"

#include "game/scene/scene_object.h"
#include "game/scene/animator.h"
#include "game/scene/image_object.h"
#include "game/scene/interface_image.h"
#include "game/scene/list_box.h"
#include "game/scene/slider_image.h"
#include "game/scene/particles.h"
#include "game/scene/text_object.h"
#include "game/scene/simple_image.h"

namespace QB50 {

namespace {
// Zero-initialised before any dynamic initialiser runs, so ids taken during static initialisation are safe.
int gClassIdCounter = 0;
}  // namespace

// Increments before returning, so the first id is 1 and 0 is never handed out by a fresh counter.
int NextClassId() { return ++gClassIdCounter; }

// Built on first use, so a registration made while another file's statics are initialised finds a
// finished vector.
TSceneObjectRegistry& GetSceneObjectRegistry() {
  static TSceneObjectRegistry registry;
  return registry;
}

// A linear, case-sensitive search; null when the name is null or absent. The result points into
// the vector, so a later registration that makes it grow leaves the pointer dangling.
const TSceneObjectClassEntry* FindSceneObjectClass(const TSceneObjectRegistry& registry, const char* name) {
  if (!name) return nullptr;
  for (const TSceneObjectClassEntry& entry : registry)
    if (std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}

TSceneObject* CreateSceneObject(const char* name) {
  const TSceneObjectClassEntry* entry = FindSceneObjectClass(GetSceneObjectRegistry(), name);
  // An entry may hold a null create function, which gives the same null result as an unknown name.
  return entry && entry->create ? entry->create() : nullptr;
}

bool RegisterSceneObjectClass(const char* name, TSceneObjectCreate create) {
  TSceneObjectRegistry& registry = GetSceneObjectRegistry();
  // A second registration of a name is dropped and its create function ignored, yet the result is
  // still true. The entry keeps the name pointer itself, so the text has to outlive the registry.
  if (!FindSceneObjectClass(registry, name)) registry.push_back({name, create});
  return true;
}

void RegisterSceneFrameworkClasses() {
  // Ids first, in a fixed order, so that every build numbers the framework's classes alike.
  VexoBaseClass::StaticClassId();
  // The first call takes the number and later calls repeat it. If no id was asked for earlier,
  // VexoBaseClass gets 1, this class 2 and TListBoxItem 14; inserting a line shifts those after
  // it.
  TSceneObject::StaticClassId();
  TSimpleImage::StaticClassId();
  TImageObject::StaticClassId();
  TInterfaceImage::StaticClassId();
  TTextObject::StaticClassId();
  TTextEditObject::StaticClassId();
  TParticleObject::StaticClassId();
  TSliderImage::StaticClassId();
  TSliderKnobImage::StaticClassId();
  TSliderScaleImage::StaticClassId();
  TListBoxImage::StaticClassId();
  TListBox::StaticClassId();
  TListBoxItem::StaticClassId();
  // Creation through these entries also runs MarkKind on the new object, with flags worked out
  // from the class at compile time. Calling this function again adds no second entry for these
  // names.
  RegisterSceneObjectClass("TSimpleImage", &CreateSceneObjectOf<TSimpleImage>);
  RegisterSceneObjectClass("TImageObject", &CreateSceneObjectOf<TImageObject>);
  RegisterSceneObjectClass("TInterfaceImage", &CreateSceneObjectOf<TInterfaceImage>);
  RegisterSceneObjectClass("TSVInterfaceImage", &CreateSceneObjectOf<TSVInterfaceImage>);
  RegisterSceneObjectClass("TInvisibleImage", &CreateSceneObjectOf<TInvisibleImage>);
  RegisterSceneObjectClass("TMouseEventsRedirector", &CreateSceneObjectOf<TMouseEventsRedirector>);
  RegisterSceneObjectClass("TTextObject", &CreateSceneObjectOf<TTextObject>);
  RegisterSceneObjectClass("TTextEditObject", &CreateSceneObjectOf<TTextEditObject>);
  RegisterSceneObjectClass("TParticleObject", &CreateSceneObjectOf<TParticleObject>);
  RegisterSceneObjectClass("TSliderImage", &CreateSceneObjectOf<TSliderImage>);
  RegisterSceneObjectClass("TSliderKnobImage", &CreateSceneObjectOf<TSliderKnobImage>);
  RegisterSceneObjectClass("TSliderScaleImage", &CreateSceneObjectOf<TSliderScaleImage>);
  RegisterSceneObjectClass("TListBoxImage", &CreateSceneObjectOf<TListBoxImage>);
  RegisterSceneObjectClass("TListBox", &CreateSceneObjectOf<TListBox>);
  RegisterSceneObjectClass("TListBoxItem", &CreateSceneObjectOf<TListBoxItem>);
  RegisterParticleKinds();
  RegisterAnimatorKinds();
}

}  // namespace QB50
