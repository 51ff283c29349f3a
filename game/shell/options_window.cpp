/*
 * Shows the stored sound settings and the current display mode in the options window's controls.
 * Volume changes take two steps: a moving slider sets its sound group's volume at once, and
 * nothing is stored until the window's script calls SaveVolumes. Preferences hold levels as whole
 * thousandths, while the sliders and the sound manager work with fractions.
 */
#include "game/shell/options_window.h"

#include "core/resources/prefs_db.h"
#include "core/runtime/app_services.h"
#include "core/runtime/message.h"
#include "core/sound/sound_manager.h"
#include "core/ui/button.h"
#include "core/ui/slider.h"
#include "core/ui/window_manager.h"
#include "core/ui/window_script.h"
#include "game/shell/profiles.h"

namespace QB50 {

namespace {
// This window's sliders run over 0..1 for levels in thousandths.
constexpr float kOptionsLevelUnit = 1000.0f;
constexpr int kCurrentProfile = -2;

// Null while there are no user profiles; readers then use defaults and SaveVolumes stores nothing.
TPrefsDB* Prefs() {
  UserProfiles* profiles = UserProfiles::Instance();
  return profiles ? profiles->Database() : nullptr;
}

// Gives null for a missing child or one of another class, so the cast is made only after the class
// check.
template <class T>
T* ChildOf(TWindow* window, const char* name) {
  TWindow* child = window->FindChild(str(name), -1);
  return child && child->IsKindOf(&T::ClassId) ? static_cast<T*>(child) : nullptr;
}
}  // namespace

void* TOptions::ClassId() { return static_cast<TWindow*>(new TOptions()); }

TOptions::TOptions() {
  if (TWindowManager* wm = TWindowManager::Instance())
    if (TWindowScript* script = wm->GetScript()) script->BindMember("SaveVolumes", this, &TOptions::SaveVolumes);
}

void TOptions::PostChildrenInit(TWindowStyle& style) {
  TAppServices* app = AppServices();
  TPrefsDB* prefs = Prefs();
  if (TButton* button = ChildOf<TButton>(this, "fullscreen")) button->SetToggleState(app && app->IsFullscreen());
  if (TButton* button = ChildOf<TButton>(this, "letterbox")) button->SetToggleState(app && app->IsLetterbox());
  if (TButton* button = ChildOf<TButton>(this, "mutebox"))
    button->SetToggleState(prefs && prefs->GetInt(str("soundoff"), 0, kCurrentProfile) == 1);
  // A stored 750 puts the knob at 0.75. Without preferences the default level is scaled the same
  // way.
  if (TSlider* slider = ChildOf<TSlider>(this, "sfxlevelslider"))
    slider->SetValue(float(prefs ? prefs->GetInt(str("soundlevel"), kDefaultSoundLevel, kCurrentProfile)
                                 : kDefaultSoundLevel) / kOptionsLevelUnit, true);
  if (TSlider* slider = ChildOf<TSlider>(this, "musiclevelslider"))
    slider->SetValue(float(prefs ? prefs->GetInt(str("musiclevel"), kDefaultSoundLevel, kCurrentProfile)
                                 : kDefaultSoundLevel) / kOptionsLevelUnit, true);
  TWindow::PostChildrenInit(style);
}

// Takes only value changes of the two level sliders, told apart by the name in the message; the
// rest is reported as not handled.
bool TOptions::OnMessage(TMessage* message) {
  if (!message || message->type != kSliderValChanged) return false;
  const int group = message->text == str("sfxlevelslider")     ? kSoundGroupEffects
                    : message->text == str("musiclevelslider") ? kSoundGroupMusic
                                                               : -1;
  if (group < 0) return false;
  TSlider* slider = ChildOf<TSlider>(this, message->text.CStr());
  if (slider)
    if (TSoundManager* sound = TSoundManager::Instance()) sound->SetGroupVolume(group, slider->GetValue());
  return true;
}

// The conversion cuts off the fraction: a knob at 0.7509 is stored as 750. A missing slider leaves
// its stored level unchanged.
void TOptions::SaveVolumes() {
  TPrefsDB* prefs = Prefs();
  if (!prefs) return;
  if (TSlider* slider = ChildOf<TSlider>(this, "sfxlevelslider"))
    prefs->SetInt(str("soundlevel"), int(slider->GetValue() * kOptionsLevelUnit), kCurrentProfile, true);
  if (TSlider* slider = ChildOf<TSlider>(this, "musiclevelslider"))
    prefs->SetInt(str("musiclevel"), int(slider->GetValue() * kOptionsLevelUnit), kCurrentProfile, true);
}

}  // namespace QB50
