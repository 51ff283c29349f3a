// The navigator's way through the location graph, the picked and bought item sets and the click conditions.
#include <gtest/gtest.h>

#include "game/scene/text_object.h"
#include "tests/game/shell/game_config_fixture.h"

namespace QB50::test {
namespace {

// Tests on walks and items call Graph first, which spells out a small location as short strings
// and loads it into both the scene store and the scene map. Direction then asks the game for the
// arrow towards a target. The tests on click conditions and solved scenes need no graph and work
// on the game object alone.
class NavigatorTest : public GameConfigTest {
 public:
  // Scenes of one location, each "id:event>target,event>target"; a leading "!" locks the scene, a leading "-"
  // keeps it off the map.
  void Graph(std::initializer_list<const char*> scenes, const char* current) {
    SceneStore::Create();
    SceneStore& store = *SceneStore::Instance();
    ScenesMap& map = game.Scenes();
    for (std::string spec : scenes) {
      bool locked = false, offMap = false;
      // The lock mark is tested before the map mark, so "!-b:" sets both, while "-!b:" would leave
      // the "!" in the id.
      if (spec[0] == '!') locked = true, spec.erase(0, 1);
      if (spec[0] == '-') offMap = true, spec.erase(0, 1);
      const std::string id = spec.substr(0, spec.find(':'));
      SceneSlot slot;
      slot.id = str(id.c_str());
      slot.location = str("loc");
      slot.nav = offMap ? 0 : 1;
      store.AddScene(slot.id, slot);
      // A locked scene still gets its entry and its walks, so the search can meet it and has to
      // refuse it.
      map.StateEntry(slot.id).enabled = !locked;
      // The colon is needed even by a scene without walks: "d:" leaves nothing to parse, but a
      // bare "d" would be read again as a walk, because npos + 1 is 0.
      std::string walks = spec.substr(spec.find(':') + 1);
      while (!walks.empty()) {
        const std::string walk = walks.substr(0, walks.find(','));
        // For "step_up>b,step_left>c" the first round takes "step_up>b" and drops 10 characters,
        // the comma included. The last walk has no comma, but erase clamps its count, so the
        // string empties and the loop ends.
        walks.erase(0, walk.size() + 1);
        const size_t arrow = walk.find('>');
        // Walks are keyed by event name: an event repeated in one scene keeps its last target,
        // while two events may share a target.
        map.StateEntry(slot.id).transitions[str(walk.substr(0, arrow).c_str())] =
            str(walk.substr(arrow + 1).c_str());
      }
    }
    store.AddLocation(str("loc"), LocationInfo());
    store.Locations()[str("loc")].id = str("loc");
    // Linking waits until both the scenes and their location are in the store.
    store.LinkScenesToLocations();
    map.SelectState(str(current), false);
  }

  // The target is set afresh on each call because asking for the direction can clear it, as
  // happens when the target is the current scene.
  std::string Direction(const char* target) {
    game.navigatorTarget = str(target);
    return game.NavigatorDirection().CStr();
  }
};

TEST_F(NavigatorTest, ShortestWayAndItsTieOrder) {
  // Two ways of two walks to d: the one reached first in event-name order ("step_left" before "step_up") wins.
  Graph({"a:step_up>b,step_left>c", "b:step_up>d", "c:step_right>d", "d:"}, "a");
  EXPECT_EQ(Direction("d"), "left");
  EXPECT_EQ(Direction("b"), "up");
  // The last event in name order leading to the next scene names the arrow.
  game.Scenes().StateEntry(str("a")).transitions[str("step_turn_l")] = str("c");
  game.Scenes().StateEntry(str("a")).transitions[str("zoom")] = str("c");
  // Three events now lead to c, in the order step_left, step_turn_l, zoom. The last one, zoom,
  // names no arrow, so the answer is "stop" although a walk exists.
  EXPECT_EQ(Direction("c"), "stop");
  game.Scenes().StateEntry(str("a")).transitions.erase(str("zoom"));
  // With zoom gone, step_turn_l is the last in order and gives the same arrow as step_left.
  EXPECT_EQ(Direction("c"), "left");
}

TEST_F(NavigatorTest, ReachedUnreachableLockedAndOffMapTargetsStop) {
  // Scene d can be entered only from b and c, and nothing leads to f.
  Graph({"a:step_up>b,step_down>c,step_right>e", "!b:step_up>d", "-c:step_up>d", "d:", "e:", "f:"}, "a");
  EXPECT_EQ(Direction("a"), "stop");
  EXPECT_TRUE(game.navigatorTarget.IsEmpty());
  EXPECT_EQ(Direction("d"), "stop");  // only through the locked b or the off-map c
  // An unreachable target also stops the arrow, but unlike a reached one it stays set.
  EXPECT_EQ(game.navigatorTarget, str("d"));
  EXPECT_EQ(Direction("f"), "stop");
  EXPECT_EQ(Direction("e"), "right");
  EXPECT_EQ(Direction(""), "stop");
}

TEST_F(NavigatorTest, PickedItemsGoToTheSceneAndTheLocationsSetBuiltOnFirstUse) {
  Graph({"a:", "b:"}, "a");
  SceneStore& store = *SceneStore::Instance();
  // This goes in past AddPickedItem, so the location's set can learn of "old" only by gathering
  // what its scenes already hold.
  store.Scenes()[str("b")].pickedItems.insert(str("old"));
  // An empty scene id means the current scene, here a.
  game.AddPickedItem(str(), str("coin"));
  game.AddBoughtItem(str("b"), str("hat"));
  // An unknown scene drops the item: "lost" must not turn up in the location's set below.
  game.AddPickedItem(str("nowhere"), str("lost"));
  EXPECT_EQ(store.Scenes()[str("a")].pickedItems, (std::set<str>{str("coin")}));
  EXPECT_EQ(store.Scenes()[str("b")].boughtItems, (std::set<str>{str("hat")}));
  LocationInfo& loc = store.Locations()[str("loc")];
  // The location's sets are held through a pointer that may be null, so the test has to stop here
  // rather than dereference it.
  ASSERT_TRUE(loc.pickedItems);
  EXPECT_EQ(*loc.pickedItems, (std::set<str>{str("coin"), str("old")}));
  EXPECT_EQ(*loc.boughtItems, (std::set<str>{str("hat")}));
}

TEST_F(NavigatorTest, ClickConditions) {
  game.Tasks()[str("done")].complete = true;
  // The lookup alone creates the entry, so "open" is a known task that is not complete, whereas
  // "missing" has no entry; both must give false.
  game.Tasks()[str("open")];
  // With no function name before the parenthesis there is no condition, so "(anything)" passes
  // like the empty string. A known name without its closing parenthesis, or an unknown name,
  // blocks the click.
  struct Case {
    const char* condition;
    bool result;
  } cases[] = {{"", true},
               {"(anything)", true},
               {"taskComplete(done)", true},
               {"taskComplete(open)", false},
               {"taskComplete(missing)", false},
               {"taskComplete(done", false},
               {"taskComplete", false},
               {"existInventory(key)", false},
               {"somethingElse(done)", false}};
  for (const Case& c : cases) EXPECT_EQ(game.CheckClickCondition(str(c.condition)), c.result) << c.condition;
}

TEST_F(NavigatorTest, SolvedMinigamesAndHiddenScenesFireTheirTaskEventsAndRefreshTheirScreens) {
  game.MinigameScreens().emplace_back(new TSceneScreen());
  game.HiddenScreens().emplace_back(new TSceneScreen());
  game.OnMinigameSolved(str("lock"));
  EXPECT_TRUE(game.MinigameScreens()[0]->refresh);
  // This is checked before the hidden scene is solved, while the flag can still show that a
  // minigame leaves the hidden screens alone.
  EXPECT_FALSE(game.HiddenScreens()[0]->refresh);
  game.OnHiddenSceneSolved(str("attic"));
  EXPECT_TRUE(game.HiddenScreens()[0]->refresh);
  // Events are listed in the order they fired, each as its number, a colon and the id passed in.
  EXPECT_EQ(taskEvents, (std::vector<std::string>{"6:lock", "5:attic"}));
}

// The panel at position 4 of the current screen shows the arrow and the messages: each text object gets the text
// it is given and enters its state.
TEST_F(NavigatorTest, PanelArrowAndMessages) {
  Graph({"a:step_up>b", "b:step_down>a"}, "a");
  auto object = [](const char* type, const char* id, std::initializer_list<const char*> states) {
    std::string text = std::string("<object type=\"") + type + "\" id=\"" + id + "\"><states>";
    for (const char* s : states) text += std::string("<st id=\"") + s + "\"/>";
    return text + "</states></object>";
  };
  // Each object has only the states that the calls below make it enter; Navigator has "up" and
  // "down" because those are the two walks of this graph.
  TScene* panel = LoadScene("<scene><objects>" + object("TImageObject", "Navigator", {"stop", "up", "down"}) +
                            object("TTextObject", "price_message_text", {"appear", "disappear"}) +
                            object("TTextObject", "message_text", {"appear_timer"}) +
                            object("TTextObject", "addmoney_message_text", {"appear_timer"}) +
                            object("TTextObject", "object_hint_text", {"appear", "disappear"}) +
                            "</objects></scene>");
  auto* screen = new TSceneScreen();
  game.CommonScreens().emplace_back(screen);
  // Five empty entries make positions 0 to 4 exist, so that the panel has a place to go.
  for (int i = 0; i < 5; ++i) screen->AppendScene(ScreenSceneEntry{str("empty"), {}});
  screen->SetScene(panel, kScenePosPanel);
  game.SetCurrentScreen(screen);
  auto stateOf = [&](const char* id) { return std::string(panel->FindById(str(id))->CurrentStateName().CStr()); };
  auto textOf = [&](const char* id) {
    // The cast is unchecked, so the id must belong to a TTextObject.
    return std::string(static_cast<TTextObject*>(panel->FindById(str(id)))->Text().CStr());
  };

  game.SetNavigatorTarget(str("b"));
  EXPECT_EQ(stateOf("Navigator"), "up");
  game.Scenes().SelectState(str("b"), false);
  // The map has moved to b, which is also the target, so the recomputed arrow stops and the target
  // is cleared.
  game.UpdateNavigator();
  EXPECT_EQ(stateOf("Navigator"), "stop");
  EXPECT_TRUE(game.navigatorTarget.IsEmpty());

  game.ShowPriceMessage(str("Lamp: 12 crowns"), true);
  EXPECT_EQ(stateOf("price_message_text"), "appear");
  EXPECT_EQ(textOf("price_message_text"), "Lamp: 12 crowns");
  // Hiding passes an empty text, which must not replace the old one, or the line would go blank
  // while the object is still disappearing.
  game.ShowPriceMessage(str(), false);
  EXPECT_EQ(stateOf("price_message_text"), "disappear");
  EXPECT_EQ(textOf("price_message_text"), "Lamp: 12 crowns");
  game.ShowMessage(str("Not enough crowns!"));
  EXPECT_EQ(stateOf("message_text"), "appear_timer");
  EXPECT_EQ(textOf("message_text"), "Not enough crowns!");
  game.ShowAddMoneyMessage(str("+5 crowns"));
  EXPECT_EQ(stateOf("addmoney_message_text"), "appear_timer");
  EXPECT_EQ(textOf("addmoney_message_text"), "+5 crowns");
  game.ShowObjectHint(str("A rusty key"), TVec2(30, 40), true);
  EXPECT_EQ(stateOf("object_hint_text"), "appear");
  EXPECT_EQ(textOf("object_hint_text"), "A rusty key");
  game.ShowObjectHint(str(), TVec2(30, 40), false);
  EXPECT_EQ(stateOf("object_hint_text"), "disappear");
  EXPECT_EQ(textOf("object_hint_text"), "A rusty key");
  // The y passed with the hint reaches the object unchanged.
  EXPECT_EQ(panel->FindById(str("object_hint_text"))->Position().y, 40.0f);
  // The panel leaves the screen before the fixture frees it.
  screen->SetScene(nullptr, kScenePosPanel);
}

}  // namespace
}  // namespace QB50::test
