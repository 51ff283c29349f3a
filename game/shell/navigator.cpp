// The game object's operations on the interface panel (messages, object hint, the navigator arrow) and the
// content's operations on the scene store, the tasks and the click conditions.
#include <deque>
#include <map>
#include <vector>

#include "game/scene/scene.h"
#include "game/scene/scene_object.h"
#include "game/scene/text_object.h"
#include "game/shell/game_object.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_screen.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
// The walkable part of the location graph for one navigator update.
class NavigationGraph {
 public:
  // Keeps a scene as a node only if it is enabled and its slot has a nonzero nav. A walk needs a
  // named event and a target that is on the map, but the target's enabled flag is not checked
  // here: a disabled scene can end a path, yet having no node it can't be passed through. Without
  // a store the graph stays empty.
  explicit NavigationGraph(ScenesMap& map) {
    SceneStore* store = SceneStore::Instance();
    auto onMap = [&](const str& id) {
      SceneSlot* slot = nullptr;
      return store && store->FindScene(id, &slot) && slot->nav != 0;
    };
    for (const auto& [id, entry] : map.Table()) {
      if (!entry.enabled || !onMap(id)) continue;
      std::map<str, str>& walks = nodes_[id];
      for (const auto& [event, target] : entry.transitions)
        if (!event.IsEmpty() && !target.IsEmpty() && onMap(target)) walks[event] = target;
    }
  }

  // The scenes from `from` to `to` by the fewest walks; empty when there is no way.
  std::vector<str> FindPath(const str& from, const str& to) {
    // Breadth-first search, one walk further per round. Each entry holds the scenes before its
    // key, not the key itself: with walks A to B to C, paths[A] is {} and paths[B] is {A};
    // reaching C from B gives {A, B}, then C is added.
    std::map<str, std::vector<str>> paths;
    paths[from] = {};
    std::vector<str> frontier{from};
    while (!frontier.empty()) {
      std::vector<str> next;
      for (const str& scene : frontier) {
        auto node = nodes_.find(scene);
        if (node == nodes_.end()) continue;
        for (const auto& [event, target] : node->second) {
          // A scene reached earlier already has a path at least as short. Skipping it also ends
          // the search on circular walks, and makes a search from a scene to itself come back
          // empty.
          if (paths.count(target)) continue;
          std::vector<str> path = paths[scene];
          path.push_back(scene);
          if (target == to) {
            path.push_back(to);
            return path;
          }
          paths[target] = path;
          next.push_back(target);
        }
      }
      frontier.swap(next);
    }
    return {};
  }

  // Null for a scene without a node; a node without usable walks gives an empty map instead.
  const std::map<str, str>* Walks(const str& id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
  }

 private:
  std::map<str, std::map<str, str>> nodes_;
};

// Turning shows the same arrow as stepping to that side. Any other event, the empty one included,
// gives "stop".
const char* DirectionOf(const str& event) {
  const std::string e = event.CStr();
  if (e == "step_up") return "up";
  if (e == "step_down") return "down";
  if (e == "step_left" || e == "step_turn_l") return "left";
  if (e == "step_right" || e == "step_turn_r") return "right";
  return "stop";
}
// The text as it stands (already formatted from the string table by the caller), laid out again on the scene's
// next tick; an object that is no text object only changes its state.
void SetPanelText(TSceneObject* object, const str& text) {
  if (auto* textObject = dynamic_cast<TTextObject*>(object)) textObject->SetText(text);
}
}  // namespace

// Null when there is no current screen, it has fewer than five scenes, or the panel lacks the
// object; the callers then do nothing.
TSceneObject* GameObject::PanelObject(const char* id) {
  TSceneScreen* screen = CurrentSceneScreen();
  if (!screen || screen->SceneCount() < 5) return nullptr;
  TScene* panel = screen->GetScene(kScenePosPanel);
  return panel ? panel->FindById(str(id)) : nullptr;
}

void GameObject::ShowMessage(const str& text) {
  if (TSceneObject* object = PanelObject("message_text")) {
    SetPanelText(object, text);
    object->SetObjectState(str("appear_timer"));
  }
}

void GameObject::ShowAddMoneyMessage(const str& text) {
  if (TSceneObject* object = PanelObject("addmoney_message_text")) {
    SetPanelText(object, text);
    object->SetObjectState(str("appear_timer"));
  }
}

void GameObject::ShowPriceMessage(const str& text, bool show) {
  TSceneObject* object = PanelObject("price_message_text");
  if (!object) return;
  // Hiding leaves the old text in place while the object goes to "disappear".
  if (show) SetPanelText(object, text);
  object->SetObjectState(str(show ? "appear" : "disappear"));
}

void GameObject::ShowObjectHint(const str& text, const TVec2& position, bool show) {
  TSceneObject* object = PanelObject("object_hint_text");
  if (!object) return;
  if (show) SetPanelText(object, text);
  // The position is applied on hiding too, so callers must pass a sensible one in both cases.
  object->SetPosition(position);
  object->SetObjectState(str(show ? "appear" : "disappear"));
}

void GameObject::SetNavigatorTarget(const str& sceneId) {
  navigatorTarget = sceneId;
  UpdateNavigator();
}

str GameObject::NavigatorDirection() {
  if (navigatorTarget.IsEmpty()) return str("stop");
  SceneStore* store = SceneStore::Instance();
  SceneSlot* slot = nullptr;
  if (!store || !scenesMap_.HasCurrentState() || !store->FindScene(scenesMap_.CurrentStateName(), &slot))
    return str("stop");
  if (slot->id == navigatorTarget) {
    // Arriving clears the target, so the arrow stays at "stop" on later moves until a new target
    // is set.
    navigatorTarget = str();
    return str("stop");
  }
  NavigationGraph graph(scenesMap_);
  const std::vector<str> path = graph.FindPath(slot->id, navigatorTarget);
  // No way leads there. A found path has at least two scenes, the current one and the next.
  if (path.size() < 2) return str("stop");
  str event;
  // The path names scenes, not events, so the walk leading to the second scene is looked up again.
  // If several events lead there, the last in the map's order decides the arrow.
  if (const std::map<str, str>* walks = graph.Walks(path[0]))
    for (const auto& [name, target] : *walks)
      if (target == path[1]) event = name;
  return str(DirectionOf(event));
}

void GameObject::UpdateNavigator() {
  TSceneObject* navigator = PanelObject("Navigator");
  // Without a panel arrow the direction isn't worked out, so a reached target isn't cleared
  // either.
  if (!navigator) return;
  navigator->SetObjectState(NavigatorDirection());
}

void GameObject::OnMinigameSolved(const str& name) {
  FireTaskEvent(6, name);
  // Every minigame screen is marked, not just the one solved.
  for (auto& screen : minigames_) screen->refresh = true;
}

void GameObject::OnHiddenSceneSolved(const str& name) {
  FireTaskEvent(5, name);
  for (auto& screen : hidden_) screen->refresh = true;
}

namespace {
// Records the item twice: in the scene's slot and in the set of the slot's location. An empty
// scene id means the current scene. An unknown scene records nothing, while an unknown location
// still leaves the slot's record.
void AddItem(ScenesMap& map, const str& sceneId, const str& name, bool bought) {
  SceneStore* store = SceneStore::Instance();
  const str id = sceneId.IsEmpty() ? map.CurrentStateName() : sceneId;
  SceneSlot* slot = nullptr;
  if (!store || !store->FindScene(id, &slot)) return;
  (bought ? slot->boughtItems : slot->pickedItems).insert(name);
  LocationInfo* location = nullptr;
  if (!store->FindLocation(slot->location, &location)) return;
  std::unique_ptr<std::set<str>>& items = bought ? location->boughtItems : location->pickedItems;
  // The location's set is built on first use. The rebuild must leave a set behind, as the insert
  // below dereferences it; inserting a name already there changes nothing.
  if (!items) {
    if (bought)
      location->RebuildBoughtItems();
    else
      location->RebuildPickedItems();
  }
  items->insert(name);
}
}  // namespace

void GameObject::AddPickedItem(const str& sceneId, const str& name) { AddItem(scenesMap_, sceneId, name, false); }
void GameObject::AddBoughtItem(const str& sceneId, const str& name) { AddItem(scenesMap_, sceneId, name, true); }

// Evaluates a condition written as name(argument). For "taskComplete(find_key)" the brackets are
// at 12 and 21, so the argument is the 8 characters from 13. An empty condition or an empty name
// passes; a missing bracket or an unknown name fails. The first closing bracket ends the argument,
// and text after it is ignored.
bool GameObject::CheckClickCondition(const str& condition) {
  if (condition.IsEmpty()) return true;
  const std::string text = condition.CStr();
  const size_t open = text.find('(');
  if (open == std::string::npos) return false;
  const size_t close = text.find(')', open);
  if (close == std::string::npos) return false;
  const std::string name = text.substr(0, open);
  const str argument(text.substr(open + 1, close - open - 1).c_str());
  if (name.empty()) return true;
  // The inventory is the content's; without it the player holds nothing.
  if (name == "existInventory") return GameContent().HasInventoryItem(argument);
  if (name == "taskComplete") {
    auto it = tasks_.find(argument);
    // Asking may complete the task and run its actions.
    return it != tasks_.end() && it->second.Check();
  }
  return false;
}

}  // namespace QB50
