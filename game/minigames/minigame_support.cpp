// The hint countdown shared by the puzzle and minigame screens, and lookups in their scenes.
#include "game/minigames/minigame_support.h"

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/pick_objects.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"
#include "game/shell/scene_screen.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {

// The value of the current location's data-storage group, or null when the current scene has no slot.
int32_t* HintValue(const char* key) {
  SceneSlot* slot = CurrentSceneSlot();
  if (!slot) return nullptr;
  TDataStorage::TDataStorageMap* map = nullptr;
  int32_t* value = nullptr;
  if (!GameObject::Instance().DataStorage().GetMap(slot->location, &map) || !map) return nullptr;
  return map->GetValue(str(key), &value) ? value : nullptr;
}

}  // namespace

bool InState(const TSceneObject* object, const char* state) {
  return object && object->CurrentStateIndex() >= 0 && object->CurrentStateName() == str(state);
}

const str& StateName(TSceneObjectState* state) {
  static const str none;
  return state ? state->Name() : none;
}

str CurrentFrameName(const TSceneObject& object) {
  const VexoImage* frame = object.CurrentFrame();
  return frame ? frame->id : str();
}

bool ReadRecordString(TSaveBuffer& buffer, str& field, const TSceneObject& object) {
  str read;
  if (buffer.ReadString(read) == 0) return RecordDamaged(object);
  field = read;
  return true;
}

TSceneObject* FindInScene(const TSceneScreen& screen, int position, const str& id) {
  TScene* scene = screen.GetScene(position);
  return scene ? scene->FindById(id) : nullptr;
}

TSceneObject* HintButton(const TSceneScreen& screen) { return FindInScene(screen, kScenePosPanel, str("hint_btn")); }

bool HintsAllowed() { return GameObject::Instance().difficulty != 0; }

void MinigameHintStep(TSceneScreen& screen, double step, bool unfinished) {
  TSceneObject* button = HintButton(screen);
  if (!button) return;
  auto* text = dynamic_cast<TTextObject*>(FindInScene(screen, kScenePosPanel, str("hint_timer")));
  int32_t* timer = HintValue("hint_timer");
  int32_t* lastTime = HintValue("last_time");
  if (!timer || !lastTime) return;
  const double remaining = *timer;
  *timer = step < remaining ? TruncToInt(remaining - step) : 0;
  const int32_t left = *timer;
  if (!HintsAllowed()) {
    *lastTime = -1;
    if (!InState(button, "disabled")) {
      screen.TSceneScreen::OnMouseMove(TPoint(-1000, -1000));
      button->SetObjectState(str("disabled"));
    }
    if (text && !InState(text, "invisible")) text->SetObjectState(str("invisible"));
    return;
  }
  const bool enabled = left <= 80 && unfinished;
  const int32_t seconds = left / 1000;
  if (seconds != *lastTime) {
    *lastTime = seconds;
    if (left != 0 && text)
      text->SetLocalizedText(StrFormat(LocalizedText("outline_2_000000_font"),
                                       StrPrintf("%02d:%02d", seconds / 60, seconds % 60)));
  }
  if (!unfinished) *lastTime = -1;
  if (text) text->SetObjectState(str(*lastTime <= 0 ? "invisible" : "visible"));
  if (enabled) {
    if (InState(button, "disabled")) button->SetObjectState(str("normal"));
  } else {
    button->SetObjectState(str("disabled"));
  }
}

void AddMinigameHintTime(int32_t ms) {
  if (int32_t* timer = HintValue("hint_timer")) *timer += ms;
}

void SetMinigameHintTime(int32_t ms) {
  if (int32_t* timer = HintValue("hint_timer")) *timer = ms;
}

bool RecordDamaged(const TSceneObject& object) {
  LogWrite(StrPrintf("ERROR: Saved %s record of '%s' is cut short or damaged", object.ClassName(),
                     object.Id().CStr()));
  return false;
}

}  // namespace QB50
