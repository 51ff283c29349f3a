// The widget sound player: the silent default until a back end installs one that plays.
#include "core/sound/ui_sound.h"

namespace QB50 {
namespace {

class TSilentUiSoundPlayer : public TUiSoundPlayer {
 public:
  bool Load(const str& name) override { return !name.IsEmpty(); }
  void Play(const str& name) override { (void)name; }
};

TSilentUiSoundPlayer gSilent;
TUiSoundPlayer* gPlayer = nullptr;

}  // namespace

TUiSoundPlayer& UiSoundPlayer() { return gPlayer ? *gPlayer : gSilent; }

TUiSoundPlayer* SetUiSoundPlayer(TUiSoundPlayer* player) {
  TUiSoundPlayer* old = gPlayer;
  gPlayer = player;
  return old;
}

}  // namespace QB50
