// A game for the taking-and-using tests: the content's panel game whose panel also holds the inventory box
// with its scroll buttons, the shared state sets of the item objects and the panel texts, item pictures in
// the resources, "config/items.xml", and room1 filled with the objects a test gives.
#pragma once

#include <string>

#include "game/content/inventory_objects.h"
#include "game/content/pick_objects.h"
#include "game/shell/scene_screen.h"
#include "tests/game/content/content_fixture.h"

namespace QB50::test {

class TakeTest : public ContentTest {
 public:
  // An image frame of the test resources.
  static std::string Frame(const std::string& id, int w = 20, int h = 20) {
    return "<image id=\"" + id + "\" w=\"" + std::to_string(w) + "\" h=\"" + std::to_string(h) +
           "\" px=\"" + std::to_string(w / 2) + "\" py=\"" + std::to_string(h / 2) + "\" texture=\"box\"/>";
  }

  // panelExtra: more objects of the panel.
  void WriteTakeGame(const std::string& room1, const std::string& items, const std::string& tasks = "<tasks/>",
                     const std::string& inventory = kInventory, const std::string& panelExtra = "") {
    WritePanelGame(tasks, inventory);
    std::string frames = Frame("box", 100, 100);
    for (const char* f : {"key", "key_picked", "oil", "oil_picked", "oiled_key_picked", "x", "x_picked", "x_2_picked",
                          "x_3_picked", "rag_dirty", "rag_dirty_picked", "rag_picked", "puddle", "basin", "door"})
      frames += Frame(f);
    frames += Frame("x_1_picked");
    for (int i = 0; i < 10; ++i) frames += Frame("w" + std::to_string(i) + "_picked", 56, 10);
    Write("res.xml", Expand("<resources><textures><texture id=\"box\" file=\"$box.png\"/></textures><images>" +
                            frames + "</images></resources>"));
    WriteScene("room1.sxm", Root() + room1);
    WriteAsset("config/items.xml", "<items>" + items + "</items>");
    // The panel: the special-item icons and texts of the content's game, the box, its buttons and the state
    // sets the box gives its objects.
    const std::string button = R"(<states><st id="normal"/><st id="disabled"/></states>)";
    WriteAsset("panel.sxm", "<scene id=\"panel\"><resources><r file=\"$res.xml\"/></resources><objects>" +
                                Stated("Purse", {"invisible", "appear"}) +
                                Stated("money_message_text", {"hidden", "appear", "visible"}, "TTextObject") +
                                Stated("message_text", {"hidden", "appear_timer"}, "TTextObject") +
                                Stated("addmoney_message_text", {"hidden", "appear_timer"}, "TTextObject") +
                                Stated("price_message_text", {"hidden", "appear", "disappear"}, "TTextObject") +
                                Stated("Govno", {"hidden", "govno_appear", "govno_visible", "govno_disappear"}) +
                                Stated("CleanSelfDialog", {"normal", "start_cite"}) + R"(
      <object type="TImageObject" id="holder" ht="0"><states global_name="inventory_object_states">
        <st id="init_state"/><st id="appear_picked" sn="visible_picked" sc="TPauseAnimator">
          <animators><animator type="TPauseAnimator" delay="15"/></animators></st>
        <st id="visible_picked"/><st id="visible_picked_add"/><st id="start_drag"/><st id="disappear" sn="disappeared" sc="TPauseAnimator">
          <animators><animator type="TPauseAnimator" delay="15"/></animators></st><st id="disappeared"/>
        <st id="invisible"/></states></object>
      <object type="TImageObject" id="holder2" ht="0"><states global_name="inventory_particle_states">
        <st id="normal"/><st id="start"/></states></object>
      <object type="TTextObject" id="holder3" ht="0"><states global_name="inventory_counter_states">
        <st id="visible"/></states></object>
      <object type="TInventoryBoxObject" id="InventoryBox" inventory_delta="10,60" clip_rect="185,688,830,753"
        ht="0"><states><st id="small"/><st id="full"/><st id="shift_up"/><st id="shift_down"/>
        <st id="open_snd"/><st id="close_snd"/></states></object>
      <object type="TInventoryButton" id="button_inventory_up" f="box" p="100,700">)" +
                                button + R"(</object>
      <object type="TInventoryButton" id="button_inventory_down" f="box" p="900,700">)" +
                                button + "</object>" + panelExtra + "</objects></scene>");
    IndexAssets();
  }

  static constexpr const char* kInventory = R"(<inventory>
    <drop_on_inventory><default><action type="add_to_inventory"/></default></drop_on_inventory>
    <apply><default><action type="remove_from_inventory"/></default></apply>
  </inventory>)";

  TSceneScreen* Screen() { return game.CurrentSceneScreen(); }
  TSceneObject* Room(const char* id) {
    TScene* scene = Screen() ? Screen()->GetScene(0) : nullptr;
    return scene ? scene->FindById(str(id)) : nullptr;
  }
  TInventoryBoxObject* Box() { return dynamic_cast<TInventoryBoxObject*>(Panel("InventoryBox")); }
  TInventoryObject* ItemObject(const char* frame) { return Box() ? Box()->Find(str(frame)) : nullptr; }
  // Game steps, so that the item objects' states lead on.
  void Steps(int n = 4) {
    for (int i = 0; i < n; ++i) game.Update(15);
  }
  bool Dirty() { return game.SpecialObjects().count(str("Excrement")) != 0; }
  std::string StateOf(TSceneObject* object) {
    return object && object->CurrentStateIndex() >= 0 ? object->CurrentStateName().CStr() : "";
  }
  // A click on the object, as the screen delivers it.
  void Click(TSceneObject* object) {
    ASSERT_NE(object, nullptr);
    const TMat3& m = object->WorldTransform();
    object->OnMouseDown(TPoint(int(m[2].x), int(m[2].y)));
  }
};

}  // namespace QB50::test
