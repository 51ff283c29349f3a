// The minigame classes' saved records: each reads back to the same bytes, and one cut short at any byte fails
// the scene's load and leaves the scene as it was; a damaged record that reads writes back what reads again
// the same.
#include <gtest/gtest.h>

#include "game/content/interface_objects.h"
#include "game/minigames/ball_image.h"
#include "game/minigames/colour_mixing.h"
#include "game/minigames/crane.h"
#include "game/minigames/football.h"
#include "game/minigames/melody.h"
#include "game/minigames/mine_finder.h"
#include "game/minigames/puzzle_objects.h"
#include "game/minigames/roulette_objects.h"
#include "game/minigames/safe.h"
#include "game/minigames/saper_objects.h"
#include "game/minigames/shooting_gallery.h"
#include "game/scene/save_buffer.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// The length is passed explicitly because a record holds zero bytes, at which a string built from
// the pointer alone would end. The result can then be compared and searched byte by byte.
std::string Bytes(const TSaveBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// A scene of one object of the class, its own fields set away from their defaults.
std::string SavedSceneOf(const char* type) {
  TScene scene;
  TSceneObject* object = CreateSceneObject(type);
  // A function that returns a value can't use ASSERT_NE, so an unknown class name is noted here
  // and answered with an empty string, which the whole-record test turns into a stop.
  EXPECT_NE(object, nullptr) << type;
  if (!object) return "";
  // The tests with lying counts look for this id in the log message, so the two must change
  // together.
  object->SetId(str("obj"));
  object->SetScene(&scene);
  scene.Roots().PushBack(object);
  // Each cast that doesn't fit yields null and skips its block, so one function serves every
  // class, and an object that fits several casts gets all their fields. The values differ from the
  // defaults for a reason: a reader that skipped a field would leave the default there, and the
  // second write would no longer match the first.
  if (auto* appliable = dynamic_cast<TAppliableObject*>(object)) appliable->group = str("grp,glass_start");
  if (auto* picked = dynamic_cast<TPickedObject*>(object)) picked->frameroot = str("root");
  if (auto* panel = dynamic_cast<TPuzzlePanelObject*>(object)) {
    panel->inventoryRow = 3;
    panel->shift = 2;
    panel->inventoryPos = TVec2(1, 2);
    panel->inventoryDelta = TVec2(3, 4);
    panel->clipRect = TRect(5, 6, 7, 8);
  }
  if (auto* bottle = dynamic_cast<TColorPickObject*>(object)) bottle->mixColour = 4;
  if (auto* save = dynamic_cast<TMinigameColorSaveObject*>(object)) {
    save->glassColour = 13;
    save->violetMade = save->mixPending = true;
    save->colourNames[99] = str("extra");
  }
  if (auto* safe = dynamic_cast<TMinigameSafeSaveObject*>(object)) safe->revealedDigits = 3;
  if (auto* finder = dynamic_cast<TMinigameMineFinderSaveObject*>(object)) finder->state = FinderDone;
  if (auto* hidden = dynamic_cast<TMinigameMineFinderCorrectObject*>(object)) {
    hidden->areaPosX = 16;
    hidden->areaPosY = 11;
  }
  // Two points make 16 bytes of coordinates at the end of the record, and the hole-list test
  // counts back from the end by that amount. Changing the number of points here breaks its offset.
  if (auto* hole = dynamic_cast<TMinigameMineFinderHoleImage*>(object)) hole->points = {TVec2(32, 54), TVec2(92, 114)};
  if (auto* ball = dynamic_cast<TBallImage*>(object)) ball->aim = TVec2(35, 12);
  if (auto* score = dynamic_cast<TMinigameFootballSaveObject*>(object)) {
    score->keeperZone = 2;
    score->shotIndex = score->goals = 1;
    score->keeperRight = score->finished = true;
    score->chance3 = 55;
  }
  // The animator is put straight into the running list, so the net is saved in the middle of a
  // swing without a state having to start one.
  if (auto* net = dynamic_cast<TShakeImage*>(object)) {
    auto* swing = new TShakeAnimator;
    swing->SetDelay(100);
    swing->keys = {0, 8, -8, 0};
    net->RunningAnimators().PushBack(swing);
  }
  if (auto* part = dynamic_cast<TSaperPartObject*>(object)) part->frameroot = str("root");
  if (auto* tumbler = dynamic_cast<TSaperSwitchObject*>(object)) tumbler->value = 1;
  if (auto* regulator = dynamic_cast<TSaperRegulatorObject*>(object)) {
    // The current and the initial value differ, so a reader that swapped the two would change the
    // bytes of the second write.
    regulator->SetValue(5);
    regulator->initialValue = 2;
  }
  if (auto* roulette = dynamic_cast<TMinigameRouleteSaveObject*>(object)) {
    roulette->chosenChip = 2;
    roulette->chosenCell = 5;
    roulette->winningSpin = true;
    roulette->limit = 77;
  }
  if (auto* chip = dynamic_cast<TChipImage*>(object)) chip->cursorFrame = str("chip");
  if (auto* block = dynamic_cast<TMinigameRouleteBlockObject*>(object)) {
    block->price = 50;
    block->hints = 0;
  }
  if (auto* bomb = dynamic_cast<TMinigameSaperSaveObject*>(object)) {
    bomb->stage = kSaperWireCut;
    bomb->panelOpen = bomb->exitPending = 1;
    bomb->bolts[str("extra")] = 4;
    bomb->tumblers[str("tumbler_3")] = 1;
  }
  if (auto* tab = dynamic_cast<TMinigameMelodyTabItem*>(object)) tab->kind = 3, tab->index = 4, tab->stateCode = 2;
  if (auto* instrument = dynamic_cast<TMinigameMelodyInstrument*>(object)) instrument->kind = 5;
  if (auto* sensor = dynamic_cast<TMinigameMelodySensor*>(object)) sensor->startPos = TVec2(12.5f, -3);
  if (auto* band = dynamic_cast<TMovingTargets*>(object)) {
    band->posCycle = 600;
    band->posSpeed = 30;
    // The entry-count test finds the list by searching for "zzframe", so that name must occur
    // nowhere earlier in the record. The 1234.5 of the bullet holes and the 0x11223344 of the
    // figure below serve the same purpose.
    band->entries = {{str("zzframe"), true, 12.5f}, {str("b"), false, -3}};
  }
  if (auto* holes = dynamic_cast<TShotHoleImage*>(object)) holes->holes = {TVec2(1234.5f, 2345.5f), TVec2(1, 2)};
  if (auto* figure = dynamic_cast<TFigureImage*>(object)) {
    figure->endPos = TVec2(550, 150);
    figure->numbers = {0x11223344, 2};
  }
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  return Bytes(buffer);
}

// These are the names handed to CreateSceneObject. A class added here is tested with its default
// fields until SavedSceneOf gets a block for it, and defaults can hide a field that the reader
// skips.
const char* const kClasses[] = {"TPuzzlePickObject",       "TPuzzleDropObject",  "TPuzzlePanelObject",
                                "TPuzzlePhotoPickObject",  "TPuzzlePhotoDropObject", "MinigameThimbleGlass",
                                "TMinigameColorSaveObject", "TColorPickObject",  "TColorDropObject",
                                "TColorLeverObject",       "TMinigameColorKeyObject", "TMinigameSafeSaveObject",
                                "TMinigameMineFinderSaveObject", "TMinigameMineFinderCorrectObject",
                                "TMinigameMineFinderHoleImage", "TMinigameMineFinderSensor", "TBallImage",
                                "TShakeImage", "TMinigameFootballSaveObject", "TMinigameConveyerItem",
                                "TMinigameConveyerKeyObject",
                                "TSaperToolObject",        "TSaperDropObject",   "TSaperPickObject",
                                "TSaperSwitchObject",      "TSaperRegulatorObject", "TMinigameSaperKeyObject",
                                "TMinigameSaperSaveObject", "TChipImage",     "TChipFieldTargetImage",
                                "TMinigameRouleteSaveObject", "TMinigameRouleteBlockObject",
                                "TMinigameMelodyTabItem",  "TMinigameMelodyInstrument", "TMinigameMelodyButtomObject",
                                "TMinigameMelodySensor",   "TMinigameMelodyKeyObject", "TMovingTargets",
                                "TShotHoleImage",          "TMechanicalTargetImage", "TJoystickImage",
                                "THookImage",              "TFigureImage"};

// The derived class adds nothing to the fixture; it gives these tests a suite name of their own.
class MinigameRecordsTest : public MinigameTest {};

// For each class the intact record is read and written once, and then every shorter prefix of it
// is offered to a scene that already has contents. The work grows with the square of the record's
// length, which is affordable only while the records stay small.
TEST_F(MinigameRecordsTest, RecordsReadBackWholeAndFailWhenCut) {
  // The scene the cut records are read into already holds something of its own.
  const std::string previous = SavedSceneOf("TMinigameSafeSaveObject");
  for (const char* type : kClasses) {
    const std::string record = SavedSceneOf(type);
    ASSERT_FALSE(record.empty()) << type;
    TScene scene;
    TSaveBuffer in;
    in.Assign(record.data(), int(record.size()));
    ASSERT_TRUE(scene.LoadState(in)) << type;
    TSaveBuffer again;
    scene.SaveState(again);
    // Comparing bytes covers every saved field without naming one. A field that is neither written
    // nor read leaves no trace here.
    EXPECT_EQ(Bytes(again), record) << type;

    // The cuts run from 0, an empty buffer, to one byte less than the whole. The full length is
    // left out because it must load.
    for (size_t cut = 0; cut < record.size(); ++cut) {
      // A new scene for each cut keeps the result of one failed load from reaching the next.
      TScene target;
      TSaveBuffer first;
      first.Assign(previous.data(), int(previous.size()));
      ASSERT_TRUE(target.LoadState(first));
      TSaveBuffer shortRecord;
      shortRecord.Assign(record.data(), int(cut));
      EXPECT_FALSE(target.LoadState(shortRecord)) << type << " cut at " << cut;
      TSaveBuffer after;
      target.SaveState(after);
      // A load that replaced the old objects before it had read the new ones completely would show
      // up here, since the scene must still write its earlier contents to the byte.
      EXPECT_EQ(Bytes(after), previous) << type << " cut at " << cut;
    }
  }
}

TEST_F(MinigameRecordsTest, AColourNameTableThatLiesAboutItsSizeFails) {
  std::string record = SavedSceneOf("TMinigameColorSaveObject");
  // The table's count follows the four flags; it is the 16th int32 before the end of 16 entries and "extra".
  const std::string marker(reinterpret_cast<const char*>("\x10\0\0\0"), 4);
  const size_t at = record.rfind(marker, record.find("glass_clean_blue"));
  ASSERT_NE(at, std::string::npos);
  // Changing the first and last of the four bytes turns 16 into 0x7f00007f as a little-endian
  // int32, a positive number of over two billion.
  record[at] = '\x7f';
  record[at + 3] = '\x7f';
  TScene scene;
  TSaveBuffer in;
  in.Assign(record.data(), int(record.size()));
  EXPECT_FALSE(scene.LoadState(in));
  EXPECT_NE(ReadLog().find("Saved TMinigameColorSaveObject record of 'obj' is cut short"), std::string::npos);
}

TEST_F(MinigameRecordsTest, AHoleListThatLiesAboutItsSizeFails) {
  std::string record = SavedSceneOf("TMinigameMineFinderHoleImage");
  // The point count stands before the last two points.
  const size_t at = record.size() - 16 - 4;
  // This checks the assumed layout first: if anything were saved after the points, the byte here
  // would probably not be 2, and the test would stop before damaging the wrong place.
  ASSERT_EQ(record[at], '\x02');
  // A count of 3 asks for 24 bytes of points where only 16 are left, so the reader has to notice
  // the end of the buffer.
  record[at] = '\x03';
  TScene scene;
  TSaveBuffer in;
  in.Assign(record.data(), int(record.size()));
  EXPECT_FALSE(scene.LoadState(in));
  EXPECT_NE(ReadLog().find("Saved TMinigameMineFinderHoleImage record of 'obj' is cut short"), std::string::npos);
}

TEST_F(MinigameRecordsTest, EntryAndPointCountsThatLieFail) {
  auto bytesOf = [](const auto& value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
  const float holeX = 1234.5f;
  const int32_t number = 0x11223344;
  // Each count stands right before the first entry it counts (a frame name's length, a point, a number).
  const struct {
    const char* type;
    std::string firstEntry;
    // The distance in bytes from the found entry back to its count: 8 for the targets, where the
    // name's 4-byte length lies between, and 4 where the entry follows the count directly.
    size_t before;
    const char* log;
  } cases[] = {
      {"TMovingTargets", "zzframe", 8, "Saved TMovingTargets record of 'obj'"},
      {"TShotHoleImage", bytesOf(holeX), 4, "Saved TShotHoleImage record of 'obj'"},
      {"TFigureImage", bytesOf(number), 4, "Saved TFigureImage record of 'obj'"},
  };
  for (const auto& c : cases) {
    std::string record = SavedSceneOf(c.type);
    const size_t at = record.find(c.firstEntry);
    ASSERT_NE(at, std::string::npos) << c.type;
    // Each list holds two entries. So 3 runs just past the end, 0x7f7f7f7f is a size no record
    // could back, and -1 tests the sign, which a check against an upper bound alone would let
    // through.
    for (int32_t lie : {3, 0x7f7f7f7f, -1}) {
      std::string forged = record;
      // Four bytes replace four, so the record keeps its length and only the count is untrue.
      forged.replace(at - c.before, 4, bytesOf(lie));
      TScene scene;
      TSaveBuffer in;
      in.Assign(forged.data(), int(forged.size()));
      EXPECT_FALSE(scene.LoadState(in)) << c.type << " " << lie;
    }
    // The log is searched once after all three lies, so a single message naming the class is
    // enough here; the refusals themselves are checked one by one above.
    EXPECT_NE(ReadLog().find(c.log), std::string::npos) << c.type;
  }
}

// A scene's record read, written, read again and written again: "" when the two writes agree or the first read
// refuses the record, else where they part.
std::string RoundTrip(const std::string& record) {
  TScene scene;
  TSaveBuffer in;
  in.Assign(record.data(), int(record.size()));
  // Refusing a damaged record is a permitted outcome, so an empty result doesn't by itself tell
  // that the record was read.
  if (!scene.LoadState(in)) return "";
  TSaveBuffer first;
  scene.SaveState(first);
  // The buffer was just written, so it has to be rewound before it can be read from its start.
  first.Seek(0);
  TScene again;
  if (!again.LoadState(first)) return "the written record does not read";
  TSaveBuffer second;
  again.SaveState(second);
  // The two writes are compared with each other and not with the input, because reading may
  // correct a damaged value. A knob value of 3.5, for example, is read as 1, and both writes must
  // then hold 1.
  const std::string a = Bytes(first), b = Bytes(second);
  if (a == b) return "";
  // When one write is only a longer version of the other, the loop stops at the shorter one's
  // length and reports that position.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "the writes part at byte " + std::to_string(at);
}

std::string FloatBytes(float v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

TEST_F(MinigameRecordsTest, DamagedKnobsInASaperGameReadBackAsTheyWereWritten) {
  // The bomb game's save object holds a knob on a track, which holds a knob of its own; each field is marked by a
  // value of its own, so that the damage below finds it.
  TScene scene;
  auto* bomb = dynamic_cast<TMinigameSaperSaveObject*>(CreateSceneObject("TMinigameSaperSaveObject"));
  auto* knob = dynamic_cast<TDragMoveKnobImage*>(CreateSceneObject("TDragMoveKnobImage"));
  auto* inner = dynamic_cast<TDragMoveKnobImage*>(CreateSceneObject("TDragMoveKnobImage"));
  ASSERT_TRUE(bomb && knob && inner);
  bomb->SetId(str("bomb"));
  bomb->SetScene(&scene);
  scene.Roots().PushBack(bomb);
  knob->SetId(str("knob"));
  inner->SetId(str("inner"));
  // The type spelled out in the first pair also fixes the type of the second. The outer knob is
  // attached to the bomb before the inner one is attached to it.
  for (auto [object, parent] : {std::pair<TSceneObject*, TSceneObject*>{knob, bomb}, {inner, knob}}) {
    object->SetParent(parent);
    object->SetScene(&scene);
    parent->Children().PushBack(object);
  }
  // Both knobs sit where their values put them.
  bomb->SetPosition(TVec2(11.5f, 12.5f));
  // Origin and range are set before SetValue, so the value is applied to the finished track.
  knob->origin = TVec2(131.5f, 0), knob->range = TVec2(200.5f, 0);
  knob->SetValue(TVec2(0.375f, 0));
  inner->origin = TVec2(0, 141.5f), inner->range = TVec2(0, 100.5f);
  inner->SetValue(TVec2(0, 0.625f));
  // The inner knob's place serves as a search marker below, so it is taken from the object with
  // its exact bits. The outer knob's place is kept for the last check.
  const float knobX = knob->Position().x, innerY = inner->Position().y;
  TSaveBuffer buffer;
  scene.SaveState(buffer);
  const std::string record = Bytes(buffer);
  ASSERT_EQ(RoundTrip(record), "");

  const struct {
    const char* what;
    float marker, damage;
  } cases[] = {
      {"the outer knob's origin", 131.5f, 77.25f},
      {"the outer knob's value past its track", 0.375f, 3.5f},
      {"the outer knob's range", 200.5f, -9.0f},
      {"the inner knob's origin", 141.5f, -1.0e30f},
      {"the inner knob's place", innerY, 1.0e-30f},
      {"the save object's place", 12.5f, 4096.0f},
  };
  for (const auto& c : cases) {
    const size_t at = record.find(FloatBytes(c.marker));
    ASSERT_NE(at, std::string::npos) << c.what;
    // The marker must occur exactly once; otherwise the damage might land in another field than
    // the one the case names.
    ASSERT_EQ(record.find(FloatBytes(c.marker), at + 1), std::string::npos) << c.what;
    std::string damaged = record;
    damaged.replace(at, 4, FloatBytes(c.damage));
    EXPECT_EQ(RoundTrip(damaged), "") << c.what;
  }

  // A knob read back keeps its place and the place of what it moves; its value is held to its track.
  std::string beyond = record;
  beyond.replace(beyond.find(FloatBytes(0.375f)), 4, FloatBytes(3.5f));
  TScene read;
  TSaveBuffer in;
  in.Assign(beyond.data(), int(beyond.size()));
  ASSERT_TRUE(read.LoadState(in));
  auto* readKnob = dynamic_cast<TDragMoveKnobImage*>(read.FindById(str("knob")));
  ASSERT_NE(readKnob, nullptr);
  // The damaged 3.5 is held to 1, the end of the track.
  EXPECT_EQ(readKnob->value.x, 1.0f);
  // The place still belongs to the old value of 0.375. A reader that worked the place out again
  // from the corrected value would move the knob to the end of its track and fail here.
  EXPECT_EQ(readKnob->Position().x, knobX);
}

}  // namespace
}  // namespace QB50::test
