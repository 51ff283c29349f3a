/*
 * Connects the shell's TMediaServices interface to the music, sound and movie managers. One static
 * object forwards the calls to the managers that do the work and holds no state of its own.
 * InstallMedia hands its address to the shell, and has to run before the shell's media calls can
 * reach these managers.
 */
#include "game/media/media_install.h"

#include <nlohmann/json.hpp>

#include "core/sound/sound_manager.h"
#include "game/media/movie_screen_player.h"
#include "game/media/movie_window.h"
#include "game/media/music_manager.h"
#include "game/media/scene_sound_manager.h"
#include "game/shell/media_services.h"

namespace QB50 {

namespace {

class TMediaServicesImpl : public TMediaServices {
 public:
  void PlayMusicScheme(const str& name) override { TMusicManager::Instance().PlayScheme(name); }
  void PlayAmbientScheme(const str& name) override { TAmbientMusicManager::Instance().PlayScheme(name); }
  str GetMusicScheme() override { return TMusicManager::Instance().GetCurrentScheme(); }
  str GetAmbientScheme() override { return TAmbientMusicManager::Instance().GetCurrentScheme(); }
  void ApplyVolumes() override {
    TMusicManager::Instance().ApplyVolume();
    TAmbientMusicManager::Instance().ApplyVolume();
  }
  void ApplySceneSoundTransition(const str& kind) override { TSceneSoundManager::Instance().ApplyTransition(kind); }
  void PauseSceneSounds(bool pause) override { TSceneSoundManager::Instance().Pause(pause); }
  void PauseDialogSounds(bool pause) override { TDialogSoundManager::Instance().Pause(pause); }
  void PlayDialogLine(bool onPanel, const str& name) override {
    if (onPanel)
      TDialogSoundManager::Instance().PlayOnPanel(name);
    else
      TDialogSoundManager::Instance().PlayOnDialogLayer(name);
  }
  void Release() override {
    TMusicManager::Destroy();
    TAmbientMusicManager::Destroy();
    TSceneSoundManager::Destroy();
  }
  void WriteReport(nlohmann::ordered_json& snapshot) override {
    nlohmann::ordered_json groups = nlohmann::ordered_json::object();
    // Without a sound manager "groups" stays an empty object, so the report has the key either
    // way.
    if (TSoundManager* sound = TSoundManager::Instance())
      for (int group : {100, 101, 110, 200, 201}) groups[std::to_string(group)] = sound->GetGroupVolume(group);
    // The frame of the movie on screen drawn last (0 with none): the movie window's, else the video screen's.
    int movieFrame = 0;
    // The cast gives null when there is no video player or it is of another class, and the frame
    // then stays 0.
    if (auto* player = dynamic_cast<TMovieScreenPlayer*>(GetVideoPlayer()))
      movieFrame = player->GetSurface().GetDrawnFrame();
    // Comes second so that the frame of an open window replaces that of the video screen.
    if (GTheoraVideoWindow* window = GTheoraVideoController::Instance().GetOpenWindow())
      movieFrame = window->GetSurface().GetDrawnFrame();
    snapshot["media"] = {{"music", TMusicManager::Instance().GetCurrentScheme().CStr()},
                         {"ambient", TAmbientMusicManager::Instance().GetCurrentScheme().CStr()},
                         {"groups", std::move(groups)},
                         {"movie_frame", movieFrame}};
  }
};

// Has static storage, so the address given to SetMediaServices stays good after InstallMedia
// returns.
TMediaServicesImpl gMediaServices;

}  // namespace

void InstallMedia() { SetMediaServices(&gMediaServices); }

}  // namespace QB50
