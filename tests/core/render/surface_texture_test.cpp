// Surface textures: image files found and decoded with their option words and masks, empty textures of
// each kind, locks, saving and copying — on the recording device, files in a private data folder.
#include "core/render/surface_texture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <thread>

#include "core/render/effect.h"
#include "core/render/image_codec.h"
#include "core/resources/asset_manager.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/thread_index.h"
#include "platform/recording_device.h"
#include "tests/core/render/image_files.h"
#include "tests/core/render/render_fixture.h"

namespace QB50 {
namespace {

// The main thread takes its index before the loader thread starts, as the settings loader does at start-up.
[[maybe_unused]] const int kMainThreadIndex = AssignThreadIndex();

class SurfaceTextureTest : public ImageFolder {
 protected:
  void SetUp() override {
    ImageFolder::SetUp();
    device_ = Gfx::RecordingDevice::Create();
    TTextureDeviceAccess access;
    access.device = [this] { return static_cast<Gfx::Device*>(device_.Get()); };
    SetTextureDeviceAccess(access);
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
    LogInit(str((root_ / "user").c_str()));
  }
  void TearDown() override {
    LogInit(nullptr);
    SetSetting(str("autoslow"), str("0"));
    SetTextureDeviceAccess(TTextureDeviceAccess());
    ImageFolder::TearDown();
  }
  std::string Log() const {
    std::ifstream in(GetLogPath().CStr(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A solid RGBA PNG of engine pixel value px.
  void Png(const std::string& name, int w, int h, uint32_t px) {
    ASSERT_TRUE(WriteRgbaPng(Disk(name), w, h, std::vector<uint32_t>(size_t(w) * h, px)));
  }
  void Jpeg(const std::string& name, int w, int h) {
    ASSERT_TRUE(WriteJpegFile(Disk(name), w, h, std::vector<uint8_t>(size_t(w) * h * 3, 200), 3, 100));
  }
  // A texture that is not entered in any cache, loaded at once on this thread.
  std::shared_ptr<TSurfaceTexture> LoadNow(const std::string& name, const std::string& mask = "") {
    auto t = TSurfaceTexture::CreateNamed(str(), true);
    t->GetStorage().name = str(name.c_str());
    t->GetStorage().maskName = str(mask.c_str());
    t->GetStorage().SetFlag(TDxTextureData::AlphaFromImage, true);
    t->loadState = t->Load() ? TAsset::Loaded : TAsset::LoadFailed;
    return t;
  }
  uint32_t PixelAt(TTexture& t, int x, int y) {
    void* p = nullptr;
    int pitch = 0;
    if (!t.Lock(&p, &pitch, 1)) return 0xDEADDEAD;
    uint32_t v = static_cast<uint32_t*>(p)[y * pitch + x];
    t.Unlock();
    return v;
  }

  Gfx::Ref<Gfx::RecordingDevice> device_;
};

TEST_F(SurfaceTextureTest, ImageNamesResolveWithTheExtensionSearch) {
  Jpeg("both.jpg", 4, 4);
  Png("both.png", 4, 4, 0xFF000000);
  Png("only.png", 4, 4, 0xFF000000);
  EXPECT_STREQ(ResolveImageFile(str("user:both?slow")).CStr(), "user:both.jpg?slow");
  EXPECT_STREQ(ResolveImageFile(str("user:only")).CStr(), "user:only.png");
  EXPECT_STREQ(ResolveImageFile(str("user:only.png")).CStr(), "user:only.png");
  EXPECT_TRUE(ResolveImageFile(str("user:missing")).IsEmpty());
  // Names from content never leave the asset tree and the data folders.
  EXPECT_TRUE(ResolveImageFile(str("user:../user/only.png")).IsEmpty());
  EXPECT_TRUE(ResolveImageFile(str(("::" + Disk("only.png")).c_str())).IsEmpty());
}

TEST_F(SurfaceTextureTest, PngLoadsWithItsOwnAlphaAndOptionWords) {
  Png("a.png", 3, 2, 0x80112233);
  auto t = LoadNow(Name("a.png"));
  ASSERT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_EQ(t->GetWidth(), 3);
  EXPECT_TRUE(t->HasAlpha());
  EXPECT_FALSE(t->IsSlow());
  EXPECT_EQ(PixelAt(*t, 2, 1), 0x80112233u);

  auto opaque = LoadNow(Name("a.png") + "?noalpha");
  EXPECT_FALSE(opaque->HasAlpha());

  auto slow = LoadNow(Name("a.png") + "?slow,norotate");
  EXPECT_TRUE(slow->IsSlow());
  EXPECT_TRUE(slow->IsNoRotate());
  auto call = device_->CallsNamed("CreateTexture").back();
  EXPECT_EQ(call.values[5], Gfx::POOL_SCRATCH);
}

TEST_F(SurfaceTextureTest, JpegTakesAlphaFromItsCompanionMask) {
  Jpeg("pic.jpg", 4, 4);
  Png("pic.mask.png", 4, 4, 0xFF400000);  // red 0x40 becomes the alpha
  auto t = LoadNow(Name("pic.jpg"));
  ASSERT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_TRUE(t->HasAlpha());
  EXPECT_EQ(PixelAt(*t, 1, 1) >> 24, 0x40u);
  EXPECT_STREQ(t->GetStorage().maskName.CStr(), Name("pic.mask.png").c_str());

  auto noAlpha = LoadNow(Name("pic.jpg") + "?noalpha");
  EXPECT_FALSE(noAlpha->HasAlpha());
}

TEST_F(SurfaceTextureTest, MaskOptionMergesAnotherImage) {
  Png("img.png", 4, 2, 0xFF102030);
  Png("m.png", 2, 2, 0xFF990000);  // smaller: merged where both have pixels, and logged
  auto t = LoadNow(Name("img.png") + "?mask=" + Name("m") + ",slow");
  ASSERT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_TRUE(t->IsSlow());
  EXPECT_TRUE(t->HasAlpha());
  EXPECT_EQ(PixelAt(*t, 1, 1), 0x99102030u);
  EXPECT_EQ(PixelAt(*t, 3, 1), 0xFF102030u);
  EXPECT_NE(Log().find("ERROR: Attempting to merge two textures that don't have identical dimensions!"),
            std::string::npos);

  auto missing = LoadNow(Name("img.png") + "?mask=" + Name("nomask"));
  EXPECT_EQ(missing->loadState.load(), TAsset::LoadFailed);
}

TEST_F(SurfaceTextureTest, OversizedImagesNeedAutoslow) {
  Png("wide.png", 4096, 16, 0xFF000000);
  EXPECT_EQ(LoadNow(Name("wide.png"))->loadState.load(), TAsset::LoadFailed);
  SetSetting(str("autoslow"), str("1"));
  auto t = LoadNow(Name("wide.png"));
  ASSERT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_TRUE(t->IsSlow());
}

TEST_F(SurfaceTextureTest, OversizedHeadersAreRefusedBeforeDecodingAndLogged) {
  WriteBytes("huge.png", PngHeaderOnly(16384, 16384));
  WriteBytes("tall.png", PngHeaderOnly(16, 4096));
  Png("small.png", 4, 4, 0xFF000000);
  EXPECT_EQ(LoadNow(Name("huge.png"))->loadState.load(), TAsset::LoadFailed);
  EXPECT_EQ(LoadNow(Name("small.png") + "?mask=" + Name("tall.png"))->loadState.load(), TAsset::LoadFailed);
  EXPECT_NE(Log().find("Image " + Name("huge.png") + " is 16384x16384, larger than the largest texture (2048)"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Image " + Name("tall.png") + " is 16x4096"), std::string::npos) << Log();

  // A picture that may be slow may pass the game's limit, but not the device's (8192 on this one): slow
  // pictures (atlas members, or any with "autoslow") are refused from their header too, by name.
  SetSetting(str("autoslow"), str("1"));
  WriteBytes("big.png", PngHeaderOnly(4096, 16));
  EXPECT_EQ(LoadNow(Name("huge.png"))->loadState.load(), TAsset::LoadFailed);
  EXPECT_EQ(LoadNow(Name("big.png"))->loadState.load(), TAsset::LoadFailed);  // decoded: it has no pixels
  SetSetting(str("autoslow"), str("0"));
  EXPECT_EQ(LoadNow(Name("huge.png") + "?slow")->loadState.load(), TAsset::LoadFailed);
  std::string log = Log();
  const std::string slowLine = "Image " + Name("huge.png") + " is 16384x16384, larger than the largest texture (8192)";
  EXPECT_NE(log.find(slowLine), log.rfind(slowLine)) << log;  // twice: autoslow, then "slow"
  EXPECT_EQ(log.find("big.png is"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: Image " + Name("big.png") + " cannot be decoded"), std::string::npos) << log;
}

// Asking for a failed texture's name again, as a draw loop does on every frame, finds the failed texture.
TEST_F(SurfaceTextureTest, FailedTexturesAreNotLoadedAgain) {
  TRenderer::DestroyInstance();
  TAssetManager manager;
  manager.FlushLoader();
  WriteBytes("huge.png", PngHeaderOnly(8192, 8192));
  const str name(Name("huge.png").c_str());
  TAsset* first = nullptr;
  for (int frame = 0; frame < 3; ++frame) {
    TTexturePtr t = TTexture::Get(name);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetWidth(), 0);  // waits for the load
    EXPECT_EQ(t->loadState.load(), TAsset::LoadFailed);
    if (!first) first = t.get();
    EXPECT_EQ(t.get(), first);
    t.reset();
    manager.FlushLoader();
  }
  std::string log = Log();
  size_t line = log.find("huge.png is 8192x8192");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_EQ(log.find("huge.png is 8192x8192", line + 1), std::string::npos) << log;
}

TEST_F(SurfaceTextureTest, BrokenAndPvrFilesFailTheLoad) {
  WriteBytes("bad.png", "not an image");
  EXPECT_EQ(LoadNow(Name("bad.png"))->loadState.load(), TAsset::LoadFailed);
  WriteBytes("tex.pvr", "PVR!");
  EXPECT_EQ(LoadNow(Name("tex.pvr"))->loadState.load(), TAsset::LoadFailed);
  EXPECT_NE(Log().find("PVR textures can not be loaded on devices other than iPhone."), std::string::npos);
}

TEST_F(SurfaceTextureTest, Jp2KeepsItsPixelsForRestore) {
  ASSERT_TRUE(WriteJp2File(Disk("k.jp2"), 1, 1, OPJ_CLRSPC_SRGB, {{0x30}, {0x20}, {0x10}}));
  auto t = LoadNow(Name("k.jp2"));
  ASSERT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_TRUE(t->GetStorage().HasFlag(TDxTextureData::InMemory));
  t->ReleaseResources();
  EXPECT_EQ(t->GetDeviceTexture(), nullptr);
  t->RestoreResources();
  EXPECT_EQ(PixelAt(*t, 0, 0), 0xFF302010u);
}

TEST_F(SurfaceTextureTest, EmptyTexturesOfEachKind) {
  device_->MutableCaps().TextureCaps = Gfx::CapsBits::PTEXTURECAPS_POW2;
  auto t = TSurfaceTexture::CreateEmpty(100, 50, true, 4, true, true);
  ASSERT_TRUE(t);
  uint32_t sw, sh;
  t->GetStorageSize(&sw, &sh);
  EXPECT_EQ(sw, 128u);
  EXPECT_EQ(sh, 64u);
  float uv[4];
  bool rotated = true;
  ASSERT_TRUE(t->GetUVTransform(uv, &rotated));
  EXPECT_FLOAT_EQ(uv[2], 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(uv[3], 50.0f / 64.0f);
  EXPECT_FALSE(rotated);

  auto target = TSurfaceTexture::CreateEmpty(16, 16, true, 1, true, true);
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->IsRenderTarget());
  void* p = nullptr;
  int pitch = 0;
  EXPECT_FALSE(target->Lock(&p, &pitch, 0));
  ASSERT_TRUE(target->Lock(&p, &pitch, 1));
  EXPECT_TRUE(target->IsLocked());
  EXPECT_FALSE(target->Lock(&p, &pitch, 1));  // one lock at a time
  target->Unlock();
  EXPECT_FALSE(target->IsLocked());
}

TEST_F(SurfaceTextureTest, SaveWritesJpegOrPngOnly) {
  Png("src.png", 4, 4, 0xFF336699);
  auto t = LoadNow(Name("src.png"));
  EXPECT_FALSE(t->Save(str(Name("out.bmp").c_str()), 1));
  EXPECT_NE(Log().find("TSurfaceTexture::Save only supports .jpg and .png files"), std::string::npos);
  ASSERT_TRUE(t->Save(str(Name("out.png").c_str()), 1));
  ASSERT_TRUE(t->Save(str(Name("out.jpg").c_str()), 0.9f));
  uint8_t* pixels = nullptr;
  int w, h;
  bool alpha;
  ASSERT_TRUE(LoadPngImage(Name("out.png").c_str(), &pixels, &w, &h, &alpha));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(pixels)[5], 0xFF336699u);
  FreePngImage(pixels);
  pixels = nullptr;
  EXPECT_TRUE(LoadJpegImage(Name("out.jpg").c_str(), &pixels, &w, &h));
  FreeJpegImage(pixels);
}

TEST_F(SurfaceTextureTest, CopyClipsNegativePositions) {
  std::vector<uint32_t> ramp(20 * 2);
  for (int i = 0; i < 40; ++i) ramp[i] = 0xFF000000u | uint32_t(i % 20);
  ASSERT_TRUE(WriteRgbaPng(Disk("ramp.png"), 20, 2, ramp));
  auto source = LoadNow(Name("ramp.png"));
  auto target = TSurfaceTexture::CreateEmpty(20, 2, true, 0, true, true);
  source->CopyToTexture(-10, 0, nullptr, target);
  EXPECT_EQ(PixelAt(*target, 0, 0), 0xFF00000Au);  // source column 10 at column 0
  EXPECT_EQ(PixelAt(*target, 9, 1), 0xFF000013u);
  EXPECT_EQ(PixelAt(*target, 10, 0), 0u);  // beyond the copied columns: still clear
}

TEST_F(SurfaceTextureTest, FileTexturesAreCachedAndLoadedOnTheLoaderThread) {
  // Without a renderer a synchronous wait does not ask whether there is a device to wait for (earlier
  // tests may have made one in passing).
  TRenderer::DestroyInstance();
  TAssetManager manager;
  manager.FlushLoader();
  Png("c.png", 4, 2, 0xFF010203);
  Png("m.png", 4, 2, 0xFF800000);

  TTexturePtr t = TSurfaceTexture::CreateFromFile(str(Name("c").c_str()), true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_EQ(t->GetWidth(), 4);
  EXPECT_EQ(TTexture::Get(str(Name("c").c_str())), t);
  EXPECT_FALSE(TTexture::Get(str(Name("none").c_str())));

  TTexturePtr masked = TSurfaceTexture::CreateMasked(str(Name("c").c_str()), str(Name("m").c_str()), false);
  ASSERT_TRUE(masked);
  EXPECT_EQ(TTexture::GetWithMask(str(Name("c").c_str()), str(Name("m").c_str())), masked);
  EXPECT_EQ(PixelAt(*masked, 3, 1), 0x80010203u);  // loaded on first use

  // noqueue: neither cached nor queued; the first use loads it.
  str lazyName((Name("c") + "?noqueue").c_str());
  TTexturePtr lazy = TSurfaceTexture::CreateFromFile(lazyName, false);
  ASSERT_TRUE(lazy);
  EXPECT_FALSE(TTexture::FindCached(lazyName));
  EXPECT_EQ(lazy->loadState.load(), TAsset::NotLoaded);
  EXPECT_EQ(lazy->GetHeight(), 2);
  EXPECT_EQ(lazy->loadState.load(), TAsset::Loaded);

  // A picture that does not decode is told by name.
  std::filesystem::create_directories(root_ / "log");
  LogInit(str((root_ / "log").c_str()));
  WriteBytes("broken.png", "not an image");
  WriteBytes("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x02\x08\x06\0\0\0", 29));
  EXPECT_FALSE(TSurfaceTexture::CreateFromFile(str(Name("broken").c_str()), true));
  EXPECT_FALSE(TSurfaceTexture::CreateFromFile(str(Name("cut").c_str()), true));
  LogInit(nullptr);
  std::ifstream in(root_ / "log" / "logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  for (const char* name : {"broken.png", "cut.png"})
    EXPECT_NE(log.find("ERROR: Image " + Name(name) + " cannot be decoded"), std::string::npos) << name << log;
}

// Without a renderer (before start-up, after shutdown, on the loader thread) a draw does nothing and makes
// none: a renderer made there would have no device and nobody to destroy it.
TEST_F(SurfaceTextureTest, DrawsWithoutARendererMakeNone) {
  TRenderer::DestroyInstance();
  auto t = TSurfaceTexture::CreateEmpty(4, 4, true, 0, true, true);
  ASSERT_TRUE(t);
  std::thread other([&] {
    t->Draw(TDrawSpec(TVec2(1, 1)));
    t->DrawAt(1, 1, 1, 1, 0, 0);
  });
  other.join();
  t->Draw(TDrawSpec(TVec2(1, 1)));
  t->Clear();
  EXPECT_EQ(TRenderer::FindInstance(), nullptr);
}

// Drawing through the renderer: the default 2D effect gets the texture, a blend mode of the draw spec is put back
// afterwards, and slow textures or draws outside a 2D block send nothing.
class SurfaceDrawTest : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  }
};

TEST_F(SurfaceDrawTest, DrawsOneQuadThroughTheDefaultEffect) {
  auto t = TSurfaceTexture::CreateEmpty(8, 4, true, 0, true, true);
  auto slow = TSurfaceTexture::CreateEmpty(8, 4, true, 3, true, true);
  ASSERT_TRUE(t && slow);
  t->DrawAt(20, 20, 1, 1, 0, 0);  // no 2D block: nothing
  Begin2dFrame();
  auto effect = renderer_->GetDefault2dEffect();
  effect->SetBlendMode(1);
  TDrawSpec spec(TVec2(20, 20));
  spec.blendMode = 3;
  t->Draw(spec);
  EXPECT_EQ(effect->GetBlendMode(), 1);
  EXPECT_EQ(effect->GetTexture(), t);
  slow->Draw(TDrawSpec(TVec2(40, 40)));
  EXPECT_EQ(effect->GetTexture(), t);
  renderer_->End2d();
  renderer_->EndDraw(0);
  auto draws = device_->CallsNamed("DrawPrimitiveUP");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].values[1], 2);  // one quad: two triangles
}

}  // namespace
}  // namespace QB50
