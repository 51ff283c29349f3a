// The bottle roulette's screen.
#include "game/minigames/roulette_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/minigames/minigame_support.h"
#include "game/minigames/roulette_objects.h"
#include "game/scene/animator_kinds.h"
#include "game/scene/object_state.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {

// Plays rounds of the bottle roulette, from the bet to the payout. The scene's script calls the
// bound methods: a chip is chosen, then a cell, which draws the outcome and starts the spin, and
// the end of the spin compares the neck's resting place with the bet, settles the money and clears
// the bet. The bet lives in the scene's save object, while the screen holds plain pointers that
// are looked up on activation and dropped when the visit or their scene ends. A carried chip can
// also be put aside while the pointer is away from the table.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegreesPerRadian = 57.29578;
// Where the neck is on the bottle's picture.
const TVec2 kNeck(149, -138);

// These are the names bound in Activate and Init. A new binding needs its name here too, or the
// scene's script would keep a function that points to this screen after the visit.
const char* const kGameGlobals[] = {"ChooseChip",          "ChooseRateCell",       "OnBottleMouseUp",
                                    "OnEndRotateBottle",   "OnCloseMGBottleButtonClick", "OnMenuButtonClick",
                                    "OnTutorialButtonClick", "OnMouseSceneLeft",    "OnMouseSceneEnter",
                                    "OnMouseIn"};

// The slowing spin of the object's "rotate" state, or null.
TFrictionRotAnimator* SpinOf(TSceneObject* object) {
  TSceneObjectState* state = object ? object->FindState(str("rotate")) : nullptr;
  return state ? dynamic_cast<TFrictionRotAnimator*>(state->Animators().FindByType("TFrictionRotAnimator")) : nullptr;
}

// Replaces the first key and leaves later ones alone; a spin without keys gets its first one, and
// a null spin is ignored.
void SetFirstKey(TFrictionRotAnimator* spin, float key) {
  if (!spin) return;
  if (spin->Keys().empty())
    spin->Keys().push_back(key);
  else
    spin->Keys()[0] = key;
}

// Objects "<format>" with n from `first` upward, until one is missing.
std::vector<TSceneObject*> Numbered(TScene* scene, const char* format, int first) {
  std::vector<TSceneObject*> out;
  // The first gap ends the list, so a position in it equals the number minus `first`: mask_cell_4
  // is maskCells[4], but rate_chip_1 is rateChips[0].
  for (int n = first;; ++n) {
    TSceneObject* object = scene->FindById(StrPrintf(format, n));
    if (!object) break;
    out.push_back(object);
  }
  return out;
}

// Callers add in 64 bits and narrow here, so a purse at the 32-bit maximum stays there instead of
// wrapping to a negative sum.
int32_t ClampMoney(int64_t money) {
  if (money > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (money < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(money);
}

}  // namespace

void TMinigameRouleteScreen::ForgetGame() {
  saveObject = nullptr;
  gameScene = nullptr;
  bottle = bottleShadow = nullptr;
  moneyText = moneyText2 = nullptr;
  for (auto* list : {&maskCells, &rateChips, &chips, &chipBlocks, &hitCells}) list->clear();
}

void TMinigameRouleteScreen::ForgetChip() {
  rememberedChip_ = nullptr;
  rememberedDrag_ = SceneDrag();
}

void TMinigameRouleteScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  if (scene && scene == gameScene) ForgetGame();
  // The remembered chip is asked for its scene, so this has to run while the scene's objects still
  // exist.
  if (rememberedChip_ && rememberedChip_->Scene() == scene) ForgetChip();
}

bool TMinigameRouleteScreen::Activate() {
  TMinigameScreen::Activate();
  if (TScene* scene = GetScene(0)) {
    TScript* script = scene->Script();
    script->BindMember("OnMouseSceneLeft", this, &TMinigameRouleteScreen::MouseSceneLeft);
    script->BindMember("OnMouseSceneEnter", this, &TMinigameRouleteScreen::MouseSceneEnter);
    script->BindMember("OnMouseIn", this, &TMinigameRouleteScreen::MouseIn);
  }
  Init();
  return true;
}

bool TMinigameRouleteScreen::Deactivate() {
  // Scene 0 stays with its location; none of its globals may call this screen after the visit.
  if (TScene* scene = GetScene(0)) {
    std::string text;
    for (const char* name : kGameGlobals) text += std::string(name) + " = nil; ";
    scene->Script()->DoLuaString(str(text.c_str()));
  }
  const bool result = TMinigameScreen::Deactivate();
  ForgetGame();
  ForgetChip();
  SetGameCursor(kCursorMinigame, str("normal"));
  return result;
}

void TMinigameRouleteScreen::Update(double ms) { TSceneScreen::Update(ms); }

void TMinigameRouleteScreen::ShowMoney() {
  ShowPurseMoney(moneyText, moneyText2);
}

// Stakes count from 1 and index `chips` with one less. With three chips, 1 to 3 pass and 0 or 4
// give -1, so callers may index without a further check.
int32_t TMinigameRouleteScreen::ChosenStake() const {
  if (!saveObject) return -1;
  const int32_t stake = saveObject->chosenChip;
  return stake >= 1 && size_t(stake) <= chips.size() ? stake : -1;
}

void TMinigameRouleteScreen::Init() {
  ForgetGame();
  gameScene = GetScene(0);
  if (!gameScene) return;
  TScript* script = gameScene->Script();
  GameObject& game = GameObject::Instance();
  TMinigameScreen* self = this;
  script->BindMember("ChooseChip", this, &TMinigameRouleteScreen::ChooseChip);
  script->BindMember("ChooseRateCell", this, &TMinigameRouleteScreen::ChooseRateCell);
  script->BindMember("OnBottleMouseUp", this, &TMinigameRouleteScreen::BottleMouseUp);
  script->BindMember("OnEndRotateBottle", this, &TMinigameRouleteScreen::OnEndRotateBottle);
  script->BindMember("OnCloseMGBottleButtonClick", self, &TMinigameScreen::ExitMinigame);
  script->BindMember("OnMenuButtonClick", &game, &GameObject::OnMenuButtonClick);
  script->BindMember("OnTutorialButtonClick", &game, &GameObject::OnTutorialButtonClick);

  TSceneObject* save = gameScene->FindById(str("save_object"));
  saveObject = save && save->IsKindOf(TMinigameRouleteSaveObject::StaticClassId())
                   ? dynamic_cast<TMinigameRouleteSaveObject*>(save)
                   : nullptr;
  bottle = gameScene->FindById(str("bottle"));
  bottleShadow = gameScene->FindById(str("bottle_s"));
  maskCells = Numbered(gameScene, "mask_cell_%d", 0);
  rateChips = Numbered(gameScene, "rate_chip_%d", 1);
  hitCells = Numbered(gameScene, "ht_cell_%d", 0);
  // Stake n is looked up as chips[n - 1], which holds when all three ids are in the scene; a
  // missing first chip would move the others down a place.
  for (const char* id : {"fishka_1_3", "fishka_2_3", "fishka_3_3"})
    if (TSceneObject* chip = gameScene->FindById(str(id))) chips.push_back(chip);
  for (const char* id : {"fishka_block_1", "fishka_block_2", "fishka_block_3"})
    if (TSceneObject* block = gameScene->FindById(str(id))) chipBlocks.push_back(block);
  moneyText = dynamic_cast<TTextObject*>(gameScene->FindById(str("money_message_text")));
  moneyText2 = dynamic_cast<TTextObject*>(gameScene->FindById(str("money_message_text2")));
  if (!saveObject || !bottle || !bottleShadow) {
    LogWrite(StrPrintf("ERROR: Bottle roulette '%s' needs 'save_object', 'bottle' and 'bottle_s' in its scene; it "
                       "does not play",
                       GetId().CStr()));
    // The scene pointer is kept so that ForgetObjectsOf still recognises the scene. With
    // saveObject null, the betting and spinning methods return at once.
    TScene* scene = gameScene;
    ForgetGame();
    gameScene = scene;
    return;
  }
  // A saved bet that names no chip or cell of this table is no bet.
  if (ChosenStake() == -1 || saveObject->chosenCell < -1 || saveObject->chosenCell >= int32_t(maskCells.size())) {
    // A bad chip voids the whole bet, a bad cell just the cell. With 12 mask cells the highest
    // valid cell is 11, so a saved 12 becomes -1 and the chip stays chosen.
    if (ChosenStake() == -1) saveObject->chosenChip = -1;
    saveObject->chosenCell = -1;
  }
  ShowMoney();
  UpdateChips();
  // targetAngle is in degrees and the rotation in radians, so 90 becomes about 1.571. UpdateChips
  // makes the affordable chips clickable again after SpinBottle switched them off, and no stake is
  // charged.
  if (bottle->CurrentStateIndex() >= 0 && bottle->CurrentStateName() == str("rotate")) {
    // The player left during a spin: the bottle stands where it was going and the bet is void.
    const float angle = float(targetAngle / kDegreesPerRadian);
    for (TSceneObject* object : {bottle, bottleShadow}) {
      object->SetRotation(angle);
      object->SetObjectState(str("end_rotate_2"));
    }
    for (TSceneObject* chip : rateChips) chip->SetObjectState(str("invisible"));
    UpdateChips();
    saveObject->chosenChip = saveObject->chosenCell = -1;
  }
}

void TMinigameRouleteScreen::UpdateChips() {
  const int64_t money = GameObject::Instance().money;
  for (size_t i = 0; i < chips.size(); ++i) {
    // Chip i costs i + 1. With 2 coins, chips 0 and 1 take clicks, while chip 2 does not and its
    // block does instead.
    const bool tooDear = int64_t(i) + 1 > money;
    chips[i]->SetHitTestMode(tooDear ? 0 : 1);
    if (i < chipBlocks.size()) chipBlocks[i]->SetHitTestMode(tooDear ? 1 : 0);
  }
}

void TMinigameRouleteScreen::ChooseChip(int stake) {
  // Once a chip lies on a cell the bet is fixed; OnEndRotateBottle reopens it by setting
  // chosenCell back to -1.
  if (!saveObject || saveObject->chosenCell != -1) return;
  const bool known = stake >= 1 && size_t(stake) <= chips.size();
  saveObject->chosenChip = known ? stake : -1;
  if (known) hovered_ = chips[size_t(stake) - 1];
}

void TMinigameRouleteScreen::ChooseRateCell(int cell) {
  if (!saveObject || saveObject->chosenCell != -1 || ChosenStake() == -1) return;
  if (cell < 0 || size_t(cell) >= maskCells.size()) return;
  TMinigameRouleteSaveObject& bet = *saveObject;
  bet.chosenCell = cell;
  const size_t rate = size_t(bet.chosenChip) - 1;
  if (rate < rateChips.size()) {
    // The table shows the bet with a separate marker for each stake, moved onto the chosen cell.
    rateChips[rate]->SetPosition(maskCells[size_t(cell)]->Position());
    rateChips[rate]->SetObjectState(str("visisble"));
  }
  SetGameCursor(kCursorMinigame, str("take_normal"));
  if (TSceneObject* cursor = CursorObject()) cursor->SetObjectState(str("disappear"));
  // The draw has to come first, because SpinBottle reads winningSpin to choose how the bottle
  // turns.
  DecideSpin();
  SpinBottle();
}

void TMinigameRouleteScreen::DecideSpin() {
  const int32_t stake = ChosenStake();
  // The odds table below has three entries, so other stakes leave the previous draw untouched.
  if (stake < 1 || stake > 3) return;
  TMinigameRouleteSaveObject& bet = *saveObject;
  GameObject& game = GameObject::Instance();
  // r runs from 0 to 99, so odds of 30 win for the values 0 to 29.
  const int r = int(game.Random().NextReal53() * 100);
  // A rich player's odds are divided; a divisor below 1 divides by nothing.
  const int32_t divisor = game.money < bet.limit ? 1 : std::max(bet.limitcoeff, 1);
  const int32_t odds[] = {bet.fish1, bet.fish2, bet.fish3};
  bet.winningSpin = r < odds[stake - 1] / divisor;
}

void TMinigameRouleteScreen::BottleMouseUp() {
  // Spins for a bet that is already complete, such as one restored from a save. No new draw is
  // made; winningSpin is used as it stands.
  if (saveObject && saveObject->chosenCell != -1 && saveObject->chosenChip != -1) SpinBottle();
}

void TMinigameRouleteScreen::SpinBottle() {
  if (!saveObject || !bottle || !bottleShadow) return;
  TFrictionRotAnimator* spin = SpinOf(bottle);
  MersenneTwister& random = GameObject::Instance().Random();
  if (saveObject->winningSpin) {
    const double a = bottle->Rotation();
    // The remainder of the current turn, in radians, brings the bottle back to angle zero, so the
    // cell's angle can be counted from there. At 7 radians, one full turn is complete and 5.57
    // remain to the second.
    const double rest = (std::trunc(a / kTwoPi) + 1) * kTwoPi - a;
    const double turns = std::trunc(2 * random.NextReal53()) + 8;
    // Cells are 30 degrees apart and the stop varies by up to 10 degrees either side of the cell's
    // angle: cell 3 gives 80 to 100. Cell 0 gives -10 to 10, and the remainder below keeps the
    // minus sign.
    const int64_t f = int64_t(21 * random.NextReal53()) + int64_t(saveObject->chosenCell) * 30 - 10;
    targetAngle = int32_t(f % 360);
    // All three parts are counted in turns before scaling. From rotation 0, with f at 90 and 8
    // extra turns, that is 1 + 0.25 + 8 = 9.25 turns and a key of about -0.35.
    SetFirstKey(spin, float((rest * kDegreesPerRadian / 360 + double(f) / 360 + turns) * kSpinPerTurn));
    // The draw is used up, so another spin takes the branch below unless DecideSpin sets it again.
    saveObject->winningSpin = false;
  } else if (spin && !spin->Keys().empty()) {
    // The key falls between -0.30 and -0.40 in steps of 0.01, about 8 to 10.6 turns, and does not
    // depend on the chosen cell. A key of -0.35 turns the bottle 3332 degrees, which leaves a
    // targetAngle of 92.
    const double speed = (std::trunc(11 * random.NextReal53()) + 30) / -100.0;
    spin->Keys()[0] = float(speed);
    targetAngle = TruncToInt(speed * 360 / kSpinPerTurn) % 360;
  }
  // The shadow gets the bottle's own key, whichever branch set it, so that both slow down
  // together.
  if (TFrictionRotAnimator* shadow = SpinOf(bottleShadow); shadow && spin && !spin->Keys().empty())
    SetFirstKey(shadow, spin->Keys()[0]);
  bottle->SetObjectState(str("before_rotate"));
  bottleShadow->SetObjectState(str("before_rotate"));
  // No chip can be picked up while the bottle turns; UpdateChips restores the affordable ones
  // afterwards.
  for (TSceneObject* chip : chips) chip->SetHitTestMode(0);
}

void TMinigameRouleteScreen::OnEndRotateBottle() {
  if (!saveObject || !bottle) return;
  // The world transform must include the final rotation before the neck's point on the picture is
  // mapped through it.
  bottle->UpdateTransform();
  const TVec2 neck = kNeck * bottle->WorldTransform();
  const TPoint at(TruncToInt(neck.x), TruncToInt(neck.y));
  int32_t winning = -1;
  // The first cell hit counts, and its number is compared with chosenCell, so ht_cell_n and
  // mask_cell_n must stand for the same place. If none is hit, winning stays -1 and the stake is
  // lost.
  for (size_t n = 0; n < hitCells.size() && winning == -1; ++n)
    if (hitCells[n]->HitTest(at, kHitTestOwn)) winning = int32_t(n);
  for (TSceneObject* chip : rateChips) chip->SetObjectState(str("invisible"));
  GameObject& game = GameObject::Instance();
  TSceneObject* purse = gameScene ? gameScene->FindById(str("purse_anim")) : nullptr;
  // The stake was not taken when the chip was laid, so the whole settlement happens here: with
  // stake 2 and wincoeff 10 a win adds 20 and a loss takes 2.
  if (const int32_t stake = ChosenStake(); stake > 0) {
    if (winning != -1 && winning == saveObject->chosenCell) {
      game.money = ClampMoney(int64_t(game.money) + int64_t(saveObject->wincoeff) * stake);
      if (purse) purse->SetObjectState(str("purse_opening_add"));
    } else {
      game.money = ClampMoney(int64_t(game.money) - stake);
      if (purse) purse->SetObjectState(str("purse_opening"));
    }
  }
  ShowMoney();
  UpdateChips();
  // The bet is cleared last, since the settlement above reads both fields; from here ChooseChip
  // accepts a new chip.
  saveObject->chosenCell = saveObject->chosenChip = -1;
}

void TMinigameRouleteScreen::DropCarried() {
  TSceneObject* chip = drag_.active ? drag_.dragged : nullptr;
  // The drag is cleared before the chip is told, so code reached from DragOn no longer finds it
  // active.
  drag_ = SceneDrag();
  if (chip) chip->DragOn(TPoint(0, 0), nullptr);
}

void TMinigameRouleteScreen::MouseSceneLeft() {
  mouseSceneState = 2;
  if (drag_.active && drag_.dragged) {
    // The copy has to be taken before DropCarried, which resets drag_.
    rememberedDrag_ = drag_;
    // The chip comes back from outside: it is over nothing then.
    rememberedDrag_.target = nullptr;
    rememberedChip_ = drag_.dragged;
  }
  DropCarried();
}

void TMinigameRouleteScreen::MouseIn() {
  // State 1 is on the table, 2 is just left, 3 is one object passed since leaving, and 0 is given
  // up. MouseSceneEnter hands the chip back from state 3, so the way out and back may cross
  // exactly one object.
  switch (mouseSceneState) {
    case 2:
      mouseSceneState = 3;
      break;
    case 3:
      // A second interface object on the way: the chip is given up.
      ForgetChip();
      mouseSceneState = 0;
      break;
    case 1:
      mouseSceneState = 0;
      break;
    default:
      break;
  }
}

void TMinigameRouleteScreen::MouseSceneEnter() {
  const int32_t old = mouseSceneState;
  mouseSceneState = 1;
  if (old != 3 || !rememberedChip_) return;
  // Chip and drag are copied out first because ForgetChip clears both members, whether or not the
  // chip is handed back.
  TSceneObject* chip = rememberedChip_;
  const SceneDrag drag = rememberedDrag_;
  ForgetChip();
  if (!saveObject || saveObject->chosenChip == -1) return;
  // The bet may have changed in the meantime: the chip "fishka_2_3" returns to the hand if
  // chosenChip is still 2, otherwise the choice is cancelled.
  if (TChipImage::StakeOf(chip->Id()) != saveObject->chosenChip) {
    saveObject->chosenChip = -1;
    return;
  }
  drag_ = drag;
  // Repeating the press restores the "take" cursor and the carried picture that DropCarried
  // removed.
  chip->OnMouseDown(TPoint(0, 0));
}

void TMinigameRouleteScreen::OnPauseGame() {
  mouseSceneState = 1;
  // Unlike leaving the table, a pause gives the carried chip up for good: it is dropped and then
  // forgotten.
  DropCarried();
  ForgetChip();
  TSceneScreen::OnMouseMove(TPoint(-1, -1));
  // A chip that was chosen but not laid is released, while a bet with a cell stays for its spin.
  if (saveObject && saveObject->chosenCell == -1 && saveObject->chosenChip != -1) saveObject->chosenChip = -1;
}

bool TMinigameRouleteScreen::OnKeyDown(int key, int modifiers) {
  (void)modifiers;
  GameObject& game = GameObject::Instance();
  // In debug mode the key 1 adds two coins, and the chips are refreshed because more of them may
  // now be affordable.
  if (game.debug && key == '1') {
    game.money = ClampMoney(int64_t(game.money) + 2);
    ShowMoney();
    UpdateChips();
  }
  return true;
}

namespace {
TGameScreen* NewRouletteScreen() { return new TMinigameRouleteScreen(); }
}  // namespace

void RegisterRouletteScreen() {
  // The lookup keeps a repeated call from registering the screen twice.
  if (!FindScreenClass(str("TMinigameRouleteScreen")))
    RegisterScreenClass("TMinigameRouleteScreen", &NewRouletteScreen);
}

}  // namespace QB50
