// Music and ambience after the schemes of "config/music_schemes.xml" and "config/ambient_schemes.xml": a switch
// of schemes cross-fades between two volume groups, moved by a 15 ms ticker, and the old group's sounds die when
// it is silent.
#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/str.h"
#include "core/runtime/task.h"
#include "core/sound/sound.h"

namespace QB50 {

class TBasicMusicManager;
class TSchemeFile;

// Runs a manager's tick every 15 ms on the application's task list; it ends by itself once its manager is gone.
class TMusicManagerTicker : public TAnimTask {
 public:
  TMusicManagerTicker(TBasicMusicManager* manager, const std::shared_ptr<int>& life);
  bool Animate() override;

 private:
  TBasicMusicManager* manager_;
  std::weak_ptr<int> life_;
};

class TBasicMusicManager {
 public:
  explicit TBasicMusicManager(int group);
  virtual ~TBasicMusicManager();
  TBasicMusicManager(const TBasicMusicManager&) = delete;
  TBasicMusicManager& operator=(const TBasicMusicManager&) = delete;

  virtual void Tick();
  // Fades both groups out and pauses them (true), or resumes them and fades them in.
  virtual void Pause(bool pause);
  // The current group takes the level of the master group, unless a fade or cross-fade is under way.
  virtual void ApplyVolume();
  virtual void OnCrossFadeDone() {}
  // The group whose level the manager's groups follow: 1 the music level, 0 the effects level.
  virtual int GetMasterGroup() const { return 1; }

  int GetCurrentGroup() const { return currentGroup_; }
  int GetPreviousGroup() const { return previousGroup_; }
  bool IsCrossFading() const { return crossFading_; }
  bool IsFading() const { return fading_; }
  bool IsStopped() const { return stopped_; }
  // The longest cross-fade a scheme file may ask for, in milliseconds.
  static constexpr int32_t kMaxFadingTime = 60000;
  float GetLevel() const { return level_; }
  float GetCrossFadeDuration() const { return crossFadeDuration_; }

 protected:
  // The master group's volume.
  float MasterLevel() const;
  static void SetGroup(int group, float volume);
  // Starts a cross-fade, over the root's "fading_time" when it has one, and ends what the last one left.
  void BeginCrossFade(const TSchemeFile& schemes);

  int currentGroup_;
  int previousGroup_;
  float level_ = 1.0f;
  bool fading_ = false;
  bool stopped_ = false;
  bool crossFading_ = false;
  float crossFadePosition_ = 0;
  float fadeSpeed_ = 0.05f;
  float fadeStep_ = 0.05f;
  uint32_t crossFadeStart_ = 0;
  float crossFadeDuration_ = 2000.0f;

 private:
  std::shared_ptr<int> life_;
};

// A scheme file read once: the document and the root of the expected name (null when the file or the root is
// missing or malformed, with one log line).
class TSchemeFile {
 public:
  bool Load(const char* file, const char* rootName);
  // The same from text (tests and the fuzz target).
  bool Parse(const char* text, const char* rootName);
  const TiXmlElement* Root() const { return root_; }
  // The child element of the root whose "name" is that name.
  const TiXmlElement* FindScheme(const str& name) const;
  // A whole-number attribute of one of the file's elements into value. Absent or empty: false, value as it was.
  // Text that is not a number is logged with the file and leaves value as it was (false); a number outside
  // low..high is logged with the file and clamped.
  bool ReadNumber(const TiXmlElement* element, const char* attribute, int64_t low, int64_t high,
                  int32_t& value) const;

 private:
  TiXmlDocument doc_;
  const TiXmlElement* root_ = nullptr;
  str file_;  // the file read, for log lines
};

// Asks for the sound of a scheme's "file" value in a group, without waiting for its load.
TSoundRef GetSchemeSound(const char* file, int group);

class TMusicManager : public TBasicMusicManager, public TSoundCallBack {
 public:
  // The longest interval between tracks, in seconds: its milliseconds still fit the counter.
  static constexpr int32_t kMaxTracksInterval = INT32_MAX / 1000;
  // The main track fades in and out over this many seconds.
  static constexpr float kMainTrackFade = 0.4f;

  // Reads "config/music_schemes.xml"; with a null file the schemes come from LoadSchemes.
  explicit TMusicManager(const char* file = "config/music_schemes.xml");
  ~TMusicManager() override;
  // Made at the first use, with the application's ticker; Destroy ends it with its sounds (the game's shutdown).
  static TMusicManager& Instance();
  static void Destroy();

  bool LoadSchemes(const char* text) { return schemes_.Parse(text, "music_schemes"); }
  void PlayScheme(const str& name);

  const str& GetCurrentScheme() const { return name_; }
  void Tick() override;
  void OnCrossFadeDone() override;
  void OnSoundEvent(const TSoundInstanceRef& instance, bool atPosition) override;
  void StartRandomSting();
  void PlayNextTrack();

  int32_t GetTracksInterval() const { return tracksInterval_; }
  int32_t GetCurrentIndex() const { return currentIndex_; }
  bool IsStingPlaying() const { return stingPlaying_; }
  const TSoundInstanceRef& GetCurrentTrack() const { return currentTrack_; }
  const TSoundInstanceRef& GetMainTrack() const { return mainTrack_; }
  const std::vector<TSoundRef>& GetTracklist() const { return tracklist_; }

 private:
  TSchemeFile schemes_;
  str name_;
  std::vector<TSoundRef> tracklist_;
  std::vector<TSoundRef> stings_;
  std::vector<TSoundRef> levelComplete_;
  int32_t currentIndex_ = 0;
  int32_t tracksInterval_ = -1;
  TSoundInstanceRef mainTrack_;
  bool stingPlaying_ = false;
  TSoundRef soundToKill_;
  int32_t intervalElapsed_ = 0;
  TSoundInstanceRef currentTrack_;
};

class TAmbientMusicManager : public TBasicMusicManager {
 public:
  struct Scheme {
    str name;
    TSoundRef baseLoop;
    std::vector<TSoundRef> musicSweeteners;
    std::vector<TSoundRef> locationSweeteners;
  };

  explicit TAmbientMusicManager(const char* file = "config/ambient_schemes.xml");
  static TAmbientMusicManager& Instance();
  static void Destroy();

  bool LoadSchemes(const char* text) { return schemes_.Parse(text, "ambient_schemes"); }
  void PlayScheme(const str& name);
  const str& GetCurrentScheme() const { return current_.name; }
  void Tick() override;
  void OnCrossFadeDone() override;
  int GetMasterGroup() const override { return 0; }

  const Scheme& GetScheme() const { return current_; }
  int32_t GetMusicSweetenerCountdown() const { return musicCountdown_; }
  int32_t GetLocationSweetenerCountdown() const { return locationCountdown_; }

 private:
  TSchemeFile schemes_;
  Scheme current_;
  Scheme previous_;
  int32_t musicCountdown_ = 0;
  int32_t locationCountdown_ = 0;
};

}  // namespace QB50
