// The minigames' shared parts: the hint countdown on a minigame screen, the spotlight drawn on the software
// device (the lit opening exact to the pixel, rotated or not, the rest tinted), and the image that switches
// between the interface and the minigame cursor.
#include "game/minigames/minigame_objects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/render/dx_texture_data.h"
#include "game/shell/game_window.h"
#include "tests/game/content/hidden_fixture.h"
#include "tests/game/scene/soft_scene_fixture.h"

namespace QB50::test {
namespace {

// A minigame screen that runs the shared countdown; it always has something to hint unless told otherwise.
class TCountdownScreen : public TMinigameScreen {
 public:
  const char* GetClassName() const override { return "TCountdownScreen"; }
  void Update(double ms) override {
    TMinigameScreen::Update(ms);
    StepHintCountdown(*this, ms, unfinished);
  }
  void Hint() override { AddHintTime(GameObject::Instance().minigameHintTime); }
  static inline bool unfinished = true;
};

class MinigameScreenTest : public HiddenTest {
 public:
  void SetUp() override {
    HiddenTest::SetUp();
    InstallMinigames();
    if (!FindScreenClass(str("TCountdownScreen")))
      RegisterScreenClass("TCountdownScreen", [] { return static_cast<TGameScreen*>(new TCountdownScreen()); });
    TCountdownScreen::unfinished = true;
  }
  TCountdownScreen* Minigame() { return dynamic_cast<TCountdownScreen*>(game.CurrentScreen()); }
};

TEST_F(MinigameScreenTest, AMinigameScreenCountsItsHintTimeDown) {
  WriteHiddenGame(Hidden("cup", 100), "", R"(minigame type="TCountdownScreen")");
  EnterHidden();
  TCountdownScreen* screen = Minigame();
  ASSERT_NE(screen, nullptr);
  game.minigameHintTime = 3000;
  auto* text = Entry<TTextObject>("hint_timer");
  ASSERT_NE(text, nullptr);
  Storage("hint_timer") = 1100;
  const struct {
    double step;
    bool easy, unfinished;
    int left, shown;
    const char* text;  // null: unchanged
    const char* timer;
    const char* button;
  } steps[] = {
      {15, true, true, 1085, 1, "[00:01]", "visible", "disabled"},
      {5, true, true, 1080, 1, nullptr, "visible", "disabled"},
      {1000, true, true, 80, 0, "[00:00]", "invisible", "normal"},
      {15, false, true, 65, -1, nullptr, "invisible", "disabled"},  // hard mode: no hint, the time runs
      {15, true, true, 50, 0, "[00:00]", "invisible", "normal"},  // the seconds shown changed from -1
      {100, true, false, 0, -1, nullptr, "invisible", "disabled"},  // nothing left to hint
  };
  for (const auto& s : steps) {
    game.difficulty = s.easy ? 1 : 0;
    TCountdownScreen::unfinished = s.unfinished;
    text->SetText(str("unchanged"));
    screen->Update(s.step);
    EXPECT_EQ(Storage("hint_timer"), s.left);
    EXPECT_EQ(Storage("last_time"), s.shown) << s.left;
    EXPECT_EQ(text->Text(), str(s.text ? s.text : "unchanged")) << s.left;
    EXPECT_EQ(StateOf(Entry("hint_timer")), s.timer) << s.left;
    EXPECT_EQ(StateOf(Entry("hint_btn")), s.button) << s.left;
  }
  // The panel's hint button reaches the screen through "OnHintButtonClick".
  Hidden();
  ASSERT_NE(screen->GetScene(kScenePosPanel), nullptr);
  screen->GetScene(kScenePosPanel)->Script()->DoLuaString(str("OnHintButtonClick()"));
  EXPECT_EQ(Storage("hint_timer"), 3000);

  // Without a slot for the current scene the step does nothing and a hint adds no time.
  game.Scenes().SetState(str("begin"));
  screen->Update(15);
  EXPECT_FALSE(AddHintTime(1000));
  game.Scenes().SetState(str("hid"));
  EXPECT_EQ(Storage("hint_timer"), 3000);
}

TEST_F(MinigameScreenTest, TheStdCursorImageSwitchesCursorSets) {
  WriteHiddenGame(Hidden("cup", 100) + R"(<object type="TInterfaceImageWithStdCursor" id="lever" f="box" p="600,100"
    ht="r"><actions><action event="on_mouse_in" type="set_state" target="lever" state="lit"/></actions>
    <states><st id="dark"/><st id="lit"/></states></object>)");
  EnterHidden();
  TSceneObject* lever = Picture("lever");
  ASSERT_NE(lever, nullptr);
  lever->OnMouseIn();
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "normal");
  lever->OnMouseOut();
  EXPECT_EQ(std::string(CurrentCursorName().CStr()), "normal_transparent");
  EXPECT_TRUE(lever->OnMouseDown(TPoint(600, 100)));
}

// The spotlight drawn for real: the scene tests' set-up with the renderer moved onto the software device.
class SpotlightTest : public SoftSceneTest {
 public:
  void SetUp() override {
    SoftSceneTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterHiddenSceneClasses();
    InstallMinigames();
    // A picture with a different colour in every pixel, and a black frame: drawn adding its colour (nothing), its
    // quad only writes depth.
    std::vector<uint32_t> picture;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) picture.push_back(0xFF000000u | uint32_t((x & 0xFF) << 16) | uint32_t((y & 0xFF) << 8) | uint32_t((x + y) & 0xFF));
    ASSERT_TRUE(WriteRgbaPng(folder_.Path() + "/" + prefix_ + "pic.png", kWidth, kHeight, picture));
    ASSERT_TRUE(WriteRgbaPng(folder_.Path() + "/" + prefix_ + "hole.png", 64, 64,
                             std::vector<uint32_t>(64 * 64, 0xFF000000u)));
    Write("res.xml", Expand(R"(<resources><textures><texture id="pic" file="$pic.png"/>
      <texture id="hole" file="$hole.png"/></textures><images>
      <image id="pic" w="640" h="480" px="0" py="0" texture="pic"/>
      <image id="hole" w="60" h="30" px="30" py="15" texture="hole"/></images></resources>)"));
  }
  // The back buffer after drawing the picture with the spotlight (type, frame and rotation given) over it.
  std::vector<uint32_t> Draw(const std::string& spot) {
    TScene* scene = LoadScene(R"(<scene id="s"><resources><r file="$res.xml"/></resources><objects>
      <object type="TImageObject" id="pic" f="pic" ht="0"/>)" + spot + "</objects></scene>");
    EXPECT_NE(scene, nullptr);
    if (!scene) return {};
    DrawFrame(scene);
    return test::BackBufferColors(*soft_.Get());
  }
};

TEST_F(SpotlightTest, TheOpeningIsLitExactlyAndTheRestTinted) {
  const std::vector<uint32_t> plain = Draw("");
  for (const char* type : {"THiddenHintObject", "TMinigameHintObject"}) {
    const std::string look = std::string("tint=\"0.2,0.4,0.6,1\" a=\"0.5\" type=\"") + type + "\"";
    // Without a frame the whole screen is covered.
    const std::vector<uint32_t> covered = Draw("<object id=\"spot\" " + look + "/>");
    ASSERT_EQ(covered.size(), plain.size());
    // The tint: half of (51, 102, 153) over the picture, to a level.
    const uint32_t p = plain[size_t(100) * kWidth + 300], c = covered[size_t(100) * kWidth + 300];
    const int expect[3] = {int(((p >> 16) & 0xFF) + 51) / 2, int(((p >> 8) & 0xFF) + 102) / 2, int((p & 0xFF) + 153) / 2};
    const int got[3] = {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(expect[k] - got[k]), 1) << type << " channel " << k;

    for (float angle : {0.0f, 0.5f}) {
      const std::vector<uint32_t> lit = Draw("<object id=\"spot\" f=\"hole\" p=\"200.3,150.6\" r=\"" +
                                             std::to_string(angle) + "\" bl=\"a\" " + look + "/>");
      // The frame's corners around its pivot, turned and moved, rounded up to whole pixels; the 2D projection
      // puts pixel centres half a pixel off the whole numbers.
      const float cs = std::cos(angle), sn = std::sin(angle);
      const float local[4][2] = {{-30, -15}, {30, -15}, {30, 15}, {-30, 15}};
      double cx[4], cy[4];
      for (int i = 0; i < 4; ++i) {
        cx[i] = std::ceil(200.3f + local[i][0] * cs - local[i][1] * sn) - 0.5;
        cy[i] = std::ceil(150.6f + local[i][0] * sn + local[i][1] * cs) - 0.5;
      }
      int inside = 0, outside = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          // Pixel centres on an edge belong to the fill rule: those are left out of the count.
          bool in = true, on = false;
          for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            const double e = (cx[j] - cx[i]) * (y - cy[i]) - (cy[j] - cy[i]) * (x - cx[i]);
            if (e == 0) on = true;
            if (e < 0) in = false;
          }
          if (on) continue;
          const size_t at = size_t(y) * kWidth + x;
          if (in) {
            ++inside;
            ASSERT_EQ(lit[at], plain[at]) << type << " " << angle << " at " << x << "," << y;
          } else {
            ++outside;
            ASSERT_EQ(lit[at], covered[at]) << type << " " << angle << " at " << x << "," << y;
          }
        }
      EXPECT_GT(inside, 1500) << angle;
      EXPECT_GT(outside, 300000) << angle;
    }
  }
}

}  // namespace
}  // namespace QB50::test
