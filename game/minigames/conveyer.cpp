// The conveyer's run, items, key object and screen.
#include "game/minigames/conveyer.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/object_state.h"
#include "game/scene/particles.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_task.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {

// Drives one timed belt run through the state held in ConveyerRun. InitGame collects the scene's
// objects and resets the run; the key object merely raises ConveyerStartRequested, which the next
// Update turns into ConveyerRunning. From then on Update calls Step to move the belt, arrow and
// lamp, while OnMouseDown takes wanted items off the belt. EndRun follows once elapsed reaches
// RunMs, through time or through the last needed pick. The object pointers are borrowed from the
// scene, and a non-null blank is the sign that InitGame succeeded, so ForgetGame has to drop them
// all together.
constexpr float kBeltStart = -100;
constexpr float kBeltY = 477;
constexpr float kBeltEnd = 1024;
// The gap between two items on the belt.
constexpr int kItemGap = 10;

std::unique_ptr<ConveyerRun>& RunHolder() {
  static std::unique_ptr<ConveyerRun> run;
  return run;
}

int ScreenWidth(const TSceneObject& object) {
  const TRect r = object.GetScreenRect();
  return r.right - r.left;
}

}  // namespace

// ---- ConveyerRun

ConveyerRun& ConveyerRun::Instance() {
  // Creates the run on demand, so the key object can ask for its state even when no screen has
  // made one yet.
  if (!RunHolder()) Create();
  return *RunHolder();
}

// Replaces any earlier run, so a reference taken from Instance() before this call must not be used
// after it.
void ConveyerRun::Create() { RunHolder() = std::make_unique<ConveyerRun>(); }

void ConveyerRun::Destroy() { RunHolder().reset(); }

// ---- Objects

void TMinigameConveyerItem::OnMouseIn() { SetGameCursor(1, str("normal_pick")); }

void TMinigameConveyerItem::OnMouseOut() { SetGameCursor(1, str("pick_normal")); }

void TMinigameConveyerKeyObject::EnterState(TSceneObjectState* state) {
  ConveyerRun& run = ConveyerRun::Instance();
  // A request counts only while waiting or after a run; in ConveyerRunning it is ignored, so the
  // key cannot restart a run halfway, and in ConveyerLeft it does nothing. A null state skips the
  // request but still reaches the base class.
  if (state && state->Name() == str("key_state_1") && (run.state == ConveyerWaiting || run.state == ConveyerOver))
    run.state = ConveyerStartRequested;
  TImageObject::EnterState(state);
}

// ---- Screen

TMinigameConveyerScreen::TMinigameConveyerScreen() { ConveyerRun::Create(); }

TMinigameConveyerScreen::~TMinigameConveyerScreen() { ConveyerRun::Destroy(); }

void TMinigameConveyerScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  TiXmlElement* config = ScreenConfigElement(document);
  if (!config) return;
  // The two move times are in seconds, as RunMs and MoveMs multiply them by 1000, while penalty is
  // in milliseconds, as Update subtracts the frame time from it directly.
  for (auto [name, field] :
       {std::pair{"move_time", &moveTime}, std::pair{"move_time_all", &runTime},
        std::pair{"move_velocity_start", &startSpeed}, std::pair{"move_velocity_end", &endSpeed},
        std::pair{"penalty", &penalty}, std::pair{"items_to_take", &itemsToTake}, std::pair{"items_count", &itemsCount},
        std::pair{"subitems_count", &subitemsCount}})
    ReadPresentInt(config, name, field);
  for (auto [name, field] :
       {std::pair{"items_names", &itemsPrefix}, std::pair{"contours_names", &contoursPrefix},
        std::pair{"counter", &counterId}, std::pair{"arrow", &arrowId}, std::pair{"lamp", &lampId},
        std::pair{"losung", &losungId}}) {
    const str text = ReadXmlString(config, name);
    // An empty text keeps the default id, so a configuration needs to name just the objects that
    // differ.
    if (!text.IsEmpty()) *field = text;
  }
}

// The product is taken in 64 bits so that a large runTime cannot overflow, and the floor of 1
// keeps Step from dividing by zero when the time is zero or negative.
int64_t TMinigameConveyerScreen::RunMs() const { return std::max<int64_t>(int64_t(runTime) * 1000, 1); }

int64_t TMinigameConveyerScreen::MoveMs() const { return std::max<int64_t>(int64_t(moveTime) * 1000, 1); }

bool TMinigameConveyerScreen::Activate() {
  TMinigameScreen::Activate();
  InitGame();
  return true;
}

bool TMinigameConveyerScreen::Deactivate() {
  // The base class deactivates first, while the object pointers are still set; its result is kept
  // across ForgetGame.
  const bool result = TMinigameScreen::Deactivate();
  ForgetGame();
  return result;
}

// Drops borrowed pointers without deleting anything. Clearing blank makes Playing() false, which
// stops Update before it reaches the belt.
void TMinigameConveyerScreen::ForgetGame() {
  arrow = lamp = dust = blank = losung = nullptr;
  counterText = nullptr;
  particles.clear();
  items.clear();
  contours.clear();
  shownContour = -1;
  belt.clear();
  nextItem = nullptr;
}

void TMinigameConveyerScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  // All the pointers come from one scene, so blank stands for the whole set. It is dereferenced
  // here, so this must run while the scene's objects still exist.
  if (scene && blank && blank->Scene() == scene) ForgetGame();
}

void TMinigameConveyerScreen::InitGame() {
  TScene* scene = GetScene(0);
  if (!scene) return;
  ForgetGame();
  ConveyerRun& run = ConveyerRun::Instance();
  // Also discards a start request raised before this point, for instance by the key object while
  // the scene was being set up.
  run.state = ConveyerWaiting;
  auto find = [scene](const str& id) { return scene->FindById(id); };
  counterText = dynamic_cast<TTextObject*>(find(counterId));
  arrow = find(arrowId);
  lamp = find(lampId);
  dust = find(str("dust_particle"));
  TSceneObject* blankObject = find(str("blank"));
  // Counts of zero or less make the game incomplete, so later code can rely on at least one group
  // holding at least one item.
  bool complete = counterText && arrow && lamp && dust && blankObject && itemsCount > 0 && subitemsCount > 0;
  for (int32_t i = 1; complete && i <= itemsCount; ++i) {
    std::vector<TMinigameConveyerItem*> group;
    for (int32_t j = 1; complete && j <= subitemsCount; ++j) {
      auto* item = dynamic_cast<TMinigameConveyerItem*>(find(StrPrintf("%s_%d_%d", itemsPrefix.CStr(), i, j)));
      complete = item != nullptr;
      if (item) group.push_back(item);
    }
    TSceneObject* contour = find(StrPrintf("%s_%d", contoursPrefix.CStr(), i));
    // One missing item or contour ends both loops, and the partly filled lists are thrown away
    // below.
    complete = complete && contour;
    contours.push_back(contour);
    items.push_back(group);
  }
  if (!complete) {
    LogWrite(StrPrintf("ERROR: Conveyer '%s' needs 'blank', '%s', '%s', '%s', 'dust_particle', %d x %d items '%s_%%d_%%d' "
                       "and their contours '%s_%%d' in its scene; it does not start",
                       GetId().CStr(), counterId.CStr(), arrowId.CStr(), lampId.CStr(), itemsCount, subitemsCount,
                       itemsPrefix.CStr(), contoursPrefix.CStr()));
    ForgetGame();
    return;
  }
  // Set only after the completeness check, because Playing() reads it as proof that the pointers
  // checked above are usable.
  blank = blankObject;
  counterText->SetLocalizedText(str("0"));
  counterText->QueueRefresh();
  arrow->SetRotation(0);
  EnterObjectState(lamp, "invisible");
  EnterObjectState(find(str("wheel_anim")), "normal");
  // Particles are numbered from 0 without gaps: the first missing number ends the list.
  for (int i = 0;; ++i) {
    auto* particle = dynamic_cast<TParticleObject*>(dust->Children().FindById(StrPrintf("particle%d", i)));
    if (!particle) break;
    particles.push_back(particle);
  }
  for (size_t g = 0; g < items.size(); ++g) {
    for (TMinigameConveyerItem* item : items[g]) {
      // Names count from 1 but groups from 0: with the default prefixes obj_3_2 gets group 2, and
      // contours[2] is contour_3. OnMouseDown and ShowContour rely on this match.
      item->group = int32_t(g);
      item->SetPosition(TVec2(kBeltStart, kBeltY));
    }
    EnterObjectState(contours[g], "invisible");
  }
  losung = find(losungId);
  EnterObjectState(losung, "blinking_start");
  elapsed = 0;
  taken = 0;
  lampStarted = false;
  UpdateCounter();
  auto& tasks = GameObject::Instance().Tasks();
  const auto task = tasks.find(str("PlayGame_ZavodMaster"));
  // With the task already complete the screen opens in ConveyerOver rather than ConveyerWaiting,
  // so mouse input goes to the base class from the start.
  if (task != tasks.end() && task->second.complete) {
    EnterObjectState(losung, "invisible");
    run.state = ConveyerOver;
  }
}

int32_t TMinigameConveyerScreen::UpdateCounter() {
  // Never below zero, so a result of 0 tells OnMouseDown that the goal is met. With 30 to take and
  // 12 taken it shows 18.
  const int32_t remaining = std::max(itemsToTake - taken, 0);
  if (counterText) {
    counterText->SetLocalizedText(StrPrintf("%d", remaining));
    counterText->QueueRefresh();
  }
  return remaining;
}

void TMinigameConveyerScreen::ShowContour(int32_t group) {
  // Maps an index outside the list to null. The first call after InitGame needs this, since
  // shownContour is then -1 and there is no old contour to hide.
  auto contour = [this](int32_t g) {
    return g >= 0 && size_t(g) < contours.size() ? contours[size_t(g)] : nullptr;
  };
  EnterObjectState(contour(shownContour), "disappear");
  shownContour = group;
  EnterObjectState(contour(shownContour), "appear");
}

bool TMinigameConveyerScreen::OnBelt(const TMinigameConveyerItem* item) const {
  return std::find(belt.begin(), belt.end(), item) != belt.end();
}

// Draws among all groups, whatever lies on the belt, so the wanted kind may repeat or have no item
// in view for a while.
int32_t TMinigameConveyerScreen::RandomGroup() const { return RandomChoice(int(items.size())); }

TMinigameConveyerItem* TMinigameConveyerScreen::PickNextItem() {
  // Drawn among the items off the belt, so that a belt holding every item cannot hold the game up.
  std::vector<TMinigameConveyerItem*> free;
  for (const auto& group : items)
    for (TMinigameConveyerItem* item : group)
      if (!OnBelt(item)) free.push_back(item);
  // Null means every item is riding; Step asks again on later updates, once one has left.
  if (free.empty()) return nullptr;
  TMinigameConveyerItem* item = free[size_t(RandomChoice(int(free.size())))];
  // The item is placed but not added to the belt. A caller must push it before drawing again, or
  // the same item could be drawn twice.
  item->SetPosition(TVec2(kBeltStart, kBeltY));
  return item;
}

void TMinigameConveyerScreen::Update(double ms) {
  if (TSceneObject* button = HintButton(*this)) {
    if (HintsAllowed()) {
      // The button's state is set only when it has to change, so a state that is already right is
      // not entered anew on each frame.
      if (InState(button, "disabled")) button->SetObjectState(str("normal"));
    } else if (!InState(button, "disabled")) {
      button->SetObjectState(str("disabled"));
    }
  }
  TSceneScreen::Update(ms);
  const int32_t dt = TruncToInt(ms);
  ConveyerRun& run = ConveyerRun::Instance();
  // Counted down before the Playing() and state checks, so a penalty also runs out while no run is
  // on.
  if (run.penaltyLeft > 0) run.penaltyLeft = std::max(run.penaltyLeft - dt, 0);
  if (!Playing()) return;
  if (run.state == ConveyerStartRequested) {
    run.state = ConveyerRunning;
    // The first item joins the belt before nextItem is drawn, which keeps the two from being the
    // same object.
    if (TMinigameConveyerItem* first = PickNextItem()) belt.push_back(first);
    nextItem = PickNextItem();
    wantedGroup = RandomGroup();
    ShowContour(wantedGroup);
  }
  if (run.state == ConveyerRunning && elapsed < RunMs()) Step(dt);
  // Checked after Step, so the run ends in the same update in which its time is used up.
  if (run.state == ConveyerRunning && elapsed >= RunMs()) EndRun();
}

void TMinigameConveyerScreen::Step(int32_t dt) {
  elapsed += dt;
  // One MoveMs covers 1024 units, and the fraction is cut off: with moveTime 2, a 16 ms frame
  // gives 8.192 and moves the items by 8.
  const int dx = TruncToInt(double(dt) * 1024.0 / double(MoveMs()));
  for (TMinigameConveyerItem* item : belt) item->SetPosition(TVec2(item->Position().x + float(dx), item->Position().y));
  // Items join at the back and all move by the same dx, so the front one is the furthest right and
  // the only one that needs testing.
  if (!belt.empty() && belt.front()->Position().x > kBeltEnd) {
    belt.front()->SetPosition(TVec2(kBeltStart, belt.front()->Position().y));
    belt.erase(belt.begin());
  }
  if (!nextItem) nextItem = PickNextItem();
  if (nextItem) {
    const int spacing = ScreenWidth(*nextItem) + kItemGap;
    if (belt.empty()) {
      // An empty belt takes the next item at its start.
      nextItem->SetPosition(TVec2(kBeltStart, kBeltY));
      belt.push_back(nextItem);
      // Items spaced by their own width plus kItemGap join one at a time, at most one per step.
      // Drawing after the push keeps the item just added out of the draw.
      nextItem = PickNextItem();
    } else if (TMinigameConveyerItem* last = belt.back(); last->Position().x - kBeltStart > float(spacing)) {
      // Placed relative to the last item, not at kBeltStart, so that frame length does not change
      // the gap. With a width of 100 the spacing is 110: a last item at 25 has gone 125, and the
      // next one starts at -85.
      nextItem->SetPosition(TVec2(last->Position().x - float(spacing), last->Position().y));
      belt.push_back(nextItem);
      nextItem = PickNextItem();
    }
  }
  // One full turn in radians per run: after 30 of 120 seconds the arrow stands at a quarter turn.
  const double turn = double(elapsed) * 2 * M_PI / double(RunMs());
  arrow->SetRotation(float(turn));
  // True in the last quarter of the run, after 90 of 120 seconds. lampStarted makes the lamp enter
  // its blinking state once instead of on each step.
  if (!lampStarted && int64_t(elapsed) * 4 > RunMs() * 3) {
    lampStarted = true;
    EnterObjectState(lamp, "blinking");
  }
  UpdateCounter();
}

void TMinigameConveyerScreen::EndRun() {
  // Leaving ConveyerRunning keeps Update from calling this again for the same run and lets clicks
  // through to the base class.
  ConveyerRun::Instance().state = ConveyerOver;
  TScene* scene = GetScene(0);
  if (taken < itemsToTake) {
    EnterObjectState(blank, "appear_no");
  } else {
    EnterObjectState(blank, "appear_yes");
    if (scene) EnterObjectState(scene->FindById(str("scene_task_execute_object_1")), "activate");
  }
  // Activated whether the goal was met or not; the object with the suffix _1 above is for success
  // alone.
  if (scene) EnterObjectState(scene->FindById(str("scene_task_execute_object")), "activate");
}

bool TMinigameConveyerScreen::OnMouseMove(const TPoint& p) {
  const int32_t state = ConveyerRun::Instance().state;
  // In the two states before the run starts, the move stops here and the base class does not see
  // it.
  if (!Playing() || state == ConveyerLeft || state == ConveyerRunning || state == ConveyerOver)
    return TMinigameScreen::OnMouseMove(p);
  return false;
}

bool TMinigameConveyerScreen::OnMouseUp(const TPoint& p) {
  const int32_t state = ConveyerRun::Instance().state;
  if (!Playing() || state == ConveyerLeft || state == ConveyerRunning || state == ConveyerOver)
    return TMinigameScreen::OnMouseUp(p);
  return false;
}

bool TMinigameConveyerScreen::OnMouseDown(const TPoint& p) {
  ConveyerRun& run = ConveyerRun::Instance();
  // A screen whose scene lacks the game still lets the player leave.
  if (run.state == ConveyerLeft || run.state == ConveyerOver || !Playing()) {
    TMinigameScreen::OnMouseDown(p);
    return false;
  }
  if (run.state != ConveyerRunning || run.penaltyLeft > 0) return false;
  TMinigameScreen::OnMouseDown(p);
  TPoint at = p;
  // The cursor window's pointer, when there is one, replaces the event's point for the hit test.
  if (TGameCursorWindow* cursor = GetCursorWindow()) at = TPoint(int(cursor->Pointer().x), int(cursor->Pointer().y));
  for (auto it = belt.begin(); it != belt.end(); ++it) {
    TMinigameConveyerItem* item = *it;
    // An item of another kind under the pointer is passed over, so a wanted item overlapping it
    // still counts.
    if (!item->HitTest(at, 1) || item->group != wantedGroup) continue;
    const TRect r = item->GetScreenRect();
    // Adds half the item's size to its position to centre the dust: for a 100 by 60 item that is
    // 50 and 30.
    dust->SetPosition(TVec2(item->Position().x + float((r.right - r.left) / 2),
                            item->Position().y + float((r.bottom - r.top) / 2)));
    EnterObjectState(dust, "show");
    for (TParticleObject* particle : particles) particle->Start();
    item->SetPosition(TVec2(kBeltStart, item->Position().y));
    // The erase invalidates the iterator, so the loop must not continue; the return below sees to
    // that.
    belt.erase(it);
    ++taken;
    // The last needed pick moves the clock to the end of the run, so the next Update skips Step
    // and calls EndRun.
    if (UpdateCounter() == 0) elapsed = int32_t(std::min<int64_t>(RunMs(), INT32_MAX));
    wantedGroup = RandomGroup();
    ShowContour(wantedGroup);
    return false;
  }
  // Reached when no wanted item was hit, so a click on bare belt costs the same as one on a wrong
  // item.
  run.penaltyLeft = penalty;
  return false;
}

void TMinigameConveyerScreen::Hint() {
  if (!HintsAllowed() || !GetScene(0) || !HintButton(*this) || ConveyerRun::Instance().state != ConveyerRunning)
    return;
  EnterObjectState(losung, "blinking");
}

void TMinigameConveyerScreen::ExitMinigame() {
  GameObject::Instance().SendGameEvent(str("change_location"), str("exit_minigame"));
  // In this state the key object's requests are ignored until InitGame sets ConveyerWaiting again.
  ConveyerRun::Instance().state = ConveyerLeft;
}

namespace {
TGameScreen* NewConveyerScreen() { return new TMinigameConveyerScreen(); }
}  // namespace

void RegisterConveyerClasses() {
  RegisterSceneObjectClass("TMinigameConveyerItem", &CreateSceneObjectOf<TMinigameConveyerItem>);
  RegisterSceneObjectClass("TMinigameConveyerKeyObject", &CreateSceneObjectOf<TMinigameConveyerKeyObject>);
  // The check keeps a repeated call from registering the screen class a second time.
  if (!FindScreenClass(str("TMinigameConveyerScreen")))
    RegisterScreenClass("TMinigameConveyerScreen", &NewConveyerScreen);
}

}  // namespace QB50
