// Test set-up for pictures that must really be drawn: the renderer on the software device at 640 x 480, the
// texture formats chosen for it, a private log, and an in-memory texture that text and shapes can write into.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/mini_vec_draw.h"
#include "core/render/mini_vec_font.h"
#include "core/render/renderer.h"
#include "core/runtime/log.h"
#include "platform/soft_device.h"
#include "tests/core/render/soft_renderer_setup.h"
#include "tests/test_support.h"

namespace QB50::test {

// Pixels in memory behind the texture interface: the lock hands them out directly.
class MemoryTexture : public TTexture {
 public:
  MemoryTexture(int w, int h, uint32_t fill = 0) : w_(w), h_(h), pixels_(size_t(w) * h, fill) {
    loadState = TAsset::Loaded;
  }
  bool Lock(void** pixels, int* pitch, int) override {
    *pixels = pixels_.data();
    *pitch = w_;
    ++locks;
    return true;
  }
  void Unlock() override { ++unlocks; }
  int GetWidth() const override { return w_; }
  int GetHeight() const override { return h_; }
  uint32_t& At(int x, int y) { return pixels_[size_t(y) * w_ + x]; }
  int locks = 0, unlocks = 0;

 private:
  int w_, h_;
  std::vector<uint32_t> pixels_;
};

class SoftRenderTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 640, kHeight = 480;

  void SetUp() override {
    LogInit(str(log_.Path().c_str()));
    renderer_ = StartRendererOnNewSoftDevice(&soft_, kWidth, kHeight, false);
    ASSERT_TRUE(renderer_);
  }

  void TearDown() override {
    if (renderer_->IsIn2d()) renderer_->End2d();
    if (renderer_->IsDrawing()) renderer_->EndDraw(0);
    TZnMiniVecDraw::DestroyInstance();
    TFontCache::DestroyInstance();
    TRenderer::DestroyInstance();
    TRendererImpl::SetPlatform(TRendererPlatform());
    soft_.Reset();
    LogInit(nullptr);
  }

  std::string LogText() const {
    std::ifstream in(GetLogPath().CStr());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  uint32_t Screen(int x, int y) {
    Gfx::SoftFrame f = soft_->BackBuffer();
    return f.pixels[size_t(y) * f.pitch + x];
  }

  TestSupport::TempFolder log_{"qb_text"};
  Gfx::Ref<Gfx::SoftDevice> soft_;
  TRenderer* renderer_ = nullptr;
};

}  // namespace QB50::test
