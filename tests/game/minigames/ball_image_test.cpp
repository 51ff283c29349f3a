// The ball's aim, the shaking image's corners, and the shake animator's swing and record.
#include "game/minigames/ball_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/scene/save_buffer.h"
#include "tests/game/minigames/minigame_fixture.h"

namespace QB50::test {
namespace {

class BallImageTest : public MinigameTest {
 public:
  // A plain minigame whose scene holds the ball, a net that shakes and a plain image with the same animator.
  TMinigameScreen* EnterScene() {
    const std::string shake = R"(<states><st id="idle"/><st id="shake">
      <animators><animator type="TShakeAnimator" delay="100" key="0,8,-8,0"/></animators></st></states>)";
    WriteMinigame("TMinigameScreen", "",
                  R"(<object type="TBallImage" id="ball" f="box" p="500,400"/>
                  <object type="TShakeImage" id="net" f="box" p="10.6,20.7" st="idle">)" + shake + R"(</object>
                  <object type="TImageObject" id="plain" f="box" p="3.5,4.5" st="idle">)" + shake + "</object>");
    return Enter<TMinigameScreen>();
  }
};

TEST_F(BallImageTest, APressIsMirroredThroughTheAreaAndHeldToItsEdges) {
  ASSERT_NE(EnterScene(), nullptr);
  TBallImage* ball = As<TBallImage>("ball");
  // A 100-pixel frame: half 50, s = trunc(1.414 * 50) / 2 = 35.
  EXPECT_EQ(ball->areaLeft, 465);
  EXPECT_EQ(ball->areaBottom, 435);
  struct Case {
    TPoint press;
    const char* aim;
  };
  for (const Case& c : {Case{TPoint(500, 400), "35,35"}, Case{TPoint(0, 1000), "70,0"}, Case{TPoint(600, 300), "0,70"},
                        Case{TPoint(480, 430), "55,5"}}) {
    EXPECT_TRUE(ball->OnMouseDown(c.press));
    EXPECT_EQ(Point(ball->aim), c.aim) << c.press.x << "," << c.press.y;
  }
  // The area follows the ball.
  ball->SetPosition(TVec2(100, 100));
  ball->OnMouseDown(TPoint(100, 100));
  EXPECT_EQ(ball->areaLeft, 65);
  EXPECT_EQ(Point(ball->aim), "35,35");
}

TEST_F(BallImageTest, TheShakeMovesTheTopEdgeAndDropsItsLeadingCorner) {
  VexoImage frame(nullptr);
  frame.w = 100, frame.h = 50, frame.px = 50, frame.py = 0;
  struct Case {
    float shake;
    const char* corners;
  };
  for (const Case& c : {Case{-6, "-56,2 44,0 50,50 -50,50"}, Case{6, "-44,0 56,2 50,50 -50,50"},
                        Case{0, "-50,0 50,0 50,50 -50,50"}}) {
    TVec2 out[4];
    TShakeImage::ShakenCorners(frame, c.shake, out);
    EXPECT_EQ(Point(out[0]) + " " + Point(out[1]) + " " + Point(out[2]) + " " + Point(out[3]), c.corners) << c.shake;
  }
}

TEST_F(BallImageTest, KeysSwingTheShakeOverTheirDelaysAndTheEndSnapsThePosition) {
  TMinigameScreen* screen = EnterScene();
  ASSERT_NE(screen, nullptr);
  TShakeImage* net = As<TShakeImage>("net");
  net->shake = 3;
  net->SetObjectState(str("shake"));
  EXPECT_FLOAT_EQ(net->shake, 0);
  Object("plain")->SetObjectState(str("shake"));
  std::vector<float> swing;
  for (int i = 0; i < 7; ++i) {
    screen->Update(50);
    swing.push_back(net->shake);
  }
  EXPECT_EQ(swing, (std::vector<float>{4, 8, 0, -8, -4, 0, 0}));
  EXPECT_EQ(Point(net->Position()), "10,20");
  // On another kind of image only the snap happens.
  EXPECT_EQ(Point(Object("plain")->Position()), "3,4");
}

TEST_F(BallImageTest, ALoopingShakeKeepsSwingingWithoutTheSnap) {
  TShakeImage image;
  image.SetPosition(TVec2(10.5f, 20.25f));
  TShakeAnimator shake;
  shake.SetDelay(100);
  shake.SetLoop(true);
  shake.keys = {0, 8, -8, 0};
  shake.Start(&image);
  // Past the end of the first run (300 ms) the swing starts over and the position is left as it was.
  std::vector<float> swing;
  for (int i = 0; i < 8; ++i) {
    shake.Tick(50);
    swing.push_back(image.shake);
  }
  EXPECT_FALSE(shake.IsDone());
  EXPECT_EQ(swing[1], 8);
  EXPECT_EQ(Point(image.Position()), "10.5,20.25");
}

TEST_F(BallImageTest, TheAnimatorWritesEachKeyTwiceAndReadsTheSecond) {
  TShakeAnimator animator;
  animator.SetDelay(100);
  animator.keys = {1, 2};
  TSaveBuffer buffer;
  animator.SaveState(buffer);
  const int base = 14;
  ASSERT_EQ(buffer.Size(), base + 4 + 16);
  const auto* bytes = buffer.Data() + base;
  int32_t count = 0;
  float values[4] = {};
  std::memcpy(&count, bytes, 4);
  std::memcpy(values, bytes + 4, 16);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{1, 1, 2, 2}));

  // The second of each pair is the key.
  values[0] = 9, values[2] = 9;
  std::string record(reinterpret_cast<const char*>(buffer.Data()), size_t(base + 4));
  record.append(reinterpret_cast<const char*>(values), 16);
  TSaveBuffer in;
  in.Assign(record.data(), int(record.size()));
  TShakeAnimator read;
  ASSERT_TRUE(read.LoadState(in));
  EXPECT_EQ(read.keys, (std::vector<float>{1, 2}));
  EXPECT_EQ(read.KeyCount(), 1);

  // A count beyond the bytes left fails.
  record[base] = 3;
  in.Assign(record.data(), int(record.size()));
  TShakeAnimator lying;
  EXPECT_FALSE(lying.LoadState(in));
  EXPECT_NE(ReadLog().find("Saved TShakeAnimator record is cut short"), std::string::npos);

  // Without keys it ends at its first step.
  TShakeImage image;
  TShakeAnimator empty;
  empty.SetDelay(100);
  empty.Start(&image);
  empty.Tick(15);
  EXPECT_TRUE(empty.IsDone());
}

}  // namespace
}  // namespace QB50::test
