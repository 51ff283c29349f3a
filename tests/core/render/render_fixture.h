// Shared test set-up: a renderer drawing into the recording device at 640 x 480, fake textures with
// device storage and atlas proxies, and a log that tests can read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/texture_memory.h"
#include "core/runtime/log.h"
#include "platform/recording_device.h"

namespace QB50::test {

// A texture with device storage of its own, optionally a render target.
class FakeSurface : public TTexture {
 public:
  // A null device is allowed: the texture then has a size and reports storage, but its device
  // texture stays empty. Render targets use the default pool because Direct3D does not accept them
  // in the managed one.
  FakeSurface(Gfx::Device* device, uint32_t w, uint32_t h, bool renderTarget = false)
      : w_(w), h_(h), renderTarget_(renderTarget) {
    loadState = TAsset::Loaded;
    if (device)
      device->CreateTexture(w, h, 1, renderTarget ? uint32_t(Gfx::USAGE_RENDERTARGET) : 0u, Gfx::FMT_A8R8G8B8,
                            renderTarget ? Gfx::POOL_DEFAULT : Gfx::POOL_MANAGED, deviceTexture_.Out());
  }
  int GetWidth() const override { return int(w_); }
  int GetHeight() const override { return int(h_); }
  bool IsRenderTarget() const override { return renderTarget_; }
  bool HasRenderTargetStorage() const override { return renderTarget_; }
  bool HasStorage() const override { return true; }
  void GetStorageSize(uint32_t* w, uint32_t* h) const override { *w = w_, *h = h_; }
  Gfx::Texture* GetDeviceTexture() const override { return deviceTexture_.Get(); }

 private:
  uint32_t w_, h_;
  bool renderTarget_;
  Gfx::Ref<Gfx::Texture> deviceTexture_;
};

// An atlas proxy: its pixels are the page's.
class FakeProxy : public TTexture {
 public:
  explicit FakeProxy(TTexturePtr base) : base_(std::move(base)) { loadState = TAsset::Loaded; }
  TTexturePtr GetProxyBase() const override { return base_; }

 private:
  TTexturePtr base_;
};

// An animated texture showing one frame.
class FakeAnimated : public TTexture {
 public:
  explicit FakeAnimated(TTexturePtr frame) : frame_(std::move(frame)) { loadState = TAsset::Loaded; }
  bool IsAnimated() const override { return true; }
  TTexturePtr GetCurrentFrame() const override { return frame_; }

 private:
  TTexturePtr frame_;
};

// The platform hooks are lambdas without captures, so they reach the running test through the
// static current_. This allows one live fixture at a time.
class RenderTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 640, kHeight = 480;

  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/render_test_XXXXXX";
    logDir_ = mkdtemp(dir);
    LogInit(logDir_.c_str());
    device_ = Gfx::RecordingDevice::Create();
    device_->MutableCaps().MaxPrimitiveCount = 1000000;
    adapter_ = "Quaybridge Test Adapter";
    pauses_ = resumes_ = 0;
    letterbox_ = TPoint(0, 0);
    // Must be set before the hooks are installed, since several of them dereference it as soon as
    // they are called.
    current_ = this;
    TRendererPlatform p;
    p.device = [] { return static_cast<Gfx::Device*>(current_->device_.Get()); };
    p.hasDriver = [] { return true; };
    p.adapterDescription = [](str* d) {
      ++current_->adapterQueries_;
      *d = str(current_->adapter_.c_str());
      return true;
    };
    // The conditional yields the counter itself, not a copy, so the increment lands in pauses_ or
    // resumes_.
    p.pauseLoader = [](bool pause) { ++(pause ? current_->pauses_ : current_->resumes_); };
    p.shutdownFramework = [] {};
    p.letterboxOffset = [] { return current_->letterbox_; };
    p.rootScreenRect = [] { return TRect(0, 0, kWidth, kHeight); };
    TRendererImpl::SetPlatform(p);
    // The platform is installed first, so whatever the renderer asks for while it is being created
    // is answered by the hooks above.
    renderer_ = TRenderer::GetInstance();
    impl_ = &renderer_->GetImpl();
    renderer_->SetOption("initcache", "1");
    renderer_->SetOption("width", "640");
    renderer_->SetOption("height", "480");
    impl_->SetScreenSize(kWidth, kHeight);
    renderer_->PushClipRect(TRect(0, 0, kWidth, kHeight));
    renderer_->SetViewport(TRect(0, 0, kWidth, kHeight));
    // Comes last so that the calls made during set-up do not enter a test's counts.
    device_->ClearCalls();
  }

  void TearDown() override {
    // Closes what a test left open, for instance after a failed assertion, the 2D block before the
    // frame that contains it.
    if (renderer_->IsIn2d()) renderer_->End2d();
    if (renderer_->IsDrawing()) renderer_->EndDraw(0);
    // The renderer goes while the device and the hooks still exist; only then is the platform
    // replaced by an empty one.
    TRenderer::DestroyInstance();
    TRendererImpl::SetPlatform(TRendererPlatform());
    LogInit(nullptr);
    // rmdir removes only an empty directory, so the log file has to be deleted first.
    std::remove((logDir_ + "/logfile.txt").c_str());
    rmdir(logDir_.c_str());
    current_ = nullptr;
  }

  // Opens a frame and a 2D block.
  void Begin2dFrame() {
    // A failed ASSERT leaves only this helper, so the calling test carries on; Begin2d is then not
    // tried.
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
  }

  // One 2D quad with the default 2D effect and the given texture.
  void DrawQuad(const TTexturePtr& texture, float x = 10, float y = 10) {
    // The texture stays set on the shared default effect after the call, so the next quad must
    // pass its own.
    renderer_->GetDefault2dEffect()->SetTexture(texture);
    // The corners run round an 8 by 8 square from (x, y), while uv holds just its two opposite
    // corners.
    TVec2 corners[4] = {TVec2(x, y), TVec2(x + 8, y), TVec2(x + 8, y + 8), TVec2(x, y + 8)};
    const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
    T2dVertex quad[4];
    MakeQuadVertices(TVec2(0, 0), quad, corners, uv, TMat3(), 1.0f, TColor(1, 1, 1, 1));
    renderer_->DrawVertices(6, TVertexSet::From2dVertices(quad, 4));
  }

  std::shared_ptr<FakeSurface> MakeSurface(uint32_t w = 64, uint32_t h = 64, bool renderTarget = false) {
    return std::make_shared<FakeSurface>(device_.Get(), w, h, renderTarget);
  }

  // Counts calls since the last ClearCalls, so a test can clear the record to measure a single
  // step.
  size_t Count(const char* name) const { return device_->CountOf(name); }
  // Calls that change render, stage or sampler states.
  size_t StateCalls() const {
    return Count("SetRenderState") + Count("SetTextureStageState") + Count("SetSamplerState");
  }
  std::string LogText() const {
    std::ifstream in(logDir_ + "/logfile.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the whole log again on each call and counts occurrences, not lines; the search resumes
  // one character on, so overlapping matches count too.
  size_t LogCount(const std::string& needle) const {
    std::string text = LogText();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  static inline RenderTest* current_ = nullptr;
  Gfx::Ref<Gfx::RecordingDevice> device_;
  TRenderer* renderer_ = nullptr;
  TRendererImpl* impl_ = nullptr;
  std::string adapter_;
  // Not reset in SetUp: the framework builds a new fixture object for each test, so it starts at
  // 0.
  int adapterQueries_ = 0;
  int pauses_ = 0, resumes_ = 0;
  TPoint letterbox_;
  std::string logDir_;
};

}  // namespace QB50::test
