// The game's callbacks: the demo images are decoded once and kept while the game runs.
#include "game/shell/game_callbacks.h"

#include <gtest/gtest.h>

#include "core/render/dx_texture_data.h"
#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/thread_index.h"
#include "platform/png_writer.h"
#include "tests/core/render/render_fixture.h"

namespace QB50 {
namespace {

// The main thread takes its index before the loader thread starts, as the settings loader does at start-up.
[[maybe_unused]] const int kMainThreadIndex = AssignThreadIndex();

class DemoImagesTest : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
    const uint32_t pixels[4] = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030};
    png_ = Platform::EncodePng(pixels, 2, 2, 8, true);
    for (const char* name : kNames) RegisterMemoryFile(str(name), png_.data(), png_.size());
  }
  void TearDown() override {
    for (const char* name : kNames) RegisterMemoryFile(str(name), nullptr, 0);
    RenderTest::TearDown();
  }
  static constexpr const char* kNames[3] = {"images/tile.png", "images/badge.png", "images/banner.png"};
  std::vector<uint8_t> png_;
};

TEST_F(DemoImagesTest, ImagesStayLoadedBetweenFrames) {
  TAssetManager manager;
  manager.FlushLoader();
  std::vector<TTexture*> first;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(renderer_->BeginDraw());
    DrawDemoImages();
    renderer_->EndDraw(0);
    manager.FlushLoader();
    for (size_t i = 0; i < 3; ++i) {
      TTexturePtr texture = TTexture::FindCached(str(kNames[i]));
      ASSERT_TRUE(texture) << kNames[i];
      EXPECT_EQ(texture->loadState.load(), TAsset::Loaded) << kNames[i];
      if (frame == 0) first.push_back(texture.get());
      EXPECT_EQ(texture.get(), first[i]) << kNames[i];
    }
  }
  EXPECT_EQ(device_->CountOf("DrawPrimitiveUP"), 9u);  // every image in every frame
  GameShutdown();
}

}  // namespace
}  // namespace QB50
