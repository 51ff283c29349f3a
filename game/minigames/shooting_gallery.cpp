// The shooting gallery's targets, holes, hand animator and screen.
#include "game/minigames/shooting_gallery.h"

#include <tinyxml.h>

#include <algorithm>

#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "core/ui/script.h"
#include "game/content/inventory.h"
#include "game/content/pick_objects.h"
#include "game/minigames/minigame_support.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/game_window.h"

namespace QB50 {

namespace {

// Each saved entry takes at least its name's length, its flag and its x.
constexpr int kMinEntryBytes = 9;

}  // namespace

// ---- TMovingTargets

void TMovingTargets::SaveState(TSaveBuffer& buffer) const {
  // The order written here (base part, cycle, speed, count, then name, flag and x per entry) is
  // the order LoadState reads, so the two must change together.
  TSimpleImage::SaveState(buffer);
  buffer.WriteFloat(posCycle);
  buffer.WriteFloat(posSpeed);
  buffer.WriteInt(int32_t(entries.size()));
  for (const Entry& entry : entries) {
    buffer.WriteString(entry.frameName);
    buffer.WriteBool(entry.hit);
    buffer.WriteFloat(entry.x);
  }
}

bool TMovingTargets::LoadState(TSaveBuffer& buffer) {
  if (!TSimpleImage::LoadState(buffer)) return false;
  float cycle = 0, speed = 0;
  int32_t count = 0;
  // The count is checked against the bytes left before anything is read: with 90 bytes remaining,
  // at most 10 entries of 9 bytes fit, so a count of 11 marks the record as damaged.
  bool ok = buffer.ReadFloat(cycle) && buffer.ReadFloat(speed) && buffer.ReadInt(count) && count >= 0 &&
            count <= buffer.Remaining() / kMinEntryBytes;
  // Entries are collected in a local list and swapped in after the last read succeeds, so a record
  // that breaks off halfway leaves the band's own cycle, speed and entries as they were.
  std::vector<Entry> read;
  for (int32_t i = 0; ok && i < count; ++i) {
    Entry entry;
    ok = buffer.ReadString(entry.frameName) > 0 && buffer.ReadBool(entry.hit) && buffer.ReadFloat(entry.x);
    read.push_back(entry);
  }
  if (!ok) return RecordDamaged(*this);
  posCycle = cycle;
  posSpeed = speed;
  entries.swap(read);
  return true;
}

void TMovingTargets::SaveXml(TiXmlElement* element) const { TSimpleImage::SaveXml(element); }

bool TMovingTargets::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TSimpleImage::LoadXml(element, withChildren);
  posCycle = ReadXmlFloat(element, "pos_cycle", posCycle);
  posSpeed = ReadXmlFloat(element, "pos_speed", posSpeed);
  // The list is rebuilt from the names with x at 0 as a placeholder. Scatter then gives the real
  // positions, and it has to run after pos_cycle is read because it divides that length among the
  // entries.
  entries.clear();
  for (const str& name : SplitGroup(ReadXmlString(element, "targets")))
    if (!name.IsEmpty()) entries.push_back({name, false, 0});
  Scatter();
  return result;
}

void TMovingTargets::Scatter() {
  if (entries.empty()) return;
  // The cycle is cut into equal steps, and an entry is placed at the end of its own step, pulled
  // back by a random part of up to 0.65535 of it. With a cycle of 1000 and four entries the step
  // is 250, so the first lands between about 86 and 250 and neighbours stay at least 86 apart.
  // Positions above half the cycle are brought round by the next Tick.
  const float step = posCycle / float(entries.size());
  MersenneTwister& random = GameObject::Instance().Random();
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t r = random.Next() & 0xffff;
    entries[i].x = float(i + 1) * step - float(r) * step * 0.00001f;
    entries[i].hit = false;
  }
}

void TMovingTargets::Tick(int dtMs, bool children) {
  (void)children;
  // Milliseconds become seconds, so posSpeed is in units per second: 20 ms at speed 150 moves an
  // entry by 3.
  const float e = float(dtMs) * 0.001f * posSpeed;
  const float half = posCycle * 0.5f;
  for (Entry& entry : entries) {
    if (entry.hit) continue;
    // The edge is tested on the position before the step, then the entry jumps by a whole cycle
    // and still takes its step. With a cycle of 1000, an entry at 501 moving by 3 goes to -496,
    // which keeps its distance to the others. Hit entries are skipped above and stay where they
    // were shot.
    if (entry.x < -half)
      entry.x += e + posCycle;
    else if (entry.x > half)
      entry.x += e - posCycle;
    else
      entry.x += e;
  }
}

// Draw and Shoot both go through here, so an entry is tested exactly where it is drawn. The
// object's own x is put back from the saved value, not by subtracting, so no rounding error builds
// up. The selected frame is not put back: the entry's frame stays current afterwards.
template <class F>
bool TMovingTargets::WithEntry(const Entry& entry, F f) {
  if (!HasFrame(entry.frameName)) return false;
  SetFrameByName(entry.frameName);
  if (!CurrentFrame()) return false;
  const float x = spec_.transform[2].x;
  spec_.transform[2].x = x + entry.x;
  f();
  spec_.transform[2].x = x;
  return true;
}

void TMovingTargets::Draw() {
  if (!IsVisible()) return;
  AddToTickList();
  const float alpha = spec_.alpha;
  for (const Entry& entry : entries) {
    // The factor is applied to the saved alpha, not to the value left by the previous entry, so it
    // does not build up: from an alpha of 1 a hit entry is drawn at 0.05 and the next standing one
    // at 1 again.
    spec_.alpha = entry.hit ? alpha * 0.05f : alpha;
    WithEntry(entry, [&] { TSceneObject::Draw(); });
  }
  spec_.alpha = alpha;
}

bool TMovingTargets::Shoot(const TPoint& point) {
  // Entries are tried in list order, so of two that overlap the earlier one takes the shot, and
  // one shot marks at most one entry. If the frame is missing the test does not run and the entry
  // counts as not hit.
  for (Entry& entry : entries) {
    if (entry.hit) continue;
    bool hit = false;
    WithEntry(entry, [&] { hit = TSimpleImage::HitTest(point, kHitTestMask) != nullptr; });
    if (hit) {
      entry.hit = true;
      return true;
    }
  }
  return false;
}

bool TMovingTargets::AllHit() const {
  // This is true for a band without entries, so an empty band does not hold up the end of the
  // round.
  return std::all_of(entries.begin(), entries.end(), [](const Entry& entry) { return entry.hit; });
}

// ---- TShotHoleImage

void TShotHoleImage::SaveState(TSaveBuffer& buffer) const {
  TSimpleImage::SaveState(buffer);
  buffer.WriteInt(int32_t(holes.size()));
  for (const TVec2& hole : holes) {
    buffer.WriteFloat(hole.x);
    buffer.WriteFloat(hole.y);
  }
}

bool TShotHoleImage::LoadState(TSaveBuffer& buffer) {
  if (!TSimpleImage::LoadState(buffer)) return false;
  int32_t count = 0;
  // A hole takes two 4-byte floats, so three holes need at least 24 remaining bytes.
  bool ok = buffer.ReadInt(count) && count >= 0 && count <= buffer.Remaining() / 8;
  std::vector<TVec2> read;
  for (int32_t i = 0; ok && i < count; ++i) {
    TVec2 p;
    ok = buffer.ReadFloat(p.x) && buffer.ReadFloat(p.y);
    read.push_back(p);
  }
  if (!ok) return RecordDamaged(*this);
  holes.swap(read);
  return true;
}

void TShotHoleImage::Draw() {
  if (!IsVisible() || !CurrentFrame() || holes.empty()) return;
  // Holes hold absolute positions, so they replace the object's own position instead of being
  // added to it. That position is saved here and restored after the loop.
  const TVec2 at(spec_.transform[2].x, spec_.transform[2].y);
  for (const TVec2& hole : holes) {
    spec_.transform[2].x = hole.x;
    spec_.transform[2].y = hole.y;
    TSceneObject::Draw();
  }
  spec_.transform[2].x = at.x;
  spec_.transform[2].y = at.y;
}

// ---- TMechanicalTargetImage

void TMechanicalTargetImage::Draw() {
  if (!IsVisible() || !CurrentFrame()) return;
  // A frame called "duck" looks for its shadow under "duck_s".
  const str shadow = CurrentFrameName(*this) + str("_s");
  // The own frame comes back by its resource and index together, wherever the shadow frame is kept.
  const VexoImageResourceRef resource = ImageResource();
  const int frame = FrameIndex();
  if (HasFrame(shadow)) {
    SetFrameByName(shadow);
    if (CurrentFrame()) {
      const TVec2 at(spec_.transform[2].x, spec_.transform[2].y);
      // The shadow is drawn before the target so that the target covers it. For a target at (100,
      // 200) the shadow goes to (85, 215).
      spec_.transform[2].x = at.x - 15;
      spec_.transform[2].y = at.y + 15;
      TSceneObject::Draw();
      spec_.transform[2].x = at.x;
      spec_.transform[2].y = at.y;
    }
    // This runs even when the shadow gave no current frame, since selecting it by name may already
    // have changed the frame.
    SetImageResource(resource);
    SetFrame(frame);
  }
  TImageObject::Draw();
}

// ---- TFlyToMouseAnimator

void TFlyToMouseAnimator::Start(TSceneObject* object) {
  TAnimator::Start(object);
  if (object) startPos = object->Position();
}

void TFlyToMouseAnimator::ApplyKey(int index, uint32_t t) {
  (void)index;
  if (!target_) return;
  TGameCursorWindow* cursor = GetCursorWindow();
  // The pointer is read again at each call, so the flight bends after a mouse that moves. Without
  // a cursor window the goal is the start point and the object stays there.
  const TVec2 mouse = cursor ? cursor->Pointer() : startPos;
  const float f = Fraction(t);
  // The position is cut to whole units: from 100 towards 201 at a fraction of 0.5 gives 150.5,
  // which becomes 150.
  target_->SetPosition(TVec2(float(TruncToInt(startPos.x + (mouse.x - startPos.x) * f)),
                             float(TruncToInt(startPos.y + (mouse.y - startPos.y) * f))));
}

TAnimator* TFlyToMouseAnimator::Clone() const {
  auto* copy = new TFlyToMouseAnimator;
  copy->CopyFrom(*this);
  return copy;
}

// ---- TMinigameShootOutScreen

int32_t& TMinigameShootOutScreen::ExitCounter() {
  static int32_t counter = 0;
  return counter;
}

void TMinigameShootOutScreen::ReadConfig(TiXmlDocument& document) {
  TMinigameScreen::ReadConfig(document);
  TiXmlElement* config = ScreenConfigElement(document);
  if (!config) return;
  // The ids are kept as text here and are looked up in the scene by InitGame.
  targetsText = ReadXmlString(config, "targets");
  movingTargetsText = ReadXmlString(config, "moving_targets");
  holesId = ReadXmlString(config, "holes");
  handId = ReadXmlString(config, "hand");
  subText = ReadXmlString(config, "sub");
}

bool TMinigameShootOutScreen::Activate() {
  TMinigameScreen::Activate();
  BindMinigameButtons(*this, GetScene(0));
  // The result is not passed on: the screen still activates when the round could not be set up,
  // and the empty lists and null hand then keep OnMouseDown from firing.
  InitGame();
  SetGameCursor(2, str("normal"));
  return true;
}

bool TMinigameShootOutScreen::Deactivate() {
  hand = nullptr;
  holes = nullptr;
  // The globals are dropped while the scene is still the screen's.
  UnbindMinigameButtons(GetScene(0));
  const bool result = TMinigameScreen::Deactivate();
  Forget();
  return result;
}

void TMinigameShootOutScreen::Forget() {
  hand = nullptr;
  holes = nullptr;
  movingTargets.clear();
  staticTargets.clear();
  moneyText = moneyText2 = nullptr;
}

void TMinigameShootOutScreen::ForgetObjectsOf(const TScene* scene) {
  TMinigameScreen::ForgetObjectsOf(scene);
  // The hand's own scene is compared too, because the scene being dropped may no longer be the one
  // at position 0 while the pointers kept here still lead into it.
  if (scene && (scene == GetScene(0) || (hand && hand->Scene() == scene))) Forget();
}

void TMinigameShootOutScreen::ShowMoney() {
  ShowPurseMoney(moneyText, moneyText2);
}

bool TMinigameShootOutScreen::InitGame() {
  state = 0;
  TScene* scene = GetScene(0);
  if (!scene) return false;
  Forget();
  moneyText = dynamic_cast<TTextObject*>(scene->FindById(str("money_message_text")));
  moneyText2 = dynamic_cast<TTextObject*>(scene->FindById(str("money_message_text2")));
  ShowMoney();
  // A missing object leaves the whole gallery still rather than a target that can never be hit.
  str missing;
  // Objects are looked up into locals first, and the members are filled after the check on
  // missing, so a failed setup leaves no half-built round. The name kept in missing is the first
  // one not found.
  TSceneObject* foundHand = scene->FindById(handId);
  if (!foundHand) missing = handId;
  TSceneObject* holeObject = holesId.IsEmpty() ? nullptr : scene->FindById(holesId);
  std::vector<StaticTarget> targets;
  for (const str& name : SplitGroup(targetsText)) {
    if (name.IsEmpty()) continue;
    // A static target needs two objects: for "duck", the object "duck" shows the hit state and
    // "target_duck" is the zone the shot is tested against.
    StaticTarget record{scene->FindById(name), scene->FindById(str("target_") + name), false};
    if (!record.target && missing.IsEmpty()) missing = name;
    if (!record.zone && missing.IsEmpty()) missing = str("target_") + name;
    targets.push_back(record);
  }
  std::vector<TMovingTargets*> moving;
  for (const str& id : SplitGroup(movingTargetsText)) {
    if (id.IsEmpty()) continue;
    TSceneObject* object = scene->FindById(id);
    auto* band = object && object->IsKindOf(TMovingTargets::StaticClassId()) ? dynamic_cast<TMovingTargets*>(object)
                                                                             : nullptr;
    if (!band && missing.IsEmpty()) missing = id;
    // A null band is stored as well, but by then missing holds a name, so the list is dropped
    // before anything uses it.
    moving.push_back(band);
  }
  if (!missing.IsEmpty()) {
    LogWrite(StrPrintf("ERROR: Shooting gallery '%s' has no '%s' in its scene; it does not play", GetId().CStr(),
                       missing.CStr()));
    Forget();
    return false;
  }
  hand = foundHand;
  // Holes are optional: without the object, or with one of another class, misses simply leave no
  // mark.
  holes = holeObject && holeObject->IsKindOf(TShotHoleImage::StaticClassId()) ? dynamic_cast<TShotHoleImage*>(holeObject)
                                                                              : nullptr;
  if (holes) holes->ClearHoles();
  staticTargets = targets;
  for (StaticTarget& record : staticTargets) record.target->SetObjectState(str("normal"));
  movingTargets = moving;
  for (TMovingTargets* band : movingTargets) band->Scatter();
  return true;
}

bool TMinigameShootOutScreen::OnMouseMove(const TPoint& p) {
  if (TMinigameScreen::OnMouseMove(p)) {
    if (hand) hand->SetVisible(false);
    return true;
  }
  if (hand && InState(hand, "ready_to_shoot")) {
    SetGameCursor(2, str("invisible"));
    hand->SetVisible(true);
    // The hand is kept inside the picture, so a mouse at (-5, 20) puts it at (0, 55). The shot
    // itself uses the unclamped mouse point in OnMouseDown.
    hand->SetPosition(TVec2(float(std::clamp(p.x, 0, 1024)), float(std::clamp(p.y, 55, 768))));
  }
  return false;
}

void TMinigameShootOutScreen::PursePlay(bool animation, const char* stateName) {
  TScene* scene = GetScene(0);
  TSceneObject* purse = scene ? scene->FindById(str("Purse")) : nullptr;
  if (!purse) return;
  const char* parts[] = {"purse_anim", "purse_snd"};
  for (const char* id : parts) {
    // Comparing pointers is enough here because id is copied from the same array. Without the
    // animation just the sound part changes state.
    if (!animation && id == parts[0]) continue;
    if (TSceneObject* part = purse->Children().FindById(str(id))) part->SetObjectState(str(stateName));
  }
}

bool TMinigameShootOutScreen::OnMouseDown(const TPoint& p) {
  // State 0 is play, 3 is the wait after the last hit and 4 means the exit has been handled.
  // During the wait the base screen does not get the click either.
  if (state == 3) return false;
  if (TMinigameScreen::OnMouseDown(p)) return true;
  GameObject& game = GameObject::Instance();
  // Setting the hand to "shoot" below blocks further shots until it is back in "ready_to_shoot".
  // At least one coin is needed because a miss may take one.
  if (!hand || !InState(hand, "ready_to_shoot") || game.money < 1 || state != 0) return false;
  game.FireTaskEvent(0, str("TirShoot"));
  hand->SetObjectState(str("shoot"));
  bool hit = false;
  // The assignment inside the condition is intended: the loop stops at the first band that was hit
  // and leaves hit true. Bands come before static targets, so a point over both counts for the
  // band.
  for (TMovingTargets* band : movingTargets)
    if ((hit = band->Shoot(p))) break;
  if (!hit) {
    for (StaticTarget& record : staticTargets) {
      if (record.hit) continue;
      record.hit = record.zone->HitTest(p, kHitTestMask) != nullptr;
      if (record.hit) {
        record.target->SetObjectState(str("shot_hit"));
        hit = true;
        break;
      }
    }
  }
  if (hit) {
    PursePlay(true, "purse_opening_add");
    game.money += 1;
    const bool allHit =
        std::all_of(movingTargets.begin(), movingTargets.end(), [](TMovingTargets* band) { return band->AllHit(); }) &&
        std::all_of(staticTargets.begin(), staticTargets.end(), [](const StaticTarget& r) { return r.hit; });
    // A gallery without targets never ends by itself.
    if (allHit) state = 3;
  } else {
    // Just the text "0" makes misses free. Any other value, or a missing attribute, costs one
    // coin, so "5" still takes 1.
    const bool costs = subText != str("0");
    PursePlay(costs, "purse_opening");
    if (costs) game.money -= 1;
    if (holes) holes->holes.push_back(TVec2(float(p.x), float(p.y)));
  }
  ShowMoney();
  return false;
}

bool TMinigameShootOutScreen::OnKeyDown(int key, int modifiers) {
  GameObject& game = GameObject::Instance();
  if (game.debug && key == '1') {
    game.money += 2;
    ShowMoney();
  }
  return TMinigameScreen::OnKeyDown(key, modifiers);
}

void TMinigameShootOutScreen::Update(double ms) {
  TMinigameScreen::Update(ms);
  if (state != 3) return;
  int32_t& counter = ExitCounter();
  // This counts updates, not time: the exit comes on the 151st update after the win, about 2.5
  // seconds at 60 updates a second. The shared counter is then cleared for the next gallery.
  if (++counter <= 150) return;
  counter = 0;
  state = 4;
  GameObject& game = GameObject::Instance();
  if (game.Events().CanSendEvent(str("change_location"))) game.SendGameEvent(str("change_location"), str("exit_minigame"));
}

namespace {
TGameScreen* NewShootOutScreen() { return new TMinigameShootOutScreen(); }
}  // namespace

void RegisterShootingGalleryClasses() {
  RegisterSceneObjectClass("TMovingTargets", &CreateSceneObjectOf<TMovingTargets>);
  RegisterSceneObjectClass("TShotHoleImage", &CreateSceneObjectOf<TShotHoleImage>);
  RegisterSceneObjectClass("TMechanicalTargetImage", &CreateSceneObjectOf<TMechanicalTargetImage>);
  TAnimFactory& factory = TAnimFactory::Instance();
  // Create serves as the test for an existing registration. It hands back a real animator, which
  // has to be deleted.
  if (TAnimator* known = factory.Create("TFlyToMouseAnimator"))
    delete known;
  else
    factory.Register("TFlyToMouseAnimator", &CreateAnimatorOf<TFlyToMouseAnimator>);
  if (!FindScreenClass(str("TMinigameShootOutScreen")))
    RegisterScreenClass("TMinigameShootOutScreen", &NewShootOutScreen);
}

}  // namespace QB50
