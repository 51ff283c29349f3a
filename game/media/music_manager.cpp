/*
 * Plays music and ambience by named schemes read from XML, cross-fading from one scheme to the
 * next between two sound groups that swap roles at each change. A ticker task drives Tick, which
 * moves the volumes of fades and cross-fades; the two managers then add their own timing of tracks
 * or sweeteners. PlayScheme settles a cross-fade still under way, swaps the groups, loads the new
 * sounds into the incoming group and starts them. Music goes on by end-of-track callbacks or by a
 * counted interval, while ambience lays random sounds over a looping base.
 */
#include "game/media/music_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/resources/xml.h"
#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/log.h"
#include "core/runtime/random.h"
#include "core/runtime/str_format.h"
#include "core/runtime/xml_text.h"
#include "core/sound/sound_manager.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {
// Both the period of the ticker and the amount the track and sweetener counters move per Tick; the
// two must stay equal for those counters to run in real milliseconds.
constexpr int32_t kTickMs = 15;

uint32_t Now() { return uint32_t(GetAppTimer()); }

// These draws come from the game's own generator, so adding or removing one shifts the numbers
// that its other users get afterwards.
MersenneTwister& Random() { return GameObject::Instance().Random(); }

bool InGame() { return GameObject::Instance().inGame; }

// A sound of a scheme that is not there, with the scheme and the file that names it.
void LogMissingSound(const TiXmlElement* scheme, const char* file) {
  const char* name = scheme->Attribute("name");
  LogWrite(StrPrintf("TMusicManager::PlayScheme: no sound file %s (scheme '%s' of '%s')", file ? file : "",
                     name ? name : "", XmlFileName(scheme)));
}

// The sounds named by the "file" attributes of the children of one element of a scheme.
void FillList(const TiXmlElement* scheme, const char* list, int group, std::vector<TSoundRef>& out,
              bool logMissing) {
  const TiXmlElement* holder = scheme ? scheme->FirstChildElement(list) : nullptr;
  if (!holder) return;
  for (const TiXmlElement* e = holder->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* file = e->Attribute("file");
    TSoundRef sound = GetSchemeSound(file, group);
    if (!sound && logMissing) LogMissingSound(scheme, file);
    // An empty reference is stored too, so the lists can hold nulls and whoever picks an entry
    // must test it before use.
    out.push_back(sound);
  }
}
}  // namespace

// ---- Ticker

TMusicManagerTicker::TMusicManagerTicker(TBasicMusicManager* manager, const std::shared_ptr<int>& life)
    : manager_(manager), life_(life) {
  Schedule(kTickMs, kAnimTaskFixedRate);
}

bool TMusicManagerTicker::Animate() {
  // The task can outlive its manager. The manager holds the shared token, so once that has expired
  // manager_ dangles and must not be touched; returning before the call ends the work here.
  if (life_.expired()) return false;
  manager_->Tick();
  return true;
}

// ---- Scheme files

bool TSchemeFile::Load(const char* file, const char* rootName) {
  // Cleared first, so a load that fails leaves no root from an earlier document and FindScheme
  // then finds nothing.
  root_ = nullptr;
  file_ = str(file);
  if (!XmlLoadFile(doc_, str(file))) {
    LogWrite(StrPrintf("TSchemeFile::Load: %s does not read: %s", file, doc_.ErrorDesc()));
    return false;
  }
  root_ = doc_.FirstChildElement(rootName);
  if (!root_) LogWrite(StrPrintf("TSchemeFile::Load: %s has no %s root", file, rootName));
  return root_ != nullptr;
}

bool TSchemeFile::Parse(const char* text, const char* rootName) {
  root_ = nullptr;
  file_ = str("the schemes text");
  doc_.Clear();
  if (!XmlParseText(doc_, text, std::strlen(text), TIXML_DEFAULT_ENCODING)) {
    LogWrite(StrPrintf("TSchemeFile::Parse: the schemes do not read: %s", doc_.ErrorDesc()));
    return false;
  }
  root_ = doc_.FirstChildElement(rootName);
  if (!root_) LogWrite(StrPrintf("TSchemeFile::Parse: no %s root", rootName));
  return root_ != nullptr;
}

const TiXmlElement* TSchemeFile::FindScheme(const str& name) const {
  if (!root_ || name.IsEmpty()) return nullptr;
  for (const TiXmlElement* e = root_->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* n = e->Attribute("name");
    // Any child element counts, whatever its tag; with duplicate names the first one wins.
    if (n && name == str(n)) return e;
  }
  return nullptr;
}

bool TSchemeFile::ReadNumber(const TiXmlElement* element, const char* attribute, int64_t low, int64_t high,
                             int32_t& value) const {
  // On false, value is left untouched, so callers set their default beforehand. "12abc" reads as
  // 12, and "-5" with a low bound of 0 is logged, becomes 0 and still returns true.
  const char* text = element ? element->Attribute(attribute) : nullptr;
  if (!text || !*text) return false;
  // Where the line points: the scheme by its name, or the root.
  const char* scheme = element->Attribute("name");
  const str where = scheme ? StrPrintf("%s, scheme %s", file_.CStr(), scheme) : file_;
  // A leading whole number, as the files have always been read; one past the reader's range comes back at its
  // end, which the clamp below reports like any number out of range.
  char* end = nullptr;
  long long number = std::strtoll(text, &end, 10);
  if (end == text) {
    LogWrite(StrPrintf("TSchemeFile: %s: %s \"%s\" is not a number; it is ignored", where.CStr(), attribute, text));
    return false;
  }
  if (number < low || number > high) {
    number = std::clamp<long long>(number, low, high);
    LogWrite(StrPrintf("TSchemeFile: %s: %s %s is outside %lld..%lld; %lld is used", where.CStr(), attribute, text,
                       static_cast<long long>(low), static_cast<long long>(high), number));
  }
  value = int32_t(number);
  return true;
}

TSoundRef GetSchemeSound(const char* file, int group) {
  if (!file || !*file) return TSoundRef();
  // The group is part of the name asked for: "a.ogg" in group 201 becomes "a.ogg?group=201". This
  // ties each scheme's sounds to the group whose volume its cross-fade moves.
  return TSound::Get(StrPrintf("%s?group=%d", file, group), false);
}

// ---- Base

TBasicMusicManager::TBasicMusicManager(int group)
    : currentGroup_(group), previousGroup_(group), life_(std::make_shared<int>(0)) {
  // Without app services no ticker is made, and fades move only if something else calls Tick.
  if (TAppServices* app = AppServices()) app->AddTask(new TMusicManagerTicker(this, life_));
}

TBasicMusicManager::~TBasicMusicManager() = default;

float TBasicMusicManager::MasterLevel() const {
  TSoundManager* sound = TSoundManager::Instance();
  return sound ? sound->GetGroupVolume(GetMasterGroup()) : 1.0f;
}

void TBasicMusicManager::SetGroup(int group, float volume) {
  if (TSoundManager* sound = TSoundManager::Instance()) sound->SetGroupVolume(group, volume);
}

void TBasicMusicManager::Tick() {
  if (stopped_) return;
  // Read afresh on each tick, so a change of the master volume in the middle of a fade is followed
  // at once.
  const float m = MasterLevel();
  const float x = crossFadePosition_;
  if (fading_) {
    // Pause fades and cross-fades multiply. With m 0.8, x 0.25 and level_ 0.5 the old group gets
    // 0.8 * 0.75 * 0.5 = 0.3 and the new one 0.8 * 0.25 * 0.5 = 0.1. The position x stands still
    // during the fade; the next cross-fade step takes it from the clock again, paused time
    // included.
    SetGroup(previousGroup_, m * (1 - x) * level_);
    SetGroup(currentGroup_, m * x * level_);
    level_ += fadeStep_;
    if (level_ <= 0) {
      level_ = 0;
      if (TSoundManager* sound = TSoundManager::Instance()) {
        // The groups are paused, not killed, so Pause(false) can let the same sounds go on.
        sound->PauseGroup(true, previousGroup_);
        sound->PauseGroup(true, currentGroup_);
      }
      stopped_ = true;
      fading_ = false;
    } else if (level_ >= 1) {
      level_ = 1;
      fading_ = false;
      // The volumes above were set before the last step; a fade-in ends at the full level, not one step short.
      SetGroup(previousGroup_, m * (1 - x));
      SetGroup(currentGroup_, m * x);
    }
  } else if (crossFading_) {
    SetGroup(previousGroup_, m * (1 - x));
    SetGroup(currentGroup_, m * x);
    // A cross-fade of no length is over at once.
    crossFadePosition_ =
        crossFadeDuration_ > 0 ? float(uint32_t(Now() - crossFadeStart_)) / crossFadeDuration_ : 1.0f;
    // The volumes above used the position of the tick before, and the new position may have passed
    // 1, so the end values are set exactly before the old scheme's sound is killed.
    if (crossFadePosition_ >= 1) {
      SetGroup(previousGroup_, 0);
      SetGroup(currentGroup_, m);
      crossFadePosition_ = 1;
      crossFading_ = false;
      OnCrossFadeDone();
    }
  }
}

void TBasicMusicManager::Pause(bool pause) {
  TSoundManager* sound = TSoundManager::Instance();
  if (pause) {
    // Already silent or on the way there. A fade-in under way is not stopped by this test: its
    // step just changes sign and level_ goes down from where it stands, without a jump.
    if (stopped_ || (fading_ && fadeStep_ < 0)) return;
    fading_ = true;
    fadeStep_ = -fadeSpeed_;
  } else {
    if ((!stopped_ && !fading_) || (fading_ && fadeStep_ > 0)) return;
    // Tick returns at once while stopped_ is set, so it must be cleared for the fade-in to move.
    stopped_ = false;
    if (sound) {
      sound->PauseGroup(false, previousGroup_);
      sound->PauseGroup(false, currentGroup_);
    }
    fadeStep_ = fadeSpeed_;
    fading_ = true;
  }
}

void TBasicMusicManager::ApplyVolume() {
  // In a fade or cross-fade Tick reads the master level itself, and a stopped manager picks it up
  // when it fades in again; here it is needed just for the steady state.
  if (crossFading_ || fading_ || stopped_) return;
  SetGroup(currentGroup_, MasterLevel());
}

void TBasicMusicManager::BeginCrossFade(const TSchemeFile& schemes) {
  // Below 0 there is no cross-fade; past the bound the new scheme would stay silent for days.
  int32_t fadingTime = 0;
  // The length stands on the root and holds for the whole file; without it the duration keeps its
  // present value. With 2000, a cross-fade 500 ms old is at position 0.25.
  if (schemes.ReadNumber(schemes.Root(), "fading_time", 0, kMaxFadingTime, fadingTime))
    crossFadeDuration_ = float(fadingTime);
  crossFading_ = true;
  crossFadeStart_ = Now();
  // Called at the start as well as at the end: if a third scheme comes during a cross-fade, the
  // sound still fading out is killed now, because its group is about to be taken by the new
  // scheme. PlayScheme must therefore call this before it records the next sound to kill.
  OnCrossFadeDone();
}

// ---- Music

TMusicManager::TMusicManager(const char* file) : TBasicMusicManager(200) {
  if (file) schemes_.Load(file, "music_schemes");
}

TMusicManager::~TMusicManager() {
  // The track's callback points at this object and the instance may live on, so it is detached
  // first.
  if (currentTrack_) currentTrack_->SetCallBack(nullptr);
}

namespace {
// Kept at file level so that Destroy can end them at a chosen moment; a later call of Instance
// makes a new one.
std::unique_ptr<TMusicManager> gMusic;
std::unique_ptr<TAmbientMusicManager> gAmbience;
}  // namespace

TMusicManager& TMusicManager::Instance() {
  if (!gMusic) gMusic = std::make_unique<TMusicManager>();
  return *gMusic;
}

void TMusicManager::Destroy() { gMusic.reset(); }

void TMusicManager::PlayScheme(const str& name) {
  // Asking for the scheme already playing changes nothing, so its music does not start over.
  if (name.IsEmpty() || name == name_) return;
  const TiXmlElement* scheme = schemes_.FindScheme(name);
  if (!scheme) {
    if (schemes_.Root()) LogWrite(StrPrintf("TMusicManager::PlayScheme: no music scheme %s", name.CStr()));
    return;
  }
  BeginCrossFade(schemes_);
  if (!tracklist_.empty()) {
    const std::vector<TSoundRef>& list = stingPlaying_ ? stings_ : tracklist_;
    // currentIndex_ counts in stings_ or in tracklist_ depending on stingPlaying_. The sound is
    // noted before the lists are cleared, since OnCrossFadeDone needs it to stop the old track.
    if (currentIndex_ >= 0 && size_t(currentIndex_) < list.size()) soundToKill_ = list[size_t(currentIndex_)];
  }
  if (mainTrack_) {
    mainTrack_->Kill(kMainTrackFade);
    mainTrack_.reset();
  }
  if (currentTrack_) {
    // It plays on in the old group, which the cross-fade silences.
    currentTrack_->SetCallBack(nullptr);
    currentTrack_.reset();
  }
  tracklist_.clear();
  stings_.clear();
  levelComplete_.clear();
  currentIndex_ = 0;
  stingPlaying_ = false;
  name_ = name;
  previousGroup_ = currentGroup_;
  currentGroup_ = currentGroup_ == 200 ? 201 : 200;
  // An interval of none or 0 plays the tracks back to back, as -1 does.
  int32_t interval = -1;
  schemes_.ReadNumber(scheme, "tracks_interval", -1, kMaxTracksInterval, interval);
  // Seconds become milliseconds: 30 gives 30000. -1 marks back-to-back play, where the end of a
  // track starts the next.
  tracksInterval_ = interval <= 0 ? -1 : interval * 1000;
  intervalElapsed_ = 0;
  if (TSoundRef main = GetSchemeSound(scheme->Attribute("main_track"), currentGroup_))
    mainTrack_ = main->CreateInstance(true, kMainTrackFade);
  FillList(scheme, "stings", currentGroup_, stings_, false);
  FillList(scheme, "level_complete", currentGroup_, levelComplete_, false);
  FillList(scheme, "tracklist", currentGroup_, tracklist_, true);
  crossFadePosition_ = 0;
  const float m = MasterLevel();
  // Matches position 0 until the first Tick: the incoming group is silent and the outgoing one at
  // full level.
  SetGroup(currentGroup_, 0);
  SetGroup(previousGroup_, m);
  StartRandomSting();
}

void TMusicManager::StartRandomSting() {
  if (!stings_.empty()) {
    const size_t i = std::min(stings_.size() - 1, size_t(std::trunc(Random().NextReal53() * double(stings_.size()))));
    if (stings_[i]) {
      if (TSoundInstanceRef sting = stings_[i]->CreateInstance(false, 0)) {
        currentTrack_ = sting;
        stingPlaying_ = true;
        currentIndex_ = int32_t(i);
        // Set whatever the interval, so the end of a sting leads on to the track list.
        currentTrack_->SetCallBack(this);
        return;
      }
    }
  }
  // Reached when there is no sting or it gives no instance. The empty instance passes the checks
  // in OnSoundEvent, which goes straight to the first track.
  OnSoundEvent(TSoundInstanceRef(), false);
}

void TMusicManager::OnSoundEvent(const TSoundInstanceRef& instance, bool atPosition) {
  (void)atPosition;
  // The end of a track of a scheme already left (its event was on the way at the switch) starts nothing.
  if (instance && instance != currentTrack_) return;
  // The track has played to its length. Its buffer would go on streaming silence until the cursor came round to
  // its silent half (many seconds for a short track at a low rate), one more idle copy at each end: it stops now.
  // Only this instance: a main track of the same file plays on.
  if (instance) instance->Kill(0);
  PlayNextTrack();
}

void TMusicManager::PlayNextTrack() {
  if (tracklist_.empty()) return;
  intervalElapsed_ = 0;
  size_t index = 0;
  const size_t count = tracklist_.size();
  if (count > 1) {
    // The track just played goes to the front, out of the draw, so that none plays twice in a row.
    if (currentIndex_ >= 0 && size_t(currentIndex_) < count && !stingPlaying_)
      std::swap(tracklist_[size_t(currentIndex_)], tracklist_[0]);
    // Draws from 1 to count - 1: with 4 tracks and a random 0.5, trunc(0.5 * 3) + 1 = 2. Index 0
    // is left out even on the first draw, so a scheme with several tracks does not open with the
    // first one listed.
    index = std::min(count - 1, size_t(std::trunc(Random().NextReal53() * double(count - 1))) + 1);
  }
  currentIndex_ = int32_t(index);
  stingPlaying_ = false;
  if (currentTrack_) currentTrack_->SetCallBack(nullptr);
  currentTrack_.reset();
  const TSoundRef& track = tracklist_[index];
  if (!track) return;
  currentTrack_ = track->CreateInstance(false, 1.0f);
  // With an interval set, the end of a track starts nothing; Tick counts to the next one.
  if (currentTrack_ && tracksInterval_ == -1) currentTrack_->SetCallBack(this);
}

void TMusicManager::Tick() {
  TBasicMusicManager::Tick();
  // Time counts in the game and outside pauses. The count restarts as a track begins, so the
  // interval runs from start to start: 30 seconds are 2000 ticks of 15 ms.
  if (!InGame() || stopped_ || fading_ || tracksInterval_ == -1) return;
  intervalElapsed_ += kTickMs;
  if (intervalElapsed_ >= tracksInterval_) PlayNextTrack();
}

void TMusicManager::OnCrossFadeDone() {
  // Runs at both ends of a cross-fade; the reset makes a second call do nothing.
  if (!soundToKill_) return;
  soundToKill_->KillInstances();
  soundToKill_.reset();
}

// ---- Ambience

TAmbientMusicManager::TAmbientMusicManager(const char* file) : TBasicMusicManager(100) {
  if (file) schemes_.Load(file, "ambient_schemes");
}

TAmbientMusicManager& TAmbientMusicManager::Instance() {
  if (!gAmbience) gAmbience = std::make_unique<TAmbientMusicManager>();
  return *gAmbience;
}

void TAmbientMusicManager::Destroy() { gAmbience.reset(); }

void TAmbientMusicManager::PlayScheme(const str& name) {
  if (name.IsEmpty() || name == current_.name) return;
  const TiXmlElement* scheme = schemes_.FindScheme(name);
  if (!scheme) {
    if (schemes_.Root()) LogWrite(StrPrintf("TAmbientMusicManager::PlayScheme: no ambient scheme %s", name.CStr()));
    return;
  }
  BeginCrossFade(schemes_);
  // Copied after BeginCrossFade, which clears the base loop of the scheme before. The copy keeps
  // the outgoing loop at hand until it can be killed.
  previous_ = current_;
  current_ = Scheme();
  current_.name = name;
  previousGroup_ = currentGroup_;
  currentGroup_ = currentGroup_ == 100 ? 101 : 100;
  if (const TiXmlElement* base = scheme->FirstChildElement("base_loop")) {
    current_.baseLoop = GetSchemeSound(base->Attribute("file"), currentGroup_);
    if (!current_.baseLoop) LogMissingSound(scheme, base->Attribute("file"));
  }
  FillList(scheme, "music_sweeteners", currentGroup_, current_.musicSweeteners, true);
  FillList(scheme, "location_sweeteners", currentGroup_, current_.locationSweeteners, true);
  crossFadePosition_ = 0;
  SetGroup(currentGroup_, 0);
  SetGroup(previousGroup_, MasterLevel());
  // The instance is not kept; OnCrossFadeDone later stops the loop through its sound.
  if (current_.baseLoop) current_.baseLoop->CreateInstance(true, 0);
  // The first wait is 30000 to 60000 ms, the second 10000 to 15000: a random 0.5 gives 45000 and
  // 12500. Both start anew with each scheme.
  musicCountdown_ = 30000 + int32_t(std::trunc(Random().NextReal53() * 30001));
  locationCountdown_ = 10000 + int32_t(std::trunc(Random().NextReal53() * 5001));
}

void TAmbientMusicManager::Tick() {
  TBasicMusicManager::Tick();
  if (!InGame() || stopped_ || fading_) return;
  musicCountdown_ -= kTickMs;
  locationCountdown_ -= kTickMs;
  MersenneTwister& random = Random();
  if (musicCountdown_ < 1) {
    const std::vector<TSoundRef>& list = current_.musicSweeteners;
    if (!list.empty())
      if (const TSoundRef& sound = list[size_t(random.NextInRange(0, int(list.size()) - 1))])
        sound->CreateInstance(false, 0);
    // Restarted even when the list is empty or the pick is null, so the next try comes after a
    // full wait and not on the next tick.
    musicCountdown_ = 30000 + int32_t(std::trunc(random.NextReal53() * 30001));
  }
  if (locationCountdown_ < 1) {
    const std::vector<TSoundRef>& list = current_.locationSweeteners;
    if (!list.empty())
      if (const TSoundRef& sound = list[size_t(random.NextInRange(0, int(list.size()) - 1))]) {
        // Just below 2^-32, so that r stays below 1.
        const double r = double(random.Next()) * 2.3283063671497593e-10;
        // Maps r to a place between left and right: 0.25 gives a pan of -0.5, and 0.75 gives 0.5.
        if (TSoundInstanceRef instance = sound->CreateInstance(false, 0)) instance->SetPan(float(2 * r - 1));
      }
    locationCountdown_ = 10000 + int32_t(std::trunc(random.NextReal53() * 5001));
  }
}

void TAmbientMusicManager::OnCrossFadeDone() {
  // Just the loop needs killing, as it would not end by itself; sweeteners of the old scheme are
  // started unlooped and run out in the silenced group.
  if (!previous_.baseLoop) return;
  previous_.baseLoop->KillInstances();
  previous_.baseLoop.reset();
}

}  // namespace QB50
