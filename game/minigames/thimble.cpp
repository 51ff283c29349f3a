// The thimble game's round, cups and screen.
#include "game/minigames/thimble.h"

#include <tinyxml.h>

#include <cmath>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/content/inventory.h"
#include "game/content/pick_objects.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/object_state.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {

std::unique_ptr<ThimbleRound>& RoundHolder() {
  static std::unique_ptr<ThimbleRound> round;
  return round;
}

}  // namespace

// ---- ThimbleRound

ThimbleRound& ThimbleRound::Instance() {
  // A caller that comes before Create or after Destroy gets a fresh, empty round instead of a null
  // reference.
  if (!RoundHolder()) Create();
  return *RoundHolder();
}

// An existing round is replaced, so references taken from Instance before this call must not be
// used after it.
void ThimbleRound::Create() { RoundHolder() = std::make_unique<ThimbleRound>(); }

void ThimbleRound::Destroy() { RoundHolder().reset(); }

// ---- BezierPath

void BezierPath::Build(const TVec2& p0, const TVec2& p1, const TVec2& p2, const TVec2& p3, int32_t n) {
  P0 = p0, P1 = p1, P2 = p2, P3 = p3;
  count = n;
  points.clear();
  // The parameter runs from exactly 0 to exactly 1, so the last sample is p3 itself and a cup
  // lands on its place without drift. With n = 5 the third sample has t = 0.5 and weights 0.125,
  // 0.375, 0.375 and 0.125. An n of 0 or less gives no points.
  for (int32_t i = 0; i < n; ++i) {
    // One sample is the start point (its parameter would be 0 / 0).
    const float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
    points.emplace_back(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y);
  }
}

// ---- MinigameThimbleGlass

void MinigameThimbleGlass::EnterState(TSceneObjectState* state) {
  // The cups' own states drive the round. Reaching "end_move" after the intro or a win starts the
  // shuffle. After a loss it asks Update to show the ball's cup, and Update sets ThimbleWon for
  // that, so the next "end_move" leads back to shuffling.
  if (state && state->Name() == str("end_move")) {
    ThimbleRound& round = ThimbleRound::Instance();
    if (round.state == ThimbleIntro || round.state == ThimbleWon)
      round.state = ThimbleShuffling;
    else if (round.state == ThimbleLost)
      round.state = ThimbleRevealBall;
  }
  TImageObject::EnterState(state);
}

void MinigameThimbleGlass::OnMouseIn() {
  SetObjectState(str("mouse_in"));
  SetGameCursor(1, str("normal_pick"));
}

void MinigameThimbleGlass::OnMouseOut() {
  SetGameCursor(1, str("pick_normal"));
  SetObjectState(str("mouse_out"));
}

// ---- TMinigameThimbleScreen

TMinigameThimbleScreen::TMinigameThimbleScreen() { ThimbleRound::Create(); }

// The round lives as long as the screen, and the cups reach it through Instance.
TMinigameThimbleScreen::~TMinigameThimbleScreen() { ThimbleRound::Destroy(); }

void TMinigameThimbleScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  TiXmlElement* config = ScreenConfigElement(document);
  if (!config) return;
  for (auto [name, value] : {std::pair{"move_time", &moveTime}, std::pair{"move_velocity_start", &velocityStart},
                             std::pair{"move_velocity_end", &velocityEnd}}) {
    const char* text = config->Attribute(name);
    // An absent or empty attribute leaves the member's default untouched.
    if (text && *text) *value = ReadXmlInt(config, name, *value);
  }
  ballId = ReadXmlString(config, "ball");
  cupIds = ReadXmlString(config, "stakans");
}

bool TMinigameThimbleScreen::Activate() {
  TMinigameScreen::Activate();
  BindMinigameButtons(*this, GetScene(0));
  StartRound();
  SetGameCursor(2, str("normal"));
  return true;
}

bool TMinigameThimbleScreen::Deactivate() {
  // The pointers to cups, ball and texts are dropped first, so none of them is left when the base
  // deactivation lets the scene go.
  ForgetRound();
  // The scene leaves position 0 in the base deactivation; its globals must not outlive the game's visit.
  UnbindMinigameButtons(GetScene(0));
  return TMinigameScreen::Deactivate();
}

void TMinigameThimbleScreen::ExitMinigame() { TMinigameScreen::ExitMinigame(); }

void TMinigameThimbleScreen::ForgetRound() {
  ThimbleRound& round = ThimbleRound::Instance();
  round.cups.clear();
  round.swapInProgress = false;
  // In the intro state Update does nothing to the cups and clicks are ignored, so an emptied round
  // stays still.
  round.state = ThimbleIntro;
  ball = nullptr;
  moneyText = moneyText2 = nullptr;
  swapSound = nullptr;
  cupA = cupB = nullptr;
  pathA.Clear();
  pathB.Clear();
}

void TMinigameThimbleScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  if (scene && (GetScene(0) == scene || (ball && ball->Scene() == scene))) ForgetRound();
}

void TMinigameThimbleScreen::ShowMoney() {
  ShowPurseMoney(moneyText, moneyText2);
}

void TMinigameThimbleScreen::StartRound() {
  TScene* scene = GetScene(0);
  if (!scene) return;
  ForgetRound();
  shuffleElapsed = lastStep = swapSteps = swapIndex = 0;
  firstSwap = true;
  ThimbleRound& round = ThimbleRound::Instance();
  ball = scene->FindById(ballId);
  swapSound = scene->FindById(str("action_sound_loop"));
  moneyText = dynamic_cast<TTextObject*>(scene->FindById(str("money_message_text")));
  moneyText2 = dynamic_cast<TTextObject*>(scene->FindById(str("money_message_text2")));
  ShowMoney();
  for (const str& id : SplitGroup(cupIds)) {
    TSceneObject* object = scene->FindById(id);
    // Unknown ids and objects of another class are skipped, and the round still starts if two cups
    // remain.
    if (!object || !object->IsKindOf(MinigameThimbleGlass::StaticClassId())) continue;
    auto* cup = dynamic_cast<MinigameThimbleGlass*>(object);
    // A cup that held the ball in an earlier round would otherwise still count as a winner.
    cup->ballHolder = nullptr;
    cup->SetObjectState(str("pre_active_start"));
    round.cups.push_back(cup);
  }
  if (round.cups.size() < 2 || !ball) {
    LogWrite(StrPrintf("ERROR: Thimble game '%s' needs two cups and the ball '%s' in its scene; it does not start",
                       GetId().CStr(), ballId.CStr()));
    round.cups.clear();
    ball = nullptr;
    return;
  }
  // The ball starts under the second cup listed, which is why at least two are required above.
  MinigameThimbleGlass* cup = round.cups[1];
  cup->ballHolder = ball;
  ball->SetPosition(cup->Position());
  cup->SetObjectState(str("start_init"));
  round.state = ThimbleIntro;
}

void TMinigameThimbleScreen::MoveCup(MinigameThimbleGlass* cup, const TVec2& p) {
  cup->SetPosition(p);
  // ballHolder also serves as the mark of the winning cup, so the ball travels with that cup
  // through the swaps.
  if (cup->ballHolder && ball) ball->SetPosition(p);
}

void TMinigameThimbleScreen::EndSwap() {
  ThimbleRound::Instance().swapInProgress = false;
  if (swapSound) swapSound->SetObjectState(str("end"));
  swapIndex = 0;
  cupA = cupB = nullptr;
  pathA.Clear();
  pathB.Clear();
}

void TMinigameThimbleScreen::StartSwap() {
  ThimbleRound& round = ThimbleRound::Instance();
  const int count = int(round.cups.size());
  round.swapInProgress = true;
  if (swapSound) swapSound->SetObjectState(str("start"));
  swapIndex = 0;
  int a = RandomChoice(count);
  if (firstSwap) {
    // Every shuffle starts by moving the ball.
    firstSwap = false;
    for (int i = 0; i < count; ++i)
      if (round.cups[size_t(i)]->ballHolder) {
        a = i;
        break;
      }
  }
  // With three cups the offset of 1 or 2 reaches either of the other two: from cup 2 it gives 0 or
  // 1.
  int b = (a + RandomChoice(2) + 1) % count;
  // The pair is ordered by place in the list, not by position on the screen, which changes with
  // the swaps.
  if (b < a) std::swap(a, b);
  cupA = round.cups[size_t(a)];
  cupB = round.cups[size_t(b)];
  const TVec2 pa = cupA->Position(), pb = cupB->Position();
  const int d = TruncToInt(std::fabs(pb.x - pa.x));
  const int f = TruncToInt(d / 1.6);
  const int time = moveTime > 0 ? moveTime : 1;
  const int step = lastStep > 0 ? lastStep : 1;
  // Despite the names, v acts as a duration in milliseconds, moving from velocityStart to
  // velocityEnd over the shuffle: with 500 and 1000 it is 750 halfway, so swaps get slower.
  const double v = velocityStart - (shuffleElapsed / (time * 1000.0)) * (velocityStart - velocityEnd);
  // The step count turns that duration into updates of the last measured length. For cups 300
  // apart f is 187, and at v = 500 with 20 ms updates this gives 0.865 * 500 / 20, cut to 21
  // steps. Longer distances take longer, but just by the square root.
  swapSteps = TruncToInt(std::sqrt(f / 250.0) * v / step);
  const int c = RandomChoice(2);
  const float h = float(f / 2), g = float(2 * f);
  // Cups up to 400 apart swap with one going straight across and the other swinging out on y, and
  // c picks which. A cubic reaches three quarters of its control offset, so with f = 187 and both
  // cups level, g = 374 gives a swing of about 280.
  if (d <= 400 && c == 1) {
    pathA.Build(pa, TVec2(pa.x + h, pa.y), TVec2(pb.x - h, pb.y), pb, swapSteps);
    pathB.Build(pb, TVec2(pb.x, pb.y + g), TVec2(pa.x, pa.y + g), pa, swapSteps);
  } else if (d <= 400) {
    pathA.Build(pa, TVec2(pa.x, pa.y + g), TVec2(pb.x, pb.y + g), pb, swapSteps);
    pathB.Build(pb, TVec2(pb.x - h, pb.y), TVec2(pa.x + h, pa.y), pa, swapSteps);
  } else {
    // Cups further apart both swing, to opposite sides, so they pass without meeting. The sign of
    // k picks the side.
    const float k = c == 1 ? -float(f) : float(f);
    pathA.Build(pa, TVec2(pa.x, pa.y + k), TVec2(pb.x, pb.y + k), pb, swapSteps);
    pathB.Build(pb, TVec2(pb.x, pb.y - k), TVec2(pa.x, pa.y - k), pa, swapSteps);
  }
  // A path of one sample holds just its start point and would leave the cups where they were.
  if (swapSteps <= 1) {
    // Too short to animate: the cups change places at once.
    MoveCup(cupA, pb);
    MoveCup(cupB, pa);
    EndSwap();
  }
}

void TMinigameThimbleScreen::ShuffleStep() {
  ThimbleRound& round = ThimbleRound::Instance();
  if (!GetScene(0) || round.cups.size() < 2) return;
  if (!round.swapInProgress) {
    StartSwap();
    return;
  }
  // Starting and ending a swap take an update each besides the samples, so a swap of 21 steps
  // lasts 23 updates.
  if (swapIndex >= swapSteps || !cupA || !cupB) {
    EndSwap();
    return;
  }
  const size_t i = size_t(swapIndex);
  if (i < pathA.points.size()) MoveCup(cupA, pathA.points[i]);
  if (i < pathB.points.size()) MoveCup(cupB, pathB.points[i]);
  ++swapIndex;
}

MinigameThimbleGlass* TMinigameThimbleScreen::CupAt(const TPoint& p) const {
  for (MinigameThimbleGlass* cup : ThimbleRound::Instance().cups)
    if (cup->HitTest(p, 1)) return cup;
  return nullptr;
}

void TMinigameThimbleScreen::Update(double ms) {
  TMinigameScreen::Update(ms);
  ThimbleRound& round = ThimbleRound::Instance();
  const int32_t step = TruncToInt(ms);
  if (round.state == ThimbleShuffling) {
    shuffleElapsed += step;
    lastStep = step;
    const int32_t time = moveTime > 0 ? moveTime : 1;
    // A swap under way is finished even when the time is up, so the cups come to rest on their
    // places. The 64-bit product keeps a large move_time from overflowing.
    if (round.swapInProgress || int64_t(shuffleElapsed) < int64_t(time) * 1000) {
      ShuffleStep();
      return;
    }
    firstSwap = true;
    shuffleElapsed = 0;
    round.state = ThimbleAwaitPick;
    for (MinigameThimbleGlass* cup : round.cups) cup->SetHitTestMode(1);
    TGameCursorWindow* cursor = GetCursorWindow();
    // A mouse already resting on a cup may not bring a new OnMouseIn, so the hover look is set by
    // hand. Without a cursor window a point far off the screen is tested instead.
    const TVec2 at = cursor ? cursor->Pointer() : TVec2(-1000, -1000);
    if (MinigameThimbleGlass* cup = CupAt(TPoint(int(at.x), int(at.y)))) {
      cup->SetObjectState(str("mouse_in"));
      SetGameCursor(1, str("normal_pick"));
    }
  } else if (round.state == ThimbleRevealBall) {
    for (MinigameThimbleGlass* cup : round.cups)
      if (cup->ballHolder) {
        ForgetHoverAndFocus();
        SetGameCursor(1, str("pick_normal"));
        cup->SetObjectState(str("start_1"));
        round.state = ThimbleWon;
        return;
      }
    // If no cup holds the ball, the round goes on shuffling instead of waiting here for good.
    round.state = ThimbleShuffling;
  }
}

bool TMinigameThimbleScreen::OnMouseDown(const TPoint& p) {
  TMinigameScreen::OnMouseDown(p);
  ThimbleRound& round = ThimbleRound::Instance();
  if (round.state != ThimbleAwaitPick) return false;
  MinigameThimbleGlass* cup = CupAt(p);
  if (!cup) return false;
  GameObject& game = GameObject::Instance();
  TScene* scene = GetScene(0);
  // The stake must be covered before the pick, since a loss takes 2. With 1 coin the message
  // appears and the round keeps waiting.
  if (game.money < 2) {
    ShowNoMoneyMessage(scene);
    return false;
  }
  ForgetHoverAndFocus();
  SetGameCursor(1, str("pick_normal"));
  cup->SetObjectState(str("start_pick"));
  TSceneObject* purse = scene ? scene->FindById(str("Purse")) : nullptr;
  TSceneObject* anim = purse ? purse->Children().FindById(str("purse_anim")) : nullptr;
  // Both outcomes leave ThimbleAwaitPick, so a second click cannot pay twice. From 5 coins a win
  // gives 7 and a loss 3.
  if (cup->ballHolder) {
    round.state = ThimbleWon;
    if (anim) anim->SetObjectState(str("purse_opening_add"));
    game.money += 2;
  } else {
    round.state = ThimbleLost;
    if (anim) anim->SetObjectState(str("purse_opening"));
    game.money -= 2;
  }
  ShowMoney();
  return false;
}

namespace {
TGameScreen* NewThimbleScreen() { return new TMinigameThimbleScreen(); }
}  // namespace

void RegisterThimbleClasses() {
  RegisterSceneObjectClass("MinigameThimbleGlass", &CreateSceneObjectOf<MinigameThimbleGlass>);
  // The check lets this function run more than once without registering the screen class again.
  if (!FindScreenClass(str("TMinigameThimbleScreen")))
    RegisterScreenClass("TMinigameThimbleScreen", &NewThimbleScreen);
}

}  // namespace QB50
