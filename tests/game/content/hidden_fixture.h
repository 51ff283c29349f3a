// A game for the hidden-object tests: the taking game's rooms, from room1 (by "step_into_1") a hidden-object
// scene "hid" whose screen (class given by the test) has its own panel with the picture and word boxes, the hint
// button and the countdown text; its exit ("exit_hidden") leads back to room1. The hidden task "Hidden_hid"
// waits for the cup, the pen and the jar and gives a herb.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "game/content/hidden_objects.h"
#include "game/content/hidden_panels.h"
#include "game/content/hidden_screen.h"
#include "tests/game/content/take_fixture.h"

namespace QB50::test {

// Builds a small game on disk as strings of markup and then reaches into the running game for the
// tests. WriteHiddenGame comes first and EnterHidden second, since the accessors look things up in
// the screen, room and panel that the walk brings up. One id ties the pieces together: "cup" is
// the picture object, the item a task condition waits for and the prefix of its frames. The static
// builders only return text, which a test joins into the picture it passes in.
class HiddenTest : public TakeTest {
 public:
  // A hidden object of the picture, with its particle and hint children.
  static std::string Hidden(const std::string& id, int x, const std::string& type = "THiddenObject",
                            const std::string& extra = "") {
    // `extra` lands inside the opening tag, so it can hold only attributes, such as
    // group="cups,things". A click starts the "particle" child, while the screen's hint starts the
    // "hint" child.
    return "<object type=\"" + type + "\" id=\"" + id + "\" frameroot=\"" + id + "\" f=\"box\" ht=\"r\" p=\"" +
           std::to_string(x) + ",100\" " + extra +
           "><states><st id=\"normal\"/><st id=\"find_success\"/></states><objects>" + Stated("particle", {"idle", "start"}) +
           Stated("hint", {"idle", "start"}) + "</objects></object>";
  }
  static std::string PictureEntry(const std::string& id) {
    // No frameroot is given here because activation fills it in from the task's conditions: with
    // the default task "e1" becomes "pen".
    return "<object type=\"THiddenPanelObject\" id=\"" + id + "\" f=\"blank\" ht=\"0\"><states><st id=\"invisible\"/>"
           "<st id=\"normal\"/><st id=\"find_success\"/><st id=\"appear\"/><st id=\"found\"/></states><objects>" +
           Stated("particle", {"idle", "start"}) + "</objects></object>";
  }
  static std::string WordEntry(const std::string& id) {
    // The "line" child is the strike through a found word. Its frame is 10 wide, so the entry
    // scales it by word width / 10.
    return "<object type=\"THiddenPanelText\" id=\"" + id + "\" sz=\"300,30\" pv=\"0,0\" fn=\"$font.mvec\" ht=\"0\">"
           "<states><st id=\"invisible\"/><st id=\"normal\"/><st id=\"find_success\"/><st id=\"found\"/></states>"
           "<objects><object type=\"TImageObject\" id=\"line\" f=\"line\" ht=\"0\"><states><st id=\"invisible\"/>"
           "<st id=\"line\"/></states></object></objects></object>";
  }
  // The order of the conditions matters: it pairs cup, pen and jar with "e0", "e1" and "e2", and
  // makes the cup the first one hinted.
  static constexpr const char* kTasks = R"(<tasks>
    <task id="Hidden_hid"><condition><ho_found item="cup"/><ho_found item="pen"/><ho_found item="jar"/></condition>
      <action><add_item item="herb:herb:herb"/></action></task></tasks>)";

  // `screen` is the element and class of "config/screens.xml" ("hidden" THiddenScreen, ...); `config` goes into
  // the screen file's "config" element.
  void WriteHiddenGame(const std::string& picture, const std::string& config = "",
                       const std::string& screen = R"(hidden type="THiddenScreen")", int wideEntry = 40,
                       const std::string& tasks = kTasks) {
    WriteTakeGame("", R"(<item f="cup" hint="cup_hint"/><item f="herb"/>)", tasks, kHiddenInventory);
    std::string frames = Frame("box", 100, 100) + Frame("dot", 4, 4) + Frame("blank", 40, 20) + Frame("line", 10, 2);
    for (const char* id : {"cup", "pen", "jar", "herb"})
      frames += Frame(std::string(id) + "_contour", 40, 20) + Frame(std::string(id) + "_found", 40, 20) +
                Frame(std::string(id) + "_picked");
    // The layout test passes 700 here, more than the 652 of a row (836 - 184 in the box's
    // clip_rect), to force a row break.
    frames += Frame("wide_contour", wideEntry, 20);
    Write("res.xml", Expand("<resources><textures><texture id=\"box\" file=\"$box.png\"/></textures><images>" + frames +
                            "</images></resources>"));
    // The font is copied byte for byte: binary mode and a stream-buffer iterator keep line ends
    // and whitespace bytes as they are.
    std::ifstream font(TEST_FONT_FILE, std::ios::binary);
    Write("font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
    WriteScene("hidden.sxm", Root() + picture);
    const std::string five = R"(<scenes><s><sxm file="empty"/></s><s><sxm file="empty"/></s>
      <s><sxm file="empty"/></s><s><sxm file="empty"/></s><s><sxm file="empty"/></s></scenes>)";
    // The panel name has to match an id in config/panels.xml. Without a hidden_task in `config`,
    // the screen id "hid" gives the task name "Hidden_hid".
    WriteAsset("hid.xml", "<screen id=\"hid\">" + five + "<config panel=\"hidpanel\" " + config + "/></screen>");
    // `screen` is spliced between "<" and the file attribute, so it must be an element name with
    // attributes and no brackets of its own.
    WriteAsset("config/screens.xml", R"(<screens>
      <common type="TSceneScreen" file="nothing.xml"/><common type="TCommonScreen" file="loc.xml"/>
      <)" + screen + R"( file="hid.xml"/></screens>)");
    const std::string box = R"(<states><st id="small"/><st id="full"/><st id="shift_up"/><st id="shift_down"/></states>)";
    // Four picture entries face three conditions, so one stays unused and invisible; "stray" is a
    // child that is no entry at all.
    WriteAsset("hidpanel.sxm",
               "<scene id=\"hidpanel\"><resources><r file=\"$res.xml\"/></resources><objects>" +
                   Stated("hint_btn", {"normal", "disabled"}) +
                   Stated("hint_timer", {"invisible", "visible"}, "TTextObject") +
                   "<object type=\"THiddensBoxObject\" id=\"HiddensBox\" inventory_pos=\"0,700\" inventory_delta=\"10,30\""
                   " clip_rect=\"184,688,836,753\" ht=\"0\">" + box + "<objects>" + PictureEntry("e0") +
                   PictureEntry("e1") + PictureEntry("e2") + PictureEntry("e3") + Stated("stray", {"normal"}) +
                   "</objects></object><object type=\"THiddenTextsBoxObject\" id=\"HiddenTextsBox\" inventory_pos=\"10,20\""
                   " inventory_delta=\"100,30\" inventory_row=\"0\" ht=\"0\">" + box + "<objects>" + WordEntry("w0") +
                   WordEntry("w1") + WordEntry("w2") + "</objects></object></objects></scene>");
    WriteAsset("config/panels.xml", R"(<panels><p id="main" file="panel.sxm"/><p id="hidpanel" file="hidpanel.sxm"/>
      </panels>)");
    WriteAsset("config/scenes_map.xml", R"(<map>
      <scenes_map init_scene="begin">
        <scene id="begin"><walk to="room1" action="begin_game"/></scene>
        <scene id="room1"><walk to="room2" action="step_up"/><walk to="hid" action="step_into_1"/></scene>
        <scene id="room2"><walk to="room1" action="step_down"/></scene>
        <scene id="hid"><walk to="room1" action="exit_hidden"/></scene>
      </scenes_map>
      <gamescenes>
        <scene id="room1" file="$room1.sxm" location="loc" nav="1"/>
        <scene id="room2" file="$room2.sxm" location="loc" nav="1"/>
        <scene id="hid" file="$hidden.sxm" location="hidloc" nav="1"/>
      </gamescenes></map>)");
    // The scene "hid" reaches its screen through this table: location "hidloc", then type "hid",
    // the id in hid.xml.
    WriteAsset("config/locations.xml", R"(<locations><location id="loc" type="locscreen"/>
      <location id="hidloc" type="hid"/></locations>)");
    // The cup's label goes through its item hint, "cup_hint", to "Teacup" and is shown as
    // "~Teacup~"; pen and jar are looked up by their own names. The outline row formats the
    // countdown, as in "[00:01]".
    Write("strings.xml", "<Workbook><Table>" + Row("cup_hint", "Teacup") + Row("pen", "Pen") + Row("jar", "Jar") +
                             Row("hidden_panel_text_format", "~%%s~") + Row("outline_2_000000_font", "[%%s]") +
                             "</Table></Workbook>");
    // A failed assertion leaves only this function, so the calling test still runs on.
    ASSERT_TRUE(strings_.Load(str(Name("strings.xml").c_str())));
    IndexAssets();
  }

  // A new game walked into the hidden-object scene.
  void EnterHidden() {
    NewGame();
    ASSERT_TRUE(Walk("step_into_1"));
    ASSERT_EQ(Scene(), "hid");
  }

  // A find runs the "hidden_found" default, which adds the item under the first group name:
  // "cups,things" gives "cups/cup/1/1".
  static constexpr const char* kHiddenInventory = R"(<inventory>
    <drop_on_inventory><default><action type="add_to_inventory"/></default></drop_on_inventory>
    <hidden_found><default><action type="add_to_inventory"/></default></hidden_found>
  </inventory>)";

  THiddenScreen* Hidden() { return dynamic_cast<THiddenScreen*>(game.CurrentScreen()); }
  TSceneObject* Picture(const char* id) { return Room(id); }
  template <class T = TSceneObject>
  T* Entry(const char* id) {
    // Null when the panel has no such id or the object is of another class.
    return dynamic_cast<T*>(Panel(id));
  }
  // Returns a reference into the game's own storage for "hidloc", so a test can set "hint_timer"
  // to 2000 and read 1985 after Update(15).
  int32_t& Storage(const char* key) {
    TDataStorage::TDataStorageMap* map = nullptr;
    game.DataStorage().GetMap(str("hidloc"), &map);
    int32_t* value = nullptr;
    map->GetValue(str(key), &value);
    return *value;
  }
  // False also when no condition names the item, so a misspelt name looks like an unfound object.
  bool Satisfied(const char* item) {
    for (const auto& c : Task("Hidden_hid").conditions)
      if (c->item == str(item)) return c->satisfied;
    return false;
  }
};

}  // namespace QB50::test
