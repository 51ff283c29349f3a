// Characters: the respirator follows the dirt, a dirty hero's click gets the hero's own remark, a character
// that has said everything stops taking clicks, an appliable character shows the value of what it was given;
// the "groups" list; the dialog cloud's padding, bubble stretch and tail.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "game/mesh/mesh_image.h"
#include "tests/game/content/talk_fixture.h"

namespace QB50::test {
namespace {

const char kCharacter[] = R"(<object type="TAppliablePersonage" id="keeper" f="box" ht="2" p="100,100"
  dialog="$dlg.sxm" dialog_control="talk" group="keeper" click_action="idle:talk;told:bye;::click"
  action_object="value" groups="key,10;oil,1;" st="idle">
  <states><st id="idle"/><st id="dialog_finished"/></states>
  <FM init_state="idle"><state id="idle"><change_state action="talk" to="told"/></state>
    <state id="told"><change_state action="bye" to="done"/><change_state action="key" to="told"/></state></FM>
  <objects><object type="TImageObject" id="respirator" st="invisible"><states><st id="invisible"/>
    <st id="appear"/><st id="visible"/><st id="disappear"/></states></object></objects></object>)";

class PersonageTest : public TalkTest {
 public:
  void SetUp() override {
    TalkTest::SetUp();
    WriteTalkGame(std::string(kCharacter) +
                      Stated("value", {"hidden", "activate"}, "TTextObject") ,
                  "<tasks><task id=\"give\"><condition execute=\"1\"><apply item=\"key+keeper\"/></condition>"
                  "</task></tasks>",
                  R"(<item f="key"/>)");
    NewGame();
    keeper = dynamic_cast<TAppliablePersonage*>(Room("keeper"));
    ASSERT_NE(keeper, nullptr);
  }
  TAppliablePersonage* keeper = nullptr;
};

TEST_F(PersonageTest, DirtPutsOnTheRespiratorAndTheHeroAnswersForTheCharacter) {
  game.SpecialObjects().insert(str("Excrement"));
  DrawScreen(*Screen());
  EXPECT_EQ(StateOf(Room("respirator")), "appear");
  Click(keeper);
  EXPECT_EQ(State("DirtySelfDialog"), "start_cite");
  EXPECT_EQ(keeper->MachineState(), str("idle"));
  EXPECT_FALSE(keeper->Running());
  EXPECT_EQ(DialogLayer(), nullptr);
  game.SpecialObjects().clear();
  DrawScreen(*Screen());
  EXPECT_EQ(StateOf(Room("respirator")), "disappear");
}

TEST_F(PersonageTest, ACharacterThatSaidEverythingTakesNoMoreClicks) {
  Enter(keeper, "dialog_finished");  // in "idle": nothing changes
  EXPECT_NE(keeper->HitTestMode(), 0);
  Click(keeper);  // talk
  Enter(keeper, "end_dialog");
  Click(keeper);  // bye: the machine is done
  EXPECT_EQ(keeper->MachineState(), str("done"));
  Enter(keeper, "end_dialog");
  Enter(keeper, "dialog_finished");
  EXPECT_EQ(keeper->HitTestMode(), 0);
}

TEST_F(PersonageTest, AnAppliedItemShowsItsValueTimesTheCount) {
  Click(keeper);  // talk: now the key can be given
  Enter(keeper, "end_dialog");
  Inventory().AddItem(str("key"), str("key"), 3);
  Steps();
  ItemObject("key")->DragOn(TPoint(100, 100), keeper);
  EXPECT_EQ(keeper->count, 3);
  auto* value = dynamic_cast<TTextObject*>(Room("value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value->Text().CStr()), "30");
  EXPECT_EQ(StateOf(value), "activate");
  EXPECT_TRUE(Items().empty());

  // The groups come back from a record; a cut record fails.
  TSaveBuffer buffer;
  keeper->SaveState(buffer);
  TAppliablePersonage copy;
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_EQ(copy.groups, keeper->groups);
  EXPECT_EQ(copy.respiratorObject, str("respirator"));
  TSaveBuffer shorter;
  shorter.Assign(buffer.Data(), buffer.Size() - 1);
  TAppliablePersonage partial;
  EXPECT_FALSE(partial.LoadState(shorter));
}

TEST(ItemGroups, EntriesEndedBySemicolonsAreStored) {
  const struct {
    const char* text;
    std::map<std::string, int> groups;
  } kCases[] = {
      {"coins,10;key,1;", {{"coins", 10}, {"key", 1}}},
      {"coins,10;key,1", {{"coins", 10}}},
      {"", {}},
      {"a,x;b;,4;", {{"a", 0}, {"b", 0}, {"", 4}}},
      {"big,99999999999;", {{"big", 2147483647}}},
  };
  for (const auto& c : kCases) {
    std::map<std::string, int> got;
    for (const auto& [name, value] : ParseItemGroups(str(c.text))) got[name.CStr()] = value;
    EXPECT_EQ(got, c.groups) << c.text;
  }
}

class CloudTest : public TalkTest {
 public:
  void SetUp() override {
    TalkTest::SetUp();
    RegisterMeshSceneClasses();  // the bubble's class, as the program's start-up registers it
    std::ifstream font(TEST_FONT_FILE, std::ios::binary);
    ASSERT_TRUE(font.good()) << TEST_FONT_FILE;
    Write("font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
  }
  TDialogCloud* LoadCloud(const std::string& attributes) {
    TScene* scene = LoadScene(R"(<scene><resources><r file="$res.xml"/></resources><objects>
      <object type="TDialogCloud" id="cloud" sz="300,60" pv="0,0" fn="$font.mvec" )" + attributes +
                              "/></objects></scene>");
    return dynamic_cast<TDialogCloud*>(scene->FindById(str("cloud")));
  }
};

TEST_F(CloudTest, ShortTextsArePaddedAndTheBubbleStretchesAroundTheText) {
  TDialogCloud* cloud = LoadCloud(R"(txt="Hi" tail="0.25" dialog_cloud="box")");
  ASSERT_NE(cloud, nullptr);
  EXPECT_FLOAT_EQ(cloud->tail, 0.25f);
  ASSERT_EQ(cloud->Children().Count(), 1);
  auto* bubble = dynamic_cast<TMeshDistortedImage*>(cloud->Children().At(0));
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->HitTestMode(), 0);
  cloud->RebuildText();
  // "Hi" is narrow: two spaces at most on each side.
  EXPECT_EQ(std::string(cloud->Text().CStr()), "  Hi  ");
  const TRect& m = cloud->TextBounds();
  const float sx = float(m.right - m.left + 40) * 5 / 100 - 3, sy = float(m.bottom - m.top + 10) * 4 / 100 - 0.75f;
  ASSERT_EQ(bubble->ColumnWeights().size(), 5u);
  EXPECT_FLOAT_EQ(bubble->ColumnWeights()[1], sx * 0.25f);
  EXPECT_FLOAT_EQ(bubble->ColumnWeights()[3], sx * 0.75f);
  ASSERT_EQ(bubble->RowWeights().size(), 4u);
  EXPECT_FLOAT_EQ(bubble->RowWeights()[1], sy);

  // A wide text is left as it is; an empty one is not measured.
  TDialogCloud* wide = LoadCloud(R"(txt="A rather long remark" dialog_cloud="box")");
  wide->RebuildText();
  EXPECT_EQ(std::string(wide->Text().CStr()), "A rather long remark");
  TDialogCloud* empty = LoadCloud(R"(dialog_cloud="box")");
  empty->RebuildText();
  EXPECT_EQ(std::string(empty->Text().CStr()), "");

  // The bubble stands on the cloud and fades with it.
  TDialogCloud* placed = LoadCloud(R"(p="200,100" a="0.5" txt="Hi" dialog_cloud="box")");
  const TSceneObject* around = placed->Children().At(0);
  EXPECT_FLOAT_EQ(around->WorldTransform()[2].x, 200);
  EXPECT_FLOAT_EQ(around->WorldTransform()[2].y, 100);
  EXPECT_FLOAT_EQ(around->EffectiveAlpha(), 0.5f);

  // A bubble without a frame keeps its plain stretch.
  TDialogCloud* bare = LoadCloud(R"(txt="Hi")");
  bare->RebuildText();
  EXPECT_EQ(dynamic_cast<TMeshDistortedImage*>(bare->Children().At(0))->ColumnWeights(),
            (std::vector<float>{1, 1, 1, 1, 1}));

  // From a record the tail is the default again; the bubble comes back as a child.
  TSaveBuffer buffer;
  cloud->Scene()->SaveState(buffer);
  TScene copy;
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  auto* loaded = dynamic_cast<TDialogCloud*>(copy.FindById(str("cloud")));
  ASSERT_NE(loaded, nullptr);
  EXPECT_FLOAT_EQ(loaded->tail, 0.5f);
  EXPECT_EQ(loaded->Children().Count(), 1);
}

}  // namespace
}  // namespace QB50::test
