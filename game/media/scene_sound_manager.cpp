/*
 * Moves the volume of sound group 110 through screen changes and pauses, and plays voice lines by
 * switching the state of a scene object. ApplyTransition and Pause set flags and start values, and
 * Tick, called by the 15 ms ticker, moves the volume from them until the change is done. A pause
 * fade goes before a transition, and stopped_ holds both still until a resume or a new transition
 * clears it. Volumes set on the group are shares of the master group's level. Voice lines keep no
 * state here: their object is looked up in the current screen at each call.
 */
#include "game/media/scene_sound_manager.h"

#include <algorithm>

#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/sound/sound_manager.h"
#include "game/scene/interface_image.h"
#include "game/scene/scene.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {
constexpr int kSceneMain = 0;
constexpr int kSceneDialog = 2;
constexpr int kScenePanel = 4;

// Cut to 32 bits; differences stay right across the wrap: from 4294967290 to 10 is 16 ms.
uint32_t Now() { return uint32_t(GetAppTimer()); }

void SetGroup(int group, float volume) {
  if (TSoundManager* sound = TSoundManager::Instance()) sound->SetGroupVolume(group, volume);
}

void PauseGroup(bool pause, int group) {
  if (TSoundManager* sound = TSoundManager::Instance()) sound->PauseGroup(pause, group);
}

TScene* CurrentScene(int index) {
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  return screen ? screen->GetScene(index) : nullptr;
}

TInterfaceImage* DialogObject(TScene* scene) {
  TSceneObject* object = scene ? scene->FindById(str("action_sound_dialog")) : nullptr;
  return object && object->IsKindOf(TInterfaceImage::StaticClassId()) ? static_cast<TInterfaceImage*>(object)
                                                                       : nullptr;
}
}  // namespace

TAnimateManagerTickerTask::TAnimateManagerTickerTask(TSceneSoundManager* manager, const std::shared_ptr<int>& life)
    : manager_(manager), life_(life) {
  Schedule(15, kAnimTaskFixedRate);
}

bool TAnimateManagerTickerTask::Animate() {
  // The token is tested before manager_ is touched, because the raw pointer dangles once the
  // manager is destroyed.
  if (life_.expired()) return false;
  manager_->Tick();
  return true;
}

// ---- Scene sounds

TSceneSoundManager::TSceneSoundManager() : life_(std::make_shared<int>(0)) {
  if (TAppServices* app = AppServices()) app->AddTask(new TAnimateManagerTickerTask(this, life_));
}

namespace {
std::unique_ptr<TSceneSoundManager> gSceneSounds;
}  // namespace

TSceneSoundManager& TSceneSoundManager::Instance() {
  if (!gSceneSounds) gSceneSounds = std::make_unique<TSceneSoundManager>();
  return *gSceneSounds;
}

// The manager's token dies with it, so its ticker stops at the next step; a later Instance call
// makes a new manager with a new ticker.
void TSceneSoundManager::Destroy() { gSceneSounds.reset(); }

float TSceneSoundManager::MasterLevel() const {
  TSoundManager* sound = TSoundManager::Instance();
  return sound ? sound->GetGroupVolume(GetMasterGroup()) : 1.0f;
}

// The usual pair "From", "To" gives "From" and then "Pass". A "To" without a "From" before it, or
// a second "From" in a row, gives the empty mode: the group's sounds are killed and its volume
// rises from silence. In mode "From" Tick changes nothing, so the old sounds play on until "To"
// restarts the clock.
void TSceneSoundManager::ApplyTransition(const str& kind) {
  const str from("From"), pass("Pass");
  if (kind == str("To"))
    mode_ = mode_ == from ? pass : str();
  else if (kind == from)
    mode_ = mode_ == from ? str() : from;
  transitionActive_ = true;
  fading_ = false;
  stopped_ = false;
  transitionStart_ = Now();
  progress_ = 0;
  if (mode_.IsEmpty()) {
    if (TSoundManager* sound = TSoundManager::Instance()) sound->KillGroup(kGroup);
  } else {
    // A finished fade-out leaves the group paused; it must run again to be heard in the
    // transition.
    PauseGroup(false, kGroup);
  }
}

void TSceneSoundManager::Tick() {
  if (stopped_) return;
  const float m = MasterLevel();
  if (fading_) {
    // Steps of 0.05 take about twenty ticks, some 300 ms, from full level to silence.
    level_ = std::clamp(level_ + fadeStep_, 0.0f, 1.0f);
    SetGroup(kGroup, level_ * m);
    if (level_ <= 0) {
      PauseGroup(true, kGroup);
      stopped_ = true;
      fading_ = false;
    } else if (level_ >= 1) {
      fading_ = false;
    }
    return;
  }
  if (!transitionActive_) return;
  const float t = float(uint32_t(Now() - transitionStart_)) / transitionDuration_;
  if (mode_ == str("Pass")) {
    // The old scene's sounds dip to silence and come back with the new scene.
    float volume;
    // With a master level of 0.8 the volume is 0.4 at 150 ms (t = 0.5), 0 at 300 ms and 0.4 again
    // at 450 ms (t = 1.5); past 600 ms the transition ends at 0.8.
    if (t <= 1) {
      progress_ = t;
      volume = (1 - t) * m;
    } else {
      progress_ = t - 1;
      volume = std::min(t - 1, 1.0f) * m;
    }
    SetGroup(kGroup, volume);
    if (progress_ > 1) {
      progress_ = 1;
      SetGroup(kGroup, m);
      transitionActive_ = false;
      OnTransitionDone();
    }
  } else if (mode_.IsEmpty()) {
    SetGroup(kGroup, progress_ * m);
    progress_ = t;
    if (progress_ >= 1) {
      progress_ = 1;
      SetGroup(kGroup, m);
      transitionActive_ = false;
      OnTransitionDone();
    }
  }
}

void TSceneSoundManager::Pause(bool pause) {
  SetSoundBoxVolume(kSceneMain, pause);
  SetSoundBoxVolume(kScenePanel, pause);
  // A running transition is cut short at full level, as fade and transition would both set the
  // group's volume. mode_ stays, so a "To" after a pause still pairs with its "From".
  if (transitionActive_) {
    transitionActive_ = false;
    SetGroup(kGroup, MasterLevel());
    OnTransitionDone();
  }
  if (pause) {
    if (stopped_ || (fading_ && fadeStep_ < 0)) return;
    fading_ = true;
    fadeStep_ = -fadeSpeed_;
    progress_ = 0;
  } else {
    // Nothing to do when the group is running or already fading in. Otherwise the fade starts from
    // the current level_, so a resume in the middle of a fade-out turns round without a jump.
    if ((!stopped_ && !fading_) || (fading_ && fadeStep_ > 0)) return;
    stopped_ = false;
    PauseGroup(false, kGroup);
    fadeStep_ = fadeSpeed_;
    fading_ = true;
    progress_ = 1;
  }
}

void TSceneSoundManager::SetSoundBoxVolume(int sceneIndex, bool muted) {
  TScene* scene = CurrentScene(sceneIndex);
  TSceneObject* box = scene ? scene->FindById(str("scene_action_sound_box")) : nullptr;
  if (!box || !box->IsKindOf(TImageObject::StaticClassId())) return;
  const float volume = muted ? 0.0f : MasterLevel();
  for (int i = 0; i < box->Children().Count(); ++i)
    if (auto* emitter = dynamic_cast<TSVInterfaceImage*>(box->Children().At(i))) emitter->SetSoundVolume(volume);
}

// ---- Voice lines

TDialogSoundManager& TDialogSoundManager::Instance() {
  static TDialogSoundManager manager;
  return manager;
}

str TDialogSoundManager::LineFile(const str& line) { return str("audio/sfx/dialogs/") + line + str(".ogg"); }

void TDialogSoundManager::Play(int sceneIndex, const str& line) {
  TInterfaceImage* object = DialogObject(CurrentScene(sceneIndex));
  if (!object) return;
  // The object goes to "end" before its sound name changes and to "start" only after, so the new
  // state begins with the new file. An empty line leaves it at "end" without a sound.
  object->SetObjectState(str("end"));
  if (line.IsEmpty()) {
    object->SetSoundName(str());
    return;
  }
  object->SetSoundName(LineFile(line));
  object->SetObjectState(str("start"));
}

void TDialogSoundManager::PlayOnDialogLayer(const str& line) { Play(kSceneDialog, line); }
void TDialogSoundManager::PlayOnPanel(const str& line) { Play(kScenePanel, line); }

void TDialogSoundManager::Pause(bool pause) {
  const str state(pause ? "pause" : "start");
  TScene* dialog = CurrentScene(kSceneDialog);
  // The dialog layer's object is touched only while its scene is active; the panel's object is
  // switched whatever its scene's state.
  if (dialog && dialog->GetState() == TScene::kActive)
    if (TInterfaceImage* object = DialogObject(dialog)) object->SetObjectState(state);
  if (TInterfaceImage* object = DialogObject(CurrentScene(kScenePanel))) object->SetObjectState(state);
}

}  // namespace QB50
