// The renderer on a software device as the program makes it, for tests whose pictures must really be drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/render/d3d_renderer_impl.h"
#include "core/render/dx_texture_data.h"
#include "core/render/renderer.h"
#include "platform/soft_device.h"

namespace QB50::test {

// A software device of w x h pixels, as the program's present parameters ask for it.
inline Gfx::Ref<Gfx::SoftDevice> MakeSoftDevice(int w, int h) {
  Gfx::PresentParameters pp;
  pp.BackBufferWidth = uint32_t(w);
  pp.BackBufferHeight = uint32_t(h);
  return Gfx::SoftDevice::Create(pp);
}

// The renderer drawing on the device that `device` hands out, with the texture formats the program picks at
// start-up (without them no texture gets device storage and every textured draw comes out as a flat quad), a
// w x h screen, and its clip and viewport. With textureAccess, textures are made on that device as well (the
// caller restores the default access when it is done).
inline TRenderer* StartRendererOnSoftDevice(const std::function<Gfx::Device*()>& device, int w, int h,
                                            bool textureAccess) {
  TRendererPlatform p;
  p.device = device;
  p.hasDriver = [] { return true; };
  p.shutdownFramework = [] {};
  TRendererImpl::SetPlatform(p);
  if (textureAccess) {
    TTextureDeviceAccess access;
    access.device = device;
    SetTextureDeviceAccess(access);
  }
  Gfx::Ref<Gfx::Direct3D> d3d = Gfx::CreateSoftDirect3D();
  TDxTextureData::SelectTextureFormats(d3d.Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  TRenderer* renderer = TRenderer::GetInstance();
  renderer->SetOption("initcache", "1");
  renderer->SetOption("width", std::to_string(w).c_str());
  renderer->SetOption("height", std::to_string(h).c_str());
  renderer->GetImpl().SetScreenSize(w, h);
  renderer->PushClipRect(TRect(0, 0, w, h));
  renderer->SetViewport(TRect(0, 0, w, h));
  return renderer;
}

// Makes *soft a new w x h software device and starts the renderer on the device *soft holds (as above); null
// when no device could be made. One at a time: the renderer asks the holder passed last.
inline TRenderer* StartRendererOnNewSoftDevice(Gfx::Ref<Gfx::SoftDevice>* soft, int w, int h, bool textureAccess) {
  static Gfx::Ref<Gfx::SoftDevice>* current = nullptr;
  *soft = MakeSoftDevice(w, h);
  if (!*soft) return nullptr;
  current = soft;
  return StartRendererOnSoftDevice([] { return static_cast<Gfx::Device*>(current->Get()); }, w, h, textureAccess);
}

// The back buffer's colours row by row, without its alpha (which means nothing on the screen).
inline std::vector<uint32_t> BackBufferColors(Gfx::SoftDevice& soft) {
  const Gfx::SoftFrame f = soft.BackBuffer();
  std::vector<uint32_t> out;
  out.reserve(size_t(f.width) * f.height);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) out.push_back(f.pixels[size_t(y) * f.pitch + x] & 0xFFFFFFu);
  return out;
}

}  // namespace QB50::test
