// The simulated texture memory: thrash per frame for several budgets, and how textures resolve.
#include "core/render/texture_memory.h"

#include <gtest/gtest.h>

#include "core/runtime/settings.h"
#include "render_fixture.h"

namespace QB50::test {
namespace {

class TextureMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetSetting("virtualvram", "");
    TTextureTracker::GetInstance().NewFrame();
  }
  // Frames of touches; returns the thrash of each frame.
  std::vector<uint32_t> Run(const char* budget, const std::vector<std::vector<TTexturePtr>>& frames) {
    SetSetting("virtualvram", budget);
    TTextureTracker& t = TTextureTracker::GetInstance();
    std::vector<uint32_t> out;
    for (const auto& frame : frames) {
      t.NewFrame();
      for (const auto& tex : frame) t.Touch(tex);
      out.push_back(t.GetThrash());
    }
    return out;
  }
};

TEST_F(TextureMemoryTest, ThrashForBudgets) {
  TTexturePtr a = std::make_shared<FakeSurface>(nullptr, 256, 256), b = std::make_shared<FakeSurface>(nullptr, 256, 256);
  TTexturePtr c = std::make_shared<FakeSurface>(nullptr, 256, 256), d = std::make_shared<FakeSurface>(nullptr, 256, 256);
  struct Case {
    const char* budget;
    std::vector<std::vector<TTexturePtr>> frames;
    std::vector<uint32_t> thrash;
  };
  const Case cases[] = {
      {"", {{a, a}}, {524288}},
      {"0", {{a, a}}, {524288}},
      {"1048576", {{a, a}, {a, a}}, {262144, 0}},
      {"300000", {{a, b, a, b}}, {1048576}},
      {"1048576", {{a, b, a, b}, {a, b}}, {524288, 0}},
      // A touched texture becomes the most recent: the third one pushes out the other, and it stays.
      {"524288", {{a, b, a, c}, {a}}, {786432, 0}},
      // One touched between the oldest and the newest moves to the newest end: the oldest is pushed out first,
      // and the memory's order is a, c, b... then c, b, d after the first frame.
      {"786432", {{a, b, c, b, d}, {a, c, b}}, {1048576, 786432}},
      {"786432", {{a, b, c, b, d}, {b, d, c}}, {1048576, 0}},
  };
  for (const Case& run : cases) {
    SCOPED_TRACE(run.budget);
    SetSetting("virtualvram", "-1");  // a different budget first empties the memory
    TTextureTracker::GetInstance().NewFrame();
    EXPECT_EQ(Run(run.budget, run.frames), run.thrash);
  }
}

TEST_F(TextureMemoryTest, NoMemoryCountsEveryTouchAndHoldsNothing) {
  // Without memory each touch of a texture with bytes is a full upload, whatever was touched between; textures
  // without storage cost nothing. The memory stays empty.
  TTexturePtr a = std::make_shared<FakeSurface>(nullptr, 256, 256), b = std::make_shared<FakeSurface>(nullptr, 128, 128);
  TTexturePtr plain = std::make_shared<FakeProxy>(nullptr);
  for (const char* budget : {"0", "-5", ""}) {
    SCOPED_TRACE(budget);
    EXPECT_EQ(Run(budget, {{a, plain, b, a, plain}, {plain}, {b, b}}), (std::vector<uint32_t>{589824, 0, 131072}));
    EXPECT_EQ(TTextureTracker::GetInstance().GetUsed(), 0u);
  }
}

TEST_F(TextureMemoryTest, ProxiesCountAsTheirPage) {
  auto page = std::make_shared<FakeSurface>(nullptr, 128, 128);
  TTexturePtr p1 = std::make_shared<FakeProxy>(page), p2 = std::make_shared<FakeProxy>(page);
  TTexturePtr animatedProxy = std::make_shared<FakeAnimated>(p1);
  TTexturePtr animatedSurface = std::make_shared<FakeAnimated>(page);
  TTexturePtr plain = std::make_shared<FakeProxy>(nullptr);
  EXPECT_EQ(Run("10000000", {{p1, p2, animatedProxy}}), (std::vector<uint32_t>{65536}));
  EXPECT_EQ(Run("20000000", {{animatedSurface, plain}}), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace QB50::test
