// The widget sound player: plays through the sound manager unless another player is installed.
#include "core/sound/ui_sound.h"

#include <map>

#include "core/sound/sound.h"

namespace QB50 {
namespace {

// Keeps the sounds it loaded, so a click does not load its sound again.
class TManagerUiSoundPlayer : public TUiSoundPlayer {
 public:
  bool Load(const str& name) override {
    if (name.IsEmpty()) return false;
    if (sounds_.count(name)) return true;
    TSoundRef sound = TSound::Get(name, false);
    if (!sound) return false;
    sounds_[name] = sound;
    return true;
  }
  void Forget() { sounds_.clear(); }
  void Play(const str& name) override {
    if (name.IsEmpty()) return;
    auto it = sounds_.find(name);
    TSoundRef sound = it != sounds_.end() ? it->second : TSound::Get(name, false);
    if (sound) sound->CreateInstance(false, 0);
  }

 private:
  std::map<str, TSoundRef> sounds_;
};

TManagerUiSoundPlayer gManagerPlayer;
TUiSoundPlayer* gPlayer = nullptr;

}  // namespace

TUiSoundPlayer& UiSoundPlayer() { return gPlayer ? *gPlayer : gManagerPlayer; }

void ForgetUiSounds() { gManagerPlayer.Forget(); }

TUiSoundPlayer* SetUiSoundPlayer(TUiSoundPlayer* player) {
  TUiSoundPlayer* old = gPlayer;
  gPlayer = player;
  return old;
}

}  // namespace QB50
