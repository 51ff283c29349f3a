// Random talk on a slide-talk screen: strange remarks when the idle timer runs out, walking each source's
// remarks with the shared counter; complaints at the two talk times while the hero is dirty, then one with a
// penalty every pay time; an empty purse pays nothing; nothing moves while a dialog is open.
#include <gtest/gtest.h>

#include "tests/game/content/talk_fixture.h"

namespace QB50::test {
namespace {

class RandomTalkTest : public TalkTest {
 public:
  void SetUp() override {
    TalkTest::SetUp();
    const std::string personage = R"(<object type="TImageObject" id="RandomTalkContainer" st="idle">
      <states><st id="idle"/><st id="stop"/></states><objects>
      <object type="TImageObject" id="Personage_1" st="normal"><states><st id="normal"/><st id="dialog_1"/></states>
        <objects>)" + Stated("respirator", {"invisible", "appear", "visible", "disappear"}) +
                                  R"(<object type="TDialogCloud" id="self_replica" sz="200,50"/></objects></object>
      </objects></object>)";
    WriteTalkGame("", "<tasks/>", "", personage);
    // The location's root shows its scene as "visible" once activated.
    WriteScene("room1.sxm", R"(<object type="TSceneControl" id="SCENE_ROOT"><states>
      <st id="activate_scene" sn="visible" sc="TPauseAnimator"><animators><animator type="TPauseAnimator" delay="15"/>
      </animators></st><st id="visible"/><st id="deactivate_scene"/></states></object>)");
    WriteAsset("slide.xml", R"(<screen id="locscreen"><scenes><s><sxm file="empty"/></s><s><sxm file="empty"/></s>
      <s><sxm file="empty"/></s><s><sxm file="empty"/></s><s><sxm file="empty"/></s></scenes>
      <config panel="main" time_talk_1="60" time_talk_2="90" time_pay="150" penalty="20" time_min="300"
        time_max="300"/></screen>)");
    WriteAsset("config/screens.xml", R"(<screens><common type="TSceneScreen" file="nothing.xml"/>
      <common type="TSlideTalkScreen" file="slide.xml"/></screens>)");
    WriteAsset("config/talk_schemes.xml", R"(<talk_schemes><scheme name="Interior"><source id="2" dialog="9"/>
      </scheme><scheme name="Exterior"><source id="1" dialog="4,,7"/></scheme></talk_schemes>)");
    IndexAssets();
    TRandomTalkManager::Instance().Load();
    NewGame();
    Steps(2);
  }
  TSceneObject* Speaker() { return Panel("Personage_1"); }
  std::string Cloud() {
    auto* cloud = dynamic_cast<TDialogCloud*>(Panel("self_replica"));
    return cloud ? cloud->Text().CStr() : "";
  }
  // Game steps until the speaker speaks (at most n); the steps taken, or -1.
  int UntilSpoken(int n) {
    for (int i = 1; i <= n; ++i) {
      Steps(1);
      if (StateOf(Speaker()) == "dialog_1") {
        Enter(Speaker(), "normal");
        return i;
      }
    }
    return -1;
  }
  int32_t& idle = GameObject::Instance().randomTalk[0];
  int32_t& stink = GameObject::Instance().randomTalk[1];
};

TEST_F(RandomTalkTest, StrangeRemarksWalkTheSourceWithTheSharedCounter) {
  TRandomTalkManager& talk = TRandomTalkManager::Instance();
  EXPECT_EQ(talk.SchemeName(), str("Exterior"));
  ASSERT_EQ(talk.Sources().size(), 1u);
  EXPECT_EQ(talk.Sources()[0].dialogs, (std::vector<int>{4, 7}));
  EXPECT_GT(idle, 0);
  idle = 30;
  EXPECT_EQ(UntilSpoken(5), 2);
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_strange_4");
  EXPECT_EQ(State("respirator"), "invisible");  // already off: left alone
  EXPECT_EQ(idle, 300);
  EXPECT_EQ(UntilSpoken(20), 20);
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_strange_7");
  EXPECT_EQ(UntilSpoken(20), 20);
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_strange_4");

  // An unknown scheme changes nothing; the screen's leaving stops the container.
  talk.SelectScheme(str("Nowhere"));
  EXPECT_EQ(talk.SchemeName(), str("Exterior"));
  ASSERT_TRUE(Walk("step_up"));
  EXPECT_EQ(State("RandomTalkContainer"), "stop");
}

TEST_F(RandomTalkTest, ADirtyHeroHearsComplaintsThenPaysEveryPayTime) {
  game.money = 30;
  game.SpecialObjects().insert(str("Excrement"));
  // Stink time passes 60 (talk 1), 150 (talk 2), 300 (the first pay), then every 150.
  EXPECT_EQ(UntilSpoken(10), 5);
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_stink_1");
  EXPECT_EQ(State("respirator"), "appear");
  EXPECT_EQ(UntilSpoken(10), 4);
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_stink_2");
  EXPECT_EQ(game.money, 30);
  EXPECT_EQ(UntilSpoken(20), 8);
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_stink_3");
  EXPECT_EQ(game.money, 10);
  EXPECT_EQ(UntilSpoken(20), 8);
  EXPECT_EQ(game.money, 0);  // what is left
  EXPECT_EQ(UntilSpoken(20), 8);
  EXPECT_EQ(game.money, 0);  // an empty purse: the complaint without a payment
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_stink_3");

  // A busy speaker is skipped: no complaint and no payment, but the time goes on.
  game.money = 50;
  Enter(Speaker(), "dialog_1");
  Steps(8);
  EXPECT_EQ(game.money, 50);
  Enter(Speaker(), "normal");
  EXPECT_EQ(UntilSpoken(20), 8);
  EXPECT_EQ(game.money, 30);

  // Cleaning resets the stink time; dirty again, the sequence starts from the first complaint.
  game.SpecialObjects().clear();
  Steps(1);
  EXPECT_EQ(stink, 0);
  game.SpecialObjects().insert(str("Excrement"));
  EXPECT_EQ(UntilSpoken(10), 5);
  EXPECT_EQ(Cloud(), "scene_all_random_dialog_stink_1");
}

TEST_F(RandomTalkTest, ABrokenSchemeFileIsLoggedAndTheTalkStaysOff) {
  WriteAsset("config/talk_schemes.xml", "<talk_schemes><scheme name=\"Exterior\">");
  IndexAssets();
  TRandomTalkManager& talk = TRandomTalkManager::Instance();
  talk.Load();
  talk.SelectScheme(str("Exterior"));
  EXPECT_TRUE(talk.Sources().empty());
  EXPECT_NE(ReadLog().find("talk_schemes.xml' does not read"), std::string::npos);
  idle = 15;
  Steps(1);
  EXPECT_EQ(StateOf(Speaker()), "normal");
  EXPECT_EQ(idle, 300);  // the timer goes on as if a remark was made
}

TEST_F(RandomTalkTest, NothingMovesWhileADialogIsOpen) {
  game.SpecialObjects().insert(str("Excrement"));
  Steps(2);
  const int32_t before = stink, idleBefore = idle;
  WriteDialog();
  ASSERT_NE(Screen()->LoadScene(kScenePosDialog, str(Name("dlg.sxm").c_str()), {}), nullptr);
  Steps(20);
  EXPECT_EQ(stink, before);
  EXPECT_EQ(idle, idleBefore);
  EXPECT_EQ(StateOf(Speaker()), "normal");
}

}  // namespace
}  // namespace QB50::test
