// The check that the saved-scene fuzz targets share: a record that reads must write back to bytes that read
// again to the same record, and the objects it made answer the questions the screens ask; one that does not
// read must leave the scene as it was.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"

inline std::string SavedBytes(const QB50::TSaveBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// Seed building: a new object of the registered class as the scene's last root, or as the last child of an object
// in a scene. A class that is not registered ends the program (the target's seeds would be wrong).
inline QB50::TSceneObject* AddRootObject(QB50::TScene& scene, const char* type) {
  QB50::TSceneObject* object = QB50::CreateSceneObject(type);
  if (!object) abort();
  object->SetScene(&scene);
  scene.Roots().PushBack(object);
  return object;
}
inline QB50::TSceneObject* AddChildObject(QB50::TSceneObject* parent, const char* type) {
  QB50::TSceneObject* object = QB50::CreateSceneObject(type);
  if (!object) abort();
  object->SetParent(parent);
  object->SetScene(parent->Scene());
  parent->Children().PushBack(object);
  return object;
}

inline void CheckSceneRecord(const uint8_t* data, size_t size) {
  using namespace QB50;
  TScene scene;
  TSaveBuffer before;
  scene.SaveState(before);
  TSaveBuffer in;
  in.Assign(data, int(size));
  if (!scene.LoadState(in)) {
    TSaveBuffer after;
    scene.SaveState(after);
    if (SavedBytes(after) != SavedBytes(before)) abort();
    return;
  }
  TSaveBuffer first;
  scene.SaveState(first);
  first.Seek(0);
  TScene again;
  if (!again.LoadState(first)) abort();
  TSaveBuffer second;
  again.SaveState(second);
  if (SavedBytes(first) != SavedBytes(second)) abort();
  // Whatever the record held, the objects answer the questions the screens ask. (Answering may change what they
  // save: a pseudo-3D object takes its viewer distance anew with each hit test.)
  for (int i = 0; i < again.Roots().Count(); ++i) {
    TSceneObject* o = again.Roots().At(i);
    o->GetScreenRect();
    o->HitTest(TPoint(10, 10), 3);
    std::vector<TSceneObject*> hits;
    o->CollectCircleHits(TPoint(10, 10), 5, hits);
  }
}
