// What the software device's tests share: a device on a back buffer of a given size and format, and the back
// buffer's pixels row after row.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/soft_device.h"

namespace soft_test {

inline Gfx::Ref<Gfx::SoftDevice> MakeDevice(uint32_t w = 32, uint32_t h = 32, Gfx::Format f = Gfx::FMT_A8R8G8B8,
                                            bool depth = false) {
  Gfx::PresentParameters p;
  p.BackBufferWidth = w;
  p.BackBufferHeight = h;
  p.BackBufferFormat = f;
  p.EnableAutoDepthStencil = depth;
  p.AutoDepthStencilFormat = Gfx::FMT_D16;
  return Gfx::SoftDevice::Create(p);
}

inline std::vector<uint32_t> Pixels(Gfx::SoftDevice* d) {
  Gfx::SoftFrame f = d->BackBuffer();
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < f.height; ++y) out.insert(out.end(), f.pixels + y * f.pitch, f.pixels + y * f.pitch + f.width);
  return out;
}

}  // namespace soft_test
