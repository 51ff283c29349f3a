// The characters' random talk on the slide-talk screens: now and then one of the characters standing around
// says a strange remark in its cloud; while the hero is dirty they complain instead, and from the third
// complaint on each one costs the hero a penalty. The schemes come from "config/talk_schemes.xml", the timings
// from the screen.
#pragma once

#include <cstdint>
#include <vector>

#include <tinyxml.h>

#include "core/runtime/str.h"

namespace QB50 {

class TSceneObject;

class TRandomTalkManager {
 public:
  struct TalkSource {
    int32_t id = 0;
    std::vector<int> dialogs;
  };

  static TRandomTalkManager& Instance();
  virtual ~TRandomTalkManager() = default;

  // One game step of the current screen; true.
  virtual bool Update();
  // The panel's "RandomTalkContainer" enters "stop".
  virtual void Stop();

  void SelectScheme(const str& name);
  // Reads "config/talk_schemes.xml" again, with no scheme selected; a file that does not parse is logged and
  // leaves the talk off (no schemes).
  void Load();

  const str& SchemeName() const { return scheme_; }
  const std::vector<TalkSource>& Sources() const { return sources_; }

 private:
  TRandomTalkManager();
  // A speaker for this turn (a random source's "Personage_%d", idle in "normal"), or null.
  TSceneObject* ChooseSpeaker(const TalkSource** source);
  void StinkReaction(int n, int32_t penalty);
  void StrangeRemark();

  str scheme_;
  std::vector<TalkSource> sources_;
  TiXmlDocument schemes_;
  bool loaded_ = false;
};

}  // namespace QB50
