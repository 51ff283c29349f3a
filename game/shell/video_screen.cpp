// The location that plays its video over the game, and the player the game's movie folder installs for it.
#include "game/shell/video_screen.h"

#include <cmath>

#include "core/resources/file.h"
#include "core/resources/prefs_db.h"
#include "core/runtime/app_services.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/scene_object.h"
#include "game/shell/game_object.h"
#include "game/shell/profiles.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
// Borrowed: nothing here deletes the player, so whoever installs one must keep it alive or set
// null first.
TVideoPlayer* gVideoPlayer = nullptr;

bool IsFullscreen() {
  TAppServices* app = AppServices();
  return app && app->IsFullscreen();
}

// Sends the event only if the game can take it at this moment, otherwise drops it; a null argument
// selects the form without one.
void SendIfTaken(const char* event, const str* argument = nullptr) {
  GameObject& game = GameObject::Instance();
  if (!game.Events().CanSendEvent(str(event))) return;
  if (argument)
    game.SendGameEvent(str(event), *argument);
  else
    game.SendGameEvent(str(event));
}
}  // namespace

void SetVideoPlayer(TVideoPlayer* player) { gVideoPlayer = player; }
TVideoPlayer* GetVideoPlayer() { return gVideoPlayer; }

TDirectShowScreen::~TDirectShowScreen() {
  if (started_ && gVideoPlayer) gVideoPlayer->Stop();
}

// Each halving of the level takes off 1000, that is 10 dB: 500 gives -1000 and 250 gives -2000.
// Level 0 is handled apart because its logarithm has no finite value.
int TDirectShowScreen::VolumeMillibels(int level) {
  if (level == 0) return -10000;
  if (level == 1000) return 0;
  return int(1000.0f * std::log2(float(level) / 1000.0f));
}

float TDirectShowScreen::VolumeGain(int millibels) {
  // 2000 hundredths of a decibel are 20 dB, a factor of ten in amplitude: -2000 gives 0.1, and
  // -1000 (level 500) about 0.32.
  const float gain = std::pow(10.0f, float(millibels) / 2000.0f);
  return gain > 1.0f ? 1.0f : gain;
}

str TDirectShowScreen::MoviePath() {
  GameObject& game = GameObject::Instance();
  const LocationInfo* location = game.FindLocationOfScene(game.Scenes().CurrentStateName());
  return location ? str("movies/") + location->id + str(".ogv") : str();
}

bool TDirectShowScreen::Activate() {
  // Only asks for the start; the movie itself begins in the next Update, after the scene's step.
  state_ = kStartRequested;
  fullscreen_ = IsFullscreen();
  elapsed_ = 0;
  return TCommonScreen::Activate();
}

void TDirectShowScreen::StartPlayback() {
  const str path = MoviePath();
  // A location without its movie file moves on at once, as the video's end would.
  if (path.IsEmpty() || !FileExists(path)) {
    state_ = kFailed;
    return;
  }
  if (!gVideoPlayer) {
    LogWrite(StrPrintf("ERROR: Video screen: no movie player to play '%s'; the video is skipped", path.CStr()));
    state_ = kFailed;
    return;
  }
  UserProfiles* profiles = UserProfiles::Instance();
  const int level =
      profiles ? profiles->Database()->GetInt(str("soundlevel"), kDefaultSoundLevel, -2) : kDefaultSoundLevel;
  if (!gVideoPlayer->Start(path, VolumeGain(VolumeMillibels(level)))) {
    state_ = kFailed;
    return;
  }
  started_ = true;
  state_ = kPlaying;
  SendIfTaken("video");
}

bool TDirectShowScreen::IsPlaying() {
  if (state_ == kStartRequested) return true;
  if (state_ != kPlaying) return false;
  // The call that notices the end still answers true, so Update handles the end one step later.
  if (gVideoPlayer && gVideoPlayer->IsFinished()) state_ = kFinished;
  return true;
}

void TDirectShowScreen::StopPlayback() {
  // started_ guards the player, so a repeated call, or one after a failed start, does not stop a
  // movie this screen never began.
  if (started_ && gVideoPlayer) gVideoPlayer->Stop();
  started_ = false;
  state_ = kFinished;
}

void TDirectShowScreen::Update(double ms) {
  TSceneScreen::Update(ms);
  if (state_ == kStartRequested) StartPlayback();
  // A failed start, a click and the movie's own end all arrive here, which is why they lead to the
  // same events.
  if (!IsPlaying()) {
    StopPlayback();
    SendIfTaken("play");
    const str endVideo("end_play_video");
    SendIfTaken("change_location", &endVideo);
  }
  elapsed_ += TruncToInt(ms);
  // Keeps the counter bounded yet far above the click threshold: 20015 becomes 18013.
  if (elapsed_ > 20000) elapsed_ = TruncToInt(elapsed_ * 0.9);
  if (IsFullscreen() != fullscreen_) {
    // The video starts again from its beginning in the new mode.
    StopPlayback();
    state_ = kStartRequested;
    fullscreen_ = IsFullscreen();
    elapsed_ = 0;
    StartPlayback();
  }
}

void TDirectShowScreen::Draw() {
  TCommonScreen::Draw();
  if (started_ && gVideoPlayer) gVideoPlayer->Draw(kVideoWidth, kVideoHeight);
}

bool TDirectShowScreen::OnMouseDown(const TPoint& p) {
  (void)p;
  if (elapsed_ <= kClickEndsAfterMs) return false;
  // The click only marks the end; the player is stopped by the next Update. At exactly 1000 ms a
  // click is still refused.
  state_ = kFinished;
  return true;
}

}  // namespace QB50
