// The mine finder's objects, field and screen.
#include "game/minigames/mine_finder.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/content/hidden_screen.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/interface_image.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/data_storage.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"
#include "game/shell/location_screen.h"
#include "game/shell/scene_control.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {

// Runs a search game on a cell grid: StartGame looks up the scene's objects and fills the grid,
// mouse moves drive the finder and its distance sound, and clicks go through FinderGrid::Probe to
// dig or find. The game's phase lives in the scene's save object, so a null saveObject means no
// game is running and the handlers fall back to TMinigameScreen. Clicks and exit requests only set
// the phase; Update acts on it in its next step. The pointers belong to the scene and are dropped
// by ForgetGame.
constexpr int kEscape = 27;
// Start value of the nearest-distance search. It exceeds the field's diagonal of about 1249
// pixels, so a hidden object in the field replaces it for a pointer there.
constexpr int kFarAway = 10000;

}  // namespace

// ---- Objects

void TMinigameMineFinderSaveObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(state);
}

bool TMinigameMineFinderSaveObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // Read into a local first, so a damaged record leaves the old state in place.
  int32_t value = 0;
  if (!buffer.ReadInt(value)) return RecordDamaged(*this);
  state = value;
  return true;
}

void TMinigameMineFinderCorrectObject::SaveState(TSaveBuffer& buffer) const {
  TImageObject::SaveState(buffer);
  buffer.WriteInt(areaPosX);
  buffer.WriteInt(areaPosY);
}

bool TMinigameMineFinderCorrectObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // Both values are read before either is stored, in the order SaveState wrote them, so the cell
  // never ends up half updated.
  int32_t x = 0, y = 0;
  if (!buffer.ReadInt(x) || !buffer.ReadInt(y)) return RecordDamaged(*this);
  areaPosX = x;
  areaPosY = y;
  return true;
}

void TMinigameMineFinderCorrectObject::SaveXml(TiXmlElement* element) const {
  TImageObject::SaveXml(element);
  element->SetAttribute("AreaPosX", StrPrintf("%d", areaPosX).CStr());
  element->SetAttribute("AreaPosY", StrPrintf("%d", areaPosY).CStr());
}

bool TMinigameMineFinderCorrectObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  ReadPresentInt(element, "AreaPosX", &areaPosX);
  ReadPresentInt(element, "AreaPosY", &areaPosY);
  return result;
}

// Writes the count first, then x and y of each point as floats; LoadState relies on this layout,
// including the 8 bytes per point.
void TMinigameMineFinderHoleImage::SaveState(TSaveBuffer& buffer) const {
  TSimpleImage::SaveState(buffer);
  buffer.WriteInt(int32_t(points.size()));
  for (const TVec2& p : points) {
    buffer.WriteFloat(p.x);
    buffer.WriteFloat(p.y);
  }
}

bool TMinigameMineFinderHoleImage::LoadState(TSaveBuffer& buffer) {
  if (!TSimpleImage::LoadState(buffer)) return false;
  int32_t count = 0;
  // A point takes 8 bytes: a count beyond what is left lies.
  if (!buffer.ReadInt(count) || count < 0 || count > buffer.Remaining() / 8) return RecordDamaged(*this);
  // Filled aside and swapped in only once every point was read; a failure midway keeps the
  // previous holes.
  std::vector<TVec2> read(static_cast<size_t>(count));
  for (TVec2& p : read)
    if (!buffer.ReadFloat(p.x) || !buffer.ReadFloat(p.y)) return RecordDamaged(*this);
  points.swap(read);
  return true;
}

void TMinigameMineFinderHoleImage::Draw() {
  if (!visible_ || points.empty() || !CurrentFrame() || !texture_ || !texture_->GetTexture()) return;
  TRenderer* renderer = clip_ ? TRenderer::GetInstance() : nullptr;
  if (renderer) renderer->PushClipRect(*clip_);
  // A copy, so that the per-hole translation does not alter the image's own draw settings.
  TDrawSpec spec = spec_;
  for (const TVec2& p : points) {
    // Replaces only the translation column; the scale and rotation in the other columns apply to
    // every hole alike.
    spec.transform[2] = TVec3(p.x, p.y, 1);
    texture_->GetTexture()->Draw(spec);
  }
  if (renderer) renderer->PopClipRect();
}

// ---- Field

void FinderGrid::Clear() {
  // Empties the cells without resizing them: Cell indexes the vector unchecked and needs all 204
  // entries.
  placements.clear();
  std::fill(cells.begin(), cells.end(), nullptr);
}

// Converts a cell to screen pixels; cell (1, 1) gives (60 + 2 + 30, 60 + 24 + 30) = (92, 114).
TVec2 FinderGrid::CellCentre(int column, int row) {
  return TVec2(float(kCellSize * column + kLeft + kCellSize / 2), float(kCellSize * row + kTop + kCellSize / 2));
}

FinderGrid::ProbeResult FinderGrid::Probe(TVec2& point, TSceneObject** found) {
  *found = nullptr;
  const int x = TruncToInt(point.x) - kLeft, y = TruncToInt(point.y) - kTop;
  // Tested before the division, because integer division rounds toward zero: an x of -5 would
  // otherwise count as column 0.
  if (x < 0 || y < 0) return kBlocked;
  const int column = x / kCellSize, row = y / kCellSize;
  if (!Inside(column, row)) return kBlocked;
  // A reference, so the assignment below marks the grid itself and a second click on the same cell
  // is blocked.
  TSceneObject*& cell = Cell(column, row);
  if (!cell) {
    cell = blockedMarker;
    point = CellCentre(column, row);
    return kDig;
  }
  if (cell == blockedMarker) return kBlocked;
  // Only the middle of an object's cell counts, with offsets from 13 to 47. A click at (100, 100)
  // falls in cell (1, 1) with offsets 38 and 16, a hit; at (70, 100) the x offset is 8, which
  // neither finds nor digs.
  const int dx = x - column * kCellSize, dy = y - row * kCellSize;
  const int lo = kCellSize / 2 - kInnerHalf, hi = kCellSize / 2 + kInnerHalf;
  if (dx <= lo || dx >= hi || dy <= lo || dy >= hi) return kBlocked;
  *found = cell;
  return kFound;
}

// ---- Screen

void TMinigameMineFinderScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  TiXmlElement* config = ScreenConfigElement(document);
  if (!config) return;
  const str contours = ReadXmlString(config, "contours_names");
  // An empty or missing value keeps the names already set.
  if (!contours.IsEmpty()) contoursNames = contours;
}

bool TMinigameMineFinderScreen::Activate() {
  active = true;
  TMinigameScreen::Activate();
  StartGame();
  return true;
}

bool TMinigameMineFinderScreen::Deactivate() {
  active = false;
  // Must come before ForgetGame, which clears the sound list that SetSensor needs to stop the
  // playing loop.
  SetSensor(0);
  hole = nullptr;
  ForgetGame();
  return TMinigameScreen::Deactivate();
}

// Drops every pointer into the scene and the lists built from them. It touches no object, so it
// also serves when the scene's objects are being forgotten; a sensor sound is not stopped here.
void TMinigameMineFinderScreen::ForgetGame() {
  saveObject = nullptr;
  finder = hint = nullptr;
  hole = nullptr;
  sensorLevel = -1;
  sensorSounds.clear();
  correctObjects.clear();
  found.clear();
  grid.Clear();
  grid.blockedMarker = nullptr;
}

void TMinigameMineFinderScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  if (scene && saveObject && saveObject->Scene() == scene) ForgetGame();
}

// Without a save object the state reads as FinderReady, and SetState does nothing.
int32_t TMinigameMineFinderScreen::State() const { return saveObject ? saveObject->state : FinderReady; }

void TMinigameMineFinderScreen::SetState(int32_t state) {
  if (saveObject) saveObject->state = state;
}

void TMinigameMineFinderScreen::StartGame() {
  TScene* scene = GetScene(0);
  if (!scene) return;
  // Clearing first means that each early return below leaves saveObject null, so Playing() is
  // false.
  ForgetGame();
  auto* save = dynamic_cast<TMinigameMineFinderSaveObject*>(scene->FindById(str("save_object")));
  auto* holeImage = dynamic_cast<TMinigameMineFinderHoleImage*>(scene->FindById(str("hole")));
  TSceneObject* finderObject = scene->FindById(str("finder"));
  TSceneObject* hintObject = scene->FindById(str("hint"));
  std::vector<TInterfaceImage*> sounds;
  for (const char* id : {"snd_1", "snd_2", "snd_3"})
    if (auto* sound = dynamic_cast<TInterfaceImage*>(scene->FindById(str(id)))) sounds.push_back(sound);
  if (!save || !holeImage || !finderObject || !hintObject || sounds.size() != 3) {
    LogWrite(StrPrintf("ERROR: Mine finder '%s' needs 'save_object', 'finder', 'hint', 'hole' and 'snd_1'..'snd_3' "
                       "in its scene; it does not start",
                       GetId().CStr()));
    return;
  }
  saveObject = save;
  saveObject->state = FinderReady;
  hole = holeImage;
  finder = finderObject;
  hint = hintObject;
  sensorSounds = sounds;
  hole->points.clear();
  // The ids must run from correct_1 without a gap: the first missing or unsuitable one ends the
  // list. correctObjects and found grow together and share their indices.
  for (int i = 1;; ++i) {
    TSceneObject* object = scene->FindById(StrPrintf("correct_%d", i));
    if (!object || !object->IsKindOf(TImageObject::StaticClassId())) break;
    correctObjects.push_back(object);
    object->SetObjectState(str("invisible"));
    found.push_back(false);
  }
  // The hole image merely serves as a non-null pointer that differs from the hidden objects. It
  // must be set before cells are blocked, since a null marker would leave them diggable.
  grid.blockedMarker = hole;
  str rest = contoursNames;
  // Reads "column,row" pairs ended by semicolons. "3,4;5,6;" blocks both cells, while "3,4;5,6"
  // blocks only the first: the loop ends when no semicolon remains, though a lone pair without one
  // is still read.
  do {
    const int semicolon = rest.FindChar(';');
    const str pair = semicolon < 0 ? rest : rest.Substr(0, semicolon);
    rest = semicolon < 0 ? str() : rest.Substr(semicolon + 1, -1);
    const int column = GetCommaField(pair.CStr(), 0).ToInt(0), row = GetCommaField(pair.CStr(), 1).ToInt(0);
    if (!pair.IsEmpty() && FinderGrid::Inside(column, row)) grid.Cell(column, row) = grid.blockedMarker;
  } while (rest.FindChar(';') >= 0);
  // Objects go in after the blocked cells, so one placed on a listed cell replaces the block and
  // can be found. An object outside the field gets neither a cell nor a placement: no click finds
  // it and the sensor ignores it.
  for (TSceneObject* object : correctObjects) {
    const auto* correct = dynamic_cast<TMinigameMineFinderCorrectObject*>(object);
    const int column = correct ? correct->areaPosX : 0, row = correct ? correct->areaPosY : 0;
    TVec2 at = TVec2(float(column), float(row));
    if (FinderGrid::Inside(column, row)) {
      grid.Cell(column, row) = object;
      at = FinderGrid::CellCentre(column, row);
      grid.placements.push_back({TruncToInt(at.x), TruncToInt(at.y), object});
    }
    object->SetPosition(at);
  }
  foundCount = 0;
  // A new game: the first hint is there at once.
  if (SceneSlot* slot = CurrentSceneSlot()) {
    TDataStorage::TDataStorageMap* map = nullptr;
    int32_t* left = nullptr;
    // GetValue hands back a pointer to the stored number, so the write below changes the storage
    // itself.
    if (GameObject::Instance().DataStorage().GetMap(slot->location, &map) && map &&
        map->GetValue(str("hint_timer"), &left))
      *left = 0;
  }
}

// Keeps the finder over the field: 1022 is 2 + 17 * 60 and 744 is 24 + 12 * 60, the right and
// bottom edges, while the upper limit of 58 lies below the field's top at 24.
void TMinigameMineFinderScreen::Follow(const TPoint& p) {
  if (finder)
    finder->SetPosition(TVec2(float(std::clamp(p.x, 2, 1022)), float(std::clamp(p.y, 58, 744))));
}

int TMinigameMineFinderScreen::NearestHidden(const TPoint& p) const {
  double nearest = kFarAway;
  for (const FinderGrid::Placement& placement : grid.placements) {
    // Found objects were switched to "appear" and so drop out of the search.
    if (!InState(placement.object, "invisible")) continue;
    nearest = std::min(nearest, std::hypot(double(p.x - placement.x), double(p.y - placement.y)));
  }
  return TruncToInt(nearest);
}

// Level 0 covers distances 1 to 18 at full volume, level 1 covers 19 to 119 at 0.7, and level 2
// the rest at 0.5; the level also indexes snd_1 to snd_3.
void TMinigameMineFinderScreen::SetSensor(int distance) {
  auto stop = [this] {
    if (sensorLevel >= 0 && size_t(sensorLevel) < sensorSounds.size()) {
      sensorSounds[size_t(sensorLevel)]->SetSoundLoop(false);
      sensorSounds[size_t(sensorLevel)]->PlaySound(false);
    }
  };
  if (distance <= 0) {
    stop();
    sensorLevel = -1;
    return;
  }
  const int level = distance <= 18 ? 0 : distance < 120 ? 1 : 2;
  // Called on every mouse move, so an unchanged level must leave the loop running instead of
  // restarting it.
  if (level == sensorLevel) return;
  stop();
  sensorLevel = level;
  if (size_t(level) >= sensorSounds.size()) return;
  static const float kVolumes[3] = {1.0f, 0.7f, 0.5f};
  TInterfaceImage* sound = sensorSounds[size_t(level)];
  sound->SetSoundVolume(kVolumes[level]);
  sound->SetSoundLoop(true);
  sound->PlaySound(true);
}

bool TMinigameMineFinderScreen::OnMouseMove(const TPoint& p) {
  if (!Playing()) return TMinigameScreen::OnMouseMove(p);
  if (!active) return false;
  switch (State()) {
    // The first move only starts the search: it swaps the cursor for the finder and is not passed
    // on to the scene.
    case FinderReady:
      SetState(FinderSearching);
      SetGameCursor(2, str("normal_transparent"));
      if (finder) finder->SetObjectState(str("appear"));
      Follow(p);
      return false;
    case FinderSearching:
      Follow(p);
      SetSensor(NearestHidden(p));
      return TSceneScreen::OnMouseMove(p);
    case FinderSolved:
    case FinderDone:
      Follow(p);
      return TSceneScreen::OnMouseMove(p);
    default:
      return false;
  }
}

bool TMinigameMineFinderScreen::OnMouseDown(const TPoint& p) {
  if (!Playing()) return TMinigameScreen::OnMouseDown(p);
  if (!active) return false;
  const int32_t state = State();
  if (state == FinderSolved || state == FinderDone) {
    TSceneScreen::OnMouseDown(p);
    return false;
  }
  if (state != FinderSearching) return false;
  bool live = false;
  // Digging needs at least one scene in the active state; otherwise the click still reaches the
  // scenes below, but leaves the field untouched.
  for (int i = SceneCount() - 1; i >= 0 && !live; --i)
    live = GetScene(i) && GetScene(i)->GetState() == TScene::kActive;
  if (live) {
    TVec2 point(float(p.x), float(p.y));
    TSceneObject* object = nullptr;
    switch (grid.Probe(point, &object)) {
      case FinderGrid::kDig:
        // Probe has moved the point to the cell's centre, so the hole sits in the grid wherever
        // the cell was clicked.
        if (hole) hole->points.push_back(point);
        break;
      case FinderGrid::kFound: {
        const auto it = std::find(correctObjects.begin(), correctObjects.end(), object);
        const size_t index = size_t(it - correctObjects.begin());
        // A found object keeps its cell, so later clicks hit it again; this check stops them from
        // being counted twice.
        if (it == correctObjects.end() || found[index]) break;
        found[index] = true;
        ++foundCount;
        object->SetObjectState(str("appear"));
        // Each object counts once, so the total passes this value a single time and the solved
        // call is made once per game.
        if (foundCount == findsNeeded) {
          SetState(FinderSolved);
          GameObject::Instance().OnMinigameSolved(str("minigame_mine_finder_part_1"));
        }
        break;
      }
      case FinderGrid::kBlocked:
        break;
    }
  }
  return TSceneScreen::OnMouseDown(p);
}

bool TMinigameMineFinderScreen::OnMouseUp(const TPoint& p) {
  if (!Playing()) return TMinigameScreen::OnMouseUp(p);
  const int32_t state = State();
  if (state == FinderSearching || state == FinderSolved || state == FinderDone) return TSceneScreen::OnMouseUp(p);
  return false;
}

bool TMinigameMineFinderScreen::OnKeyDown(int key, int modifiers) {
  // Moves the scene's pointer to (10, 10) before the key is handled. It goes straight to
  // TSceneScreen, so the finder and the sensor do not follow.
  if (key == kEscape) TSceneScreen::OnMouseMove(TPoint(10, 10));
  TSceneScreen::OnKeyDown(key, modifiers);
  return true;
}

void TMinigameMineFinderScreen::ExitMinigame() {
  if (!Playing()) {
    TMinigameScreen::ExitMinigame();
    return;
  }
  // Only marks the wish to leave; Update sends the event.
  if (active) SetState(FinderLeaving);
}

void TMinigameMineFinderScreen::Update(double ms) {
  StepHintCountdown(*this, ms, std::find(found.begin(), found.end(), false) != found.end());
  TSceneScreen::Update(ms);
  if (!active || !Playing()) return;
  if (State() == FinderSolved) {
    // Leaving FinderSolved at once makes this branch run a single time.
    SetState(FinderDone);
    SetSensor(0);
    auto* exit = dynamic_cast<TWalkSceneControl*>(FindInScene(*this, kScenePosPanel, str("done_auto_exit_minigame")));
    if (exit) {
      exit->walkTarget = str("exit_minigame");
      exit->SetObjectState(str("appear"));
    }
  } else if (State() == FinderLeaving) {
    SetState(FinderDone);
    SetSensor(0);
    GameObject::Instance().SendGameEvent(str("change_location"), str("exit_minigame"));
  }
}

void TMinigameMineFinderScreen::Hint() {
  if (!HintsAllowed() || !GetScene(0) || !HintButton(*this) || !active || !Playing() ||
      State() != FinderSearching)
    return;
  // The hint follows the numbering of the correct_ ids, not the distance to the finder.
  const auto it = std::find(found.begin(), found.end(), false);
  if (it == found.end()) return;
  TSceneObject* target = correctObjects[size_t(it - found.begin())];
  if (hint) {
    hint->SetPosition(target->Position());
    hint->SetObjectState(str("start"));
  }
  AddHintTime(GameObject::Instance().minigameHintTime);
}

namespace {
TGameScreen* NewMineFinderScreen() { return new TMinigameMineFinderScreen(); }
}  // namespace

void RegisterMineFinderClasses() {
  RegisterSceneObjectClass("TMinigameMineFinderSaveObject", &CreateSceneObjectOf<TMinigameMineFinderSaveObject>);
  RegisterSceneObjectClass("TMinigameMineFinderCorrectObject",
                           &CreateSceneObjectOf<TMinigameMineFinderCorrectObject>);
  RegisterSceneObjectClass("TMinigameMineFinderHoleImage", &CreateSceneObjectOf<TMinigameMineFinderHoleImage>);
  RegisterSceneObjectClass("TMinigameMineFinderSensor", &CreateSceneObjectOf<TMinigameMineFinderSensor>);
  // Guarded so that a repeated call does not register the screen class again.
  if (!FindScreenClass(str("TMinigameMineFinderScreen")))
    RegisterScreenClass("TMinigameMineFinderScreen", &NewMineFinderScreen);
}

}  // namespace QB50
