// The bomb-defusing game's screen.
#include "game/minigames/saper_screen.h"

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/hidden_screen.h"
#include "game/minigames/minigame_support.h"
#include "game/minigames/saper_objects.h"
#include "game/scene/scene.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {

// Drives the bomb game from stage to stage over the objects of scene 0. Activate looks the objects
// up, and a press then either delivers the carried tool or goes to the object under the cursor,
// where a wrong move starts the explosion. The key object notes the end of the explosion or finale
// in the save object, and Update acts on that note. Hint reads the same save object to point at
// the next step. Without the save object the game rules are skipped.
const char* const kTools[] = {"tool_kus", "tool_otv"};

// Null for a missing scene, an unknown id or an object of another class, so callers need a single
// test.
template <class T>
T* FindAs(TScene* scene, const char* id) {
  TSceneObject* object = scene ? scene->FindById(str(id)) : nullptr;
  return object && object->IsKindOf(T::StaticClassId()) ? dynamic_cast<T*>(object) : nullptr;
}

void Solved(const char* name) { GameObject::Instance().OnMinigameSolved(str(name)); }

bool IsTool(const TSceneObject* object) {
  return object && object->IsKindOf(TSaperToolObject::StaticClassId());
}

}  // namespace

// Clears the pointers only; the objects belong to the scene. CurrentSaperGame returns null from
// here on.
void TMinigameSaperScreen::ForgetGame() {
  saveObject = nullptr;
  regulator1 = regulator2 = nullptr;
  for (TSaperSwitchObject*& tumbler : tumblerObjects) tumbler = nullptr;
}

void TMinigameSaperScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  // All the game's objects come from scene 0 together.
  if (saveObject && saveObject->Scene() == scene) ForgetGame();
}

void TMinigameSaperScreen::EnterState(const char* id, const char* state) {
  if (TSceneObject* object = FindInScene(*this, 0, str(id))) object->SetObjectState(str(state));
}

// saveObject is set only when all eight objects are found: the save object, two regulators and
// five tumblers. The other methods therefore test saveObject alone before using the regulators and
// tumblers. The tools are made visible even when the lookup fails.
void TMinigameSaperScreen::FindObjects() {
  ForgetGame();
  TScene* scene = GetScene(0);
  if (!scene) return;
  auto* save = FindAs<TMinigameSaperSaveObject>(scene, "save_object");
  auto* first = FindAs<TSaperRegulatorObject>(scene, "regul_1");
  auto* second = FindAs<TSaperRegulatorObject>(scene, "regul_2");
  bool complete = save && first && second;
  for (int i = 0; i < 5; ++i) {
    tumblerObjects[i] = FindAs<TSaperSwitchObject>(scene, StrPrintf("tumbler_%d", i + 1).CStr());
    complete = complete && tumblerObjects[i];
  }
  for (const char* tool : kTools) EnterState(tool, "visible");
  if (!complete) {
    LogWrite(StrPrintf("ERROR: Bomb game '%s' needs 'save_object', 'regul_1', 'regul_2' and 'tumbler_1' to "
                       "'tumbler_5' in its scene; it does not play",
                       GetId().CStr()));
    ForgetGame();
    return;
  }
  saveObject = save;
  regulator1 = first;
  regulator2 = second;
}

bool TMinigameSaperScreen::Activate() {
  screenActive = true;
  TMinigameScreen::Activate();
  FindObjects();
  ForgetHoverAndFocus();
  SetGameCursor(kCursorMinigame, str("normal"));
  return true;
}

// A fresh SceneDrag ends the drag without telling the tool, so Deactivate puts the tools back to
// "visible" itself.
void TMinigameSaperScreen::DropCarried() {
  SetGameCursor(kCursorMinigame, str("normal"));
  if (TSceneObject* cursor = CursorObject()) {
    cursor->SetFrameByName(str("transparent_standart"));
    cursor->SetObjectState(str("invisible"));
  }
  drag_ = SceneDrag();
}

void TMinigameSaperScreen::ReadConfig(TiXmlDocument& document) { TBaseScreen::ReadConfig(document); }

bool TMinigameSaperScreen::Deactivate() {
  screenActive = false;
  DropCarried();
  ForgetHoverAndFocus();
  for (const char* tool : kTools) EnterState(tool, "visible");
  return TMinigameScreen::Deactivate();
}

void TMinigameSaperScreen::ExitMinigame() {
  // The finale is watched to its end.
  if (saveObject && saveObject->stage == kSaperFinale) return;
  DropCarried();
  ForgetHoverAndFocus();
  TMinigameScreen::ExitMinigame();
}

bool TMinigameSaperScreen::OnKeyDown(int key, int modifiers) {
  (void)modifiers;
  // The hover ends before the pause menu opens.
  if (key == 27) TSceneScreen::OnMouseMove(TPoint(10, 10));
  return true;
}

bool TMinigameSaperScreen::OnMouseDown(const TPoint& p) {
  if (!saveObject) return TMinigameScreen::OnMouseDown(p);
  // Presses do nothing between the end of the explosion and the reset in Update.
  if (saveObject->stage == kSaperExploded) return false;
  TSceneCallGuard guard;
  TSceneObject* hit = FindObjectAt(p);
  if (!hit) return TMinigameScreen::OnMouseDown(p);
  if (drag_.active && drag_.dragged) {
    if (!IsTool(drag_.dragged)) return TMinigameScreen::OnMouseDown(p);
    if (static_cast<TSaperToolObject*>(drag_.dragged)->DragOn(p, hit)) {
      SetGameCursor(kCursorMinigame, str("normal"));
      if (TSceneObject* cursor = CursorObject()) cursor->SetObjectState(str("invisible"));
      drag_ = SceneDrag();
    }
    OnMouseMove(p);
    if (saveObject && saveObject->stage == kSaperWireCut) {
      // The stage moves on before the report, so the cut is reported once, and from here
      // ExitMinigame refuses to leave.
      saveObject->stage = kSaperFinale;
      Solved("puz_operate_bomb_part_1");
    }
    return true;
  }
  if (focused_) focused_->KillFocus();
  focused_ = hovered_ = hit;
  hit->SetFocus();
  const bool button = hit->IsKindOf(TSaperPickObject::StaticClassId()) && hit->Id() == str("right_yellow_button_mask");
  const bool tumbler = hit->IsKindOf(TSaperSwitchObject::StaticClassId());
  // Asked before the press: the press may change the stage.
  bool boom = tumbler && saveObject->stage != kSaperCutWire;
  bool armed = false;
  if (button) {
    auto* first = FindAs<TSaperRegulatorObject>(GetScene(0), "regul_1");
    auto* second = FindAs<TSaperRegulatorObject>(GetScene(0), "regul_2");
    // The button is right only at stage 0 with the regulators at 1 and 2. Positions 1 and 3
    // explode, and so does a second press, because the stage is no longer 0.
    armed = first && second && saveObject->stage == kSaperSetRegulators && first->value == 1 && second->value == 2;
    boom = !armed;
  }
  // The object gets its press even when the move is wrong, so a tumbler still flips before the
  // explosion. Explode only starts the animation; the stage changes when the key object enters
  // "key_state_1".
  hit->OnMouseDown(p);
  OnMouseMove(p);
  if (armed && saveObject) saveObject->stage = kSaperTurnSwitch;
  if (boom) Explode();
  return true;
}

void TMinigameSaperScreen::Update(double ms) {
  // The bomb always has something left to hint until the wire is cut; Hint itself refuses after that.
  StepHintCountdown(*this, ms, true);
  // The flag is cleared before the report, so one finale is reported once. While the screen is
  // inactive the flag waits.
  if (screenActive && saveObject && saveObject->exitPending) {
    saveObject->exitPending = 0;
    Solved("puz_operate_bomb_part_2");
  }
  if (screenActive && saveObject && saveObject->stage == kSaperExploded) {
    // This stage lasts only until ResetGame, which sets it back to 0. Without a panel scene the
    // game is still reset, but the explosion is not reported.
    saveObject->stage = kSaperResetting;
    ResetGame();
    if (GetScene(kScenePosPanel)) {
      Solved("puz_operate_bomb_part_boom");
      // Looked up after the tasks have run: they may have changed the screen's scenes.
      if (TSceneObject* exit = FindInScene(*this, kScenePosPanel, str("fail_auto_exit_minigame")))
        exit->SetObjectState(str("appear"));
    }
  }
  TMinigameScreen::Update(ms);
}

// Tumbler objects and the save object's map are cleared together: Toggle counts from the object's
// value, while the wire check and the hints read the map.
void TMinigameSaperScreen::ResetGame() {
  if (!saveObject) return;
  for (TSaperRegulatorObject* regulator : {regulator1, regulator2}) regulator->SetValue(regulator->initialValue);
  // Only the values: the tumblers keep their pictures and states.
  for (TSaperSwitchObject* tumbler : tumblerObjects) tumbler->value = 0;
  saveObject->Reset();
}

void TMinigameSaperScreen::Hint() {
  if (drag_.active && IsTool(drag_.dragged)) return;
  if (!HintsAllowed() || !GetScene(0) || !HintButton(*this) || !saveObject) return;
  const TMinigameSaperSaveObject& game = *saveObject;
  switch (game.stage) {
    case kSaperSetRegulators:
      if (regulator1->value == 1 && regulator2->value == 2)
        EnterState("right_yellow_button_hint", "hint_to");
      else
        EnterState("regul_regulyators_hint", "hint_to_long");
      break;
    case kSaperTurnSwitch:
      EnterState("right_perekl_hint", "hint_to");
      EnterState("tool_otv_hint", "hint");
      break;
    case kSaperCutWire: {
      int32_t t[6] = {};
      for (int n = 1; n <= 5; ++n)
        t[n] = TMinigameSaperSaveObject::ValueOf(game.tumblers, StrPrintf("tumbler_%d", n).CStr());
      const char* const marks[] = {"tumbler_2_hint", "tumbler_3_hint", "tumbler_5_hint"};
      const int32_t set[] = {t[2], t[3], t[5]};
      for (int i = 0; i < 3; ++i)
        if (set[i] == 0) EnterState(marks[i], "hint_to");
      // Tumblers 2, 3 and 5 must be up, 1 and 4 down. With 0, 1, 0, 0, 1 only the third is marked
      // above. With 0, 1, 1, 1, 1 the fourth is wrong, so the three right ones are marked again.
      // With 0, 1, 1, 0, 1 the hints go on to the bolts.
      const bool rightSet = t[2] != 0 && t[3] != 0 && t[5] != 0;
      if (t[1] != 0 || t[4] != 0) {
        // A wrong tumbler is up: all three right ones are shown, nothing more.
        if (rightSet)
          for (const char* mark : marks) EnterState(mark, "hint_to");
      } else if (rightSet) {
        // The order is bolts, panel, wire: the panel is pointed out once both bolts are out, and
        // the wire after the panel has been pressed.
        const int32_t b1 = TMinigameSaperSaveObject::ValueOf(game.bolts, "right_pan_but_1_mask");
        const int32_t b2 = TMinigameSaperSaveObject::ValueOf(game.bolts, "right_pan_but_2_mask");
        if (b1 == 0) EnterState("right_pan_but_1_hint", "hint_to");
        if (b2 == 0) EnterState("right_pan_but_2_hint", "hint_to");
        if (b1 == 0 || b2 == 0) {
          EnterState("tool_otv_hint", "hint");
        } else if (game.panelOpen) {
          EnterState("tool_kus_hint", "hint");
          EnterState("right_pr_2_hint", "hint_to");
        } else {
          EnterState("right_pan_hint", "hint_to");
        }
      }
      break;
    }
    default:
      // Nothing is left to hint once the wire is cut, and the countdown does not restart.
      return;
  }
  AddHintTime(GameObject::Instance().minigameHintTime);
}

namespace {
TGameScreen* NewSaperScreen() { return new TMinigameSaperScreen(); }
}  // namespace

// The lookup keeps a repeated call from registering the class twice.
void RegisterSaperScreen() {
  if (!FindScreenClass(str("TMinigameSaperScreen"))) RegisterScreenClass("TMinigameSaperScreen", &NewSaperScreen);
}

}  // namespace QB50
