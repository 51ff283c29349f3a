// What the puzzle and minigame screens share: lookups in their scenes, state names and record reads.
#include "game/minigames/minigame_support.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/content/inventory.h"
#include "game/content/pick_objects.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/scene/text_object.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"
#include "game/shell/minigame_screen.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

// Gives a reference, so the empty name for a null state is a function-local static that outlives
// the call.
const str& StateName(TSceneObjectState* state) {
  static const str none;
  return state ? state->Name() : none;
}

str CurrentFrameName(const TSceneObject& object) {
  const VexoImage* frame = object.CurrentFrame();
  return frame ? frame->id : str();
}

// Reads into a local so that a failed read cannot leave a half-filled field. The failure path
// passes on RecordDamaged's false, which lets LoadState methods chain this call with &&.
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

// Sets a state only when the button is on the wrong side of "disabled". Repeated calls therefore
// do not restart "normal", and while hints are allowed the button keeps whatever other state it is
// in.
void FollowHintsAllowed(TSceneObject& button) {
  const bool disabled = InState(&button, "disabled");
  if (HintsAllowed() && disabled)
    button.SetObjectState(str("normal"));
  else if (!HintsAllowed() && !disabled)
    button.SetObjectState(str("disabled"));
}

TiXmlElement* ScreenConfigElement(TiXmlDocument& document) {
  TiXmlElement* root = document.RootElement();
  return root && std::string(root->Value()) == "screen" ? root->FirstChildElement("config") : nullptr;
}

void ShowPurseMoney(TTextObject* text, TTextObject* text2) {
  const int32_t money = GameObject::Instance().money;
  for (auto [object, fontKey] : {std::pair{text, "purse_money_font"}, std::pair{text2, "purse_money_font2"}}) {
    if (!object) continue;
    object->SetLocalizedText(MoneyText(money, fontKey));
    object->QueueRefresh();
  }
}

void BindMinigameButtons(TMinigameScreen& screen, TScene* scene) {
  if (!scene) return;
  GameObject& game = GameObject::Instance();
  // The globals are tied to the address of this screen, so UnbindMinigameButtons has to clear them
  // before the screen goes away.
  scene->Script()->BindMember("OnExitButtonClick", &screen, &TMinigameScreen::ExitMinigame);
  scene->Script()->BindMember("OnMenuButtonClick", &game, &GameObject::OnMenuButtonClick);
  scene->Script()->BindMember("OnTutorialButtonClick", &game, &GameObject::OnTutorialButtonClick);
}

void UnbindMinigameButtons(TScene* scene) {
  if (scene)
    scene->Script()->DoLuaString(str("OnExitButtonClick = nil; OnMenuButtonClick = nil; OnTutorialButtonClick = nil"));
}

int32_t ReadInt32Saturated(const std::string& text) {
  // strtoll itself stops at the limits of long long, so even endless digits reach the two checks
  // below. "3000000000" gives 2147483647, "12abc" gives 12, and text without a leading number
  // gives 0.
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

void ReadPresentInt(const TiXmlElement* element, const char* name, int32_t* field) {
  const char* text = element ? element->Attribute(name) : nullptr;
  // An attribute that is present but empty counts as missing. The field's current value also
  // serves as the default handed to ReadXmlInt.
  if (text && *text) *field = ReadXmlInt(element, name, *field);
}

// With r in [0, 1) the result lies in 0 to n - 1: r = 0.74 and n = 4 give floor(2.96) = 2.
int RandomChoice(int n) { return int(std::floor(GameObject::Instance().Random().NextReal53() * double(n))); }

void EnterObjectState(TSceneObject* object, const char* state) {
  if (object) object->SetObjectState(str(state));
}

void ShowNoMoneyMessage(TScene* scene) {
  // The cast of a null pointer is null, so no scene, no such object and an object of another class
  // all end at the check below.
  auto* message = dynamic_cast<TTextObject*>(scene ? scene->FindById(str("message_text")) : nullptr);
  if (!message) return;
  message->SetText(StrFormat(LocalizedText("no_money_sub_font"), LocalizedText("msg_not_enough_money")));
  message->QueueRefresh();
  // The state comes after the text, so what appears is already the new message.
  message->SetObjectState(str("appear_timer"));
}

}  // namespace QB50
