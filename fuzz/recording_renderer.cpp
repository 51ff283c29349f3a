/*
 * Sets up one renderer over a recording device on the first call and returns that same renderer
 * afterwards, clearing only the recorded calls.
 */
#include "fuzz/recording_renderer.h"

#include "core/render/d3d_renderer_impl.h"
#include "platform/recording_device.h"

using namespace QB50;

TRenderer* RecordingRenderer() {
  // Static so that the captureless device callback below can still reach it after this function
  // returns.
  static Gfx::Ref<Gfx::RecordingDevice> device;
  static TRenderer* renderer = [] {
    device = Gfx::RecordingDevice::Create();
    device->MutableCaps().MaxPrimitiveCount = 1000000;
    TRendererPlatform p;
    p.device = [] { return static_cast<Gfx::Device*>(device.Get()); };
    p.hasDriver = [] { return true; };
    p.rootScreenRect = [] { return TRect(0, 0, 320, 240); };
    TRendererImpl::SetPlatform(p);
    TRenderer* r = TRenderer::GetInstance();
    r->SetOption("initcache", "1");
    r->GetImpl().SetScreenSize(320, 240);
    r->PushClipRect(TRect(0, 0, 320, 240));
    r->SetViewport(TRect(0, 0, 320, 240));
    return r;
  }();
  // Runs on the first call too, dropping anything the set-up recorded.
  device->ClearCalls();
  return renderer;
}
