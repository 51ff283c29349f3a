// The panel, tubes and photo puzzle screens.
#include "game/minigames/puzzle_screens.h"

#include <tinyxml.h>

#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/content/hidden_screen.h"
#include "game/content/pick_objects.h"
#include "game/minigames/minigame_support.h"
#include "game/minigames/puzzle_objects.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_task.h"
#include "game/shell/scene_control.h"

namespace QB50 {

namespace {

// The screen file's "task_name", or "Puzzle_" and the screen's id when it gives none.
str ReadTaskName(TiXmlDocument& document, const str& screenId) {
  TiXmlElement* root = document.RootElement();
  TiXmlElement* config = root && std::string(root->Value()) == "screen" ? root->FirstChildElement("config") : nullptr;
  if (config && config->Attribute("task_name")) return ReadXmlString(config, "task_name");
  // Used only when the attribute is missing; one that is present but empty still counts as given.
  // A screen with the id "attic" gets "Puzzle_attic".
  return StrPrintf("Puzzle_%s", screenId.CStr());
}

// The puzzles leave through the location graph's "exit_puzzle".
void ExitPuzzle() {
  GameObject& game = GameObject::Instance();
  // When the event may not be sent at this moment, the exit click does nothing and the screen
  // stays.
  if (game.Events().CanSendEvent(str("change_location")))
    game.SendGameEvent(str("change_location"), str("exit_puzzle"));
}

TGameTask* FindTask(const str& id) {
  auto& tasks = GameObject::Instance().Tasks();
  // find rather than an index, so that an unknown id does not add an empty task. The pointer leads
  // into the game's own task map; callers here use it at once and do not keep it.
  auto it = tasks.find(id);
  return it == tasks.end() ? nullptr : &it->second;
}

// The task whose id is the whole list has a condition still open.
bool WholeListOpen(const str& taskName) {
  TGameTask* task = FindTask(taskName);
  // An unknown task counts as having nothing open.
  if (!task) return false;
  for (const auto& condition : task->conditions)
    if (condition && !condition->satisfied) return true;
  return false;
}

// The puzzle's own buttons in its scene call the screen as the panel's do.
void BindSceneButtons(TMinigameScreen& screen) {
  if (TScene* scene = screen.GetScene(0)) {
    scene->Script()->BindMember("OnExitButtonClick", &screen, &TMinigameScreen::ExitMinigame);
    scene->Script()->BindMember("OnHintButtonClick", &screen, &TMinigameScreen::Hint);
  }
}

// Clears the two globals BindSceneButtons sets, which refer to this screen. A button bound there
// needs its name here too.
void UnbindSceneButtons(TMinigameScreen& screen) {
  if (TScene* scene = screen.GetScene(0))
    scene->Script()->DoLuaString(str("OnExitButtonClick = nil; OnHintButtonClick = nil"));
}

}  // namespace

// ---- TPuzzleScreen

void TPuzzleScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  taskName = ReadTaskName(document, GetId());
}

bool TPuzzleScreen::Activate() {
  TMinigameScreen::Activate();
  RefreshHintCountdownText();
  if (GetScene(0)) {
    BindSceneButtons(*this);
    // Dropped so that UpdatePieces looks the panel up afresh in the scenes of this activation. The
    // refresh flag is cleared because the update right below already does that work.
    piecesPanel = nullptr;
    refresh = false;
    UpdatePieces();
  }
  return true;
}

bool TPuzzleScreen::Deactivate() {
  piecesPanel = nullptr;
  // Comes before the base call, while the scene can still be reached through the screen.
  UnbindSceneButtons(*this);
  return TMinigameScreen::Deactivate();
}

void TPuzzleScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  // The cached pointer must not outlive the panel's scene. The next UpdatePieces searches again
  // when it finds null.
  if (piecesPanel && piecesPanel->Scene() == scene) piecesPanel = nullptr;
}

void TPuzzleScreen::Draw() {
  TMinigameScreen::Draw();
  // Draw and Update both serve this flag, and whichever runs first clears it for the other. Update
  // returns early without a panel scene, so a screen whose pieces lie in scene 0 relies on Draw.
  if (refresh) {
    refresh = false;
    UpdatePieces();
  }
}

void TPuzzleScreen::Update(double ms) {
  TMinigameScreen::Update(ms);
  // Without a panel scene there is no hint button to count down for, and the refresh is left to
  // Draw.
  if (SceneCount() <= kScenePosPanel || !GetScene(kScenePosPanel)) return;
  StepHintCountdown(*this, ms, Unfinished());
  if (refresh) {
    UpdatePieces();
    refresh = false;
  }
}

void TPuzzleScreen::ExitMinigame() { ExitPuzzle(); }

bool TPuzzleScreen::Unfinished() const { return WholeListOpen(taskName); }

// Splits taskName into single ids and keeps their order; ids without a task are dropped.
// Unfinished, in contrast, looks the whole text up as one id.
std::vector<TGameTask*> TPuzzleScreen::ListedTasks() const {
  std::vector<TGameTask*> tasks;
  for (const str& id : SplitGroup(taskName))
    if (TGameTask* task = FindTask(id)) tasks.push_back(task);
  return tasks;
}

bool TPuzzleScreen::AnyListedConditionOpen() const {
  for (TGameTask* task : ListedTasks())
    for (const auto& condition : task->conditions)
      if (condition && !condition->satisfied) return true;
  return false;
}

// Brings the pieces and their targets in line with the task conditions. It finds and caches the
// panel first, binds the pieces, and then goes through the targets in scene 0. Without a panel it
// does nothing, so the targets stay as they are too.
void TPuzzleScreen::UpdatePieces() {
  if (!piecesPanel) {
    // The panel scene is searched first and the puzzle's own scene second, so a box in the panel
    // wins if both have one.
    TSceneObject* found = FindInScene(*this, kScenePosPanel, str("PuzzlesBox"));
    if (!found) found = FindInScene(*this, 0, str("PuzzlesBox"));
    piecesPanel = found && found->IsKindOf(TPuzzlePanelObject::StaticClassId())
                      ? dynamic_cast<TPuzzlePanelObject*>(found)
                      : nullptr;
    if (!piecesPanel) return;
  }
  BindPieces(*piecesPanel, taskName);
  TScene* scene = GetScene(0);
  if (!scene) return;
  for (TGameTask* task : ListedTasks())
    for (const auto& condition : task->conditions) {
      // A target is found by the condition's item, so its id in scene 0 must be that item.
      TSceneObject* object = condition ? scene->FindById(condition->item) : nullptr;
      if (!object) continue;
      if (!condition->satisfied)
        object->SetObjectState(str("normal"));
      else if (InState(object, "normal"))
        object->SetObjectState(str("success_action"));
    }
}

// Hands out the panel's pieces, in child order, to the conditions of the listed tasks. The index i
// runs on across tasks: two tasks with 4 and 3 conditions take pieces 0 to 2 and 3 to 4, as each
// one's first condition takes none, and pieces from 5 on are hidden.
void TPuzzleScreen::BindPieces(TPuzzlePanelObject& panel, const str& tasks) {
  const std::vector<TPuzzlePickObject*> pieces = panel.Pieces();
  size_t i = 0;
  for (const str& id : SplitGroup(tasks)) {
    if (i >= pieces.size()) break;
    TGameTask* task = FindTask(id);
    // A task skipped here uses up no pieces, so the tasks after it move forward in the panel.
    if (!task || task->conditions.empty() || !task->conditions[0]) continue;
    // The first condition names no piece: until it is met the task's pieces stay hidden.
    const bool gate = task->conditions[0]->satisfied;
    for (size_t c = 1; c < task->conditions.size() && i < pieces.size(); ++c, ++i) {
      const TTaskCondition* condition = task->conditions[c].get();
      TPuzzlePickObject* piece = pieces[i];
      // The loop header still advances i, so a null condition uses up its piece and leaves it
      // unchanged.
      if (!condition) continue;
      const char* open = gate ? "appear" : "invisible";
      if (piece->frameroot != condition->item) {
        // frameroot is set before the state, because entering "appear" or "success_action" builds
        // the frame names from it. The id is set as well, so Hint can find the piece by the item's
        // name.
        piece->frameroot = condition->item;
        piece->group = condition->item;
        piece->SetId(condition->item);
        piece->SetObjectState(str(condition->satisfied ? "success_action" : open));
      } else if (condition->satisfied) {
        // A piece already solved or applied is left alone, so that a refresh does not replay its
        // success.
        if (piece->pieceState != kPieceSolved && piece->pieceState != kPieceApplied)
          piece->SetObjectState(str("success_action"));
      } else if (piece->pieceState != kPieceShown) {
        // Reached only for pieces not shown yet, so a refresh does not disturb one the player is
        // dragging.
        piece->SetObjectState(str(open));
      }
    }
  }
  // Pieces beyond the last condition are hidden, and their ids emptied so that a search by item
  // name no longer meets them.
  for (; i < pieces.size(); ++i) {
    pieces[i]->SetObjectState(str("invisible"));
    pieces[i]->SetId(str());
  }
  // Has to come last, as it gives cells by the pieceState values that the states above have just
  // set.
  panel.Arrange();
}

void TPuzzleScreen::Hint() {
  // If any of these is missing, the click has no effect and no hint time is added.
  if (!HintsAllowed() || !HintButton(*this) || !GetScene(0) || !piecesPanel) return;
  const str name = piecesPanel->FindHintPiece();
  // No piece is on offer, so the button goes back to "normal" and no waiting time is added.
  if (name.IsEmpty()) {
    HintButton(*this)->SetObjectState(str("normal"));
    return;
  }
  // One name serves twice: BindPieces made it the id of the piece, and the matching target in
  // scene 0 has it too. That is why the piece below is looked up among the panel's children and
  // not in a whole scene.
  TSceneObject* target = GetScene(0)->FindById(name);
  if (!target) return;
  target->SetObjectState(str("hint"));
  if (target->Children().Count() > 0) target->Children().At(0)->SetObjectState(str("hint"));
  if (TSceneObject* piece = piecesPanel->Children().FindById(name))
    if (piece->Children().Count() > 0) piece->Children().At(0)->SetObjectState(str("hint"));
  // Added only once a target was found, so a hint that shows nothing costs no wait.
  AddHintTime(GameObject::Instance().puzzleHintTime);
}

// ---- TPuzzleTubesScreen

bool TPuzzleTubesScreen::Activate() {
  TPuzzleScreen::Activate();
  if (TScene* scene = GetScene(0))
    scene->Script()->BindMember("OnDoneFixTubes", this, &TPuzzleTubesScreen::OnDoneFixTubes);
  return true;
}

bool TPuzzleTubesScreen::Deactivate() {
  // Removed before the base deactivates, since the global refers to this screen.
  if (TScene* scene = GetScene(0)) scene->Script()->DoLuaString(str("OnDoneFixTubes = nil"));
  return TPuzzleScreen::Deactivate();
}

// Called from the scene's Lua script. With no listed condition open the exit gets "appear_done".
// Otherwise, once no shown piece is left, kind 1 leads to "appear_8" and kind 8 to "appear_1"; in
// any other case the exit keeps its state.
void TPuzzleTubesScreen::OnDoneFixTubes(int kind) {
  const str name = piecesPanel ? piecesPanel->FindHintPiece() : str();
  const bool open = AnyListedConditionOpen();
  auto* exit =
      dynamic_cast<TAutoWalkSceneControl*>(FindInScene(*this, kScenePosPanel, str("custom_auto_exit_minigame")));
  if (!exit) return;
  // Set before the exit is made to appear, so its destination is in place by then.
  exit->walkTarget = str("exit_puzzle");
  if (!open)
    exit->SetObjectState(str("appear_done"));
  else if (kind == 1 && name.IsEmpty())
    exit->SetObjectState(str("appear_8"));
  else if (kind == 8 && name.IsEmpty())
    exit->SetObjectState(str("appear_1"));
}

// ---- TPuzzlePhotoScreen

void TPuzzlePhotoScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  taskName = ReadTaskName(document, GetId());
}

bool TPuzzlePhotoScreen::Activate() {
  TMinigameScreen::Activate();
  RefreshHintCountdownText();
  if (GetScene(0)) {
    BindSceneButtons(*this);
    refresh = false;
  }
  return true;
}

bool TPuzzlePhotoScreen::Deactivate() {
  UnbindSceneButtons(*this);
  return TMinigameScreen::Deactivate();
}

void TPuzzlePhotoScreen::Draw() {
  TMinigameScreen::Draw();
  // There is no pieces panel to lay out in this screen, so a requested refresh is simply dropped.
  refresh = false;
}

void TPuzzlePhotoScreen::Update(double ms) {
  TMinigameScreen::Update(ms);
  if (SceneCount() > kScenePosPanel && GetScene(kScenePosPanel)) StepHintCountdown(*this, ms, WholeListOpen(taskName));
  refresh = false;
}

void TPuzzlePhotoScreen::ExitMinigame() { ExitPuzzle(); }

// Hints at the first open condition in the task's own order, whereas the panel puzzle goes by its
// pieces. taskName is looked up as one id here, not split into a list.
void TPuzzlePhotoScreen::Hint() {
  TSceneObject* button = HintButton(*this);
  TGameTask* task = FindTask(taskName);
  if (!button || !HintsAllowed() || !task) return;
  const TTaskCondition* open = nullptr;
  for (const auto& condition : task->conditions)
    if (condition && !condition->satisfied) {
      open = condition.get();
      break;
    }
  if (!open) {
    button->SetObjectState(str("normal"));
    return;
  }
  if (TScene* scene = GetScene(0)) {
    if (TSceneObject* target = scene->FindById(open->item)) target->SetObjectState(str("hint"));
    // The mark is a separate object named after the item: for "cat" the target is "cat" and the
    // mark "cat_hint". Either may be absent.
    if (TSceneObject* mark = scene->FindById(open->item + str("_hint"))) mark->SetObjectState(str("hint_to"));
    AddHintTime(GameObject::Instance().puzzleHintTime);
  }
}

namespace {
// The registry takes plain function pointers, hence these small makers. Each call gives a new
// screen that the caller must own.
TGameScreen* NewPuzzleScreen() { return new TPuzzleScreen(); }
TGameScreen* NewPuzzleTubesScreen() { return new TPuzzleTubesScreen(); }
TGameScreen* NewPuzzlePhotoScreen() { return new TPuzzlePhotoScreen(); }
}  // namespace

void RegisterPuzzleScreens() {
  // The three classes are registered together, so finding the first means all are there and a
  // second call changes nothing.
  if (FindScreenClass(str("TPuzzleScreen"))) return;
  RegisterScreenClass("TPuzzleScreen", &NewPuzzleScreen);
  RegisterScreenClass("TPuzzleTubesScreen", &NewPuzzleTubesScreen);
  RegisterScreenClass("TPuzzlePhotoScreen", &NewPuzzlePhotoScreen);
}

}  // namespace QB50
