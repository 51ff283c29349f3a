// Sliders: the knob's drag stops at the ends and fills the rails, the scale takes clicks, values move the knob.
#include "game/scene/slider_image.h"

#include "tests/game/scene/slider_fixture.h"

namespace QB50::test {
namespace {

TSceneObject* gDragStarted = nullptr;

TEST_F(SliderTest, KnobDragStopsAtTheEndsAndFillsTheRails) {
  TScene* scene = LoadScene("<scene><resources><r file='$res.xml'/></resources><objects>"
                            "<object type='TestSliderParent' id='owner' p='10,10'><objects>" +
                            SliderParts("200,0", "40,50") + "</objects></object></objects></scene>");
  auto* owner = Find<CountingParent>(scene, "owner");
  auto* slider = Find<TSliderImage>(scene, "slider");
  auto* knob = slider->Knob();
  ASSERT_NE(knob, nullptr);
  ASSERT_NE(slider->ScalePart(), nullptr);
  EXPECT_FLOAT_EQ(knob->origin.x, 50);  // the bottom rail's world position
  EXPECT_FLOAT_EQ(knob->origin.y, 60);

  knob->DragOver(TPoint(50 + 250, 75), nullptr);
  EXPECT_FLOAT_EQ(knob->WorldTransform()[2].x, 250);
  EXPECT_FLOAT_EQ(knob->Value().x, 1);
  EXPECT_FLOAT_EQ(knob->Value().y, 0);
  auto* top = Find<TImageObject>(scene, "frailtop");
  auto* bottom = Find<TImageObject>(scene, "frailbot");
  EXPECT_FLOAT_EQ(top->WidthRange().y, 1);
  EXPECT_FLOAT_EQ(bottom->WidthRange().x, 1);
  EXPECT_FLOAT_EQ(bottom->HeightRange().x, 0);  // the axis without travel is left alone
  EXPECT_FLOAT_EQ(bottom->HeightRange().y, 1);
  EXPECT_EQ(top->DrawSpec().sourceRect.right, 200);
  EXPECT_GT(owner->changed, 0);
  EXPECT_EQ(owner->released, 0);
  knob->DragOn(TPoint(300, 75), nullptr);
  EXPECT_EQ(owner->released, 1);

  // A click on the scale left of the origin puts the knob at the origin.
  slider->ScalePart()->OnMouseDown(TPoint(10, 60));
  EXPECT_FLOAT_EQ(knob->WorldTransform()[2].x, 50);
  EXPECT_FLOAT_EQ(knob->Value().x, 0);
  EXPECT_FLOAT_EQ(top->WidthRange().y, 0);
  EXPECT_EQ(owner->released, 2);

  // Pressing the knob starts its drag on whatever shows the scene.
  TScene::SetDragStarter([](TScene*, TSceneObject* object) { gDragStarted = object; });
  EXPECT_TRUE(knob->OnMouseDown(TPoint(50, 60)));
  TScene::SetDragStarter(nullptr);
  EXPECT_EQ(gDragStarted, knob);

  // Half way, by value.
  slider->SetValue(TVec2(0.5f, 0));
  EXPECT_FLOAT_EQ(knob->WorldTransform()[2].x, 150);
  EXPECT_FLOAT_EQ(slider->GetValue().x, 0.5f);
}

}  // namespace
}  // namespace QB50::test
