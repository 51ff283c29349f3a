// The melody game's record, objects and screen.
#include "game/minigames/melody.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <string>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"

namespace QB50 {

namespace {

// Runs a game in which the player rebuilds a melody by placing instruments on a row of tabs. The
// scene objects and the screen share one TMelodyGameState record: mouse handlers leave a state, a
// choice or a request in it, and the screen's Update acts on that later. InitGame renews the
// record and collects the objects; until it succeeds, sensor is null and Update does no game work.
// StartExample and StartPlayer fill playQueue, PlayStep works through it, and resumeState tells
// where play goes on. The record is made on first use and goes with the screen.
std::unique_ptr<TMelodyGameState>& RecordHolder() {
  static std::unique_ptr<TMelodyGameState> record;
  return record;
}

// InitGame refuses to start without these, which is why it can later use the looked-up objects
// with no further null checks.
const char* const kRequiredIds[] = {"bar_player", "bar_example", "choose_text", "result_text"};

// An object with the right id but another class is treated like a missing one.
TSceneObject* FindTyped(TScene* scene, const str& id, int classId) {
  TSceneObject* object = scene->FindById(id);
  return object && object->IsKindOf(classId) ? object : nullptr;
}

// Accepts null because TabOfSlot finds nothing for a slot that has no tab.
void EnterIfFound(TSceneObject* object, const char* state) {
  if (object) object->SetObjectState(str(state));
}

}  // namespace

// Reads up to seven times separated by semicolons, the first for kind 7 and the following ones
// downwards. "700;600;500;" gives 7 = 700, 6 = 600 and 5 = 500.
std::map<int32_t, int32_t> ParseMelodyTimes(const str& text) {
  std::map<int32_t, int32_t> times;
  std::string rest = text.CStr();
  for (int32_t n = 1; n <= 7; ++n) {
    const size_t end = rest.find(';');
    times[8 - n] = ReadInt32Saturated(rest.substr(0, end));
    if (end == std::string::npos) break;
    rest.erase(0, end + 1);
    // Going on needs another semicolon in the rest, so a value counts when one follows it:
    // "700;600;500" stops after 600. A text with no semicolon at all is still taken as the time of
    // kind 7.
    if (rest.find(';') == std::string::npos) break;
  }
  return times;
}

// Takes the number from the last two characters of the id, without an underscore:
// "tab_button_mask_3" leaves "_3" and gives 3, "tab_button_mask_12" gives 12. An empty id gives
// -1. Numbers of three digits would lose their first.
int32_t MelodyTabIndex(const str& id) {
  std::string tail = id.CStr();
  if (tail.size() > 2) tail.erase(0, tail.size() - 2);
  const size_t underscore = tail.find('_');
  if (underscore != std::string::npos) tail.erase(underscore, 1);
  return tail.empty() ? -1 : ReadInt32Saturated(tail);
}

// ---- TMelodyGameState

TMelodyGameState& TMelodyGameState::Instance() {
  // Makes the record when there is none, so callers need no null check. This also holds after
  // Destroy: the next call starts a new record.
  if (!RecordHolder()) Renew();
  return *RecordHolder();
}

// The old record is destroyed here, so a reference taken from Instance() earlier must not be used
// afterwards. InitGame fetches it again for that reason.
void TMelodyGameState::Renew() { RecordHolder() = std::make_unique<TMelodyGameState>(); }

void TMelodyGameState::Destroy() { RecordHolder().reset(); }

// Empties the places but keeps their keys, as SetSlot accepts no slot that is not already there.
void TMelodyGameState::ClearSlots() {
  for (auto& [slot, kind] : slots) kind = 0;
}

// A place counts as empty if the melody has a note there. With the melody {3, 0, 5} and nothing
// placed the answer is 0; once slot 0 is filled it is 2, because slot 1 has no note. -1 means that
// every needed place is taken.
int32_t TMelodyGameState::FirstEmptySlot() const {
  for (const auto& [slot, kind] : slots)
    if (kind == 0 && slot >= 0 && slot < int32_t(melody.size()) && melody[size_t(slot)] != 0) return slot;
  return -1;
}

void TMelodyGameState::SetSlot(int32_t slot, int32_t kind) {
  // Unknown slots are ignored instead of being inserted, so a tab that InitGame gave no place
  // cannot add one.
  auto it = slots.find(slot);
  if (it != slots.end()) it->second = kind;
}

void TMelodyGameState::PlayObjectSound(TSceneObject* object) {
  auto* image = dynamic_cast<TInterfaceImage*>(object);
  // An object without a sound leaves currentSound as it was.
  if (!image || !image->Sound()) return;
  currentSound = image->RestartSound(true);
}

void TMelodyGameState::StopCurrentSound(float fadeOut) {
  // The handle is kept after the kill; PlayStep resets it when the whole queue is done.
  if (currentSound && !currentSound->IsDonePlaying()) currentSound->Kill(fadeOut);
}

// ---- TMinigameMelodyTabItem

void TMinigameMelodyTabItem::SaveState(TSaveBuffer& buffer) const {
  // Three integers follow the base record in the order in which LoadState reads them.
  TImageObject::SaveState(buffer);
  buffer.WriteInt(kind);
  buffer.WriteInt(index);
  buffer.WriteInt(stateCode);
}

bool TMinigameMelodyTabItem::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // Read into locals first, so a short record changes none of this class's own fields.
  int32_t values[3] = {};
  for (int32_t& v : values)
    if (!buffer.ReadInt(v)) return RecordDamaged(*this);
  kind = values[0];
  index = values[1];
  stateCode = values[2];
  return true;
}

// Writes kind alone: LoadXml works out index from the id and sets stateCode to 0.
void TMinigameMelodyTabItem::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("kind", StrPrintf("%d", kind).CStr());
}

bool TMinigameMelodyTabItem::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  kind = ReadXmlInt(element, "kind", kind);
  // Needs the object's id, so it has to come after the base load.
  index = MelodyTabIndex(Id());
  stateCode = 0;
  return result;
}

bool TMinigameMelodyTabItem::OnMouseDown(const TPoint& point) {
  (void)point;
  TMelodyGameState& game = TMelodyGameState::Instance();
  // A tab of kind 0 cannot be chosen, and clicks outside the tab choice are swallowed. Update does
  // the visible part of the choice when it finds MelodyTabClicked.
  if (game.state == MelodyChooseTab && kind != 0) {
    // index counts from 1 and slots from 0, so the tab with index 3 selects slot 2.
    game.chosenTab = index - 1;
    game.state = MelodyTabClicked;
  }
  return true;
}

void TMinigameMelodyTabItem::OnMouseIn() {
  TMelodyGameState& game = TMelodyGameState::Instance();
  // While a tab is being chosen, hovering also changes the look: an empty tab (code 0) goes to
  // "insert", a filled one (code 3) to "insert_end". The hover marks hold the index counted from
  // 1, and ChooseStep turns them into sounds.
  if (game.state == MelodyChooseTab) {
    if (stateCode == 0) {
      SetObjectState(str("insert"));
      game.hoverEmptyTab = index;
    } else if (stateCode == 3) {
      SetObjectState(str("insert_end"));
      game.hoverFilledTab = index;
    }
  } else if (game.state == MelodyChooseInstrument) {
    if (stateCode == 0 || stateCode == 2)
      game.hoverEmptyTab = index;
    else if (stateCode == 3)
      game.hoverFilledTab = index;
  }
}

void TMinigameMelodyTabItem::OnMouseOut() {
  if (TMelodyGameState::Instance().state != MelodyChooseTab) return;
  // Undoes just the two hover looks, 1 back to "normal" and 4 back to "end". A tab in another
  // state is not touched.
  if (stateCode == 1)
    SetObjectState(str("normal"));
  else if (stateCode == 4)
    SetObjectState(str("end"));
}

// Turns the state name into the code that the mouse handlers test: 0 empty, 1 empty and hovered, 2
// chosen, 3 filled, 4 filled and hovered. A name outside the table keeps the previous code.
void TMinigameMelodyTabItem::EnterState(TSceneObjectState* state) {
  static const std::pair<const char*, int32_t> kCodes[] = {{"normal", 0}, {"idle", 0},       {"insert", 1},
                                                           {"choose", 2}, {"end", 3},        {"insert_end", 4}};
  const str& name = StateName(state);
  for (const auto& [stateName, code] : kCodes)
    if (name == str(stateName)) stateCode = code;
  TImageObject::EnterState(state);
}

// ---- TMinigameMelodyInstrument

void TMinigameMelodyInstrument::SaveState(TSaveBuffer& buffer) const {
  TInterfaceImage::SaveState(buffer);
  buffer.WriteInt(kind);
}

bool TMinigameMelodyInstrument::LoadState(TSaveBuffer& buffer) {
  if (!TInterfaceImage::LoadState(buffer)) return false;
  int32_t value = 0;
  // The value is read into a local first, so kind survives a damaged record.
  if (!buffer.ReadInt(value)) return RecordDamaged(*this);
  kind = value;
  return true;
}

void TMinigameMelodyInstrument::SaveXml(TiXmlElement* element) const {
  TInterfaceImage::SaveXml(element);
  element->SetAttribute("kind", StrPrintf("%d", kind).CStr());
}

bool TMinigameMelodyInstrument::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TInterfaceImage::LoadXml(element, withChildren);
  kind = ReadXmlInt(element, "kind", kind);
  return result;
}

bool TMinigameMelodyInstrument::OnMouseDown(const TPoint& point) {
  TMelodyGameState& game = TMelodyGameState::Instance();
  if (game.state == MelodyChooseInstrument) {
    game.state = MelodyInstrumentClicked;
    game.chosenKind = kind;
    // The base is called directly because this class's own OnMouseOut does nothing once the state
    // has left MelodyChooseInstrument; the hover look would otherwise stay on.
    TInterfaceImage::OnMouseOut();
    TInterfaceImage::OnMouseDown(point);
  }
  return true;
}

void TMinigameMelodyInstrument::OnMouseIn() {
  // Hover effects are limited to the time when an instrument can be picked.
  if (TMelodyGameState::Instance().state == MelodyChooseInstrument) TInterfaceImage::OnMouseIn();
}

void TMinigameMelodyInstrument::OnMouseOut() {
  if (TMelodyGameState::Instance().state == MelodyChooseInstrument) TInterfaceImage::OnMouseOut();
}

// ---- TMinigameMelodyButtomObject

namespace {
// True while the player may act. Playback, results and the intro give false, which blocks the
// mouse on the two buttons.
bool Choosing() {
  const int32_t state = TMelodyGameState::Instance().state;
  return state == MelodyChooseTab || state == MelodyChooseInstrument;
}
}  // namespace

bool TMinigameMelodyButtomObject::OnMouseDown(const TPoint& point) {
  if (!Choosing()) return true;
  TMelodyGameState& game = TMelodyGameState::Instance();
  // Sets a request and starts nothing itself; ChooseStep picks it up in an update.
  if (Id() == str("btn_player")) game.playerRequested = true;
  if (Id() == str("btn_example")) game.exampleRequested = true;
  TInterfaceImage::OnMouseDown(point);
  return true;
}

bool TMinigameMelodyButtomObject::OnMouseUp(const TPoint& point) {
  // The event counts as handled even when it is ignored.
  if (Choosing()) TInterfaceImage::OnMouseUp(point);
  return true;
}

void TMinigameMelodyButtomObject::OnMouseIn() {
  if (Choosing()) TInterfaceImage::OnMouseIn();
}

void TMinigameMelodyButtomObject::OnMouseOut() {
  if (Choosing()) TInterfaceImage::OnMouseOut();
}

// Entering one of these states makes a request without asking Choosing(). That matters in the
// intro, where clicks are blocked and Update waits for exampleRequested: "example_show" can start
// the first example.
void TMinigameMelodyButtomObject::EnterState(TSceneObjectState* state) {
  const str& name = StateName(state);
  if (name == str("player_show")) TMelodyGameState::Instance().playerRequested = true;
  if (name == str("example_show")) TMelodyGameState::Instance().exampleRequested = true;
  TInterfaceImage::EnterState(state);
}

// ---- TMinigameMelodySensor

void TMinigameMelodySensor::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteFloat(startPos.x);
  buffer.WriteFloat(startPos.y);
}

bool TMinigameMelodySensor::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // Both coordinates must be read before startPos changes, so a half-read point is not kept.
  TVec2 p;
  if (!buffer.ReadFloat(p.x) || !buffer.ReadFloat(p.y)) return RecordDamaged(*this);
  startPos = p;
  return true;
}

bool TMinigameMelodySensor::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  // The position in the scene's XML, loaded by the base, is the first starting point.
  startPos = Position();
  return result;
}

// Moves the marker and stretches the progress bar up to it. Both bars are hidden first, then the
// one for the current request is shown, the example's if both are set. With no request both stay
// hidden, so callers must clear the request flags before parking the marker.
void TMinigameMelodySensor::MoveTo(const TVec2& pos) {
  for (TSceneObject* bar : {barPlayer, barExample})
    if (bar) bar->SetAlpha(0);
  const TMelodyGameState& game = TMelodyGameState::Instance();
  TSceneObject* bar = game.exampleRequested ? barExample : game.playerRequested ? barPlayer : nullptr;
  if (bar) {
    // The bar images are 623 units wide at scale 1.
    bar->SetAlpha(1);
    // For a bar at x = 100 and a marker at 410.5 the scale is (410.5 + 1 - 100) / 623 = 0.5.
    bar->SetScale(TVec2((pos.x + 1 - bar->Position().x) / 623.0f, 1));
  }
  SetPosition(pos);
}

// Also records the starting point, and unlike MoveTo leaves the bars alone.
void TMinigameMelodySensor::SetStart(const TVec2& pos) {
  startPos = pos;
  SetPosition(pos);
}

// ---- TMinigameMelodyKeyObject

void TMinigameMelodyKeyObject::EnterState(TSceneObjectState* state) {
  // The signal that a result has been shown: Update leaves the two result states when it finds
  // keySignal set.
  if (StateName(state) == str("key_state_1")) TMelodyGameState::Instance().keySignal = true;
  TImageObject::EnterState(state);
}

// ---- TMinigameMelodyScreen

TMinigameMelodyScreen::~TMinigameMelodyScreen() { TMelodyGameState::Destroy(); }

void TMinigameMelodyScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  TiXmlElement* config = ScreenConfigElement(document);
  if (!config) return;
  for (auto [name, text] : {std::pair{"instr_times", &instrTimesText}, std::pair{"orig_times", &origTimesText}}) {
    const str value = ReadXmlString(config, name);
    // An absent or empty attribute keeps the text that the screen already has.
    if (!value.IsEmpty()) *text = value;
  }
}

bool TMinigameMelodyScreen::Activate() {
  TMinigameScreen::Activate();
  // Runs after the base activation because it needs scene 0.
  InitGame();
  return true;
}

bool TMinigameMelodyScreen::Deactivate() {
  const bool result = TMinigameScreen::Deactivate();
  Forget();
  return result;
}

// Drops the pointers into the scene, including those held by the shared record. The record itself
// stays with its state, from which InitGame later tells whether the intro was already left. A null
// sensor also stops Update.
void TMinigameMelodyScreen::Forget() {
  TMelodyGameState& game = TMelodyGameState::Instance();
  game.instrumentsByKind.clear();
  game.soundsByKind.clear();
  chooseText = resultText = nullptr;
  sensor = nullptr;
  shows.clear();
  instruments.clear();
  tabs.clear();
}

void TMinigameMelodyScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  // The sensor's own scene is compared as well, so the pointers also go when scene 0 is no longer
  // the scene being dropped.
  if (scene && (scene == GetScene(0) || (sensor && sensor->Scene() == scene))) Forget();
}

bool TMinigameMelodyScreen::InitGame() {
  TScene* scene = GetScene(0);
  if (!scene) return false;
  Forget();
  // Must be read before Renew replaces the record. A player who has already left the intro starts
  // the next visit at the tab choice, though with empty places.
  const bool introStarted = TMelodyGameState::Instance().state != MelodyIntro;
  TMelodyGameState::Renew();
  TMelodyGameState& game = TMelodyGameState::Instance();
  game.instrTimes = ParseMelodyTimes(instrTimesText);
  game.origTimes = ParseMelodyTimes(origTimesText);

  // Every object the game reaches must be there; without one the screen stays still.
  str missing;
  // Passes the object through and remembers the first id that was not found, so the whole scene
  // can be looked up before one check reports the problem.
  auto need = [&](TSceneObject* object, const str& id) {
    if (!object && missing.IsEmpty()) missing = id;
    return object;
  };
  sensor = dynamic_cast<TMinigameMelodySensor*>(
      need(FindTyped(scene, str("sensor"), TMinigameMelodySensor::StaticClassId()), str("sensor")));
  for (const char* id : kRequiredIds) need(scene->FindById(str(id)), str(id));
  std::vector<TMinigameMelodyTabItem*> foundTabs;
  // Tabs and shows are numbered from 1, instruments and their sounds from 0.
  for (int32_t i = 1; i <= tabCount; ++i) {
    const str tabId = StrPrintf("tab_button_mask_%d", i), showId = StrPrintf("show_%d", i);
    foundTabs.push_back(dynamic_cast<TMinigameMelodyTabItem*>(
        need(FindTyped(scene, tabId, TMinigameMelodyTabItem::StaticClassId()), tabId)));
    shows.push_back(need(scene->FindById(showId), showId));
  }
  std::vector<TMinigameMelodyInstrument*> foundInstruments;
  std::vector<TSceneObject*> sounds;
  for (int32_t i = 0; i < instrumentCount; ++i) {
    const str instrumentId = StrPrintf("instrument_%d", i), soundId = StrPrintf("sound_%d", i);
    foundInstruments.push_back(dynamic_cast<TMinigameMelodyInstrument*>(
        need(FindTyped(scene, instrumentId, TMinigameMelodyInstrument::StaticClassId()), instrumentId)));
    sounds.push_back(need(scene->FindById(soundId), soundId));
  }
  if (!missing.IsEmpty()) {
    LogWrite(StrPrintf("ERROR: Melody game '%s' has no '%s' in its scene; it does not play", GetId().CStr(),
                       missing.CStr()));
    // sensor and shows may be partly filled by now; clearing them keeps Update from running on an
    // incomplete scene.
    Forget();
    return false;
  }
  game.state = introStarted ? MelodyChooseTab : MelodyIntro;

  sensor->barPlayer = scene->FindById(str("bar_player"));
  sensor->barExample = scene->FindById(str("bar_example"));
  chooseText = scene->FindById(str("choose_text"));
  resultText = scene->FindById(str("result_text"));
  chooseText->SetObjectState(str("stop"));
  resultText->SetObjectState(str("stop"));
  // x = -10 is the resting place to which PlayStep also returns the marker. The new record is in
  // use by now, so bars follow its requests.
  sensor->MoveTo(TVec2(-10, sensor->Position().y));

  for (TMinigameMelodyTabItem* tab : foundTabs) {
    // A tab whose index lies outside the row gets no slot, so an instrument put on it is dropped
    // by SetSlot. It still joins tabs and is shown.
    if (tab->index < 1 || tab->index > tabCount)
      LogWrite(StrPrintf("ERROR: Melody tab '%s' names no place of the row; it takes none", tab->Id().CStr()));
    else
      game.slots[tab->index - 1] = 0;
    tabs.push_back(tab);
  }
  for (TSceneObject* show : shows) show->SetObjectState(str("normal"));
  for (TMinigameMelodyTabItem* tab : tabs) tab->SetObjectState(str("normal"));
  game.ClearSlots();
  for (int32_t i = 0; i < instrumentCount; ++i) {
    TMinigameMelodyInstrument* instrument = foundInstruments[size_t(i)];
    instrument->SetObjectState(str("idle"));
    instruments.push_back(instrument);
    // Both maps use the instrument's kind as key, not its number in the scene, and sound_i goes
    // with instrument_i. If two instruments share a kind, the later one wins.
    game.instrumentsByKind[instrument->kind] = instrument;
    game.soundsByKind[instrument->kind] = sounds[size_t(i)];
  }
  return true;
}

TMinigameMelodyTabItem* TMinigameMelodyScreen::TabOfSlot(int32_t slot) const {
  for (TMinigameMelodyTabItem* tab : tabs)
    if (tab->index - 1 == slot) return tab;
  return nullptr;
}

float TMinigameMelodyScreen::ShowX(int32_t slot) const {
  // Relies on shows being in scene order, so slot 0 is show_1.
  return slot >= 0 && slot < int32_t(shows.size()) ? shows[size_t(slot)]->Position().x : 0.0f;
}

void TMinigameMelodyScreen::ChooseTab(int32_t slot) {
  TMelodyGameState& game = TMelodyGameState::Instance();
  // The old tab is closed before the new one is marked. If both are the same tab, it therefore
  // ends up in "choose".
  EnterIfFound(TabOfSlot(game.chosenTab), "end");
  game.chosenTab = slot;
  EnterIfFound(TabOfSlot(slot), "choose");
}

void TMinigameMelodyScreen::StartExample() {
  TMelodyGameState& game = TMelodyGameState::Instance();
  // An example heard in the intro leads on to the tab choice; one asked for later returns to the
  // step it interrupted.
  game.resumeState = game.state == MelodyIntro ? MelodyChooseTab : game.state;
  chooseText->SetObjectState(str("stop"));
  game.playQueue.clear();
  for (size_t i = 0; i < game.melody.size(); ++i) {
    const int32_t kind = game.melody[i];
    auto time = game.origTimes.find(kind);
    // Every position of the melody is queued, also those without a note. A kind with no listed
    // time gets duration 0 and is passed as soon as some time has gone by.
    game.playQueue[int32_t(i)] = {kind, time == game.origTimes.end() ? 0 : time->second};
  }
  const float y = sensor->Position().y;
  sensor->SetStart(TVec2(tabs.front()->Position().x, y));
  sensor->MoveTo(TVec2(shows.front()->Position().x, y));
  game.elapsed = 0;
  game.state = MelodyPlayingExample;
  // Takes the first entry without a check, so the melody must not be empty.
  const auto& [slot, first] = *game.playQueue.begin();
  auto sound = game.soundsByKind.find(first.kind);
  // The playing state is already set, so a first entry without a sound object stays silent but
  // PlayStep still times it.
  if (sound == game.soundsByKind.end()) return;
  game.PlayObjectSound(sound->second);
  sensor->MoveTo(TVec2(ShowX(slot), y));
}

void TMinigameMelodyScreen::StartPlayer() {
  TMelodyGameState& game = TMelodyGameState::Instance();
  game.playQueue.clear();
  game.melodyCorrect = true;
  for (const auto& [slot, kind] : game.slots) {
    // One empty, wrong or surplus place is enough to make the answer wrong. Empty places are left
    // out of the queue, so playback runs straight from one placed note to the next.
    if (kind == 0 || slot >= int32_t(game.melody.size()) || game.melody[size_t(slot)] != kind)
      game.melodyCorrect = false;
    if (kind == 0) continue;
    auto time = game.instrTimes.find(kind);
    game.playQueue[slot] = {kind, time == game.instrTimes.end() ? 0 : time->second};
  }
  if (game.playQueue.empty()) {
    // With nothing placed there is nothing to play. The requests must be cleared, or ChooseStep
    // would call this again in the next update.
    game.exampleRequested = game.playerRequested = false;
    return;
  }
  game.resumeState = game.state;
  chooseText->SetObjectState(str("stop"));
  // This prompt appears when the row is complete, and not for a trial run with gaps.
  if (game.FirstEmptySlot() < 0) chooseText->SetObjectState(str("start_3"));
  const float y = sensor->Position().y;
  sensor->SetStart(TVec2(tabs.front()->Position().x, y));
  sensor->MoveTo(TVec2(shows.front()->Position().x, y));
  game.elapsed = 0;
  game.state = MelodyPlayingPlayer;
  const auto& [slot, first] = *game.playQueue.begin();
  auto instrument = game.instrumentsByKind.find(first.kind);
  if (instrument == game.instrumentsByKind.end()) return;
  game.PlayObjectSound(instrument->second);
  instrument->second->SetObjectState(str("animate_start"));
  sensor->MoveTo(TVec2(ShowX(slot), y));
}

void TMinigameMelodyScreen::PlayStep(int32_t dt) {
  TMelodyGameState& game = TMelodyGameState::Instance();
  const bool player = game.state == MelodyPlayingPlayer;
  // The player's notes fade out when the next one starts; the example's are cut off.
  const float fadeOut = player ? 0.04f : 0.0f;
  const float y = sensor->Position().y;
  // The sum is made in 64 bits and capped, so a very long step cannot overflow elapsed.
  game.elapsed = int32_t(std::min<int64_t>(int64_t(game.elapsed) + dt, INT32_MAX));
  if (game.playQueue.size() > 1) {
    // A note lasts until its duration is exceeded: with 500 and steps of 16 it holds at 496 and
    // moves on at 512. The surplus 12 is dropped, since elapsed restarts at 0, and one call
    // advances by one note at most.
    if (game.elapsed <= game.playQueue.begin()->second.duration) return;
    game.elapsed = 0;
    game.playQueue.erase(game.playQueue.begin());
    const auto& [slot, note] = *game.playQueue.begin();
    auto& objects = player ? game.instrumentsByKind : game.soundsByKind;
    auto object = objects.find(note.kind);
    // An entry without an object leaves the previous sound and the marker as they are, while its
    // own time still runs.
    if (object == objects.end()) return;
    game.StopCurrentSound(fadeOut);
    game.PlayObjectSound(object->second);
    if (player) object->second->SetObjectState(str("animate_start"));
    sensor->MoveTo(TVec2(ShowX(slot), y));
    return;
  }
  // The last note gets its full time too before the playback is closed.
  if (!game.playQueue.empty() && game.elapsed <= game.playQueue.begin()->second.duration) return;
  game.elapsed = 0;
  game.playQueue.clear();
  game.StopCurrentSound(fadeOut);
  game.currentSound.reset();
  // Must come before MoveTo, which would show a bar again while a request is set. Both flags go,
  // so a player request made during an example is dropped with it.
  game.exampleRequested = game.playerRequested = false;
  sensor->MoveTo(TVec2(-10, y));
  if (!player) {
    game.state = game.resumeState;
    return;
  }
  // Clears an older signal, which would end the result display at once.
  game.keySignal = false;
  chooseText->SetObjectState(str("stop"));
  if (game.melodyCorrect) {
    game.state = MelodyShowCorrect;
    resultText->SetObjectState(str("start_1"));
    return;
  }
  game.state = MelodyShowWrong;
  if (game.FirstEmptySlot() >= 0) {
    // An incomplete row is no final answer: the signal is set here, so the next update goes back
    // to choosing with no result text and the placed notes stay.
    game.keySignal = true;
  } else {
    // A complete but wrong row is emptied both on screen and in the record. The two must agree, as
    // the tabs' codes decide what hovering and clicking do.
    for (TMinigameMelodyTabItem* tab : tabs) tab->SetObjectState(str("normal"));
    game.ClearSlots();
    resultText->SetObjectState(str("start_2"));
  }
}

void TMinigameMelodyScreen::ChooseStep() {
  TMelodyGameState& game = TMelodyGameState::Instance();
  const char* prompt = game.state == MelodyChooseTab ? "start_1" : "start_2";
  // The prompt is set when it is not already showing, so its animation does not restart with every
  // update.
  if (!InState(chooseText, prompt)) chooseText->SetObjectState(str(prompt));
  if (game.hoverFilledTab >= 0) {
    const int32_t slot = game.hoverFilledTab - 1;
    // Each hover mark is used once and set back to -1, so a resting mouse does not repeat the
    // sound.
    game.hoverFilledTab = -1;
    auto placed = game.slots.find(slot);
    // Hovering over a filled tab plays the instrument the player put there; over an empty tab,
    // below, the note that the melody wants there is played.
    auto instrument = placed == game.slots.end() ? game.instrumentsByKind.end()
                                                 : game.instrumentsByKind.find(placed->second);
    if (instrument != game.instrumentsByKind.end()) {
      if (auto* image = dynamic_cast<TInterfaceImage*>(instrument->second)) image->PlaySound(true);
      instrument->second->SetObjectState(str("animate_start"));
    }
  }
  if (game.hoverEmptyTab >= 0) {
    const int32_t slot = game.hoverEmptyTab - 1;
    game.hoverEmptyTab = -1;
    if (slot >= 0 && slot < int32_t(game.melody.size())) {
      auto sound = game.soundsByKind.find(game.melody[size_t(slot)]);
      if (sound != game.soundsByKind.end())
        if (auto* image = dynamic_cast<TInterfaceImage*>(sound->second)) image->PlaySound(true);
    }
  }
  // The example goes first when both requests are set.
  if (game.exampleRequested) {
    StartExample();
    return;
  }
  if (game.playerRequested) StartPlayer();
}

void TMinigameMelodyScreen::Update(double ms) {
  // Runs before the sensor check, so the hint button is kept up to date even if the melody game
  // did not start.
  if (TSceneObject* button = HintButton(*this)) FollowHintsAllowed(*button);
  TMinigameScreen::Update(ms);
  if (!sensor) return;
  TMelodyGameState& game = TMelodyGameState::Instance();
  // Fractions of a millisecond are dropped from the playing time.
  const int32_t dt = TruncToInt(ms);
  switch (game.state) {
    case MelodyIntro:
      // A player request does not end the intro; the example has to come first.
      if (game.exampleRequested) StartExample();
      break;
    case MelodyTabClicked:
      // The clicked states last one update: the handler records the choice, and this step shows it
      // and moves on.
      game.state = MelodyChooseInstrument;
      ChooseTab(game.chosenTab);
      break;
    case MelodyPlayingPlayer:
    case MelodyPlayingExample:
      PlayStep(dt);
      break;
    case MelodyChooseTab:
    case MelodyChooseInstrument:
      ChooseStep();
      break;
    case MelodyInstrumentClicked:
      game.state = MelodyChooseTab;
      // The slot must be filled before FirstEmptySlot is asked. When this was the last free place,
      // the melody is requested at once, and ChooseStep starts it in a later update.
      game.SetSlot(game.chosenTab, game.chosenKind);
      EnterIfFound(TabOfSlot(game.chosenTab), "end");
      if (game.FirstEmptySlot() < 0) game.playerRequested = true;
      break;
    case MelodyShowCorrect:
    case MelodyShowWrong:
      if (game.keySignal) {
        game.keySignal = false;
        // Back to the step from which the playback was started, after a right answer as well as a
        // wrong one.
        game.state = game.resumeState;
      }
      break;
    default:
      break;
  }
}

void TMinigameMelodyScreen::Hint() {
  TScene* scene = GetScene(0);
  // Hints must be allowed, and both the button and the scene must exist; otherwise nothing
  // happens. The hint changes no game state, it makes "example_anim" blink.
  if (!HintsAllowed() || !HintButton(*this) || !scene) return;
  TSceneObject* anim = scene->FindById(str("example_anim"));
  if (anim && anim->IsKindOf(TImageObject::StaticClassId())) anim->SetObjectState(str("blinking"));
}

namespace {
TGameScreen* NewMelodyScreen() { return new TMinigameMelodyScreen(); }
}  // namespace

void RegisterMelodyClasses() {
  RegisterSceneObjectClass("TMinigameMelodyTabItem", &CreateSceneObjectOf<TMinigameMelodyTabItem>);
  RegisterSceneObjectClass("TMinigameMelodyInstrument", &CreateSceneObjectOf<TMinigameMelodyInstrument>);
  RegisterSceneObjectClass("TMinigameMelodyButtomObject", &CreateSceneObjectOf<TMinigameMelodyButtomObject>);
  RegisterSceneObjectClass("TMinigameMelodySensor", &CreateSceneObjectOf<TMinigameMelodySensor>);
  RegisterSceneObjectClass("TMinigameMelodyKeyObject", &CreateSceneObjectOf<TMinigameMelodyKeyObject>);
  // Looked up first so that a repeated call does not register the screen class twice; the scene
  // object classes above are registered without such a check.
  if (!FindScreenClass(str("TMinigameMelodyScreen"))) RegisterScreenClass("TMinigameMelodyScreen", &NewMelodyScreen);
}

}  // namespace QB50
