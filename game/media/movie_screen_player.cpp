/*
 * Plays a movie and the soundtrack beside it for the video screen. Start opens both, notes the
 * time and shows the first frame. IsFinished also moves the picture on, so the movie advances as
 * it is polled, and Stop releases picture and sound.
 */
#include "game/media/movie_screen_player.h"

#include <string>

#include "core/resources/file.h"
#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"

namespace QB50 {

namespace {
uint32_t Now() {
  TAppServices* app = AppServices();
  return app ? app->GetTimer() : uint32_t(GetAppTimer());
}
}  // namespace

bool TMovieScreenPlayer::Start(const str& path, float gain) {
  Stop();
  if (!surface_.Open(path)) return false;
  std::string soundtrack = path.CStr();
  // "a/b.ogv" looks for "a/b.ogg"; a path with another ending plays without sound.
  if (soundtrack.size() > 4 && soundtrack.compare(soundtrack.size() - 4, 4, ".ogv") == 0) {
    soundtrack.replace(soundtrack.size() - 4, 4, ".ogg");
    if (FileExists(str(soundtrack.c_str())))
      if (TSoundRef sound = TSound::Get(str(soundtrack.c_str()), true)) {
        soundtrackInstance_ = sound->CreateInstance(false, 0);
        if (soundtrackInstance_) soundtrackInstance_->SetVolumeScale(gain);
      }
  }
  // Taken after the files are open, so loading does not count as playing time.
  startTime_ = Now();
  playing_ = true;
  surface_.Advance(0);
  return true;
}

bool TMovieScreenPlayer::IsFinished() {
  if (!playing_) return true;
  return !surface_.Advance(Now() - startTime_);
}

void TMovieScreenPlayer::Stop() {
  if (soundtrackInstance_) soundtrackInstance_->Kill(0);
  soundtrackInstance_.reset();
  surface_.Close();
  playing_ = false;
}

void TMovieScreenPlayer::Draw(int width, int height) {
  if (playing_) surface_.Draw(width, height);
}

}  // namespace QB50
