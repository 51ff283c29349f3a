// The recording device: ordered log with decoded arguments, states, answers, failures.
#include "platform/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Gfx;

// Drives the recording device as a caller would and checks what it logged and answered. Calls on
// the device, on its driver object and on its textures land in one ordered log, read either as
// text or as raw values and data. The later tests change the answers through injected failures,
// settable capabilities and formats, and a simulated device loss. Each test creates its own
// device, so logs and failures do not carry over.
TEST(RecordingDevice, RecordsEveryCallInOrderWithDecodedArguments) {
  Ref<RecordingDevice> d = RecordingDevice::Create();
  d->BeginScene();
  d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
  d->SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
  d->SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFFu);
  d->SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
  d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
  d->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_MIRROR);
  d->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
  d->SetFVF(0x142);
  // 18 floats are 72 bytes: the three vertices of 24 bytes that a fan of one triangle needs.
  float v[18] = {};
  d->DrawPrimitiveUP(PT_TRIANGLEFAN, 1, v, 24);
  d->EndScene();
  d->Present();
  EXPECT_EQ(d->CallTexts(), (std::vector<std::string>{
                                "BeginScene()",
                                "SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA)",
                                "SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL)",
                                "SetRenderState(RS_TEXTUREFACTOR, 0xFFFFFFFF)",
                                "SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR)",
                                "SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE)",
                                "SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_MIRROR)",
                                "SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR)",
                                "SetFVF(0x142)",
                                "DrawPrimitiveUP(PT_TRIANGLEFAN, 1, 24)",
                                "EndScene()",
                                "Present()",
                            }));
  RecordedCall draw = d->CallsNamed("DrawPrimitiveUP").at(0);
  // The log text shows only type, count and stride; the vertex bytes are kept in data, their size
  // worked out from those three.
  EXPECT_EQ(draw.data.size(), 3u * 24);
  EXPECT_EQ(draw.values, (std::vector<int64_t>{PT_TRIANGLEFAN, 1, 24}));
  uint32_t value = 0;
  d->GetRenderState(RS_SRCBLEND, &value);
  EXPECT_EQ(value, uint32_t(BLEND_SRCALPHA));
  EXPECT_EQ(d->States().sampler[0][SAMP_ADDRESSU], uint32_t(TADDRESS_MIRROR));
}

TEST(RecordingDevice, ResourceAndDriverCallsGoIntoTheSameLog) {
  Ref<RecordingDevice> d = RecordingDevice::Create();
  Ref<Direct3D> driver = d->Driver();
  // Empties the log after the driver has been fetched, so that exactly the four calls below are
  // counted.
  d->ClearCalls();
  EXPECT_EQ(driver->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_A8R8G8B8), D3D_OK);
  Ref<Texture> t;
  ASSERT_EQ(d->CreateTexture(4, 2, 1, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT, t.Out()), D3D_OK);
  LockedRect lr;
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, LOCK_DISCARD), D3D_OK);
  // Writing through the pointer is no device call and adds nothing to the log.
  static_cast<uint32_t*>(lr.pBits)[0] = 1;  // locked memory is real
  t->UnlockRect(0);
  std::vector<std::string> texts = d->CallTexts();
  ASSERT_EQ(texts.size(), 4u);
  // The device type and resource type appear as plain numbers here, 1 and 3, while formats appear
  // by name.
  EXPECT_EQ(texts[0], "CheckDeviceFormat(0, 1, FMT_X8R8G8B8, 0x0, 3, FMT_A8R8G8B8)");
  EXPECT_EQ(texts[1], "CreateTexture(4, 2, 1, 0x200, FMT_A8R8G8B8, POOL_DEFAULT)");
  // Calls on a resource carry its type in front, and the missing rectangle is written as null.
  EXPECT_EQ(texts[2], "Texture::LockRect(0, null, 0x2000)");
  EXPECT_EQ(texts[3], "Texture::UnlockRect(0)");
}

TEST(RecordingDevice, InjectedFailuresAndSettableAnswers) {
  Ref<RecordingDevice> d = RecordingDevice::Create();
  d->FailCall("BeginScene", D3DERR_DEVICELOST);
  EXPECT_EQ(d->BeginScene(), D3DERR_DEVICELOST);
  EXPECT_EQ(d->BeginScene(), D3D_OK);  // once only
  // A count of -1 keeps the failure in force until ClearFailures; without a count, as above, it
  // strikes once.
  d->FailCall("SetRenderState", D3DERR_INVALIDCALL, -1);
  EXPECT_EQ(d->SetRenderState(RS_ZENABLE, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetRenderState(RS_ZENABLE, 1), D3DERR_INVALIDCALL);
  // Starts at a value that is neither the old state nor the refused one, so the 0 below must have
  // been written by GetRenderState.
  uint32_t z = 99;
  d->GetRenderState(RS_ZENABLE, &z);
  EXPECT_EQ(z, 0u);  // a failed call changes nothing
  // The failed call is logged as well, together with the result it returned.
  EXPECT_EQ(d->CallsNamed("SetRenderState").back().result, D3DERR_INVALIDCALL);
  d->ClearFailures();
  EXPECT_EQ(d->SetRenderState(RS_ZENABLE, 1), D3D_OK);

  Ref<Texture> t;
  d->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, t.Out());
  // The failure is named by the bare method, without the "Texture::" that the log text shows.
  d->FailCall("LockRect", E_OUTOFMEMORY);
  LockedRect lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), E_OUTOFMEMORY);

  d->MutableCaps().TextureCaps |= CapsBits::PTEXTURECAPS_POW2;
  // The function is asked about the last format of CheckDeviceFormat, the one being tested:
  // A8R8G8B8 is refused and R5G6B5 accepted.
  d->SetFormatAnswers([](Format, uint32_t, ResourceType, Format f) {
    return f == FMT_A8R8G8B8 ? D3DERR_NOTAVAILABLE : D3D_OK;
  });
  Caps caps;
  d->GetDeviceCaps(&caps);
  EXPECT_TRUE(caps.TextureCaps & CapsBits::PTEXTURECAPS_POW2);
  Ref<Direct3D> driver = d->Driver();
  EXPECT_EQ(driver->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_A8R8G8B8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(driver->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_R5G6B5), D3D_OK);
  std::strncpy(d->MutableIdentifier().Description, "Radeon 9600 XT", 511);
  AdapterIdentifier id;
  driver->GetAdapterIdentifier(0, 0, &id);
  EXPECT_STREQ(id.Description, "Radeon 9600 XT");
}

// Walks through loss and recovery: drawing fails, TestCooperativeLevel reports that a reset is
// possible, and after Reset drawing works again.
TEST(RecordingDevice, LostDeviceHook) {
  Ref<RecordingDevice> d = RecordingDevice::Create();
  d->SimulateDeviceLost();
  EXPECT_EQ(d->BeginScene(), D3DERR_DEVICELOST);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  PresentParameters pp;
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  EXPECT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(d->BeginScene(), D3D_OK);
  Ref<Surface> bb;
  d->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, bb.Out());
  SurfaceDesc desc;
  bb->GetDesc(&desc);
  // The back buffer is fetched after the reset, so its width must be the 640 asked for there.
  EXPECT_EQ(desc.Width, 640u);
}

}  // namespace
