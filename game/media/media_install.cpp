#include "game/media/media_install.h"

#include <nlohmann/json.hpp>

#include "core/sound/sound_manager.h"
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
    if (TSoundManager* sound = TSoundManager::Instance())
      for (int group : {100, 101, 110, 200, 201}) groups[std::to_string(group)] = sound->GetGroupVolume(group);
    snapshot["media"] = {{"music", TMusicManager::Instance().GetCurrentScheme().CStr()},
                         {"ambient", TAmbientMusicManager::Instance().GetCurrentScheme().CStr()},
                         {"groups", std::move(groups)}};
  }
};

TMediaServicesImpl gMediaServices;

}  // namespace

void InstallMedia() { SetMediaServices(&gMediaServices); }

}  // namespace QB50
