// The penalty kicks' save object and screen.
#include "game/minigames/football.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/sound/sound_manager.h"
#include "core/ui/script.h"
#include "game/minigames/ball_image.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/animator_kinds.h"
#include "game/scene/object_state.h"
#include "game/scene/particles.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/location_screen.h"
#include "game/shell/media_services.h"
#include "game/shell/scene_store.h"

namespace QB50 {

// Runs a penalty shoot-out inside a scene borrowed from the current slot. StartGame binds the Lua
// globals and looks up the scene objects, and from then on the scene's scripts call the handlers.
// A kick runs from OnBallMouseUp, which aims the flight and lets KeeperDecide pick a zone, to
// EndFlyBall, which compares the two zones and moves shotIndex on; FinishedShoot and EndShoot then
// read that advanced index. The handlers share the save object, and a null saveObject means that
// no scene pointer may be used. Update watches shotIndex and ends the game when shotCount is
// reached.
int32_t TMinigameFootballScreen::fadeWaitCounter = 0;

namespace {

// The scene's mask lock does not apply to this game.
void IgnoreSceneMask(int n) { (void)n; }

// The scene's own sounds go with it.
void KillSceneSounds() {
  if (TSoundManager* sound = TSoundManager::Instance()) sound->KillGroup(kSceneSoundGroup);
}

// Collects children whose ids are numbered from 0 and stops at the first number that is absent or
// is no particle. With particle0, particle1 and particle3 present, the result holds two entries.
template <class Particles>
void CollectParticles(TSceneObject* parent, const char* format, Particles& out) {
  out.clear();
  if (!parent) return;
  for (int i = 0;; ++i) {
    auto* particle = dynamic_cast<TParticleObject*>(parent->Children().FindById(StrPrintf(format, i)));
    if (!particle) break;
    out.push_back(particle);
  }
}

}  // namespace

// ---- TMinigameFootballSaveObject

void TMinigameFootballSaveObject::SaveState(TSaveBuffer& buffer) const {
  // The base record comes first, then nine integers. LoadState reads them back by position, so a
  // field added or moved here must change there too.
  TImageObject::SaveState(buffer);
  for (int32_t v : {keeperZone, shotIndex, shotCount, goals, int32_t(keeperRight ? 1 : 0), int32_t(finished ? 1 : 0),
                    chance1, chance2, chance3})
    buffer.WriteInt(v);
}

bool TMinigameFootballSaveObject::LoadState(TSaveBuffer& buffer) {
  if (!TImageObject::LoadState(buffer)) return false;
  // The values go into a local array first, so a record that ends early leaves this class's own
  // fields as they were.
  int32_t v[9] = {};
  for (int32_t& value : v)
    if (!buffer.ReadInt(value)) return RecordDamaged(*this);
  keeperZone = v[0], shotIndex = v[1], shotCount = v[2], goals = v[3];
  keeperRight = v[4] != 0, finished = v[5] != 0;
  chance1 = v[6], chance2 = v[7], chance3 = v[8];
  return true;
}

// The return value is the base's alone; the three chances have no influence on it.
bool TMinigameFootballSaveObject::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TImageObject::LoadXml(element, withChildren);
  ReadPresentInt(element, "ch_1", &chance1);
  ReadPresentInt(element, "ch_2", &chance2);
  ReadPresentInt(element, "ch_3", &chance3);
  return result;
}

// ---- TMinigameFootballScreen

int TMinigameFootballScreen::GoalZone(int x, int y) {
  // The mouth is split into thirds with integer division: x1 = 220 + 206 = 426, x2 = 220 + 413 =
  // 633, and yMid = 72 + 169 = 241.
  const int x1 = kGoalLeft + (kGoalRight - kGoalLeft) / 3, x2 = kGoalLeft + 2 * (kGoalRight - kGoalLeft) / 3;
  const int yMid = kGoalTop + (kGoalBottom - kGoalTop) / 2;
  // The left and top edges count as inside, the right and bottom edges as outside: x = 220 can
  // score, x = 840 gives -1.
  if (x < kGoalLeft || x >= kGoalRight || y < kGoalTop || y >= kGoalBottom) return -1;
  if (x < x1) return y < yMid ? 0 : 1;
  if (x >= x2) return y < yMid ? 2 : 3;
  // The middle third is not split by height, so (500, 100) and (500, 400) are both zone 4, while
  // (300, 100) is zone 0 and (300, 300) is zone 1.
  return 4;
}

bool TMinigameFootballScreen::Activate() {
  active = true;
  // The location steps of the minigame screens, without the panel: this game's buttons are in its own scene.
  if (SceneSlot* slot = CurrentSceneSlot()) {
    PlaySlotSchemes(*slot);
    slot->LoadScene();
    BorrowSlotScene(*this, slot);
    if (TScene* scene = GetScene(0)) {
      scene->Script()->BindFunction("OnBlockSceneMask", &IgnoreSceneMask);
      scene->Script()->BindFunction("OnDeleteScene", &KillSceneSounds);
    }
    if (slot->scene) EnterSceneRootState(slot->scene, str("activate_scene"));
    GameObject::Instance().FireTaskEvent(9, slot->id);
  }
  // Called even when there is no slot; StartGame returns by itself if the screen has no scene 0.
  StartGame();
  MediaServices().PauseSceneSounds(false);
  MediaServices().ApplySceneSoundTransition(str("To"));
  return true;
}

bool TMinigameFootballScreen::Deactivate() {
  active = false;
  MediaServices().PauseSceneSounds(true);
  MediaServices().ApplySceneSoundTransition(str("From"));
  if (SceneSlot* slot = CurrentSceneSlot()) ReturnSlotScene(*this, slot);
  ForgetGame();
  return true;
}

// Drops the pointers without deleting anything, as the objects belong to the scene. Clearing
// saveObject is what turns the shot handlers into no-ops.
void TMinigameFootballScreen::ForgetGame() {
  saveObject = nullptr;
  ball = nullptr;
  fadeBg = boots = keeper = dust = dust2 = nullptr;
  markers.clear();
  dustParticles.clear();
  dust2Particles.clear();
}

void TMinigameFootballScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  // The save object stands for all the stored pointers, since StartGame takes them from one scene.
  // Another scene going away leaves the running game alone.
  if (scene && saveObject && saveObject->Scene() == scene) ForgetGame();
}

void TMinigameFootballScreen::StartGame() {
  TScene* scene = GetScene(0);
  if (!scene) return;
  // Old pointers go before the new lookup, so a failed start leaves saveObject null and the marker
  // list does not grow with a second start.
  ForgetGame();
  GameObject& game = GameObject::Instance();
  TScript* script = scene->Script();
  // The functions are bound before the objects are checked. If the check fails, scripts can still
  // call them: the shot handlers return on the null saveObject, and the close button still works.
  script->BindMember("OnBallMouseUp", this, &TMinigameFootballScreen::OnBallMouseUp);
  script->BindMember("EndFlyBall", this, &TMinigameFootballScreen::EndFlyBall);
  script->BindMember("StartJump", this, &TMinigameFootballScreen::StartJump);
  script->BindMember("StartDrop", this, &TMinigameFootballScreen::StartDrop);
  script->BindMember("EndShoot", this, &TMinigameFootballScreen::EndShoot);
  script->BindMember("InitKeeper", this, &TMinigameFootballScreen::InitKeeper);
  script->BindMember("FinishedShoot", this, &TMinigameFootballScreen::FinishedShoot);
  script->BindMember("OnCloseMGFootballButtonClick", this, &TMinigameFootballScreen::OnCloseMGFootballButtonClick);
  script->BindMember("OnMenuButtonClick", &game, &GameObject::OnMenuButtonClick);
  script->BindMember("OnTutorialButtonClick", &game, &GameObject::OnTutorialButtonClick);

  auto* save = dynamic_cast<TMinigameFootballSaveObject*>(scene->FindById(str("save_object")));
  auto* ballImage = dynamic_cast<TBallImage*>(scene->FindById(str("ball")));
  TSceneObject* fade = scene->FindById(str("fade_bg"));
  TSceneObject* bootsObject = scene->FindById(str("boots"));
  TSceneObject* keeperObject = scene->FindById(str("goalkeeper"));
  TSceneObject* dustObject = scene->FindById(str("dust_particle"));
  TSceneObject* dust2Object = scene->FindById(str("dust_particle1"));
  // All or nothing: the members are filled in after this check, so the handlers need to test
  // saveObject alone and can use the other pointers directly. A save object or ball of the wrong
  // class counts as missing, because the cast gives null.
  if (!save || !ballImage || !fade || !bootsObject || !keeperObject || !dustObject || !dust2Object) {
    LogWrite(StrPrintf("ERROR: Penalty game '%s' needs 'save_object', 'ball', 'fade_bg', 'boots', 'goalkeeper', "
                       "'dust_particle' and 'dust_particle1' in its scene; it does not start",
                       GetId().CStr()));
    return;
  }
  saveObject = save;
  ball = ballImage;
  fadeBg = fade;
  boots = bootsObject;
  keeper = keeperObject;
  dust = dustObject;
  dust2 = dust2Object;
  // Marker ids start at 1 but the list starts at 0, so penalty_1 belongs to shotIndex 0. The first
  // gap in the numbers ends the list.
  for (int i = 1;; ++i) {
    TSceneObject* marker = scene->FindById(StrPrintf("penalty_%d", i));
    if (!marker) break;
    markers.push_back(marker);
  }
  CollectParticles(dust, "particle%d", dustParticles);
  CollectParticles(dust2, "1particle%d", dust2Particles);
}

// Gives null outside the list, for example for index -1, which EndShoot asks for while shotIndex
// is still 0.
TSceneObject* TMinigameFootballScreen::Marker(int32_t index) const {
  return index >= 0 && size_t(index) < markers.size() ? markers[size_t(index)] : nullptr;
}

void TMinigameFootballScreen::InitKeeper() {
  if (!saveObject) return;
  static const char* const kFrames[3] = {"goalkeeper_1", "goalkeeper_2", "goalkeeper_3"};
  static const float kY[3] = {291, 290, 281};
  // Clamped to the three poses: a negative index uses the first, and 3, reached after the last
  // kick, uses the third.
  const int shot = saveObject->shotIndex <= 0 ? 0 : saveObject->shotIndex == 1 ? 1 : 2;
  keeper->SetFrameByName(str(kFrames[shot]));
  keeper->SetPosition(TVec2(461, kY[shot]));
}

void TMinigameFootballScreen::OnBallMouseUp() {
  if (!saveObject) return;
  dust->SetPosition(TVec2(512, 325));
  ball->SetDepth(2.0f);
  // Once three kicks are done, releasing the ball starts no further flight.
  if (saveObject->shotIndex >= 3) return;
  // An area without width or height counts as one pixel.
  const int width = std::max(ball->areaRight - ball->areaLeft, 1);
  const int height = std::max(ball->areaBottom - ball->areaTop, 1);
  // Maps the aim from the ball's area to the goal with whole-number factors. For an area of 100 by
  // 100, kx = 620 / 100 = 6 and ky = 338 / 100 = 3, so an aim of (50, 50) becomes (520, 222).
  const int kx = (kGoalRight - kGoalLeft) / width, ky = (kGoalBottom - kGoalTop) / height;
  const TVec2 target(kGoalLeft + float(kx) * ball->aim.x, kGoalTop + float(ky) * ball->aim.y);
  if (TSceneObjectState* fly = ball->FindState(str("fly"))) {
    for (int i = 0; i < fly->Animators().Count(); ++i) {
      auto* move = dynamic_cast<TPositionAnimator*>(fly->Animators().At(i));
      // The cast also accepts classes derived from TPositionAnimator; comparing the type name
      // leaves those out. The first exact match gets the path and the search ends.
      if (!move || std::string(move->TypeName()) != "TPositionAnimator") continue;
      std::vector<TVec2>& keys = move->Keys();
      // The flight needs a start and an end key. Further keys in the scene's animator are left as
      // they are.
      if (keys.size() < 2) keys.resize(2);
      keys[0] = ball->Position();
      keys[1] = target;
      break;
    }
  }
  EnterObjectState(ball, "before_fly");
  EnterObjectState(boots, "shoot");
  KeeperDecide(target);
}

void TMinigameFootballScreen::KeeperDecide(const TVec2& target) {
  if (!saveObject) return;
  const int32_t shot = saveObject->shotIndex;
  // An index below 0 uses the first chance and one above 1 the third.
  const int32_t chance = shot <= 0 ? saveObject->chance1 : shot == 1 ? saveObject->chance2 : saveObject->chance3;
  // With a chance of 90, a roll of 89 succeeds and a roll of 90 fails.
  saveObject->keeperRight = RandomChoice(100) < chance;
  const int zone = GoalZone(TruncToInt(target.x), TruncToInt(target.y));
  if (saveObject->keeperRight) {
    saveObject->keeperZone = zone;
  } else {
    // Draws again while the result equals the ball's zone, so a failed roll cannot pick the right
    // zone by luck.
    do saveObject->keeperZone = RandomChoice(5);
    while (saveObject->keeperZone == zone);
  }
  // The order follows the zone numbers of GoalZone, and kLanding in StartDrop uses the same order.
  // Changing the numbering means changing all three.
  static const char* const kJumps[5] = {"jump_left_up", "jump_left_down", "jump_right_up", "jump_right_down",
                                        "jump_in_center"};
  static const char* const kSuffixes[3] = {"", "_2", "_3"};
  // Protects both name tables. A target outside the goal can make keeperZone -1, and the keeper
  // then stays in his present state.
  if (saveObject->keeperZone < 0 || saveObject->keeperZone > 4 || shot < 0 || shot > 2) return;
  // Zone 3 in the second shot gives "jump_right_down_2".
  keeper->SetObjectState(str(kJumps[saveObject->keeperZone]) + str(kSuffixes[shot]));
}

void TMinigameFootballScreen::StartJump() {
  if (!saveObject) return;
  EnterObjectState(dust, "show");
  for (TParticleObject* particle : dustParticles) particle->Start();
}

void TMinigameFootballScreen::StartDrop() {
  if (!saveObject) return;
  static const TVec2 kLanding[5] = {TVec2(305, 200), TVec2(385, 370), TVec2(735, 200), TVec2(665, 370),
                                    TVec2(512, 225)};
  const int32_t zone = saveObject->keeperZone;
  // Without a valid zone the dust stays where it was, but its particles still start.
  if (zone >= 0 && zone <= 4) dust2->SetPosition(kLanding[zone]);
  for (TParticleObject* particle : dust2Particles) particle->Start();
  EnterObjectState(dust2, "show");
}

void TMinigameFootballScreen::EndFlyBall() {
  if (!saveObject) return;
  // The result is judged by where the ball really is at the end of the flight, read from its world
  // transform, and not by the target given to KeeperDecide.
  const TVec3& at = ball->WorldTransform()[2];
  const int zone = GoalZone(TruncToInt(at.x), TruncToInt(at.y));
  // Outside the goal, or without a keeper zone, neither the score nor shotIndex changes.
  if (zone == -1 || saveObject->keeperZone == -1) return;
  if (zone == saveObject->keeperZone) {
    EnterObjectState(Marker(saveObject->shotIndex), "save");
  } else {
    EnterObjectState(Marker(saveObject->shotIndex), "goal");
    ++saveObject->goals;
  }
  // Must come after the marker calls, which need the index of the kick just taken. From here on,
  // that kick is shotIndex - 1.
  ++saveObject->shotIndex;
}

void TMinigameFootballScreen::FinishedShoot() {
  // EndFlyBall has already counted the kick, so the third one arrives here with shotIndex 3 and
  // gets the last fade.
  if (saveObject) EnterObjectState(fadeBg, saveObject->shotIndex > 2 ? "appear_last" : "appear");
}

void TMinigameFootballScreen::EndShoot() {
  if (!saveObject) return;
  // The outcome is not stored in a field of its own; the state of the last kick's marker tells it.
  if (InState(Marker(saveObject->shotIndex - 1), "goal")) {
    ball->SetPosition(TVec2(528, 345));
    ball->SetDepth(1.0f);
  } else {
    ball->SetPosition(TVec2(528, 445));
  }
}

void TMinigameFootballScreen::OnCloseMGFootballButtonClick() {
  GameObject::Instance().SendGameEvent(str("change_location"), str("exit_minigame"));
}

void TMinigameFootballScreen::Update(double ms) {
  TSceneScreen::Update(ms);
  TScene* scene = GetScene(0);
  // The object is looked up here instead of using fadeBg, so the fade also runs when StartGame has
  // set no pointers.
  if (TSceneObject* fade = scene ? scene->FindById(str("fade_bg")) : nullptr; InState(fade, "wait")) {
    // A wait lasts 21 updates.
    if (++fadeWaitCounter > 20) {
      fadeWaitCounter = 0;
      fade->SetObjectState(str("disappear"));
    }
  }
  // The finished flag is part of the saved record, so a game loaded after its end does not trigger
  // the exit objects a second time.
  if (!active || !saveObject || !scene || saveObject->finished || saveObject->shotIndex < saveObject->shotCount)
    return;
  saveObject->finished = true;
  // A single goal is enough to win.
  const bool won = saveObject->goals >= 1;
  EnterObjectState(scene->FindById(str(won ? "done_auto_exit_minigame" : "fail_auto_exit_minigame")), "appear");
  EnterObjectState(scene->FindById(str(won ? "scene_task_execute_object_1" : "scene_task_execute_object_2")), "activate");
  // Activated for a win and a loss alike, after the object that belongs to the outcome.
  EnterObjectState(scene->FindById(str("scene_task_execute_object")), "activate");
}

namespace {
TGameScreen* NewFootballScreen() { return new TMinigameFootballScreen(); }
}  // namespace

// The screen class is added if its name is not yet known, so a second call does not register it
// again.
void RegisterFootballClasses() {
  RegisterSceneObjectClass("TMinigameFootballSaveObject", &CreateSceneObjectOf<TMinigameFootballSaveObject>);
  if (!FindScreenClass(str("TMinigameFootballScreen")))
    RegisterScreenClass("TMinigameFootballScreen", &NewFootballScreen);
}

}  // namespace QB50
