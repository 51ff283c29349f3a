/*
 * Keeps one pointer to the installed media services and hands out a do-nothing object while it is
 * null, so callers of MediaServices need no null test.
 */
#include "game/shell/media_services.h"

namespace QB50 {

namespace {
TMediaServices gNoMedia;
TMediaServices* gMedia = nullptr;
}  // namespace

void SetMediaServices(TMediaServices* services) { gMedia = services; }
TMediaServices* GetMediaServices() { return gMedia; }
TMediaServices& MediaServices() { return gMedia ? *gMedia : gNoMedia; }

void PlayLocationSchemes(const str& ambient, const str& music) {
  const str silent("silent");
  MediaServices().PlayMusicScheme(music.IsEmpty() ? silent : music);
  MediaServices().PlayAmbientScheme(ambient.IsEmpty() ? silent : ambient);
}

}  // namespace QB50
