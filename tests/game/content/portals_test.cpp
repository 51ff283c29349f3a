// Portals: the sign shows whether the way is open, locked or absent; only an open portal takes the pointer and
// walks; a conditional portal takes clicks also when closed and shows why.
#include <gtest/gtest.h>

#include "game/shell/game_window.h"
#include "tests/game/content/talk_fixture.h"

namespace QB50::test {
namespace {

std::string Portal(const std::string& type, const std::string& id, const std::string& attributes, int x,
                   bool sign = true) {
  std::string text = "<object type=\"" + type + "\" id=\"" + id + "\" " + attributes +
                     " st=\"idle\"><states><st id=\"idle\"/><st id=\"walk\"/></states><objects>" +
                     "<object type=\"TImageObject\" id=\"" + id + "_area\" f=\"box\" ht=\"0\" p=\"" +
                     std::to_string(x) + ",100\"/>";
  if (sign)
    text += "<object type=\"TImageObject\" id=\"" + id + R"(_sign" st="none"><states><st id="none"/>
      <st id="invisible"/><st id="allowed_up"/><st id="forbidden_up"/><st id="allowed_step_left"/>
      <st id="forbidden_locked"/><st id="allowed_locked"/></states></object>)";
  return text + "</objects></object>";
}

class PortalsTest : public TalkTest {
 public:
  void SetUp() override {
    TalkTest::SetUp();
    WriteTalkGame(Portal("TPortalImage", "up", R"(direction="step_up" cursor="up")", 100) +
                  Portal("TPortalImage", "left", R"(direction="step_left")", 250) +
                  Portal("TPortalImage", "right", R"(direction="step_right" cursor="locked")", 400) +
                  Portal("TPortalImage", "down", R"(direction="step_down" cursor="up")", 550) +
                  Portal("TPortalImage", "lone", R"(direction="step_up")", 700, false) +
                  Portal("TConditionPortalImage", "door",
                         R"(direction="step_right" cursor="locked" portal_closed_object="knock" )"
                         R"(portal_closed_state="rattle")",
                         850) +
                  Stated("knock", {"still", "rattle"}));
    NewGame();
    DrawScreen(*Screen());
  }
  std::string Sign(const char* portal) { return StateOf(Room((std::string(portal) + "_sign").c_str())); }
  TSceneObject* HitAt(int x) { return Screen()->GetScene(0)->HitTest(TPoint(x, 100), kHitTestOwn); }
};

TEST_F(PortalsTest, SignsShowAllowedLockedAndAbsentWays) {
  EXPECT_EQ(Sign("up"), "allowed_up");
  EXPECT_EQ(Sign("left"), "allowed_step_left");  // no cursor: the direction names the sign
  EXPECT_EQ(Sign("right"), "forbidden_locked");
  EXPECT_EQ(Sign("down"), "invisible");
  EXPECT_EQ(Sign("door"), "forbidden_locked");

  // Only open portals take the pointer; the conditional one takes it when closed too.
  EXPECT_EQ(HitAt(100), Room("up"));
  EXPECT_EQ(HitAt(400), nullptr);
  EXPECT_EQ(HitAt(550), nullptr);
  EXPECT_EQ(HitAt(850), Room("door"));

  // Unlocking room4 opens the way at the next draw.
  game.Scenes().StateEntry(str("room4")).enabled = true;
  DrawScreen(*Screen());
  EXPECT_EQ(Sign("right"), "allowed_locked");
  EXPECT_EQ(HitAt(400), Room("right"));
}

TEST_F(PortalsTest, HoverSetsTheCursorAndAClickWalks) {
  Room("right")->OnMouseIn();
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "normal");  // a locked way changes nothing
  Room("up")->OnMouseIn();
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "up");
  Room("up")->OnMouseOut();
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "normal");

  // A closed conditional portal: its object shows why and the player stays.
  Room("door")->OnMouseIn();
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "locked");
  Click(Room("door"));
  EXPECT_EQ(StateOf(Room("knock")), "rattle");
  EXPECT_EQ(Scene(), "room1");

  Click(Room("up"));
  EXPECT_EQ(Scene(), "room2");
}

TEST_F(PortalsTest, EnteringWalkWalksThroughAnOpenPortalOnly) {
  EXPECT_EQ(Room("lone")->Children().Count(), 1);  // drawn without a sign to show
  Enter(Room("right"), "walk");
  EXPECT_EQ(Scene(), "room1");
  Enter(Room("left"), "walk");
  EXPECT_EQ(Scene(), "room3");
}

}  // namespace
}  // namespace QB50::test
