// The adventure content as the shell and the debug window reach it.
#pragma once

#include "game/shell/game_services.h"

namespace QB50 {

// The shell calls this class through the TGameContent overrides. It has no fields of its own: the
// inventory, task and talk state live behind the calls it forwards. A new override should reach
// that state in the same way, because a copy kept here would be missed by ResetState,
// SaveInventory and LoadInventory.
class TContent : public TGameContent {
 public:
  void MoneyNotice(int kind) override;
  void SpecialItemNotice(const str& item, bool added) override;
  bool IsPickedFrame(const str& frameRoot) override;
  void RunTaskAction(const char* action, const str& text) override;

  void ResetState() override;
  void LoadConfig() override;
  void ReadTaskFiles() override;
  void SaveInventory(TSaveBuffer& buffer) override;
  void LoadInventory(TSaveBuffer& buffer, bool apply) override;
  void OnGameLoaded() override;
  bool FireTaskEvent(int kind, const str& text) override;
  bool CheckTask(TGameTask& task) override;
  void RunTaskActions(TGameTask& task) override;
  void ExecuteTaskAction(TTaskAction& action) override;
  bool HasInventoryItem(const str& name) override;
  void InventoryEvent(const str& event, const str& item, const str& frame) override;
  void UpdateSpecialIcons() override;
  bool ScrollInventory(const TPoint& point, bool up) override;
  void SelectInventorySize(bool onlyOpen) override;
  str CarriedItemFrame(TSceneObject& object) override;
  void SelectTalkScheme(const str& name) override;
  void UpdateRandomTalk() override;
  void StopRandomTalk() override;
  void OpenRecipeReview(TSceneObject& focused, TScene& panel) override;
  void WriteReport(nlohmann::ordered_json& snapshot) override;
};

// Registers the content's scene-object classes and installs the content in the shell.
void InstallContent();
// Returns the same instance that InstallContent passes to the shell.
TContent& Content();

}  // namespace QB50
