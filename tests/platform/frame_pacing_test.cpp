// Frame pacing on an injected clock: a paced loop renders no more frames than the interval allows and sleeps
// the rest of the time; an unpaced one (the developer's headless runs) renders back to back.
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework.h"
#include "platform/soft_device.h"

using namespace Platform;

namespace {

// Five seconds at the menu on a clock that moves only when the loop sleeps or a frame costs time.
struct PacedRun {
  double now = 0;
  double slept = 0;
  double frameCost = 0.001;  // a menu frame's work, in seconds
  int slowFrame = -1;        // this frame takes 100 ms
  std::vector<double> frameStarts;

  static void Move(double, float, void* self) {
    auto* run = static_cast<PacedRun*>(self);
    run->frameStarts.push_back(run->now);
    run->now += int(run->frameStarts.size()) == run->slowFrame ? 0.1 : run->frameCost;
  }

  void Play(double interval, double seconds = 5.0) {
    Framework fw;
    fw.SetDirect3D(Gfx::CreateSoftDirect3D().Get());
    ScriptedMessageSource source;
    fw.SetMessageSource(&source);
    fw.SetClock([this] { return now; });
    fw.SetSleep([this](unsigned ms) {
      now += ms / 1000.0;
      slept += ms / 1000.0;
    });
    fw.SetCallbackFrameMove(Move, this);
    DeviceSettings s;
    s.pp.Windowed = true;
    s.pp.BackBufferWidth = 32;
    s.pp.BackBufferHeight = 24;
    ASSERT_TRUE(Gfx::Succeeded(fw.CreateDeviceFromSettings(s)));
    fw.SetFrameInterval(interval);
    source.onEmpty = [&] {
      if (now >= seconds) source.Push(WM_QUIT, 0);
    };
    fw.MainLoop();
  }
};

}  // namespace

TEST(FramePacing, PacedLoopRendersAtTheRefreshRateAndSleepsTheRest) {
  PacedRun run;
  run.Play(1.0 / 60);
  // 60 frames a second, not more.
  EXPECT_LE(run.frameStarts.size(), 5u * 60 + 1);
  EXPECT_GE(run.frameStarts.size(), 5u * 60 - 2);
  for (std::size_t i = 1; i < run.frameStarts.size(); ++i)
    ASSERT_GE(run.frameStarts[i] - run.frameStarts[i - 1], 1.0 / 60 - 1e-3) << "frame " << i;
  // The work is 60 ms a second; the loop sleeps through the rest: well under a tenth of one core is busy.
  const double busy = (run.now - run.slept) / run.now;
  EXPECT_LT(busy, 0.10);
}

TEST(FramePacing, SlowFrameIsFollowedByNoBurst) {
  PacedRun run;
  run.slowFrame = 30;
  run.Play(1.0 / 60, 1.0);
  ASSERT_GT(run.frameStarts.size(), 40u);
  // The frame after the slow one starts at once; those after it keep the interval again.
  EXPECT_NEAR(run.frameStarts[30] - run.frameStarts[29], 0.1, 1e-9);
  for (std::size_t i = 31; i < run.frameStarts.size(); ++i)
    EXPECT_GE(run.frameStarts[i] - run.frameStarts[i - 1], 1.0 / 60 - 1e-3) << "frame " << i;
}

TEST(FramePacing, UnpacedLoopRendersBackToBack) {
  PacedRun run;
  run.Play(0);
  EXPECT_EQ(run.slept, 0);
  EXPECT_GE(run.frameStarts.size(), 4900u);  // 1 ms a frame for five seconds
}

TEST(FramePacing, DisplayPaceIsTheRefreshRateOrSixtyAFrameASecond) {
  Framework fw;
  EXPECT_EQ(fw.GetFrameInterval(), 0);
  fw.PaceFramesToDisplay();  // no video started: the rate is not known
  EXPECT_DOUBLE_EQ(fw.GetFrameInterval(), 1.0 / 60);
}
