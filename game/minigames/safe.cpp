// The safe game's save object and screen.
#include "game/minigames/safe.h"

#include <tinyxml.h>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/hidden_screen.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {

// The code has four digits.
constexpr int32_t kSafeDigits = 4;

}  // namespace

void TMinigameSafeSaveObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(revealedDigits);
}

bool TMinigameSafeSaveObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // The count goes through a local, so a failed read leaves revealedDigits unchanged.
  int32_t count = 0;
  if (!buffer.ReadInt(count)) return RecordDamaged(*this);
  revealedDigits = count;
  return true;
}

void TMinigameSafeScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  TiXmlElement* root = document.RootElement();
  // The prefixes are read from a "config" element directly under a root named "screen". Without
  // it, or with an empty attribute, the present prefixes stay.
  TiXmlElement* config = root && std::string(root->Value()) == "screen" ? root->FirstChildElement("config") : nullptr;
  if (!config) return;
  const str hint = ReadXmlString(config, "hint_name"), text = ReadXmlString(config, "text_name");
  if (!hint.IsEmpty()) hintPrefix = hint;
  if (!text.IsEmpty()) textPrefix = text;
}

TSceneObject* TMinigameSafeScreen::ActionObject() const { return FindInScene(*this, 0, str("action_object")); }

TMinigameSafeSaveObject* TMinigameSafeScreen::SaveObject() const {
  // An object with the right id but another class gives null, the same as a missing one, so
  // callers have a single case to test.
  TSceneObject* object = FindInScene(*this, 0, str("save_object"));
  return object && object->IsKindOf(TMinigameSafeSaveObject::StaticClassId())
             ? dynamic_cast<TMinigameSafeSaveObject*>(object)
             : nullptr;
}

bool TMinigameSafeScreen::Activate() {
  TMinigameScreen::Activate();
  RefreshHintCountdownText();
  // The count is taken again from the scene on each activation and replaces the loaded one, so
  // hints continue from the digits that are showing.
  CountRevealed();
  return true;
}

void TMinigameSafeScreen::CountRevealed() {
  TScene* scene = GetScene(0);
  if (!scene) return;
  TMinigameSafeSaveObject* save = SaveObject();
  if (!save || !ActionObject()) {
    LogWrite(StrPrintf("ERROR: Safe game '%s' needs 'save_object' and 'action_object' in its scene; it gives no hints",
                       GetId().CStr()));
    return;
  }
  int32_t count = 0;
  // Digits must be revealed in order, because counting ends at the first one that is missing, is
  // no image or is invisible. With 1, 2 and 4 showing and 3 invisible the count is 2.
  for (int32_t n = 1;; ++n) {
    TSceneObject* digit = scene->FindById(StrPrintf("%s%d", textPrefix.CStr(), n));
    if (!digit || !digit->IsKindOf(TImageObject::StaticClassId()) || InState(digit, "invisible")) break;
    ++count;
  }
  save->revealedDigits = count;
}

bool TMinigameSafeScreen::Deactivate() { return TMinigameScreen::Deactivate(); }

void TMinigameSafeScreen::ExitMinigame() {
  GameObject::Instance().SendGameEvent(str("change_location"), str("exit_minigame"));
}

void TMinigameSafeScreen::Update(double ms) {
  TMinigameSafeSaveObject* save = SaveObject();
  TSceneObject* action = ActionObject();
  // The countdown's condition holds while fewer than four digits are revealed and the action
  // object is not in "activate"; if either object is missing it is false.
  StepHintCountdown(*this, ms, save && save->revealedDigits < kSafeDigits && action && !InState(action, "activate"));
  TMinigameScreen::Update(ms);
}

void TMinigameSafeScreen::Hint() {
  TSceneObject* button = HintButton(*this);
  TScene* scene = GetScene(0);
  if (!HintsAllowed() || !scene || !button) return;
  TSceneObject* action = ActionObject();
  TMinigameSafeSaveObject* save = SaveObject();
  // Without both objects the screen stays inert.
  if (!action || !save) return;
  // Once the action object is in "activate" there is nothing to reveal, so the button is disabled
  // and no hint time is added.
  if (InState(action, "activate")) {
    button->SetObjectState(str("disabled"));
    return;
  }
  // The next digit follows the count: after 2 revealed digits, number 3 appears and its mark shows
  // the hint. Either object may be missing, and the count still moves on.
  const int32_t n = save->revealedDigits + 1;
  if (TSceneObject* digit = scene->FindById(StrPrintf("%s%d", textPrefix.CStr(), n)))
    digit->SetObjectState(str("appear"));
  if (TSceneObject* mark = scene->FindById(StrPrintf("%s%d", hintPrefix.CStr(), n))) mark->SetObjectState(str("hint"));
  save->revealedDigits = n;
  // The hint time is added at the very end, so the early returns above cost the player nothing.
  AddHintTime(GameObject::Instance().hiddenHintTime);
}

namespace {
TGameScreen* NewSafeScreen() { return new TMinigameSafeScreen(); }
}  // namespace

void RegisterSafeClasses() {
  RegisterSceneObjectClass("TMinigameSafeSaveObject", &CreateSceneObjectOf<TMinigameSafeSaveObject>);
  // The screen is registered if its name is still free, so a second call does not add it again.
  if (!FindScreenClass(str("TMinigameSafeScreen"))) RegisterScreenClass("TMinigameSafeScreen", &NewSafeScreen);
}

}  // namespace QB50
