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
  VEXO_CLASS(TStateTaskCheckObject, TImageObject)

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
  VEXO_CLASS(TStateMoneyCheckObject, TImageObject)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;

  int32_t money = 0;
  int32_t invert = 0;
};

class TDirtyStateCheckObject : public TImageObject {
 public:
  VEXO_CLASS(TDirtyStateCheckObject, TImageObject)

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
  VEXO_CLASS(TSwitchableImageObject, TImageObject)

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
  VEXO_CLASS(TSetStateCounterImageObject, TImageObject)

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
  VEXO_CLASS(TStateExecuteTaskActionsObject, TImageObject)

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
  VEXO_CLASS(TStateTaskActionObject, TTextObject)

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
  VEXO_CLASS(TStateTaskConditionObject, TImageObject)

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
  VEXO_CLASS(TStoreSceneTasksObject, TImageObject)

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
