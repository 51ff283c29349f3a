#include "game/shell/frame_step_timer.h"

#include <gtest/gtest.h>

namespace QB50::test {
namespace {

TEST(FrameStepTimerTest, FrameTimeBecomesWholeStepsWithinTheLimit) {
  struct Case {
    float frameMs;
    float limit;
    float step;
  } cases[] = {
      {44.9f, 3, 30}, {45, 3, 45}, {100, 3, 45}, {5, 3, 15}, {0, 3, 15},
      {5000, 3, 45},                 // a long pause advances the game by the cap only
      {-200, 3, 15},                 // a clock that goes back gives one step
      {5000, 10, 150}, {149, 10, 135},  // the splash movie's limit
  };
  for (const Case& c : cases) {
    TFrameStepTimer timer;
    timer.SetLimit(c.limit);
    timer.Update(1000);
    timer.Update(1000 + c.frameMs);
    EXPECT_EQ(timer.GetStep(), c.step) << c.frameMs << " ms, limit " << c.limit;
    EXPECT_EQ(timer.GetStep(), c.step) << "asked twice in one frame";
  }
}

TEST(FrameStepTimerTest, FirstFrameGetsTheCapAndTheLimitComesBack) {
  TFrameStepTimer timer;
  timer.Update(60000);
  EXPECT_EQ(timer.GetStep(), 45);

  timer.SetLimit(10);
  timer.Update(61000);
  EXPECT_EQ(timer.GetStep(), 150);
  timer.RestoreDefaultLimit();
  EXPECT_EQ(timer.GetLimit(), 3);
  timer.Update(62000);
  EXPECT_EQ(timer.GetStep(), 45);
}

}  // namespace
}  // namespace QB50::test
