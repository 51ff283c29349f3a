// The map's images: the flag dropped on the map's area reaches the location screen, which points the
// navigator at the nearest location; the flag shows the pick cursor while hovered.
#include <gtest/gtest.h>

#include "game/content/map_images.h"
#include "game/shell/game_window.h"
#include "game/shell/location_screen.h"
#include "tests/game/content/content_fixture.h"

namespace QB50::test {
namespace {

TEST_F(ContentTest, TheFlagDroppedOnTheMapPointsTheNavigatorAtTheNearestLocation) {
  WritePanelGame();
  WriteAsset("scenes/map/map.sxm", R"(<scene id="map"><resources/><objects>
    <object type="TSceneControl" id="SCENE_ROOT"/>
    <object type="TMapMaskImage" id="mask"/>
    <object type="TMapHouseImage" id="house1"/>
    <object type="TMapFlagImage" id="the_flag"><states><st id="invisible"/><st id="visible"/><st id="hover"/></states>
      <on_mouse_in><sets><set st="hover"/></sets></on_mouse_in></object>
    <object type="TImageObject" id="button_notify_object"><states><st id="button_init_off"/><st id="button_init_on"/>
      </states></object></objects></scene>)");
  IndexAssets();
  NewGame();
  auto* screen = dynamic_cast<TCommonScreen*>(game.CurrentScreen());
  ASSERT_NE(screen, nullptr);
  screen->OpenMap(true);
  TScene* map = screen->GetScene(kScenePosMap);
  ASSERT_NE(map, nullptr);
  TSceneObject* mask = map->FindById(str("mask"));
  TSceneObject* flag = map->FindById(str("the_flag"));
  ASSERT_TRUE(mask && flag);
  EXPECT_TRUE(mask->IsKindOf(TMapMaskImage::StaticClassId()));
  EXPECT_TRUE(map->FindById(str("house1"))->IsKindOf(TInterfaceImage::StaticClassId()));

  // Hovering runs the flag's own action first, then shows the pick cursor.
  flag->OnMouseIn();
  EXPECT_EQ(std::string(flag->CurrentStateName().CStr()), "hover");
  EXPECT_EQ(CurrentCursorName(), str("normal_pick"));
  flag->OnMouseOut();
  EXPECT_EQ(CurrentCursorName(), str("pick_normal"));

  // Dropped near room2's cross (10.7, 80.2): the flag stands there and the navigator points at room2.
  mask->DragAt(TPoint(14, 75), flag);
  EXPECT_EQ(game.navigatorTarget, str("room2"));
  EXPECT_FLOAT_EQ(flag->Position().x, 10);
  EXPECT_FLOAT_EQ(flag->Position().y, 80);
  EXPECT_EQ(std::string(flag->CurrentStateName().CStr()), "visible");
  EXPECT_EQ(std::string(map->FindById(str("button_notify_object"))->CurrentStateName().CStr()), "button_init_on");

  // Away from a location screen the drop is only the drag exchange.
  game.navigatorTarget = str();
  game.SetCurrentScreen(nullptr);
  mask->DragAt(TPoint(88, 88), flag);
  game.SetCurrentScreen(screen);
  EXPECT_TRUE(game.navigatorTarget.IsEmpty());
}

}  // namespace
}  // namespace QB50::test
