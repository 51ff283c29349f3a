// Invisible objects that put conditions and task effects on scene states: gates that let "activate" in only
// when a task is done, enough money is held or the player is clean; an image that can be switched off; a
// counter of nested requests; objects whose "activate" runs a task's actions, one task action or one task
// event; and the store of texts the notebook reads for the scene.
#pragma once

#include <map>

#include "game/scene/image_object.h"
#include "game/scene/text_object.h"

namespace QB50 {

// The gates: a fresh "activate" (requested while not in "activate") enters only when Opens() says so.
class TStateTaskCheckObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TStateTaskCheckObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TStateTaskCheckObject"; }
  const char* TypeName() const override { return "TStateTaskCheckObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  str taskName;
  int32_t invert = 0;
};

class TStateMoneyCheckObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TStateMoneyCheckObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TStateMoneyCheckObject"; }
  const char* TypeName() const override { return "TStateMoneyCheckObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  int32_t money = 0;
  int32_t invert = 0;
};

class TDirtyStateCheckObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TDirtyStateCheckObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TDirtyStateCheckObject"; }
  const char* TypeName() const override { return "TDirtyStateCheckObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  int32_t block = 1;
};

// While switched off ("switch_off") only "switch_on" is entered, and parameter sets naming any other state are
// ignored whole.
class TSwitchableImageObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TSwitchableImageObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TSwitchableImageObject"; }
  const char* TypeName() const override { return "TSwitchableImageObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void ApplyParams(const TInitParam& params) override;

  str switchState;
};

// Counts nested requests: the add state is entered by the first, the sub state by the last.
class TSetStateCounterImageObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TSetStateCounterImageObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TSetStateCounterImageObject"; }
  const char* TypeName() const override { return "TSetStateCounterImageObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  int32_t counter = 0;
  str addState;
  str subState;
};

class TStateExecuteTaskActionsObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TStateExecuteTaskActionsObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TStateExecuteTaskActionsObject"; }
  const char* TypeName() const override { return "TStateExecuteTaskActionsObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  str taskName;
};

// Its action gets "action_item", in the item forms of the task files.
class TStateTaskActionObject : public TTextObject {
 public:
  VEXO_CLASS_ID(TStateTaskActionObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TTextObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TStateTaskActionObject"; }
  const char* TypeName() const override { return "TStateTaskActionObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  str actionName;
  str actionItem;
};

class TStateTaskConditionObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TStateTaskConditionObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TStateTaskConditionObject"; }
  const char* TypeName() const override { return "TStateTaskConditionObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  str conditionName;
  str conditionItem;
};

// Texts by key ("tasks"/"task" children); the notebook shows the one stored under the current state's name.
class TStoreSceneTasksObject : public TImageObject {
 public:
  VEXO_CLASS_ID(TStoreSceneTasksObject)
  bool IsKindOf(int classId) const override { return classId == StaticClassId() || TImageObject::IsKindOf(classId); }
  const char* ClassName() const override { return "TStoreSceneTasksObject"; }
  const char* TypeName() const override { return "TStoreSceneTasksObject"; }

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  // The text under the current state's name, empty when none.
  str CurrentText();

  std::map<str, str> texts;
};

// The notebook's text of a scene: its "SceneTasksObject" store's current text (empty without one).
str SceneTasksText(TScene* scene);

void RegisterStateSceneClasses();

}  // namespace QB50
