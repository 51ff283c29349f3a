// What the puzzle and minigame screens share: lookups in their scenes, state names and record reads.
#include "game/minigames/minigame_support.h"

#include <cstdint>
#include <cstdlib>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/pick_objects.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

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

void FollowHintsAllowed(TSceneObject& button) {
  const bool disabled = InState(&button, "disabled");
  if (HintsAllowed() && disabled)
    button.SetObjectState(str("normal"));
  else if (!HintsAllowed() && !disabled)
    button.SetObjectState(str("disabled"));
}

int32_t ReadInt32Saturated(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

bool RecordDamaged(const TSceneObject& object) {
  LogWrite(StrPrintf("ERROR: Saved %s record of '%s' is cut short or damaged", object.ClassName(),
                     object.Id().CStr()));
  return false;
}

}  // namespace QB50
