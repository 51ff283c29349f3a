// Sliders made by dialog scripts: direction, knob placement, dragging with clamping, page clicks and the
// messages each sends to its dialog.
#include "core/ui/slider.h"

#include <gtest/gtest.h>

#include "core/render/texture.h"
#include "core/ui/image.h"
#include "tests/core/ui/widget_fixture.h"

namespace QB50::test {
namespace {

class SliderTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    SolidPng("knob.png", 20, 10);
    SolidPng("knobhover.png", 20, 10);
    for (const char* rail : {"top.png", "mid.png", "bot.png"}) SolidPng(rail, 8, 4);
  }
  TSlider* Make(const std::string& extra) {
    Dialog("Slider{ name = 's', w = 200, h = 20, railtop = '$top.png', railmid = '$mid.png', railbot = '$bot.png',\n"
           "  sliderimage = '$knob.png', sliderrollimage = '$knobhover.png' " + extra + " }");
    return Find<TSlider>("s");
  }
  bool KnobHovered(TSlider* s) {
    return s->GetKnob()->GetTexture() == TTexture::Get(str(Name("knobhover.png").c_str()));
  }
};

TEST_F(SliderTest, DirectionFollowsTheShapeUnlessHsliderSaysOtherwise) {
  TSlider* s = Make(", value = 0.5");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsHorizontal());
  // Across the rail the slider is as thick as its knob; along it the knob sits at 0.5 of the free travel.
  EXPECT_EQ(s->GetWidth(), 200);
  EXPECT_EQ(s->GetHeight(), 10);
  EXPECT_EQ(s->GetKnob()->GetWindowRect().left, 90);
  EXPECT_TRUE(Notes().empty());

  Dialog("Slider{ name = 'v', w = 200, h = 20, hslider = false, sliderimage = '$knob.png', value = 2 }");
  TSlider* v = Find<TSlider>("v");
  EXPECT_FALSE(v->IsHorizontal());
  EXPECT_EQ(v->GetWidth(), 20);
  EXPECT_FLOAT_EQ(v->GetValue(), 1.0f);
  EXPECT_EQ(v->GetKnob()->GetWindowRect().top, 10);  // 20 high, knob 10 high, at the far end
  EXPECT_TRUE(Notes().empty());  // the style's value is set silently
  EXPECT_TRUE(wm_->Draw());
}

TEST_F(SliderTest, DraggingClampsAndReleasingOutsideShowsThePlainKnob) {
  TSlider* s = Make("");
  ASSERT_NE(s, nullptr);
  // Grab the knob 5 pixels into it, then drag far past the right end.
  EXPECT_TRUE(s->OnMouseDown(TPoint(5, 5)));
  EXPECT_TRUE(s->IsDragging());
  EXPECT_TRUE(s->OnMouseMove(TPoint(95, 5)));
  EXPECT_FLOAT_EQ(s->GetValue(), 0.5f);
  EXPECT_TRUE(KnobHovered(s));
  EXPECT_TRUE(s->OnMouseMove(TPoint(900, 5)));
  EXPECT_FLOAT_EQ(s->GetValue(), 1.0f);
  EXPECT_EQ(s->GetKnob()->GetWindowRect().left, 180);
  EXPECT_TRUE(s->OnMouseUp(TPoint(900, 40)));
  EXPECT_FALSE(s->IsDragging());
  EXPECT_FALSE(KnobHovered(s));
  EXPECT_EQ(Notes(), (NoteList{"9:s", "9:s", "10:s"}));
  // Not dragging: a release is not the slider's.
  EXPECT_FALSE(s->OnMouseUp(TPoint(5, 5)));
}

TEST_F(SliderTest, PageClicksBesideTheKnobSendPageMessagesAndLeaveTheValue) {
  TSlider* s = Make(", value = 0.5");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->OnMouseDown(TPoint(10, 5)));
  EXPECT_TRUE(s->OnMouseDown(TPoint(150, 5)));
  EXPECT_FLOAT_EQ(s->GetValue(), 0.5f);
  EXPECT_FALSE(s->IsDragging());
  EXPECT_EQ(Notes(), (NoteList{"11:s", "12:s"}));
  s->SetValue(-3, false);
  EXPECT_FLOAT_EQ(s->GetValue(), 0.0f);
  EXPECT_EQ(Notes(), (NoteList{"9:s"}));
}

}  // namespace
}  // namespace QB50::test
