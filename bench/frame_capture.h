// A frame of the running game taken as its device sees it: a driver object whose devices are software devices
// behind a wrapper that passes every call on and, for one chosen frame, keeps a copy of each call (with the vertex
// bytes, coverage images and the texels of every texture bound) to draw the frame again on another device.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx_device.h"
#include "platform/soft_device.h"

namespace Bench {

// A texture of the frame, copied onto the replay device when it was first bound.
struct CapturedTexture {
  Gfx::Ref<Gfx::BaseTexture> copy;
  uint32_t width = 0, height = 0;
  Gfx::Format format = Gfx::FMT_UNKNOWN;
  std::vector<uint32_t> texels;  // level 0 as A8R8G8B8 words (X8R8G8B8 with alpha 255), rows packed
};

// A clear, draw or coverage call of the frame with the states it was made in.
struct CapturedCall {
  enum Kind { kClear, kDraw, kCoverage } kind = kDraw;
  std::shared_ptr<const Gfx::SoftStates> states;  // the device's states at the call (its textures not kept)
  int texture = -1;                               // stage 0's texture in the frame's list (-1: none)
  // Clear: flags, colour and rectangles (none: the viewport). Draw: primitive type and count, stride.
  uint32_t flags = 0, color = 0;
  std::vector<Gfx::Rect> rects;
  Gfx::PrimitiveType type = Gfx::PT_TRIANGLELIST;
  uint32_t primitives = 0, stride = 0;
  std::vector<uint8_t> vertices;  // the vertices drawn, in order (indexed draws are expanded)
  // Coverage images with their rows and palettes in `coverage`.
  std::vector<Gfx::CoverageImage> images;
  std::vector<std::vector<uint8_t>> coverage;
  std::vector<std::vector<uint32_t>> palettes;
};

struct CapturedFrame {
  Gfx::PresentParameters params;
  // The device made to draw the frame again, the textures copied onto it and the device's states when the
  // frame began (textures in terms of the copies).
  Gfx::Ref<Gfx::SoftDevice> replayDevice;
  std::vector<CapturedTexture> textures;
  std::unique_ptr<Gfx::SoftStates> start;
  // Every call of the frame, to be made again on a device in the same order (the last one presents).
  std::vector<std::function<void(Gfx::Device*)>> calls;
  // The clears, draws and coverage draws of the back buffer.
  std::vector<CapturedCall> drawn;
  // The picture the game's device presented for the frame (rows packed).
  std::vector<uint32_t> picture;
  // Calls the replay cannot make as the game made them (each named once).
  std::set<std::string> unsupported;
  bool complete = false;

  // Makes the frame's calls on `device`, whose states must be `start`'s.
  void DrawOn(Gfx::Device* device) const {
    for (const auto& call : calls) call(device);
  }
};

// Puts the device's states to `states` (calls made only where they differ).
void ApplyStates(Gfx::Device* device, const Gfx::SoftStates& states);

// The driver object of the software device whose devices take frame number `frame` (counted in presents from 1)
// into `out`.
Gfx::Ref<Gfx::Direct3D> CreateCapturingDirect3D(int frame, CapturedFrame* out);

}  // namespace Bench
