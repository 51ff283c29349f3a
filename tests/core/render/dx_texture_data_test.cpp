// Texture storage on the device: format choice, storage sizes for the device's restrictions, the pixel
// converters with edge padding, locks, loss and restoration — against the recording device.
#include "core/render/dx_texture_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/render/texture.h"
#include "platform/recording_device.h"

namespace QB50 {
namespace {

using namespace Gfx;

// --- Converters (no device needed)

uint32_t Encode(Format format, uint32_t engine, bool useAlpha) {
  // Starts at zero so that bits the converter does not write read as 0; the test of the unknown
  // format relies on this.
  uint32_t out = 0;
  SurfaceDesc desc;
  desc.Format = format;
  // Storage of exactly the image's size leaves no room for edge padding, which would otherwise be
  // written past this one pixel.
  desc.Width = desc.Height = 1;
  LockedRect locked;
  locked.pBits = &out;
  // Four bytes hold one pixel of the widest format tested.
  locked.Pitch = 4;
  EXPECT_TRUE(InsertSurface(locked, desc, 1, 1, useAlpha, &engine));
  return out;
}

uint32_t Decode(Format format, uint32_t stored, bool useAlpha) {
  uint32_t out = 0;
  SurfaceDesc desc;
  desc.Format = format;
  LockedRect locked;
  locked.pBits = &stored;
  locked.Pitch = 4;
  EXPECT_TRUE(ExtractSurface(desc, 1, 1, useAlpha, &out, locked));
  return out;
}

TEST(TextureConvertersTest, EachFormatStoresAndReadsChannels) {
  const uint32_t px = 0x80FF8040;  // alpha 128, red 255, green 128, blue 64
  // Narrow fields keep the top bits of each byte: in R5G6B5 red 255 becomes 31, green 128 becomes
  // 32 and blue 64 becomes 8. Reading shifts them back without filling the low bits, so red
  // returns as 0xF8, not 0xFF.
  struct {
    Format format;
    uint32_t stored;       // with alpha
    uint32_t readNoAlpha;  // read back without alpha
  } cases[] = {
      {FMT_R5G6B5, (31u << 11) | (32u << 5) | 8u, 0xFFF88040},
      {FMT_A8R8G8B8, 0x80FF8040, 0xFFFF8040},
      {FMT_X8R8G8B8, 0x00FF8040, 0xFFFF8040},
      {FMT_A8B8G8R8, 0x804080FF, 0xFFFF8040},
      {FMT_A1R5G5B5, 0x8000u | (31u << 10) | (16u << 5) | 8u, 0xFFF88040},
      {FMT_A4R4G4B4, 0x8F84, 0xFFF08040},
      {FMT_R8G8B8, 0xFF8040, 0xFFFF8040},
      // Wide fields take the byte in their top bits, so that the pixel reads back as written.
      {FMT_A2R10G10B10, (2u << 30) | (0x3FCu << 20) | (0x200u << 10) | 0x100u, 0xFFFF8040},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    uint32_t stored = Encode(c.format, px, true);
    // Only the pixel's own bytes are compared, 0xFFFF for a 2-byte format. Four bytes are handled
    // apart because shifting a 32-bit value by 32 is undefined.
    uint32_t mask = FormatBytes(c.format) == 4 ? 0xFFFFFFFFu : (1u << (8 * FormatBytes(c.format))) - 1;
    EXPECT_EQ(stored & mask, c.stored);
    EXPECT_EQ(Decode(c.format, stored, false), c.readNoAlpha);
  }
  // Alpha bits: a set 1-bit alpha reads as 128; without use-alpha every alpha bit is written set.
  EXPECT_EQ(Decode(FMT_A1R5G5B5, 0x8000, true) >> 24, 128u);
  EXPECT_EQ(Encode(FMT_A4R4G4B4, 0x00000000, false), 0xF000u);
  EXPECT_EQ(Encode(FMT_A8R8G8B8, px, false), 0xFFFF8040u);
  // The unused top byte of X8R8G8B8 stays 0 even without use-alpha, since it is no alpha channel.
  EXPECT_EQ(Encode(FMT_X8R8G8B8, px, false), 0x00FF8040u);
  EXPECT_EQ(Decode(FMT_A8R8G8B8, 0x12345678, true), 0x12345678u);
}

TEST(TextureConvertersTest, UnknownFormatIsRefusedOnReadAndLeftAloneOnWrite) {
  // Encode also expects InsertSurface to return true here, so a write in an unknown format reports
  // success though it stores nothing.
  EXPECT_EQ(Encode(FMT_A8R3G3B2, 0xFFFFFFFF, true), 0u);
  // The 7 is a marker that shows the output was not touched.
  uint32_t out = 7, stored = 0xFFFF;
  SurfaceDesc desc;
  desc.Format = FMT_A8R3G3B2;
  LockedRect locked;
  locked.pBits = &stored;
  locked.Pitch = 2;
  EXPECT_FALSE(ExtractSurface(desc, 1, 1, true, &out, locked));
  EXPECT_EQ(out, 7u);
}

TEST(TextureConvertersTest, PaddedStorageRepeatsLastColumnAndRowOnly) {
  // A 3 x 2 image into 5 x 4 storage: column 3 repeats column 2, row 2 repeats row 1, the rest stays.
  const uint32_t image[] = {1, 2, 3, 4, 5, 6};
  // The fill value marks every pixel the converter leaves alone.
  std::vector<uint32_t> storage(5 * 4, 0xEEEEEEEE);
  SurfaceDesc desc;
  desc.Format = FMT_A8R8G8B8;
  desc.Width = 5;
  desc.Height = 4;
  LockedRect locked;
  locked.pBits = storage.data();
  locked.Pitch = 5 * 4;
  ASSERT_TRUE(InsertSurface(locked, desc, 3, 2, true, image));
  const uint32_t E = 0xEEEEEEEE;
  // Row 2 repeats row 1 with its padded column included, 4 5 6 6, so the corner pixel is covered
  // as well. Column 4 and row 3 keep the fill value.
  EXPECT_EQ(storage, (std::vector<uint32_t>{1, 2, 3, 3, E, 4, 5, 6, 6, E, 4, 5, 6, 6, E, E, E, E, E, E}));
}

// --- Storage against the recording device

class DxTextureDataTest : public ::testing::Test {
 protected:
  // Textures reach the device through a global set of callbacks, installed here before anything is
  // created. The chosen formats are static too, so selecting them for each test undoes what the
  // selection test leaves behind.
  void SetUp() override {
    device_ = RecordingDevice::Create();
    TTextureDeviceAccess access;
    access.device = [this] { return static_cast<Device*>(device_.Get()); };
    // Reads the member at each call, so a test can lose and regain the device by changing ready_.
    access.ready = [this] { return ready_; };
    access.setOption = [this](const str& k, const str& v) { options_.push_back(std::string(k.CStr()) + "=" + v.CStr()); };
    SetTextureDeviceAccess(access);
    ASSERT_TRUE(TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, DEVTYPE_HAL, FMT_X8R8G8B8));
  }
  // The callbacks capture this fixture, so they are replaced with empty ones before it is
  // destroyed.
  void TearDown() override { SetTextureDeviceAccess(TTextureDeviceAccess()); }

  Ref<RecordingDevice> device_;
  bool ready_ = true;
  // Options set by the texture code, as "key=value" in the order they came.
  std::vector<std::string> options_;
};

TEST_F(DxTextureDataTest, FormatSelectionTakesTheFirstAcceptedCandidates) {
  EXPECT_EQ(TDxTextureData::GetAlphaFormat(), FMT_A8R8G8B8);
  EXPECT_EQ(TDxTextureData::GetRenderTargetFormat(), FMT_A8R8G8B8);
  EXPECT_EQ(TDxTextureData::GetOpaqueFormat(), FMT_X8R8G8B8);

  // A4R4G4B4 is accepted for any usage, A1R5G5B5 only for plain textures. The plain alpha format
  // therefore becomes A1R5G5B5, while render targets, which ask with a usage flag, fall through to
  // A4R4G4B4.
  device_->SetFormatAnswers([](Format, uint32_t usage, ResourceType, Format f) {
    if (f == FMT_A4R4G4B4 || (f == FMT_A1R5G5B5 && usage == 0)) return D3D_OK;
    return D3DERR_NOTAVAILABLE;
  });
  // Fails because no opaque candidate is accepted, yet the formats that were found are still
  // stored.
  EXPECT_FALSE(TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, DEVTYPE_HAL, FMT_X8R8G8B8));
  EXPECT_EQ(TDxTextureData::GetAlphaFormat(), FMT_A1R5G5B5);
  EXPECT_EQ(TDxTextureData::GetRenderTargetFormat(), FMT_A4R4G4B4);
  EXPECT_EQ(TDxTextureData::GetOpaqueFormat(), FMT_UNKNOWN);
  // With no opaque format, opaque textures cannot be made.
  TDxTextureData data;
  EXPECT_FALSE(data.Create(4, 4, false));
}

TEST_F(DxTextureDataTest, StorageSizeFollowsTheDeviceRestrictions) {
  // Powers of two are rounded up per side, 100 to 128 and 50 to 64, and a square device then takes
  // the larger side for both. A slow texture goes to the scratch pool, which is not bound by
  // device limits, and keeps its size. A 1 x 1 image is raised to 2 x 2.
  struct {
    uint32_t caps;
    bool slow;
    unsigned w, h, sw, sh;
  } cases[] = {
      {0, false, 100, 50, 100, 50},
      {CapsBits::PTEXTURECAPS_POW2, false, 100, 50, 128, 64},
      {CapsBits::PTEXTURECAPS_POW2 | CapsBits::PTEXTURECAPS_SQUAREONLY, false, 100, 50, 128, 128},
      {CapsBits::PTEXTURECAPS_POW2 | CapsBits::PTEXTURECAPS_SQUAREONLY, true, 100, 50, 100, 50},
      {CapsBits::PTEXTURECAPS_POW2, false, 1, 1, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.caps << " slow " << c.slow << " " << c.w << "x" << c.h);
    device_->MutableCaps().TextureCaps = c.caps;
    device_->ClearCalls();
    TDxTextureData data;
    data.SetFlag(TDxTextureData::Slow, c.slow);
    ASSERT_TRUE(data.Create(c.w, c.h, false));
    EXPECT_EQ(data.storageWidth, c.sw);
    EXPECT_EQ(data.storageHeight, c.sh);
    auto calls = device_->CallsNamed("CreateTexture");
    ASSERT_EQ(calls.size(), 1u);
    // The recorded values follow the CreateTexture arguments: width, height, levels, usage,
    // format, pool.
    EXPECT_EQ(calls[0].values[0], c.sw);
    EXPECT_EQ(calls[0].values[5], c.slow ? POOL_SCRATCH : POOL_MANAGED);
  }
}

TEST_F(DxTextureDataTest, UsageAndPoolFollowTheFlags) {
  // Direct3D 9 allows render targets and dynamic textures in the default pool only, not in the
  // managed one. Zero levels asks for the full mipmap chain.
  struct {
    uint8_t flags;
    uint32_t levels, usage;
    Pool pool;
  } cases[] = {
      {TDxTextureData::RenderTarget, 1, USAGE_RENDERTARGET, POOL_DEFAULT},
      {TDxTextureData::Dynamic, 1, USAGE_DYNAMIC, POOL_DEFAULT},
      {TDxTextureData::Mipmaps, 0, USAGE_AUTOGENMIPMAP, POOL_MANAGED},
  };
  for (const auto& c : cases) {
    device_->ClearCalls();
    TDxTextureData data;
    data.flags = c.flags;
    ASSERT_TRUE(data.Create(8, 8, false));
    auto call = device_->CallsNamed("CreateTexture").at(0);
    EXPECT_EQ(call.values[2], c.levels);
    EXPECT_EQ(call.values[3], c.usage);
    EXPECT_EQ(call.values[5], c.pool);
  }
}

TEST_F(DxTextureDataTest, PixelsGoUpAndComeBackThroughLocks) {
  TDxTextureData data;
  data.SetFlag(TDxTextureData::Alpha, true);
  ASSERT_TRUE(data.Create(2, 2, true));
  const uint32_t image[] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  ASSERT_TRUE(data.SetPixels(2, 2, image));

  uint32_t* pixels = nullptr;
  int pitch = 0;
  // Drops the lock made by SetPixels, so that the first LockRect found below belongs to this Lock.
  device_->ClearCalls();
  ASSERT_TRUE(data.Lock(&pixels, &pitch, 1));
  EXPECT_EQ(pixels[0], 0x11223344u);
  // The pitch comes back in pixels, not bytes, so pitch + 1 is the second pixel of the second row.
  EXPECT_EQ(pixels[pitch + 1], 0xDDEEFF00u);
  data.Unlock();
  auto locks = device_->CallsNamed("Texture::LockRect");
  ASSERT_FALSE(locks.empty());
  EXPECT_NE(locks[0].args.find("0x10"), std::string::npos) << locks[0].Text();  // read-only

  // A lock mode of 3 is refused, and so is a lock on data that has no device texture.
  EXPECT_FALSE(data.Lock(&pixels, &pitch, 3));
  TDxTextureData none;
  EXPECT_FALSE(none.Lock(&pixels, &pitch, 0));
}

TEST_F(DxTextureDataTest, CreateWhileLostDefersToRestore) {
  ready_ = false;
  TDxTextureData data;
  // Create succeeds without touching the device and keeps the size, which Restore uses once the
  // device is ready.
  ASSERT_TRUE(data.Create(4, 4, true));
  EXPECT_EQ(data.GetDeviceTexture(), nullptr);
  EXPECT_EQ(device_->CountOf("CreateTexture"), 0u);
  ready_ = true;
  data.Restore();
  ASSERT_NE(data.GetDeviceTexture(), nullptr);
  uint32_t* pixels = nullptr;
  int pitch = 0;
  ASSERT_TRUE(data.Lock(&pixels, &pitch, 1));
  EXPECT_EQ(pixels[0], 0xFF000000u);  // made again cleared (opaque storage reads alpha 255)
  data.Unlock();
}

TEST_F(DxTextureDataTest, RestoreUploadsKeptPixelsAndReportsFailure) {
  TDxTextureData data;
  // One call sets both flags. Alpha is needed for the kept pixel's alpha of 0xA1 to survive the
  // round trip.
  data.SetFlag(TDxTextureData::InMemory | TDxTextureData::Alpha, true);
  data.name = "image.jp2";
  ASSERT_TRUE(data.Create(1, 1, false));
  // One 4-byte pixel, matching the 1 x 1 size; Restore reads the kept pixels at that size.
  data.keptPixels = static_cast<uint8_t*>(malloc(4));
  const uint32_t kept = 0xA1B2C3D4;
  memcpy(data.keptPixels, &kept, 4);
  // Drops the device texture as a device loss would, while the kept pixels stay in memory.
  data.ReleaseDevice();
  data.Restore();
  uint32_t* pixels = nullptr;
  int pitch = 0;
  ASSERT_TRUE(data.Lock(&pixels, &pitch, 1));
  EXPECT_EQ(pixels[0], kept);
  data.Unlock();
  FreeDecodedImage(data.keptPixels, data.name);
  // Cleared so that the texture data does not hold on to freed memory.
  data.keptPixels = nullptr;

  // A file-backed texture is restored by loading its file again, not here.
  TDxTextureData file;
  file.name = "image.png";
  file.width = file.height = 4;
  file.Restore();
  EXPECT_EQ(file.GetDeviceTexture(), nullptr);

  // Without a name this counts as no file-backed texture, so Restore does try to create it and
  // meets the failure set up below.
  TDxTextureData failing;
  failing.width = failing.height = 4;
  device_->FailCall("CreateTexture", E_OUTOFMEMORY);
  failing.Restore();
  // The comparison covers the whole list, so it also shows that the two restores before this one
  // reported no failure.
  EXPECT_EQ(options_, (std::vector<std::string>{"failure=texture:create"}));
}

TEST_F(DxTextureDataTest, RenderTargetLocksReadThroughASystemCopy) {
  TDxTextureData data;
  data.SetFlag(TDxTextureData::RenderTarget, true);
  ASSERT_TRUE(data.Create(4, 4, false));
  uint32_t* pixels = nullptr;
  int pitch = 0;
  ASSERT_TRUE(data.Lock(&pixels, &pitch, 0));
  // A render target in the default pool is not read in place: its content is first copied to a
  // system memory surface, and the lock is on that copy.
  EXPECT_EQ(device_->CountOf("GetRenderTargetData"), 1u);
  EXPECT_EQ(device_->CountOf("CreateOffscreenPlainSurface"), 1u);
  data.Unlock();
  // The second lock reuses the surface made by the first.
  ASSERT_TRUE(data.Lock(&pixels, &pitch, 1));
  data.Unlock();
  EXPECT_EQ(device_->CountOf("CreateOffscreenPlainSurface"), 1u);  // made on the first lock only
}

}  // namespace
}  // namespace QB50
