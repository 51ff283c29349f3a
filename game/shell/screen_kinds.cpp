// The title and slide-talk screens, and the registration of every screen kind by class name.
#include "core/resources/xml.h"
#include "game/scene/scene_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_store.h"
#include "game/shell/slide_talk_screen.h"
#include "game/shell/title_screen.h"
#include "game/shell/video_screen.h"

namespace QB50 {

namespace {
TGameScreen* NewTitleScreen() { return new TTitleScreen(); }
TGameScreen* NewVideoScreen() { return new TDirectShowScreen(); }
TGameScreen* NewSlideTalkScreen() { return new TSlideTalkScreen(); }
}  // namespace

void RegisterScreenKinds() {
  // The title screen's entry stands for all three, which are registered together, so a second call
  // changes nothing.
  if (FindScreenClass(str("TTitleScreen"))) return;
  RegisterScreenClass("TTitleScreen", &NewTitleScreen);
  RegisterScreenClass("TDirectShowScreen", &NewVideoScreen);
  RegisterScreenClass("TSlideTalkScreen", &NewSlideTalkScreen);
}

// ---- slide talk

bool TSlideTalkScreen::Activate() {
  const bool result = TCommonScreen::Activate();
  // The scheme is chosen after the base activation whatever its result, and that result is still
  // what the caller gets.
  GameContent().SelectTalkScheme(str("Exterior"));
  return result;
}

bool TSlideTalkScreen::Deactivate() {
  GameContent().StopRandomTalk();
  return TCommonScreen::Deactivate();
}

void TSlideTalkScreen::Update(double ms) {
  TSceneScreen::Update(ms);
  GameContent().UpdateRandomTalk();
}

void TSlideTalkScreen::ReadConfig(TiXmlDocument& document) {
  TCommonScreen::ReadConfig(document);
  TiXmlElement* root = document.RootElement();
  // The root may be null for an empty document; the std::string makes the comparison one of text,
  // not of pointers.
  TiXmlElement* config = root && std::string(root->Value()) == "screen" ? root->FirstChildElement("config") : nullptr;
  if (!config) return;
  // Pairs each attribute with the member it sets. The pointers lead into this object, so the table
  // is built anew on each call.
  const struct {
    const char* name;
    int32_t* value;
  } kTimings[] = {{"penalty", &penalty},      {"time_pay", &timePay}, {"time_talk_1", &timeTalk1},
                  {"time_talk_2", &timeTalk2}, {"time_min", &timeMin}, {"time_max", &timeMax}};
  for (const auto& t : kTimings) {
    const char* text = config->Attribute(t.name);
    // The member's current value is also the fallback: time_pay="5000" replaces 60000, while a
    // missing or empty time_pay leaves 60000 in place.
    if (text && *text) *t.value = ReadXmlInt(config, t.name, *t.value);
  }
}

}  // namespace QB50
