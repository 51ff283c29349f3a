// The shooting gallery: shots that hit and miss, with and without a price, the moving targets, the aim and the
// end of the game.
#include "game/minigames/shooting_gallery.h"

#include <gtest/gtest.h>

#include "game/scene/save_buffer.h"
#include "game/scene/text_object.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_window.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

// Drives the shooting gallery through the real screen class, on a scene each test writes to assets
// and enters through the fixture. A click goes to OnMouseDown, and the tests then read the result
// from the shared game object's purse, the state names of scene objects, the hole list and the
// band's entries. Band offsets are overwritten with fixed values before shots are aimed at the
// band, since a shot is judged by where the entries stand. The moving targets, the mouse animator
// and the saved record are also exercised directly, without a click.
class ShootingGalleryTest : public MinigameTest {
 public:
  void SetUp() override {
    MinigameTest::SetUp();
    // Targets are hit through their pictures' alpha.
    SolidPng("box.png", 100, 100);
  }

  // The hand, a static target "t1" with its zone, a band of two moving targets at (500, 300), the holes, the
  // purse, the money texts and a button at (800, 600).
  TMinigameShootOutScreen* EnterGallery(const std::string& extra = "", const std::string& targets = "t1",
                                        const std::string& hand = "hand") {
    // Each picture is 100 pixels square, so the points clicked later are middles: (150, 150) for
    // t1, (850, 650) for the button. The point (50, 700) lies on none of them and serves as a sure
    // miss.
    const std::string scene =
        R"(<object type="TImageObject" id="hand" f="dot" ht="0" st="ready_to_shoot"><states>
             <st id="ready_to_shoot"/><st id="shoot"/></states></object>
           <object type="TMechanicalTargetImage" id="t1" f="box" ht="0" p="100,100" st="idle"><states>
             <st id="idle"/><st id="normal"/><st id="shot_hit"/></states></object>
           <object type="TImageObject" id="target_t1" f="box" ht="0" p="100,100"/>
           <object type="TMovingTargets" id="band" f="box" ht="0" p="500,300" pos_cycle="600" pos_speed="30"
             targets="box,,box"/>
           <object type="TShotHoleImage" id="holes" f="dot" ht="0"/>
           <object type="TInterfaceImage" id="btn" f="box" ht="r" p="800,600"/>)" +
        Stated("Purse", {"shown"}, "TImageObject",
               Stated("purse_anim", {"idle", "purse_opening", "purse_opening_add"}) +
                   Stated("purse_snd", {"idle", "purse_opening", "purse_opening_add"})) +
        Stated("money_message_text", {"shown"}, "TTextObject") +
        Stated("money_message_text2", {"shown"}, "TTextObject");
    WriteMinigame("TMinigameShootOutScreen",
                  "targets=\"" + targets + "\" moving_targets=\"band\" hand=\"" + hand + "\" holes=\"holes\" " + extra,
                  scene);
    auto* screen = Enter<TMinigameShootOutScreen>();
    // A failed entry is passed on as null, which is why the tests assert the pointer before using
    // it.
    if (screen) DrawScreen(*screen);
    return screen;
  }

  TMovingTargets* Band() { return As<TMovingTargets>("band"); }
  // The band's entries at offsets 0 and 200: the first covers x 500..600, the second 700..800.
  void LineUp() {
    Band()->entries[0].x = 0;
    Band()->entries[1].x = 200;
  }
  // A shot leaves the hand in "shoot", and the tests do not wait for that state to play out; they
  // put the hand back themselves before the next shot.
  void Ready() { Object("hand")->SetObjectState(str("ready_to_shoot")); }
  std::string Text(const char* id) { return As<TTextObject>(id)->Text().CStr(); }
};

TEST_F(ShootingGalleryTest, HitsWinACoinAndMissesCostOneAndLeaveAHole) {
  TMinigameShootOutScreen* screen = EnterGallery();
  ASSERT_NE(screen, nullptr);
  // The band's list is "box,,box": the empty name between the commas makes no entry, so two
  // remain.
  ASSERT_EQ(Band()->entries.size(), 2u);
  EXPECT_EQ(StateOf("t1"), "normal");
  LineUp();
  game.money = 5;

  // Each row holds what is expected after its shot, and the rows build on one another: money runs
  // 5, 6, 5, 6, 5 while the hole count rises at the misses alone. Reordering the rows would change
  // the expected numbers.
  struct Shot {
    TPoint at;
    int money;
    const char* anim;
    size_t holes;
  } shots[] = {
      {TPoint(550, 350), 6, "purse_opening_add", 0},  // the band's first entry
      {TPoint(550, 350), 5, "purse_opening", 1},      // that entry is hit already: a miss
      {TPoint(150, 150), 6, "purse_opening_add", 1},  // the static target
      {TPoint(150, 150), 5, "purse_opening", 2},      // hit already
  };
  for (const Shot& shot : shots) {
    Ready();
    EXPECT_FALSE(screen->OnMouseDown(shot.at));
    EXPECT_EQ(StateOf("hand"), "shoot");
    EXPECT_EQ(game.money, shot.money);
    EXPECT_EQ(StateOf("purse_anim"), shot.anim);
    EXPECT_EQ(As<TShotHoleImage>("holes")->holes.size(), shot.holes);
  }
  EXPECT_TRUE(Band()->entries[0].hit);
  // No shot went to the second entry, so a hit marks the one entry under the click and not the
  // whole band.
  EXPECT_FALSE(Band()->entries[1].hit);
  EXPECT_EQ(StateOf("t1"), "shot_hit");
  EXPECT_EQ(Text("money_message_text"), "[5 coins]");
  EXPECT_EQ(Text("money_message_text2"), "{5 coins}");
  // Holes are kept in the order of the misses, at the clicked point: index 1 belongs to the fourth
  // shot, the second miss.
  EXPECT_EQ(Point(As<TShotHoleImage>("holes")->holes[1]), "150,150");
}

TEST_F(ShootingGalleryTest, AFreeMissNoShotWithoutCoinsOrOnAButton) {
  TMinigameShootOutScreen* screen = EnterGallery("sub=\"0\"");
  ASSERT_NE(screen, nullptr);
  LineUp();
  game.money = 1;
  // With sub="0" a miss costs nothing: the coin stays and the purse picture does not move, but the
  // purse sound still plays.
  EXPECT_FALSE(screen->OnMouseDown(TPoint(50, 700)));
  EXPECT_EQ(game.money, 1);
  EXPECT_EQ(StateOf("purse_anim"), "idle");
  EXPECT_EQ(StateOf("purse_snd"), "purse_opening");

  Ready();
  EXPECT_TRUE(screen->OnMouseDown(TPoint(850, 650)));
  EXPECT_EQ(StateOf("hand"), "ready_to_shoot");
  // The one hole is from the free miss above; the click on the button was consumed, shown by the
  // true result, and added none.
  EXPECT_EQ(As<TShotHoleImage>("holes")->holes.size(), 1u);

  // An empty purse stops the shot itself, even though misses are free here and the click is on a
  // target: the hand does not fire and the entry stays unhit.
  game.money = 0;
  EXPECT_FALSE(screen->OnMouseDown(TPoint(550, 350)));
  EXPECT_EQ(StateOf("hand"), "ready_to_shoot");
  EXPECT_FALSE(Band()->entries[0].hit);
  EXPECT_EQ(game.money, 0);

  // In debug play the key '1' adds two coins.
  screen->OnKeyDown('1', 0);
  // Outside debug play the key is ignored, so the purse is still empty and the next press must
  // give exactly 2.
  EXPECT_EQ(game.money, 0);
  game.debug = true;
  screen->OnKeyDown('1', 0);
  EXPECT_EQ(game.money, 2);
  EXPECT_EQ(Text("money_message_text"), "[2 coins]");
  EXPECT_EQ(Text("money_message_text2"), "{2 coins}");
}

TEST_F(ShootingGalleryTest, MovingTargetsStepWrapAndScatterBySeed) {
  TMinigameShootOutScreen* screen = EnterGallery();
  ASSERT_NE(screen, nullptr);
  TMovingTargets& band = *Band();
  band.entries[0].x = 0;
  band.entries[1].x = 301;
  // At a speed of 30 a second, 15 ms move an entry by 30 * 0.015 = 0.45. The second reaches 301.45
  // and is set back by one cycle of 600, to -298.55; the tolerance there allows for float
  // rounding.
  band.Tick(15, false);
  EXPECT_FLOAT_EQ(band.entries[0].x, 0.45f);
  EXPECT_NEAR(band.entries[1].x, -298.55f, 1e-3);
  // A hit entry no longer moves, so the next tick must leave it at 0.45.
  band.entries[0].hit = true;
  band.Tick(15, false);
  EXPECT_FLOAT_EQ(band.entries[0].x, 0.45f);

  // The scatter spreads the entries over the band, each a little before its step, and follows the seed.
  game.Random().Seed(1);
  band.Scatter();
  // Two entries on a cycle of 600 give a step of 300. The first must lie above 300 - 196.608 =
  // 103.392 and no higher than 300, the second above 403.392.
  const float first = band.entries[0].x, second = band.entries[1].x;
  // The flag was set before the scatter, so this shows that scattering also clears hits.
  EXPECT_FALSE(band.entries[0].hit);
  EXPECT_GT(first, 300 - 300 * 0.65536f);
  EXPECT_LE(first, 300);
  EXPECT_GT(second, 600 - 300 * 0.65536f);
  // The generator is shared and has moved on, so it must be seeded again to draw the same numbers.
  game.Random().Seed(1);
  band.Scatter();
  EXPECT_EQ(band.entries[0].x, first);
  EXPECT_EQ(band.entries[1].x, second);
}

TEST_F(ShootingGalleryTest, TheHandFollowsTheMouseWithinTheScreen) {
  TMinigameShootOutScreen* screen = EnterGallery();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->OnMouseMove(TPoint(2000, 10)));
  // The hand is held inside its limits on both axes: x comes down from 2000 to 1024 and y goes up
  // from 10 to 55.
  EXPECT_EQ(Point(Object("hand")->Position()), "1024,55");
  EXPECT_TRUE(Object("hand")->IsVisible());
  // Over the button the hand goes away.
  EXPECT_TRUE(screen->OnMouseMove(TPoint(850, 650)));
  EXPECT_FALSE(Object("hand")->IsVisible());
}

TEST_F(ShootingGalleryTest, TheFlyToMouseAnimatorFliesTowardsTheMouse) {
  TMinigameShootOutScreen* screen = EnterGallery();
  ASSERT_NE(screen, nullptr);
  CreateCursorWindow();
  // The mouse position is set before the animator starts, as it is the end point of the flight.
  GetCursorWindow()->OnMouseMove(TPoint(200, 101));
  std::unique_ptr<TAnimator> fly(TAnimFactory::Instance().Create("TFlyToMouseAnimator"));
  ASSERT_NE(fly, nullptr);
  EXPECT_EQ(fly->KeyCount(), 1);
  fly->SetDelay(100);
  TSceneObject* hand = Object("hand");
  hand->SetPosition(TVec2(0.5f, 1));
  fly->Start(hand);
  // Half of the 100 ms delay gives half the way: x = 0.5 + 199.5 / 2 = 100.25, printed as 100, and
  // y = 1 + 100 / 2 = 51.
  fly->ApplyKey(0, 50);
  EXPECT_EQ(Point(hand->Position()), "100,51");
  fly->ApplyKey(0, 100);
  EXPECT_EQ(Point(hand->Position()), "200,101");
  // The clone is a separate object with its own owner, yet it carries over the target and the
  // delay.
  std::unique_ptr<TAnimator> copy(fly->Clone());
  EXPECT_EQ(copy->Target(), hand);
  EXPECT_EQ(copy->Delay(), 100u);
  EXPECT_STREQ(copy->TypeName(), "TFlyToMouseAnimator");
}

TEST_F(ShootingGalleryTest, TheLastHitEndsTheGameAfterItsCount) {
  TMinigameShootOutScreen* screen = EnterGallery();
  ASSERT_NE(screen, nullptr);
  LineUp();
  game.money = 1;
  // These are all the targets there are: both band entries and t1. Three hits take the purse from
  // 1 to 4, and the last one moves the screen to state 3 at once.
  for (TPoint at : {TPoint(550, 350), TPoint(750, 350), TPoint(150, 150)}) {
    Ready();
    screen->OnMouseDown(at);
  }
  EXPECT_EQ(game.money, 4);
  ASSERT_EQ(screen->state, 3);
  // Clicks are ignored now.
  Ready();
  screen->OnMouseDown(TPoint(50, 700));
  EXPECT_EQ(game.money, 4);
  // 150 updates of 15 ms make 2250 ms and still leave state 3; the next update ends the game and
  // the screen is no longer the current one.
  for (int i = 0; i < 150; ++i) screen->Update(15);
  EXPECT_EQ(screen->state, 3);
  screen->Update(15);
  EXPECT_EQ(screen->state, 4);
  EXPECT_NE(game.CurrentScreen(), screen);
}

TEST_F(ShootingGalleryTest, AMissingTargetLeavesTheGalleryStill) {
  // The list names t9, which the scene lacks. The screen is still entered and the fault logged,
  // but even a click on the existing t1 then costs nothing, wins nothing and does not fire the
  // hand.
  TMinigameShootOutScreen* screen = EnterGallery("", "t1,t9");
  ASSERT_NE(screen, nullptr);
  EXPECT_NE(ReadLog().find("Shooting gallery 'mgscreen' has no 't9' in its scene"), std::string::npos);
  game.money = 3;
  screen->OnMouseDown(TPoint(150, 150));
  EXPECT_EQ(game.money, 3);
  EXPECT_EQ(StateOf("hand"), "ready_to_shoot");
}

// The band's record is the picture's (its hit-test mode last), then the cycle, the speed and the entries; a band
// read back from it keeps a hit-test mode other than the default, and every entry.
TEST_F(ShootingGalleryTest, TheBandsRecordHoldsItsHitTestModeAfterTheBaseAndReadsBack) {
  TMovingTargets band;
  band.SetId(str("band"));
  band.SetHitTestMode(kHitTestRect);
  band.posCycle = 600;
  band.posSpeed = 30;
  // The entries differ in name, flag and sign of offset, so a swapped or dropped field would show
  // after reading back.
  band.entries = {{str("duck"), true, 12.5f}, {str("tin"), false, -3}};
  TSaveBuffer record;
  band.SaveState(record);

  TSimpleImage picture;
  // The plain picture gets the same id and mode as the band, so that its record can be compared
  // byte for byte with the start of the band's.
  picture.SetId(str("band"));
  picture.SetHitTestMode(kHitTestRect);
  TSaveBuffer base;
  picture.SaveState(base);
  ASSERT_GT(record.Size(), base.Size());
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(record.Data()), size_t(base.Size())),
            std::string(reinterpret_cast<const char*>(base.Data()), size_t(base.Size())));
  int32_t mode = 0;
  // The mode is the last 4-byte integer of the base part. Reading it leaves the position at the
  // band's own fields, which the reads below take in the order they were written.
  record.Seek(base.Size() - 4);
  ASSERT_TRUE(record.ReadInt(mode));
  EXPECT_EQ(mode, kHitTestRect);
  float cycle = 0, speed = 0;
  int32_t count = 0;
  ASSERT_TRUE(record.ReadFloat(cycle) && record.ReadFloat(speed) && record.ReadInt(count));
  EXPECT_EQ(cycle, 600);
  EXPECT_EQ(speed, 30);
  EXPECT_EQ(count, 2);

  TMovingTargets copy;
  record.Seek(0);
  ASSERT_TRUE(copy.LoadState(record));
  // Nothing may be left over: a load that stopped short would make whatever follows in a longer
  // buffer be read from the wrong place.
  EXPECT_EQ(record.Remaining(), 0);
  EXPECT_EQ(copy.HitTestMode(), kHitTestRect);
  EXPECT_EQ(copy.posCycle, 600);
  EXPECT_EQ(copy.posSpeed, 30);
  ASSERT_EQ(copy.entries.size(), 2u);
  EXPECT_EQ(copy.entries[0].frameName, str("duck"));
  EXPECT_TRUE(copy.entries[0].hit);
  EXPECT_EQ(copy.entries[0].x, 12.5f);
  EXPECT_EQ(copy.entries[1].frameName, str("tin"));
  EXPECT_FALSE(copy.entries[1].hit);
  EXPECT_EQ(copy.entries[1].x, -3);
}

}  // namespace
}  // namespace QB50::test
