// Hidden-object screens and the hint countdown.
#include "game/content/hidden_screen.h"

#include <tinyxml.h>

#include "core/runtime/str_format.h"
#include "game/content/hidden_objects.h"
#include "game/content/hidden_panels.h"
#include "game/content/pick_objects.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/data_storage.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {

// The button turns usable this close to the end of the countdown.
constexpr int32_t kHintReadyMs = 80;

// The countdown values of the current location: milliseconds left and the seconds last shown.
bool CountdownValues(int32_t** left, int32_t** shown) {
  // On success both pointers lead into the location's stored values, so writing through them
  // changes the storage directly. A slot, map or value that cannot be found gives false, and
  // callers then leave the countdown alone.
  SceneSlot* slot = CurrentSceneSlot();
  if (!slot) return false;
  TDataStorage::TDataStorageMap* map = nullptr;
  if (!GameObject::Instance().DataStorage().GetMap(slot->location, &map) || !map) return false;
  return map->GetValue(str("hint_timer"), left) && map->GetValue(str("last_time"), shown);
}

TScene* PanelOf(const TSceneScreen& screen) {
  // The count is checked first, so a screen with too few scenes gives null instead of an index out
  // of range.
  return screen.SceneCount() > kScenePosPanel ? screen.GetScene(kScenePosPanel) : nullptr;
}

TGameScreen* NewHiddenScreen() { return new THiddenScreen(); }
TGameScreen* NewCursorHiddenScreen() { return new TCursorHiddenScreen(); }

}  // namespace

// Stored time, button and text are all updated from the same new value. The order matters: `shown`
// is settled before the timer's visibility is chosen from it.
void StepHintCountdown(TSceneScreen& screen, double stepMs, bool unfinished) {
  TScene* panel = PanelOf(screen);
  TSceneObject* button = panel ? panel->FindById(str("hint_btn")) : nullptr;
  if (!button) return;
  TSceneObject* timer = panel->FindById(str("hint_timer"));
  int32_t *left = nullptr, *shown = nullptr;
  if (!CountdownValues(&left, &shown)) return;
  const double remaining = *left;
  // Stops at 0 and drops the fraction: 1000 ms less a step of 16.7 leaves 983. A step as long as
  // the remaining time gives 0.
  const int32_t now = stepMs < remaining ? TruncToInt(remaining - stepMs) : 0;
  *left = now;
  // At difficulty 0 time still runs down, but the button is kept disabled and the timer hidden.
  // The -1 makes the text be written again if the difficulty changes later.
  if (GameObject::Instance().difficulty == 0) {
    *shown = -1;
    // Only done on the way into "disabled". The qualified call skips TCursorHiddenScreen's
    // override, which would otherwise move its cursor image to the corner.
    if (!InState(button, "disabled")) {
      // Ends any hover on the button before it goes dark.
      screen.TSceneScreen::OnMouseMove(TPoint(-1000, -1000));
      button->SetObjectState(str("disabled"));
    }
    if (timer && !InState(timer, "invisible")) timer->SetObjectState(str("invisible"));
    return;
  }
  // Both parts are needed: with nothing left to find, the button stays disabled even when the time
  // has run out.
  const bool enabled = now <= kHintReadyMs && unfinished;
  const int32_t seconds = now / 1000;
  // The text is rebuilt only when the whole second changes, not on every step. 125000 ms gives 125
  // seconds and the text "02:05".
  if (seconds != *shown) {
    *shown = seconds;
    if (now != 0 && timer && timer->IsKindOf(TTextObject::StaticClassId()))
      static_cast<TTextObject*>(timer)->SetLocalizedText(
          StrFormat(LocalizedText("outline_2_000000_font"), StrPrintf("%02d:%02d", seconds / 60, seconds % 60)));
  }
  // With nothing left to find, -1 hides the timer below and forces a fresh text once there is
  // something to find again.
  if (!unfinished) *shown = -1;
  // The timer disappears in the last second: at 999 ms `shown` is 0, while the button waits until
  // 80 ms.
  if (timer) timer->SetObjectState(str(*shown < 1 ? "invisible" : "visible"));
  if (!enabled)
    button->SetObjectState(str("disabled"));
  else if (InState(button, "disabled"))
    button->SetObjectState(str("normal"));
}

// The seconds are never negative, so -1 differs from the next value and makes the next step write
// the text.
void RefreshHintCountdownText() {
  int32_t *left = nullptr, *shown = nullptr;
  if (CountdownValues(&left, &shown)) *shown = -1;
}

bool AddHintTime(int32_t ms) {
  int32_t *left = nullptr, *shown = nullptr;
  // The time is added to what is left rather than replacing it, so hints given in a row add up.
  if (!CountdownValues(&left, &shown)) return false;
  *left += ms;
  return true;
}

// ---- THiddenScreen

THiddenScreen::~THiddenScreen() = default;

// Without a "hidden_task" attribute the name follows the screen id: id "attic" gives
// "Hidden_attic". The id must therefore be set before this runs.
void THiddenScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  TiXmlElement* root = document.RootElement();
  TiXmlElement* config = root && std::string(root->Value()) == "screen" ? root->FirstChildElement("config") : nullptr;
  if (const char* task = config ? config->Attribute("hidden_task") : nullptr)
    hiddenTask_ = str(task);
  else
    hiddenTask_ = StrPrintf("Hidden_%s", id_.CStr());
}

// Looked up by name on each call, so callers see the task map as it is now. The pointer leads into
// the map and should not be kept across actions that may change the tasks.
TGameTask* THiddenScreen::HiddenTask() const {
  auto& tasks = GameObject::Instance().Tasks();
  const auto found = tasks.find(hiddenTask_);
  return found == tasks.end() ? nullptr : &found->second;
}

// A task without conditions counts as finished, as does an unknown task, so neither enables the
// hint button.
bool THiddenScreen::Unfinished() const {
  const TGameTask* task = HiddenTask();
  if (!task) return false;
  for (const auto& c : task->conditions)
    if (!c->satisfied) return true;
  return false;
}

bool THiddenScreen::Activate() {
  TMinigameScreen::Activate();
  RefreshHintCountdownText();
  if (SceneCount() >= 1 && GetScene(0)) {
    // The box pointers are dropped so that RefreshPanels looks them up in the panel as it is now.
    // It does the pending work too, so the flag is cleared.
    objectsBox_ = nullptr;
    textsBox_ = nullptr;
    RefreshPanels();
    refresh = false;
  }
  return true;
}

// The pointers are cleared before the base deactivates, so none is left pointing into a scene that
// may go away.
bool THiddenScreen::Deactivate() {
  objectsBox_ = nullptr;
  textsBox_ = nullptr;
  return TMinigameScreen::Deactivate();
}

// Asks each box for its scene, so it has to run while the boxes still exist.
void THiddenScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  if (objectsBox_ && objectsBox_->Scene() == scene) objectsBox_ = nullptr;
  if (textsBox_ && textsBox_->Scene() == scene) textsBox_ = nullptr;
}

// Finds each box once by id and kind, then keeps the pointer until Deactivate or ForgetObjectsOf
// clears it. With neither box, or without the task, the picture's objects are not touched.
void THiddenScreen::RefreshPanels() {
  if (TScene* panel = SceneCount() >= 5 ? GetScene(kScenePosPanel) : nullptr) {
    TSceneObject* object = objectsBox_ ? nullptr : panel->FindById(str("HiddensBox"));
    if (object && object->IsKindOf(THiddensBoxObject::StaticClassId())) objectsBox_ = static_cast<THiddensBoxObject*>(object);
    object = textsBox_ ? nullptr : panel->FindById(str("HiddenTextsBox"));
    if (object && object->IsKindOf(THiddenTextsBoxObject::StaticClassId()))
      textsBox_ = static_cast<THiddenTextsBoxObject*>(object);
  }
  for (int box = 0; box < 2; ++box) {
    if (box == 0 ? !objectsBox_ : !textsBox_) continue;
    TGameTask* task = HiddenTask();
    if (!task) continue;
    if (box == 0)
      objectsBox_->Fill(task);
    else
      textsBox_->Fill(task);
    // After a load or a find each object of the picture shows whether it was found.
    TScene* picture = GetScene(0);
    for (const auto& c : task->conditions) {
      TSceneObject* object = picture ? picture->FindById(c->item) : nullptr;
      if (!object) continue;
      // Only an object still in "normal" starts the find state, so one already found is not
      // started again. An unsatisfied condition sets its object back to "normal".
      if (c->satisfied && InState(object, "normal"))
        object->SetObjectState(str("find_success"));
      else if (!c->satisfied)
        object->SetObjectState(str("normal"));
    }
  }
}

// The countdown runs on every update, but the panel is filled only when `refresh` was set, and the
// flag is cleared once that is done.
void THiddenScreen::Update(double ms) {
  TMinigameScreen::Update(ms);
  if (SceneCount() < 5 || !GetScene(kScenePosPanel)) return;
  StepHintCountdown(*this, ms, Unfinished());
  if (refresh) {
    RefreshPanels();
    refresh = false;
  }
}

// Gives a hint for the first unsatisfied condition whose object is in the picture, and adds the
// waiting time even when that object has no "hint" child. Conditions without an object in the
// picture are passed over.
void THiddenScreen::Hint() {
  TScene* panel = PanelOf(*this);
  TSceneObject* button = panel ? panel->FindById(str("hint_btn")) : nullptr;
  if (!button || GameObject::Instance().difficulty == 0) return;
  TGameTask* task = HiddenTask();
  if (!task) return;
  TScene* picture = GetScene(0);
  bool walkedToEnd = true;
  for (size_t i = 0; i < task->conditions.size(); ++i) {
    const TTaskCondition& c = *task->conditions[i];
    TSceneObject* object = !c.satisfied && picture ? picture->FindById(c.item) : nullptr;
    if (!object) continue;
    if (TSceneObject* hint = object->Children().FindById(str("hint"))) hint->SetObjectState(str("start"));
    AddHintTime(GameObject::Instance().hiddenHintTime);
    // True only when the hinted condition is the last: the third of five gives 3 == 5, false. It
    // also stays true when no object was found to hint at.
    walkedToEnd = i + 1 == task->conditions.size();
    break;
  }
  if (walkedToEnd) button->SetObjectState(str("normal"));
}

void THiddenScreen::ExitMinigame() {
  GameObject& game = GameObject::Instance();
  // The event is sent only if the event system accepts it at this moment; otherwise the screen
  // stays open.
  if (game.Events().CanSendEvent(str("change_location"))) game.SendGameEvent(str("change_location"), str("exit_hidden"));
}

bool THiddenScreen::OnKeyDown(int key, int modifiers) {
  (void)modifiers;
  // Only the W key in debug mode does anything, yet every key is reported as handled.
  if (GameObject::Instance().debug && key == 'W') FindAll();
  return true;
}

void THiddenScreen::FindAll() {
  TGameTask* task = HiddenTask();
  TScene* picture = GetScene(0);
  if (!task || !picture) return;
  // Each find may complete the task and run its actions: the items are taken first.
  std::vector<str> items;
  for (const auto& c : task->conditions) items.push_back(c->item);
  for (size_t i = 0; i < items.size(); ++i) {
    // Task and scene are fetched again each round, since the previous find may have changed them.
    // The index check covers a condition list that has become shorter.
    TGameTask* current = HiddenTask();
    if (!current || i >= current->conditions.size() || current->conditions[i]->satisfied) continue;
    TSceneObject* object = GetScene(0) ? GetScene(0)->FindById(items[i]) : nullptr;
    if (!object || !object->IsKindOf(TPickObject::StaticClassId())) continue;
    object->OnMouseOut();
    StartParticle(object);
    // Comes last because it runs the quest's actions, after which `object` may no longer be valid.
    ReportHiddenFound(*static_cast<TPickObject*>(object));
  }
}

void THiddenScreen::SaveState(TSaveBuffer& buffer) { buffer.WriteString(hiddenTask_); }

bool THiddenScreen::LoadRecord(TSaveBuffer& buffer) {
  // Read into a local first, so a failed read leaves the task name as it was.
  str name;
  if (buffer.ReadString(name) == 0) return false;
  hiddenTask_ = name;
  return true;
}

// ---- TCursorHiddenScreen

TCursorHiddenScreen::~TCursorHiddenScreen() = default;

void TCursorHiddenScreen::ReadConfig(TiXmlDocument& document) {
  THiddenScreen::ReadConfig(document);
  TiXmlElement* root = document.RootElement();
  TiXmlElement* config = root && std::string(root->Value()) == "screen" ? root->FirstChildElement("config") : nullptr;
  const char* name = config ? config->Attribute("cursor_image_name") : nullptr;
  // A name that is absent or empty leaves the member unchanged.
  if (name && *name) cursorImageName_ = str(name);
}

bool TCursorHiddenScreen::Activate() {
  THiddenScreen::Activate();
  // Looked up after the base has activated the screen. The pointer is borrowed from the picture
  // and dropped in Deactivate and ForgetObjectsOf.
  if (TScene* picture = GetScene(0)) cursorImage_ = picture->FindById(cursorImageName_);
  return true;
}

bool TCursorHiddenScreen::Deactivate() {
  cursorImage_ = nullptr;
  return THiddenScreen::Deactivate();
}

void TCursorHiddenScreen::ForgetObjectsOf(const TScene* scene) {
  THiddenScreen::ForgetObjectsOf(scene);
  if (cursorImage_ && cursorImage_->Scene() == scene) cursorImage_ = nullptr;
}

bool TCursorHiddenScreen::OnMouseMove(const TPoint& p) {
  if (cursorImage_)
    cursorImage_->SetPosition(TVec2(float(std::clamp(p.x, 0, 1024)), float(std::clamp(p.y, 0, 768))));
  return THiddenScreen::OnMouseMove(p);
}

void RegisterHiddenScreens() {
  // A second call does nothing. Only the first name is tested, so the two classes must be
  // registered together.
  if (FindScreenClass(str("THiddenScreen"))) return;
  RegisterScreenClass("THiddenScreen", &NewHiddenScreen);
  RegisterScreenClass("TCursorHiddenScreen", &NewCursorHiddenScreen);
}

}  // namespace QB50
