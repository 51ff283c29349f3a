// Random talk of the slide-talk screens.
#include "game/content/random_talk.h"

#include <algorithm>

#include "core/runtime/str_format.h"
#include "core/ui/window_manager.h"
#include "game/content/inventory.h"
#include "game/content/inventory_objects.h"
#include "game/content/personage.h"
#include "game/content/pick_objects.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/slide_talk_screen.h"

namespace QB50 {

namespace {

// A random whole number from lo to hi (hi below lo counts as lo).
int32_t RandomBetween(int32_t lo, int32_t hi) {
  // The range has to include both ends, since ChooseSpeaker passes the last valid index as hi.
  return GameObject::Instance().Random().NextInRange(lo, std::max(lo, hi));
}

TSceneObject* Container() {
  TScene* panel = CurrentPanelScene();
  return panel ? panel->FindById(str("RandomTalkContainer")) : nullptr;
}

// The speaker's cloud and respirator.
void Speak(TSceneObject* speaker, const str& key, const char* respiratorState, const char* other) {
  if (TSceneObject* cloud = speaker->Children().FindById(str("self_replica"));
      cloud && cloud->IsKindOf(TDialogCloud::StaticClassId()))
    static_cast<TDialogCloud*>(cloud)->SetLocalizedText(key);
  if (TSceneObject* respirator = speaker->Children().FindById(str("respirator")))
    if (!InState(respirator, respiratorState) && !InState(respirator, other))
      respirator->SetObjectState(str(respiratorState));
  // The state is entered last, when the cloud already holds the new text. A speaker in it has left
  // "normal", so ChooseSpeaker passes it over until it is back there.
  speaker->SetObjectState(StrPrintf("dialog_%d", 1));
}

}  // namespace

TRandomTalkManager& TRandomTalkManager::Instance() {
  static TRandomTalkManager manager;
  return manager;
}

TRandomTalkManager::TRandomTalkManager() { Load(); }

void TRandomTalkManager::Load() {
  scheme_ = str();
  sources_.clear();
  schemes_.Clear();
  loaded_ = LoadXmlContent(schemes_, str("config/talk_schemes.xml"), TIXML_DEFAULT_ENCODING, TContentFile::kOptional);
}

// The first scheme of that name wins. When none matches, or the file did not load, the previous
// scheme and its sources stay in force, since both are replaced only after a match.
void TRandomTalkManager::SelectScheme(const str& name) {
  const TiXmlElement* root = loaded_ ? schemes_.FirstChildElement("talk_schemes") : nullptr;
  for (const TiXmlElement* scheme = root ? root->FirstChildElement() : nullptr; scheme;
       scheme = scheme->NextSiblingElement()) {
    if (!(ReadXmlString(scheme, "name") == name)) continue;
    scheme_ = name;
    sources_.clear();
    for (const TiXmlElement* source = scheme->FirstChildElement("source"); source;
         source = source->NextSiblingElement()) {
      TalkSource entry;
      entry.id = ReadXmlInt(source, "id", 0);
      const char* dialogs = source->Attribute("dialog");
      if (dialogs) ParseIntListStr(entry.dialogs, dialogs);
      sources_.push_back(std::move(entry));
    }
    return;
  }
}

// *source is set only when a speaker is returned. It points into sources_, so it holds only until
// Load or SelectScheme changes that list. A busy speaker costs the turn its talk; no other source
// is tried.
TSceneObject* TRandomTalkManager::ChooseSpeaker(const TalkSource** source) {
  TSceneObject* container = Container();
  if (!container || sources_.empty()) return nullptr;
  const TalkSource& chosen = sources_[size_t(RandomBetween(0, int32_t(sources_.size()) - 1))];
  TSceneObject* speaker = container->Children().FindById(StrPrintf("Personage_%d", chosen.id));
  if (!InState(speaker, "normal")) return nullptr;
  *source = &chosen;
  return speaker;
}

void TRandomTalkManager::StinkReaction(int n, int32_t penalty) {
  const TalkSource* source = nullptr;
  TSceneObject* speaker = ChooseSpeaker(&source);
  if (!speaker) return;
  if (n == 3) {
    // The hero pays at most what is left: with a penalty of 50 and 20 in hand, 20 are paid, and
    // with no money the complaint is free.
    const int32_t amount = std::min(penalty, GameObject::Instance().money);
    if (amount > 0) Pay(amount);
  }
  Speak(speaker, StrPrintf("scene_all_random_dialog_stink_%d", n), "appear", "visible");
}

void TRandomTalkManager::StrangeRemark() {
  const TalkSource* source = nullptr;
  TSceneObject* speaker = ChooseSpeaker(&source);
  // A source without remarks says nothing; the timers go on all the same.
  if (!speaker || source->dialogs.empty()) return;
  int32_t& counter = GameObject::Instance().randomTalk[3];
  const uint32_t n = uint32_t(source->dialogs.size());
  // The counter is shared by all sources, whose lists may differ in length. With the counter at 4
  // and a list of two, k is clamped to 1, the last remark, and the counter goes back to 0. The
  // unsigned compare resets a negative counter too.
  int32_t k = counter;
  ++counter;
  if (uint32_t(counter) >= n) counter = 0;
  k = std::clamp<int32_t>(k, 0, int32_t(n) - 1);
  Speak(speaker, StrPrintf("scene_all_random_dialog_strange_%d", source->dialogs[size_t(k)]), "disappear", "invisible");
}

bool TRandomTalkManager::Update() {
  GameObject& game = GameObject::Instance();
  auto* screen = dynamic_cast<TSlideTalkScreen*>(game.CurrentScreen());
  if (!screen) return true;
  int32_t& idle = game.randomTalk[0];
  int32_t& stink = game.randomTalk[1];
  // A value of -1000 or less stands for a wait not drawn yet.
  if (idle <= -1000) idle = RandomBetween(screen->timeMin, screen->timeMax);

  // Nothing moves while a dialog, the map or the notebook is open, the scene is not shown or the full
  // inventory covers it.
  if (screen->GetScene(kScenePosDialog) || screen->GetScene(kScenePosMap)) return true;
  if (TScene* location = screen->GetScene(kScenePosLocation))
    if (TSceneObject* root = location->FindById(str("SCENE_ROOT")); root && !InState(root, "visible")) return true;
  if (screen->GetScene(kScenePosPanel))
    if (auto* box = dynamic_cast<TInventoryBoxObject*>(screen->GetScene(kScenePosPanel)->FindById(str("InventoryBox"))))
      if (box->visibleRows > 1) return true;
  if (TWindowManager* wm = TWindowManager::Instance())
    if (TWindow* top = wm->GetTopModal(); top && top->GetName() == str("scripts/note_scene.lua")) return true;

  if (PlayerIsDirty()) {
    // The wait is drawn anew at each dirty step, so the first remark after washing comes a full
    // wait later.
    idle = RandomBetween(screen->timeMin, screen->timeMax);
    // Sums of timings from a screen file are taken wide, so large values cannot wrap.
    const int64_t t1 = screen->timeTalk1, t12 = t1 + screen->timeTalk2, pay = screen->timePay;
    int64_t time = int64_t(stink) + 15;
    // Past t12 + 2 * pay the timer is put back into the third window, so that the paid complaint
    // repeats. With t12 at 1000 and pay at 600, a time of 2205 becomes 1615, which lies between
    // 1600 and 1630.
    if (time > t12 + 2 * pay) time = t12 + pay + 15;
    int reaction = 0;
    if (time > t1 && time < t1 + 30)
      reaction = 1;
    else if (time > t12 && time < t12 + 30)
      reaction = 2;
    else if (time > t12 + pay && time < t12 + pay + 30)
      reaction = 3;
    // The extra 30 carries the timer past the window it just hit, so that one pass gives one
    // complaint: with t1 at 600, 615 triggers and 645 is stored. The time is spent even when
    // StinkReaction finds no speaker.
    if (reaction) time += 30;
    stink = int32_t(std::clamp<int64_t>(time, INT32_MIN, INT32_MAX));
    if (reaction) StinkReaction(reaction, screen->penalty);
    return true;
  }
  // One clean step starts the complaints over from the first.
  stink = 0;
  idle -= 15;
  if (idle > 0) return true;
  StrangeRemark();
  idle = RandomBetween(screen->timeMin, screen->timeMax);
  return true;
}

void TRandomTalkManager::Stop() {
  if (TSceneObject* container = Container()) container->SetObjectState(str("stop"));
}

}  // namespace QB50
