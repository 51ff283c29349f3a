// What the shell asks of the game's music, ambience, scene sounds and voice lines, which live in the media folder
// above it. The program's start-up installs the media's version; without one every call does nothing, as in a
// game without music.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/runtime/str.h"

namespace QB50 {

class TMediaServices {
 public:
  virtual ~TMediaServices() = default;
  // Switches the music and the ambience to the schemes of those names.
  virtual void PlayMusicScheme(const str& name) { (void)name; }
  virtual void PlayAmbientScheme(const str& name) { (void)name; }
  // The current schemes' names, which a menu keeps to play them again when it goes.
  virtual str GetMusicScheme() { return str(); }
  virtual str GetAmbientScheme() { return str(); }
  // After the options changed a level: the music and ambience take the new levels of their groups.
  virtual void ApplyVolumes() {}
  // A screen's change of scenes: "From" as it goes, "To" as the next one comes.
  virtual void ApplySceneSoundTransition(const str& kind) { (void)kind; }
  // The scene sounds fade out and pause (true), or resume and fade in.
  virtual void PauseSceneSounds(bool pause) { (void)pause; }
  // The voice lines of the dialog layer and the panel hold (true) or go on.
  virtual void PauseDialogSounds(bool pause) { (void)pause; }
  // A voice line on the panel (onPanel) or on the dialog layer; an empty name ends the line.
  virtual void PlayDialogLine(bool onPanel, const str& name) { (void)onPanel, (void)name; }
  // The game's shutdown: every sound held goes, before the sound manager does.
  virtual void Release() {}
  // The state report's "media" member.
  virtual void WriteReport(nlohmann::ordered_json& snapshot) { (void)snapshot; }
};

// Installs the media's services (null: none). The caller keeps the object alive.
void SetMediaServices(TMediaServices* services);
// The installed services, or null.
TMediaServices* GetMediaServices();
// The installed services, or a version that does nothing.
TMediaServices& MediaServices();

// Both schemes of a location ("silent" for a scheme it does not name).
void PlayLocationSchemes(const str& ambient, const str& music);

}  // namespace QB50
