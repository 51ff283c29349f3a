// The two named-state machines of the game: the game-event machine (menus, play, saving, loading) and the
// location graph, whose states are scene ids and whose events are walks between them; with their XML loaders.
#pragma once

#include "core/runtime/maths.h"
#include "core/runtime/str.h"
#include "game/scene/finite_machine.h"

#include <set>

class TiXmlElement;

namespace QB50 {

class TSceneObject;

class GameEvents : public FiniteMachine<str, str> {
 public:
  bool IsIn(const char* state) const { return HasCurrentState() && CurrentStateName() == str(state); }

  // The argument of the event being sent: a slot name, a walk or a minigame name when hasArgument is set; the
  // scene object that started a dialog for "start_dialog_mode".
  str argument;
  bool hasArgument = false;
  TSceneObject* objectArgument = nullptr;

 protected:
  bool OnCheckEvent(const str& event) override;
  bool OnEvent(const str& event) override;
  bool OnEnterState(const str& state) override;
};

class TSaveBuffer;

// The location graph; its current state is the current scene id ("begin" before a game starts).
class ScenesMap : public FiniteMachine<str, str> {
 public:
  // (0, 0) unless the scene is enabled and takes part in the map.
  TPoint GetMapCross(const str& sceneId);
  // The enabled map scene nearest to the point (within 10000) and not excluded; the point becomes its cross.
  str FindNearestScene(TPoint& point, const std::set<str>& excluded);

  void Save(TSaveBuffer& buffer) const;
  // Replaces the table and enters the saved current state; with enter clear the state is only selected and no
  // hook runs (a block being checked).
  void Load(TSaveBuffer& buffer, bool enter = true);

 protected:
  bool OnEvent(const str& event) override;
  bool OnEnterState(const str& state) override;

 private:
  str leaving_;
};

// Fills the machine from a "game_states"-style element ("state", "change_state", "init_state").
void LoadStateMachine(FiniteMachine<str, str>& machine, TiXmlElement* element);
// The same for a "scenes_map" element ("scene", "walk", "init_scene").
void LoadScenesGraph(FiniteMachine<str, str>& machine, TiXmlElement* element);

}  // namespace QB50
