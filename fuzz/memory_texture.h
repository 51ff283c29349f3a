// Pixels in memory behind the texture interface: what the text fuzz targets draw into.
#pragma once

#include <cstdint>
#include <vector>

#include "core/render/texture.h"

class FuzzMemoryTexture : public QB50::TTexture {
 public:
  FuzzMemoryTexture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}
  bool Lock(void** pixels, int* pitch, int) override {
    *pixels = pixels_.data();
    *pitch = width_;
    return true;
  }
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }

 private:
  int width_, height_;
  std::vector<uint32_t> pixels_;
};
