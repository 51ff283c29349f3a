// The puzzle screens: the panel puzzle, which offers the pieces of its tasks' open conditions in a panel and
// shows finished placements in its scene; the tubes puzzle, which the scene closes through "OnDoneFixTubes";
// and the photo puzzle, whose pieces lie in the scene.
#pragma once

#include <vector>

#include "game/shell/minigame_screen.h"

namespace QB50 {

class TGameTask;
class TPuzzlePanelObject;

class TPuzzleScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TPuzzleScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void Draw() override;
  void Update(double ms) override;
  void ExitMinigame() override;
  void Hint() override;

  // Finds the panel, binds its pieces and shows the finished conditions in the scene.
  void UpdatePieces();
  void BindPieces(TPuzzlePanelObject& panel, const str& tasks);

  str taskName;
  TPuzzlePanelObject* piecesPanel = nullptr;

 protected:
  void ForgetObjectsOf(const TScene* scene) override;
  // Whether the hint has something left to point at.
  virtual bool Unfinished() const;
  // The existing tasks of the task list, in list order.
  std::vector<TGameTask*> ListedTasks() const;
  bool AnyListedConditionOpen() const;
};

class TPuzzleTubesScreen : public TPuzzleScreen {
 public:
  const char* GetClassName() const override { return "TPuzzleTubesScreen"; }
  bool Activate() override;
  bool Deactivate() override;

  // The scene says the tubes are done (kind 1 or 8): the panel's automatic exit shows how the game ended.
  void OnDoneFixTubes(int kind);

 protected:
  bool Unfinished() const override { return AnyListedConditionOpen(); }
};

class TPuzzlePhotoScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TPuzzlePhotoScreen"; }
  void ReadConfig(TiXmlDocument& document) override;
  bool Activate() override;
  bool Deactivate() override;
  void Draw() override;
  void Update(double ms) override;
  void ExitMinigame() override;
  void Hint() override;

  str taskName;
};

void RegisterPuzzleScreens();

}  // namespace QB50
